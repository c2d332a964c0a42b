// A new Recovery Key and its Emergency Kit, saved where the user chose.
#include "vault_ui/settings/emergency_kit_regeneration.h"

#include "vault_ui/settings/import_export_dialogs.h"
#include "vault_ui/settings/import_texts.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_info_service.h"

#include <QPointer>
#include <QScopeGuard>

namespace pelmora::ui {

namespace {

// The new key, its kit and the file are made before the key is put in effect:
// the kit waits under a temporary name beside `path`, the key is replaced,
// then the kit takes its name. Any failure before the replacement leaves the
// old key and any old file at `path` as they were. Runs to its end even when
// `ctx` goes; texts then follow `window`.
QCoro::Task<void> regenerateKit(QPointer<QWidget> ctx, QPointer<QWidget> window, rx::Container& c, QString path)
{
    const std::shared_ptr<VaultInfoService> service = c.read(vaultInfoServiceProvider);
    QCoro::Task<QString> preparing = service->prepareRecoveryKey();
    QString key = co_await preparing;
    const auto wipeKey = qScopeGuard([&key] { key.fill(QLatin1Char('\0')); });
    QWidget* speaker = ctx ? ctx.data() : window.data();
    if (speaker == nullptr)
        co_return; // the whole window is gone: nothing was replaced
    QCoro::Task<QString> building = buildKitForCurrentAccount(speaker, c, key);
    QString kit = co_await building;
    QByteArray bytes = kit.toUtf8();
    kit.fill(QLatin1Char('\0'));
    const auto wipeBytes = qScopeGuard([&bytes] { bytes.fill('\0'); });
    StagedPrivateFile staged(path, bytes);
    QCoro::Task<void> committing = service->commitRecoveryKey(key);
    co_await committing;
    try {
        staged.commit();
    } catch (const FileSystemError&) {
        // The key is replaced: its kit must reach the place chosen.
        writeFilePrivately(path, bytes);
    }
}

} // namespace

EmergencyKitRegeneration::EmergencyKitRegeneration(rx::Container& container, QPointer<QWidget> host)
    : container_(container), host_(std::move(host))
{
}

QCoro::Task<void> EmergencyKitRegeneration::run()
{
    rx::Container* c = &container_;
    ConfirmDialog::Options o;
    o.cancelLabel = pick(host_, u"Cancel", u"取消");
    QCoro::Task<bool> confirming = warnThenConfirmIdentity(
        host_, *c, o, pick(host_, u"Download Emergency Kit", u"下载应急套件"),
        pick(host_, u"A new Recovery Key will be generated and the old one becomes invalid immediately. Re-download and print your Emergency Kit afterwards.",
            u"将生成一串新的恢复密钥,旧的立即作废。生成后请重新下载并打印应急套件。"),
        pick(host_, u"Regenerate Recovery Key?", u"重新生成恢复密钥?"));
    const bool confirmed = co_await confirming;
    if (!confirmed || !host_)
        co_return;
    // Where the kit goes is settled before the key is replaced: a
    // cancelled or unwritable choice leaves the old key working.
    const QString name = pick(host_, u"Pelmora-Emergency-Kit.html", u"岚匣应急套件.html");
    const SaveLocationPicker picker = c->read(saveLocationPickerProvider);
    QCoro::Task<std::optional<QString>> choosing =
        picker(host_, safeFileName(name), {AcceptedTypeGroup{QStringLiteral("HTML"), {QStringLiteral("html")}}});
    const std::optional<QString> path = co_await choosing;
    if (!path || !host_)
        co_return;
    // From here the flow ends on its own, whether or not the host stays.
    const QPointer<QWidget> window(host_->window());
    try {
        QCoro::Task<void> regenerating = regenerateKit(QPointer<QWidget>(host_.data()), window, *c, *path);
        co_await regenerating;
    } catch (...) {
        if (host_)
            throw;
        if (window)
            showFailureToast(window, pick(window, u"Operation failed: ", u"操作失败:")
                                         + humanizeImportError(window, std::current_exception()));
        co_return;
    }
    QWidget* speaker = host_ ? static_cast<QWidget*>(host_.data()) : window.data();
    if (speaker != nullptr)
        showSuccessToast(speaker, pick(speaker, u"Emergency Kit saved", u"已保存应急套件"));
}

} // namespace pelmora::ui
