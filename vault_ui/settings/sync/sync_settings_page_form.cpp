/*
 * Builds the input form for the sync backend now selected and fills the LAN fields from a scanned
 * pairing code. buildBackendForm() reads backend_, busy_, webDavTest_ and icloudPath_ as it runs
 * and returns a new widget tree, so a later change in them shows only once the form is built
 * again. The editable inputs are bound by input() to the page's controllers, one per Field.
 * scanLanPairing() writes to those same controllers instead of looking up widgets, and does so
 * after a wait during which the page may be destroyed. Filling the fields does not call save().
 */
#include "vault_ui/settings/sync/sync_settings_page.h"

#include "vault_ui/incoming/bootstrap_form.h"
#include "vault_ui/incoming/pairing_payloads.h"
#include "vault_ui/incoming/qr_scan.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_backend_form.h"
#include "vault_ui/settings/sync/sync_cloud_drive.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QVBoxLayout>

#include <variant>

namespace pelmora::ui {

// ---- the selected backend's fields

QWidget* SyncSettingsPage::input(Field f, const QString& name, const QString& hint, std::optional<int> icon, bool obscure)
{
    ZavixInputOptions o;
    o.controller = field(f);
    o.hint = hint;
    o.obscure = obscure;
    // The int must hold a ZavixIcons value, since the cast does not check it. With nullopt the
    // options keep their default prefix.
    if (icon)
        o.prefixIcon = static_cast<ZavixIcons>(*icon);
    // Created without a parent, so the caller has to give it one; add() in buildBackendForm() does
    // that with setParent().
    auto* in = new ZavixInput(o);
    in->setObjectName(name);
    return in;
}

// The returned form has no parent, and the caller must take it over. cloudDrive_ has to exist
// before this runs with Dropbox or OneDrive selected, because that case calls it without a null
// check.
QWidget* SyncSettingsPage::buildBackendForm()
{
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace12);
    // Inputs arrive without a parent, so the form takes ownership first and the labelled field is
    // built around them afterwards. Fields stack in the order of the add() calls; leaving out help
    // passes nullopt on.
    const auto add = [&](const QString& label, QWidget* child, std::optional<QString> help = std::nullopt) {
        child->setParent(form);
        col->addWidget(new ZavixField(label, child, std::move(help), form));
    };
    const auto icon = [](ZavixIcons i) { return std::optional<int>(static_cast<int>(i)); };
    // Shared by the WebDAV test button and the cloud drive card. The LAN and iCloud buttons build
    // their own options because they carry other icons.
    const ZavixButton::Options small = syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::shield);

    // There is no default label: a backend added to the enum without a case here would give an
    // empty form.
    switch (backend_) {
    case SyncBackend::localFolder:
        add(pick(this, u"Local sync folder", u"本地同步文件夹"),
            input(Field::folder, QStringLiteral("folder"), localSyncFolderExample(),
                  icon(ZavixIcons::folder), false),
            pick(this, u"Recommended: a folder inside iCloud Drive / OneDrive / Dropbox", u"建议挂载在 iCloud Drive / OneDrive / Dropbox 同步目录下"));
        break;
    // The braces limit test to this case. Without them the jump to a later label would cross its
    // initialization, which C++ rejects; the LAN case needs them for scan.
    case SyncBackend::webdav: {
        add(pick(this, u"WebDAV server URL", u"WebDAV 服务器 URL"),
            input(Field::webdavUrl, QStringLiteral("webdavUrl"), QStringLiteral("https://..."), icon(ZavixIcons::globe), false),
            pick(this, u"e.g. ", u"例:") + QStringLiteral("https://dav.jianguoyun.com/dav/"));
        add(pick(this, u"Username", u"用户名"), input(Field::webdavUser, QStringLiteral("webdavUser"), QString(), std::nullopt, false));
        add(pick(this, u"Password / app-specific password", u"密码 / 应用专用密码"),
            input(Field::webdavPassword, QStringLiteral("webdavPassword"), QString(), std::nullopt, true),
            pick(this, u"Encrypted together with your vault — never written to the config file.", u"密码随保险库一起加密保存,不写入配置文件。"));
        // Only the exact value "ok" switches the label to the connected text; an unset result or
        // any other string leaves "Test connection". While busy_ is set the button gets an empty
        // callback, so it cannot start testWebDav() during another action.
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
        // The one masked S3 input; the access key ID above stays readable.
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
        // This callback is set whether or not busy_ is, unlike the WebDAV test. A scan only fills
        // the four inputs below, and the user can still edit them.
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
        // icloudPath_ starts unset, so the hint is what shows until a path has been stored. No
        // path input and no rescan button are built in this branch.
        if (!icloudPath_) {
            // The advice depends on the platform: where iCloud exists the user can turn it on,
            // elsewhere the only way on is another backend.
            const QString body =
                kSystemHasICloud
                    ? pick(this, u"Open System Settings, sign in to iCloud and turn on iCloud Drive, then come back and try again.",
                           u"请打开系统设置,登录 iCloud 账户并打开「iCloud 云盘」,然后回到这里重试。")
                    : pick(this, u"iCloud Drive is not supported on this platform. Choose another backend, such as a local folder that a sync client keeps up to date.",
                           u"本平台不支持 iCloud Drive。请改用其他同步后端,例如由同步客户端保持更新的本地文件夹。");
            auto* hint = new HintCard(ZavixIcons::shield, HintTone::warning, pick(this, u"iCloud Drive is unavailable", u"iCloud Drive 不可用"),
                                      body, form);
            hint->setObjectName(QStringLiteral("icloudUnavailable"));
            col->addWidget(hint);
        } else {
            // The path is detected, not typed, so it has no Field and no controller. It bypasses
            // input() and goes in as a read-only initial value.
            ZavixInputOptions o;
            o.initialValue = *icloudPath_;
            o.readOnly = true;
            o.prefixIcon = ZavixIcons::cloud;
            auto* path = new ZavixInput(o, form);
            path->setObjectName(QStringLiteral("icloudPath"));
            add(pick(this, u"iCloud Drive container", u"iCloud Drive Container"), path,
                pick(this, u"Detected automatically on macOS — files are synced to iCloud by the system", u"macOS 自动检测 — 文件由系统自动同步到 iCloud"));
            // As with the WebDAV test, an empty callback while busy_ is set keeps a new probe from
            // starting.
            auto* rescan = new ZavixButton(pick(this, u"Rescan", u"重新检测"), busy_ ? std::function<void()>() : [this] { probeIcloud(); },
                                           syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::sync), form);
            rescan->setObjectName(QStringLiteral("icloudRescan"));
            col->addWidget(syncButtonRow(form, {rescan}, true));
        }
        break;
    case SyncBackend::dropbox:
    case SyncBackend::oneDrive:
        // Both cloud drives hand their layout to the card, which adds to the same column. The
        // folder input is passed as a factory, so it is created only if the card calls for it, and
        // the lambda can reach input() although that is private to the page.
        cloudDrive_->addFields(backend_, busy_, form, col, small, [this] {
            return input(Field::dropboxFolder, QStringLiteral("dropboxFolder"), QStringLiteral("/Pelmora"),
                         std::optional<int>(static_cast<int>(ZavixIcons::folder)), false);
        });
        break;
    }
    return form;
}

// ---- a phone's pairing code, scanned into the LAN fields

void SyncSettingsPage::scanLanPairing()
{
    // The page goes in as a coroutine parameter, not a lambda capture. Parameters are copied into
    // the coroutine frame and survive suspension, while captures would live in the temporary
    // lambda, which is gone once this statement ends. QPointer turns null if the page is destroyed
    // meanwhile.
    runDetached(
        [](QPointer<SyncSettingsPage> self) -> QCoro::Task<void> {
            QCoro::Task<std::optional<PairingPayload>> scanning = scanQrPayload(self);
            const std::optional<PairingPayload> code = co_await scanning;
            // The page must be checked again after the wait, before anything touches it. A scan
            // that yields no code ends here without a toast.
            if (!self || !code)
                co_return;
            // lan points into code, which stays in the coroutine frame, so it remains valid to the
            // end of the body. It is null when the payload holds another kind of code.
            const auto* lan = std::get_if<LanPairingPayload>(&*code);
            if (!lan) {
                // A set-up code is not a pairing code.
                showFailureToast(self, pick(self, u"Pairing code not recognized — make sure the image contains a Pelmora pairing QR code",
                                            u"没认出配对码 —— 请确认图片里是 Pelmora 的配对二维码"));
                co_return;
            }
            // Nothing suspends from here on, so the check of self above covers all four writes.
            // They replace whatever was typed before.
            self->field(Field::lanHost)->setText(lan->host);
            // QString::number() adds no group separators, so port 54321 becomes "54321" in every
            // locale.
            self->field(Field::lanPort)->setText(QString::number(lan->port));
            self->field(Field::lanPairingCode)->setText(lan->pairingCode);
            self->field(Field::lanCertificateId)->setText(lan->certificateId);
        }(QPointer<SyncSettingsPage>(this)),
        container_.read(loggerProvider), QStringLiteral("LAN code scan: "));
}

} // namespace pelmora::ui
