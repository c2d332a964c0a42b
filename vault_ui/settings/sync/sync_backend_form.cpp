#include "vault_ui/settings/sync/sync_backend_form.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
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

std::optional<QString> blankToNone(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

bool missing(const std::optional<QString>& value)
{
    return !value || value->isEmpty();
}

} // namespace

std::optional<quint16> parseLanPort(const QString& text)
{
    bool ok = false;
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
    struct Apply {
        SyncService& s;
        const std::optional<QString>& p;
        QCoro::Task<void> operator()(const LocalFolderSync& c) { return s.configureLocalFolder(c.folder, p); }
        QCoro::Task<void> operator()(const WebDavSync& c)
        {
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
    QCoro::Task<void> call = std::visit(Apply{service, policy}, config);
    co_await call;
}

// ---- the selected backend's fields

QWidget* SyncSettingsPage::input(Field f, const QString& name, const QString& hint, std::optional<int> icon, bool obscure)
{
    ZavixInputOptions o;
    o.controller = field(f);
    o.hint = hint;
    o.obscure = obscure;
    if (icon)
        o.prefixIcon = static_cast<ZavixIcons>(*icon);
    auto* in = new ZavixInput(o);
    in->setObjectName(name);
    return in;
}

QWidget* SyncSettingsPage::buildBackendForm()
{
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace12);
    const auto add = [&](const QString& label, QWidget* child, std::optional<QString> help = std::nullopt) {
        child->setParent(form);
        col->addWidget(new ZavixField(label, child, std::move(help), form));
    };
    const auto icon = [](ZavixIcons i) { return std::optional<int>(static_cast<int>(i)); };
    const ZavixButton::Options small = syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::shield);

    switch (backend_) {
    case SyncBackend::localFolder:
        add(pick(this, u"Local sync folder", u"本地同步文件夹"),
            input(Field::folder, QStringLiteral("folder"), localSyncFolderExample(),
                  icon(ZavixIcons::folder), false),
            pick(this, u"Recommended: a folder inside iCloud Drive / OneDrive / Dropbox", u"建议挂载在 iCloud Drive / OneDrive / Dropbox 同步目录下"));
        break;
    case SyncBackend::webdav: {
        add(pick(this, u"WebDAV server URL", u"WebDAV 服务器 URL"),
            input(Field::webdavUrl, QStringLiteral("webdavUrl"), QStringLiteral("https://..."), icon(ZavixIcons::globe), false),
            pick(this, u"e.g. ", u"例:") + QStringLiteral("https://dav.jianguoyun.com/dav/"));
        add(pick(this, u"Username", u"用户名"), input(Field::webdavUser, QStringLiteral("webdavUser"), QString(), std::nullopt, false));
        add(pick(this, u"Password / app-specific password", u"密码 / 应用专用密码"),
            input(Field::webdavPassword, QStringLiteral("webdavPassword"), QString(), std::nullopt, true),
            pick(this, u"Encrypted together with your vault — never written to the config file.", u"密码随保险库一起加密保存,不写入配置文件。"));
        auto* test = new ZavixButton(webDavTest_ == std::optional<QString>(QStringLiteral("ok")) ? pick(this, u"Connected ✓", u"连接成功 ✓")
                                                                                               : pick(this, u"Test connection", u"测试连接"),
                                     busy_ ? std::function<void()>() : [this] { testWebDav(); }, small, form);
        test->setObjectName(QStringLiteral("testWebDav"));
        col->addWidget(syncButtonRow(form, {test}, true));
        break;
    }
    case SyncBackend::s3:
        add(pick(this, u"Bucket name", u"Bucket 名"),
            input(Field::s3Bucket, QStringLiteral("s3Bucket"), QStringLiteral("my-vault-bucket"), icon(ZavixIcons::folder), false),
            pick(this, u"Bucket name for AWS S3 / R2 / B2, etc.", u"AWS S3 / R2 / B2 等的 bucket 名称"));
        add(QStringLiteral("Region"), input(Field::s3Region, QStringLiteral("s3Region"), QStringLiteral("us-east-1"), std::nullopt, false),
            pick(this, u"AWS: us-east-1 / eu-west-2 etc.; R2: auto; MinIO: any value", u"AWS:us-east-1 / eu-west-2 等;R2 用 auto;MinIO 任意"));
        add(pick(this, u"Access key ID", u"Access Key ID"),
            input(Field::s3AccessKey, QStringLiteral("s3AccessKey"), QStringLiteral("AKIA..."), std::nullopt, false));
        add(pick(this, u"Secret access key", u"Secret Access Key"),
            input(Field::s3SecretKey, QStringLiteral("s3SecretKey"), QString(), std::nullopt, true),
            pick(this, u"Handed to the vault core, which keeps it encrypted together with your vault, like the WebDAV password.",
               u"交给保险库核心,与 WebDAV 密码一样随保险库一起加密保存。"));
        add(pick(this, u"Endpoint URL (optional)", u"Endpoint URL (可选)"),
            input(Field::s3Endpoint, QStringLiteral("s3Endpoint"), QStringLiteral("https://..."), icon(ZavixIcons::globe), false),
            pick(this, u"Leave blank for AWS; R2: https://<account>.r2.cloudflarestorage.com; MinIO: your own URL",
               u"AWS 留空;R2:https://<account>.r2.cloudflarestorage.com;MinIO 填自己的 URL"));
        break;
    case SyncBackend::lan: {
        auto* scan = new ZavixButton(pick(this, u"Scan code", u"扫码填入"), [this] { scanLanPairing(); },
                                     syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::qr), form);
        scan->setObjectName(QStringLiteral("scanLan"));
        col->addWidget(syncButtonRow(form, {scan}, true));
        col->addWidget(new HintCard(ZavixIcons::info, HintTone::info, std::nullopt,
                                    pick(this, u"On your computer open Sync → Local network → Act as sync source to see the address, port and pairing code.",
                                       u"在电脑端「同步 → 局域网直连 → 作为同步源」里能看到地址、端口和配对码。"),
                                    form));
        add(pick(this, u"Computer address", u"电脑地址"),
            input(Field::lanHost, QStringLiteral("lanHost"), QStringLiteral("192.168.1.10"), icon(ZavixIcons::wifi), false));
        add(pick(this, u"Port", u"端口"), input(Field::lanPort, QStringLiteral("lanPort"), QStringLiteral("54321"), std::nullopt, false));
        add(pick(this, u"Pairing code", u"配对码"),
            input(Field::lanPairingCode, QStringLiteral("lanPairingCode"), QStringLiteral("000000"), std::nullopt, false));
        add(pick(this, u"Certificate ID", u"证书标识"),
            input(Field::lanCertificateId, QStringLiteral("lanCertificateId"), QString(), std::nullopt, false));
        break;
    }
    case SyncBackend::icloud:
        if (!icloudPath_) {
            auto* hint = new HintCard(ZavixIcons::shield, HintTone::warning, pick(this, u"iCloud Drive is unavailable", u"iCloud Drive 不可用"),
                                      pick(this, u"Open System Settings, sign in to iCloud and turn on iCloud Drive, then come back and try again.",
                                         u"请打开系统设置,登录 iCloud 账户并打开「iCloud 云盘」,然后回到这里重试。"),
                                      form);
            hint->setObjectName(QStringLiteral("icloudUnavailable"));
            col->addWidget(hint);
        } else {
            ZavixInputOptions o;
            o.initialValue = *icloudPath_;
            o.readOnly = true;
            o.prefixIcon = ZavixIcons::cloud;
            auto* path = new ZavixInput(o, form);
            path->setObjectName(QStringLiteral("icloudPath"));
            add(pick(this, u"iCloud Drive container", u"iCloud Drive Container"), path,
                pick(this, u"Detected automatically on macOS — files are synced to iCloud by the system", u"macOS 自动检测 — 文件由系统自动同步到 iCloud"));
            auto* rescan = new ZavixButton(pick(this, u"Rescan", u"重新检测"), busy_ ? std::function<void()>() : [this] { probeIcloud(); },
                                           syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::sync), form);
            rescan->setObjectName(QStringLiteral("icloudRescan"));
            col->addWidget(syncButtonRow(form, {rescan}, true));
        }
        break;
    case SyncBackend::dropbox:
    case SyncBackend::oneDrive:
        addCloudDriveFields(form, col, small);
        break;
    }
    return form;
}

void SyncSettingsPage::addCloudDriveFields(QWidget* form, QVBoxLayout* col, const ZavixButton::Options& small)
{
    const auto add = [&](const QString& label, QWidget* child, std::optional<QString> help) {
        child->setParent(form);
        col->addWidget(new ZavixField(label, child, std::move(help), form));
    };
    const SyncBackend drive = backend_;
    const bool dropbox = drive == SyncBackend::dropbox;
    if (pendingAuthUrl_)
        col->addWidget(buildAuthFallback());
    const bool connected = driveTokens(drive).has_value();
    const QString connectLabel = connected ? pick(this, u"Connected ✓ Re-authorize", u"已连接 ✓ 重新授权")
                                 : dropbox ? pick(this, u"Connect Dropbox account", u"连接 Dropbox 账户")
                                           : pick(this, u"Connect OneDrive account", u"连接 OneDrive 账户");
    auto* connectButton =
        new ZavixButton(connectLabel, busy_ ? std::function<void()>() : [this, drive] { connectCloudDrive(drive); }, small);
    connectButton->setObjectName(dropbox ? QStringLiteral("connectDropbox") : QStringLiteral("connectOneDrive"));
    const QString connectedHelp = pick(this, u"Connected — the token is valid only for this session. Save the config to persist.",
                                     u"已连接 — token 仅本次会话有效,保存配置后才会持久化");
    QWidget* holder = syncButtonRow(nullptr, {connectButton}, true);
    if (dropbox) {
        add(pick(this, u"Dropbox account", u"Dropbox 账户"), holder,
            connected ? connectedHelp
                      : pick(this, u"Tap \"Connect Dropbox account\" to run the OAuth flow", u"点「连接 Dropbox 账户」走 OAuth 授权流程"));
        add(pick(this, u"Dropbox folder (optional)", u"Dropbox 内根目录 (可选)"),
            input(Field::dropboxFolder, QStringLiteral("dropboxFolder"), QStringLiteral("/Pelmora"),
                  std::optional<int>(static_cast<int>(ZavixIcons::folder)), false),
            pick(this, u"Defaults to /Pelmora — leave blank to use the account root", u"默认 /Pelmora — 清空走账户 root"));
    } else {
        add(pick(this, u"OneDrive account", u"OneDrive 账户"), holder,
            connected ? connectedHelp
                      : pick(this, u"Tap \"Connect OneDrive account\" to run the OAuth flow (App Folder scope — other files stay private)",
                           u"点「连接 OneDrive 账户」走 OAuth 授权流程(走 App Folder,不会暴露其它文件)"));
    }
}

QWidget* SyncSettingsPage::buildAuthFallback()
{
    auto* card = new SyncPanel(nullptr, ZavixColorRole::accent);
    card->setObjectName(QStringLiteral("authFallback"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kNoticeInsets);
    col->setSpacing(kSpace6);
    col->addWidget(new ZavixLabel(pick(this, u"Waiting for authorization — browser didn't open? Copy the link below into any browser to sign in",
                                     u"正在等待授权 — 浏览器没有自动打开?复制下方链接到浏览器完成登录授权"),
                                  ZavixTextStyles::small(), ZavixColorRole::accent, card));
    auto* address = new ZavixLabel(*pendingAuthUrl_, ZavixTextStyles::monospace(), ZavixColorRole::text, card);
    address->setMaxLines(1);
    const QString url = *pendingAuthUrl_;
    auto* copy = new ZavixButton(pick(this, u"Copy", u"复制"),
                                 [this, url] {
                                     QApplication::clipboard()->setText(url);
                                     ToastManager::show(this, pick(this, u"Copied", u"已复制"));
                                 },
                                 syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    copy->setObjectName(QStringLiteral("copyAuthUrl"));
    auto* line = new QHBoxLayout;
    line->addWidget(address, 1);
    line->addWidget(copy);
    col->addLayout(line);
    return card;
}

} // namespace pelmora::ui
