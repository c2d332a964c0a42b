/*
 * Shows the about dialog with logo, name, version, tagline and two links. One function lays out
 * and opens the dialog from values it is given; the other first waits for the version in a
 * detached coroutine and then calls it. If the version cannot be read, or the page is gone or
 * hidden by then, nothing opens.
 */
#include "vault_ui/settings/settings_about_dialog.h"

#include "vault_ui/common/settings_dialog_body.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/link_opener.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace pelmora::ui {

// Builds the whole body first and opens the dialog around it, then adds names and the button to
// the dialog that open returned. The context widget selects the language and is passed to open as
// well.
SettingsDialog* showAboutPelmoraDialog(QWidget* context, const QString& version, const AboutLinks& links)
{
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("aboutBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kSpace0, kSpace4, kSpace0, kSpace4);
    column->setSpacing(kSpace8);
    auto* logo = new PelmoraLogo(64, body);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(kSpace4);
    // The label is added without a layout alignment, so it spans the column and centres its text
    // inside that width. The logo and the links are instead centred as widgets at their own size.
    const auto centred = [body, column](const QString& name, const QString& text, ZavixTextStyle style,
                                        ZavixColorRole role) {
        auto* label = new ZavixLabel(text, style, role, body);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
        return label;
    };
    centred(QStringLiteral("aboutName"), pick(context, u"Pelmora", u"岚匣"), ZavixTextStyles::title(),
            ZavixColorRole::text);
    centred(QStringLiteral("aboutVersion"), pick(context, QStringLiteral("Version %1").arg(version),
                                                 QStringLiteral("版本 %1").arg(version)),
            ZavixTextStyles::caption(), ZavixColorRole::textTertiary);
    column->addSpacing(kSpace4);
    centred(QStringLiteral("aboutTagline"),
            pick(context,
                 u"Self-hosted password manager. Encryption happens on your own device — the cloud only ever sees ciphertext, and we can't touch your data.",
                 u"自托管密码管理器 —— 加密在你自己的设备上完成,云端只看得到密文,我们碰不到你的数据。"),
            ZavixTextStyles::body(), ZavixColorRole::textSecondary);
    column->addSpacing(kSpace4);
    // The click callback outlives this function, so it copies the guarded pointer and the address.
    // The outer lambda may capture by reference because it is only called here.
    QPointer<QWidget> ctx(body);
    const auto link = [&](const QString& name, const QString& text, const QString& address) {
        auto* l = new ZavixTextLink(text, [ctx, address] {
            if (ctx)
                openExternalLink(ctx, address);
        }, std::nullopt, std::nullopt, body);
        l->setObjectName(name);
        column->addWidget(l, 0, Qt::AlignHCenter);
    };
    // Only the host is displayed, while the click opens the full address. The address needs a
    // scheme: without one QUrl parses it as a path and the host, and so the link text, would be
    // empty.
    link(QStringLiteral("aboutWebsite"), QUrl(links.website).host(), links.website);
    link(QStringLiteral("aboutSource"), pick(context, u"Crypto core: open source & auditable", u"加密核心开源可审计"),
         links.cryptoCoreSource);

    SettingsDialog* dialog = SettingsDialog::open(context, QString(), body, 380, true);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setAccessibleName(pick(context, u"About Pelmora", u"关于岚匣"));
    dialog->addButton(pick(context, u"Close", u"关闭"), ZavixButtonVariant::secondary, ZavixButtonSize::md,
                      [dialog] { dialog->close(); });
    return dialog;
}

// Returns before the version is known. The container travels as a reference into the coroutine, so
// it must live until the wait ends; the page is only watched through a QPointer.
void showAboutDialog(QWidget* context, rx::Container& container)
{
    QPointer<QWidget> self(context);
    runDetached(
        [](QPointer<QWidget> page, rx::Container& c) -> QCoro::Task<void> {
            // Stays empty when the read throws, which lets the check below treat a failure like
            // any other reason not to open.
            std::optional<BridgeVersionInfo> info;
            try {
                QCoro::Task<BridgeVersionInfo> read = c.future(appVersionInfoProvider);
                info = co_await read;
            } catch (...) {
                // No version, no dialog.
            }
            // The null test must precede isVisible, which dereferences the page. The visibility
            // test keeps the dialog from opening over another screen if the user moved on during
            // the wait.
            if (!page || !info || !page->isVisible())
                co_return;
            showAboutPelmoraDialog(page, info->version, c.read(aboutLinksProvider));
        }(self, container),
        container.read(loggerProvider), QStringLiteral("about: "));
}

} // namespace pelmora::ui
