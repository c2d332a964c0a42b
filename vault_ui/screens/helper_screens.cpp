#include "vault_ui/screens/registrations.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/utils/master_password_prompt.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"

#include <QWidget>

namespace pelmora::ui {

namespace {

const QSize kHelperScreensSize(480, 400);

// The sample dialog never gets an answer: it stays as drawn.
QCoro::Task<bool> neverAnswers(QString)
{
    co_return false;
}

MasterPasswordPrompt* openSamplePrompt(QWidget* window)
{
    return MasterPasswordPrompt::open(
        window, pick(window, QStringLiteral("Export your vault as a plain CSV file"), QStringLiteral("将保险库导出为明文 CSV 文件")),
        neverAnswers, {});
}

} // namespace

void registerHelperScreens(ScreenCatalog& catalog)
{
    const QString screen = QStringLiteral("helpers");
    catalog.add({screen, QStringLiteral("toast-success"), kHelperScreensSize, [](ScreenSample& s) {
                     showSuccessToast(s.window, pick(s.window, QStringLiteral("Item saved"), QStringLiteral("已保存")));
                 }});
    catalog.add({screen, QStringLiteral("toast-failure"), kHelperScreensSize, [](ScreenSample& s) {
                     showFailureToast(s.window, pick(s.window, QStringLiteral("Could not open: javascript:alert(1)"),
                                                     QStringLiteral("无法打开:javascript:alert(1)")));
                 }});
    catalog.add({screen, QStringLiteral("toast-warning"), kHelperScreensSize, [](ScreenSample& s) {
                     showWarningToast(s.window,
                                      pick(s.window, QStringLiteral("This item has no password to copy"),
                                           QStringLiteral("当前条目没有可复制的密码")));
                 }});
    catalog.add({screen, QStringLiteral("copy-toast"), kHelperScreensSize, [](ScreenSample& s) {
                     runDetached(copySensitiveWithToast(s.window, s.container,
                                                        pick(s.window, QStringLiteral("Password"), QStringLiteral("密码")),
                                                        QStringLiteral("correct horse battery staple")),
                                 s.container.read(loggerProvider), QStringLiteral("sample copy failed: "));
                 }});
    catalog.add({screen, QStringLiteral("master-password-prompt"), kHelperScreensSize,
                 [](ScreenSample& s) { openSamplePrompt(s.window); }});
    catalog.add({screen, QStringLiteral("master-password-prompt-error"), kHelperScreensSize,
                 [](ScreenSample& s) { openSamplePrompt(s.window)->showIncorrect(); }});
}

} // namespace pelmora::ui
