/*
 * Turns the raw text of the backend form into a typed configuration or one refusal, and words that
 * refusal for the banner. parseSyncForm looks only at the fields of the chosen backend, so text
 * left over from another one cannot block a save. The type held by the resulting variant then
 * carries the choice: applySyncConfig visits it and reaches the matching service call without a
 * backend argument. The functions keep no state between calls.
 */
#include "vault_ui/settings/sync/sync_backend_form.h"

#include "vault_ui/incoming/bootstrap_form.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/sync/sync_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// Tells a blank optional field from a filled one: " /Team " becomes "/Team", while three spaces
// become none rather than an empty string.
std::optional<QString> blankToNone(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// None and an empty string both count as missing. The text is not trimmed, so a token made of
// spaces passes.
bool missing(const std::optional<QString>& value)
{
    return !value || value->isEmpty();
}

} // namespace

std::optional<quint16> parseLanPort(const QString& text)
{
    bool ok = false;
    // Read into a wide type so the range check sees the real number: 70000 is refused, whereas
    // narrowing it to quint16 first would turn it into 4464. Blank text or "80a" clears ok.
    const qlonglong port = text.trimmed().toLongLong(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

std::variant<SyncFormConfig, SyncFormError> parseSyncForm(SyncBackend backend, const SyncFormInput& in)
{
    switch (backend) {
    case SyncBackend::localFolder: {
        const QString folder = in.folder.trimmed();
        if (folder.isEmpty())
            return SyncFormError::folderMissing;
        return LocalFolderSync{folder};
    }
    case SyncBackend::webdav: {
        const QString url = in.webdavUrl.trimmed();
        const QString user = in.webdavUser.trimmed();
        if (url.isEmpty() || user.isEmpty())
            return SyncFormError::webdavIncomplete;
        // The password is not part of the check above, so an empty one is accepted, and its spaces
        // are kept because they may belong to it.
        return WebDavSync{url, user, in.webdavPassword};
    }
    case SyncBackend::icloud:
        if (missing(in.icloudPath))
            return SyncFormError::icloudUnavailable;
        return IcloudSync{*in.icloudPath};
    case SyncBackend::lan: {
        const QString host = in.lanHost.trimmed();
        const QString code = in.lanPairingCode.trimmed();
        const QString cert = in.lanCertificateId.trimmed();
        const std::optional<quint16> port = parseLanPort(in.lanPort);
        if (host.isEmpty() || !port || code.isEmpty() || cert.isEmpty())
            return SyncFormError::lanIncomplete;
        // The braces fill LanSync in member order, with the certificate before the pairing code.
        // Both are QString, so swapping them would still compile.
        return LanSync{host, *port, cert, code};
    }
    case SyncBackend::dropbox:
        if (missing(in.dropboxToken))
            return SyncFormError::dropboxNotConnected;
        return DropboxSync{*in.dropboxToken, blankToNone(in.dropboxFolder)};
    case SyncBackend::oneDrive:
        if (missing(in.oneDriveToken))
            return SyncFormError::oneDriveNotConnected;
        return OneDriveSync{*in.oneDriveToken, in.oneDriveExtra};
    case SyncBackend::s3: {
        // Filled in member order and checked afterwards, so the test sees the trimmed values. The
        // secret key is kept as typed, and a blank endpoint becomes none without a refusal.
        S3Sync s3{in.s3Bucket.trimmed(), in.s3Region.trimmed(), in.s3AccessKey.trimmed(), in.s3SecretKey,
                  blankToNone(in.s3Endpoint)};
        if (s3.bucket.isEmpty() || s3.region.isEmpty() || s3.accessKeyId.isEmpty() || s3.secretKey.isEmpty())
            return SyncFormError::s3Incomplete;
        return s3;
    }
    }
    return SyncFormError::folderMissing;
}

QString syncFormErrorText(SyncFormError error, const QWidget* ctx)
{
    switch (error) {
    case SyncFormError::folderMissing:
        return pick(ctx, u"Please enter the local sync folder path", u"请填写本地同步文件夹路径");
    case SyncFormError::webdavIncomplete:
        return pick(ctx, u"WebDAV URL and username are required", u"WebDAV URL / 用户名都是必填");
    case SyncFormError::icloudUnavailable:
        if (!kSystemHasICloud)
            return pick(ctx, u"iCloud Drive is unavailable — not supported on this platform",
                        u"iCloud Drive 不可用 — 本平台不支持");
        return pick(ctx, u"iCloud Drive is unavailable — sign in and enable iCloud Drive in System Settings",
                    u"iCloud Drive 不可用 — 请先在系统设置启用 iCloud Drive 并登录账户");
    case SyncFormError::lanIncomplete:
        return pick(ctx, u"Enter the computer address, port, pairing code and certificate ID",
                    u"请填写电脑地址、端口、配对码和证书标识");
    case SyncFormError::dropboxNotConnected:
        return pick(ctx, u"Tap \"Connect Dropbox account\" to finish authorization", u"请先点击「连接 Dropbox 账户」完成授权");
    case SyncFormError::oneDriveNotConnected:
        return pick(ctx, u"Tap \"Connect OneDrive account\" to finish authorization", u"请先点击「连接 OneDrive 账户」完成授权");
    case SyncFormError::s3Incomplete:
        return pick(ctx, u"Bucket / Region / Access Key / Secret Key are all required",
                    u"Bucket / Region / Access Key / Secret Key 都是必填");
    }
    return {};
}

QString localSyncFolderExample()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/Users/you/Library/Mobile Documents/.../Pelmora");
#else
    return QStringLiteral("/home/you/Dropbox/Pelmora");
#endif
}

QCoro::Task<void> applySyncConfig(SyncService& service, SyncFormConfig config, std::optional<QString> policy)
{
    // Needs an overload for each alternative of SyncFormConfig; std::visit does not compile when
    // one is lacking.
    struct Apply {
        SyncService& s;
        const std::optional<QString>& p;
        QCoro::Task<void> operator()(const LocalFolderSync& c) { return s.configureLocalFolder(c.folder, p); }
        QCoro::Task<void> operator()(const WebDavSync& c)
        {
            // Wrapped so that an empty password reaches the service as an empty string, not as
            // none.
            return s.configureWebDav(c.url, c.user, std::optional<QString>(c.password), p);
        }
        QCoro::Task<void> operator()(const IcloudSync& c) { return s.configureIcloud(c.containerPath, p); }
        QCoro::Task<void> operator()(const LanSync& c)
        {
            return s.configureLanSync(c.host, c.port, c.certificateId, c.pairingCode, p);
        }
        QCoro::Task<void> operator()(const DropboxSync& c) { return s.configureDropbox(c.accessToken, c.folder, p); }
        QCoro::Task<void> operator()(const OneDriveSync& c) { return s.configureOneDrive(c.accessToken, c.oauthExtra, p); }
        QCoro::Task<void> operator()(const S3Sync& c)
        {
            return s.configureS3(c.bucket, c.region, c.accessKeyId, c.secretKey, c.endpoint, p);
        }
    };
    // config and policy are this coroutine's own copies and stay in its frame until the await
    // ends, so references to them hold meanwhile. The caller must keep service alive just as long.
    QCoro::Task<void> call = std::visit(Apply{service, policy}, config);
    co_await call;
}

} // namespace pelmora::ui
