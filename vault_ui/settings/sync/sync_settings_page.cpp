#include "vault_ui/settings/sync/sync_settings_page.h"

#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/auth/qr_scan.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/settings_rows.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_conflict_dialog.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/app_lifecycle.h"
#include "app_core/services/deeplink_service.h"
#include "app_core/services/run_detached.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>
#include <variant>

namespace pelmora::ui {

namespace {

// A validation message, shown in the banner exactly as written.
[[noreturn]] void refuse(const QString& text)
{
    throw text;
}

std::optional<QString> blankToNone(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

ZavixButton::Options buttonOptions(ZavixButtonVariant variant, ZavixButtonSize size, std::optional<ZavixIcons> icon)
{
    ZavixButton::Options o;
    o.variant = variant;
    o.size = size;
    o.leadingIcon = icon;
    return o;
}

ZavixLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new ZavixLabel(text, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textSecondary, parent);
    label->setContentsMargins(4, 6, 0, 0);
    return label;
}

struct BackendText {
    const char* id;
    ZavixIcons icon;
    const char16_t* titleEn;
    const char16_t* titleZh;
    const char16_t* subEn;
    const char16_t* subZh;
};

constexpr BackendText kBackends[] = {
    {"local_folder", ZavixIcons::folder, u"Local folder", u"本地文件夹", u"Sync to any folder on this device", u"同步到本机任意文件夹"},
    {"webdav", ZavixIcons::cloud, u"WebDAV", u"WebDAV", u"Jianguoyun / Box / NextCloud / self-hosted", u"坚果云 / Box / NextCloud / 自建服务"},
    {"lan", ZavixIcons::wifi, u"Local network", u"局域网直连",
     u"Sync directly between your phone and computer on the same Wi-Fi — no server involved",
     u"同一个 WiFi 下手机与电脑直接同步,数据不经任何服务器"},
    {"icloud", ZavixIcons::cloud, u"iCloud Drive", u"iCloud Drive", u"", u""},
    {"dropbox", ZavixIcons::cloud, u"Dropbox", u"Dropbox", u"OAuth 2.0 authorization, ciphertext stored in Dropbox",
     u"OAuth 2.0 授权,密文存到 Dropbox"},
    {"onedrive", ZavixIcons::cloud, u"OneDrive", u"OneDrive", u"Microsoft account authorization via OneDrive App Folder",
     u"Microsoft 账户授权,走 OneDrive App Folder"},
    {"s3", ZavixIcons::cloud, u"S3-compatible storage", u"S3 兼容存储", u"AWS S3 / Cloudflare R2 / Backblaze B2 / MinIO",
     u"AWS S3 / Cloudflare R2 / Backblaze B2 / MinIO"},
};

QWidget* hbox(QWidget* parent, std::initializer_list<QWidget*> widgets, bool stretchFirst = false)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!stretchFirst)
        layout->addStretch(1);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    if (stretchFirst)
        layout->addStretch(1);
    return row;
}

class BootstrapBody : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

} // namespace

QString shortDeviceId(const QString& id)
{
    return id.size() <= 12 ? id : id.left(8) + QStringLiteral("…");
}

std::optional<quint16> parseLanPort(const QString& text)
{
    bool ok = false;
    const qlonglong port = text.trimmed().toLongLong(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// ---- page

SyncSettingsPage::SyncSettingsPage(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("SyncSettingsPage"));
    for (int i = 0; i <= static_cast<int>(Field::lanCertificateId); ++i)
        fields_.push_back(new ZavixTextController(QString(), this));
    field(Field::dropboxFolder)->setText(QStringLiteral("/Pelmora"));
    field(Field::s3Region)->setText(QStringLiteral("us-east-1"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    SettingsSubPageOptions frameOptions;
    frameOptions.spacing = 12;
    frameOptions.scrollName = QStringLiteral("syncScroll");
    frame_ = new SettingsSubPage(frameOptions, this);
    content_ = frame_->content();
    column_ = frame_->column();
    outer->addWidget(frame_, 1);

    scope_ = std::make_unique<rx::WatchScope>(container_, [this] {
        if (built_)
            rebuild();
    });
    // Callbacks that arrived before the page opened are not handled.
    if (const std::optional<OauthCallback> seen = container_.read(deeplinkOauthCallbackProvider))
        lastCallbackAt_ = seen->receivedAt;
    lifetime_ = std::make_unique<rx::WatchScope>(container_, [] {});
    lifetime_->listen(deeplinkOauthCallbackProvider,
                      [this](const std::optional<OauthCallback>*, const std::optional<OauthCallback>& next) {
                          if (!next || (lastCallbackAt_ && *lastCallbackAt_ == next->receivedAt))
                              return;
                          lastCallbackAt_ = next->receivedAt;
                          onOauthCallback(*next);
                      });
    if (AppLifecycle* lifecycle = container_.read(appLifecycleProvider))
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (state == AppLifecycleState::resumed)
                refreshLanServer();
        });
    refreshLanServer();
    probeIcloud();
}

SyncSettingsPage::~SyncSettingsPage()
{
    lifetime_.reset();
    scope_.reset();
    // Leaving the page abandons its sign-in: the core stops waiting for it.
    if (signInWaiting_) {
        try {
            const std::shared_ptr<SyncService> service = container_.read(syncServiceProvider);
            const bool dropbox = *signInWaiting_ == QLatin1String("dropbox");
            runDetached(
                [](std::shared_ptr<SyncService> s, bool isDropbox) -> QCoro::Task<void> {
                    QCoro::Task<void> cancelling = isDropbox ? s->dropboxOauthCancel() : s->oneDriveOauthCancel();
                    co_await cancelling;
                }(service, dropbox),
                container_.read(loggerProvider), QStringLiteral("Sign-in cancel: "));
        } catch (...) {
        }
    }
}

ZavixTextController* SyncSettingsPage::field(Field f) const
{
    return fields_[static_cast<size_t>(f)];
}

bool SyncSettingsPage::event(QEvent* event)
{
    // Built once the page stands in its window, whose language the texts follow.
    if (event->type() == QEvent::Show && !built_) {
        built_ = true;
        frame_->addBar(pick(this, u"Sync settings", u"同步设置"), container_);
        scope_->rebuildNow();
    }
    return ThemedWidget::event(event);
}

void SyncSettingsPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

void SyncSettingsPage::scheduleRebuild()
{
    if (built_ && scope_)
        scope_->rebuildNow();
}

void SyncSettingsPage::prefill(const SyncStatus& status)
{
    prefilled_ = true;
    const auto fill = [this](Field f, const std::optional<QString>& value) {
        if (value && field(f)->text().isEmpty())
            field(f)->setText(*value);
    };
    fill(Field::folder, status.folder);
    fill(Field::webdavUrl, status.webdavUrl);
    fill(Field::webdavUser, status.webdavUser);
    if (status.conflictPolicy)
        policy_ = *status.conflictPolicy;
    if (status.provider)
        backend_ = *status.provider;
}

void SyncSettingsPage::rebuild()
{
    rx::WatchScope& w = *scope_;
    const rx::AsyncValue<SyncStatus> status = w.watch(syncStatusProvider);
    if (status.hasValue() && !prefilled_)
        prefill(status.value());

    // Keyboard focus survives the rebuild on the control of the same name.
    QString focused;
    for (QWidget* f = QApplication::focusWidget(); f && f != content_; f = f->parentWidget())
        if (content_->isAncestorOf(f) && !f->objectName().isEmpty() && !f->objectName().startsWith(QLatin1String("qt_"))) {
            focused = f->objectName();
            break;
        }

    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->setObjectName(QString());
            for (QObject* child : old->findChildren<QObject*>())
                child->setObjectName(QString());
            old->hide();
            old->deleteLater();
        }
        delete item;
    }

    column_->addWidget(new HintCard(ZavixIcons::shield, HintTone::success,
                                    pick(this, u"Data is encrypted before it syncs", u"同步前所有数据就已加密"),
                                    pick(this, u"Only ciphertext is stored in the cloud. Even if the backend is breached, your passwords stay safe.",
                                       u"云端只保存密文,即使后端被攻破,你的密码仍是安全的。"),
                                    content_));
    if (QWidget* card = buildStatusCard(status))
        column_->addWidget(card);
    const bool enabled = status.hasValue() && status.value().enabled;
    if (enabled && status.value().provider.value_or(QString()) != QLatin1String("lan"))
        column_->addWidget(buildBootstrapCard());

    column_->addWidget(caption(pick(this, u"Sync backend", u"同步后端"), content_));
    for (const BackendText& b : kBackends) {
        const QString id = QString::fromLatin1(b.id);
        const bool selected = backend_ == id;
        auto* tile = new SyncChoiceBox(selected, [this, id] { selectBackend(id); }, content_);
        tile->setObjectName(QStringLiteral("backend-") + id);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        row->addWidget(new SyncRoleIcon(b.icon, 20, selected ? ZavixColorRole::accent : ZavixColorRole::textSecondary, tile));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* title = new ZavixLabel(pick(this, b.titleEn, b.titleZh), ZavixTextStyles::body().withWeight(600),
                                     ZavixColorRole::text, tile);
        title->setMaxLines(1);
        QString sub = pick(this, b.subEn, b.subZh);
        if (id == QLatin1String("icloud"))
            sub = icloudPath_ ? pick(this, u"Ready — files are synced automatically by the system", u"已就绪 — 文件由系统自动同步")
                  : icloudProbed_ ? pick(this, u"Sign in to iCloud and turn on iCloud Drive in System Settings first",
                                       u"需先在系统设置里登录 iCloud 并打开 iCloud 云盘")
                                  : pick(this, u"Probing iCloud availability…", u"正在检测 iCloud 可用性…");
        auto* subtitle = new ZavixLabel(sub, ZavixTextStyles::small(), ZavixColorRole::textSecondary, tile);
        lines->addWidget(title);
        lines->addWidget(subtitle);
        row->addLayout(lines, 1);
        if (selected)
            row->addWidget(new SyncRoleIcon(ZavixIcons::check, 18, ZavixColorRole::accent, tile));
        column_->addWidget(tile);
    }

    // ---- the selected backend's form, the policy, the banner and the buttons
    auto* panel = new SyncPanel(content_);
    panel->setObjectName(QStringLiteral("backendPanel"));
    auto* form = new QVBoxLayout(panel);
    form->setContentsMargins(18, 16, 18, 16);
    form->setSpacing(14);
    form->addWidget(buildBackendForm());

    auto* policies = new QWidget(panel);
    auto* policyRow = new QHBoxLayout(policies);
    policyRow->setContentsMargins(0, 0, 0, 0);
    policyRow->setSpacing(10);
    const auto policyChoice = [&](const char* value, const char16_t* en, const char16_t* zh) {
        const QString v = QString::fromLatin1(value);
        auto* box = new SyncChoiceBox(policy_ == v, [this, v] { setPolicy(v); }, policies);
        box->setObjectName(QStringLiteral("policy-") + v);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(12, 9, 12, 9);
        line->setSpacing(8);
        line->addWidget(new SyncRoleIcon(policy_ == v ? ZavixIcons::check : ZavixIcons::sync, 16,
                                         policy_ == v ? ZavixColorRole::accent : ZavixColorRole::textTertiary, box));
        auto* label = new ZavixLabel(pick(this, en, zh), ZavixTextStyles::small().withWeight(policy_ == v ? 600 : 400),
                                     policy_ == v ? ZavixColorRole::text : ZavixColorRole::textSecondary, box);
        label->setMaxLines(1);
        line->addWidget(label, 1);
        policyRow->addWidget(box, 1);
    };
    policyChoice("lww", u"Last-write-wins (LWW)", u"最后写入胜出 (LWW)");
    policyChoice("ask", u"Ask on conflict", u"冲突时询问");
    form->addWidget(new ZavixField(pick(this, u"Conflict policy", u"冲突策略"), policies));

    if (error_) {
        auto* banner = new SyncPanel(panel, ZavixColorRole::danger);
        banner->setObjectName(QStringLiteral("errorBanner"));
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        line->addWidget(new SyncRoleIcon(ZavixIcons::shield, 16, ZavixColorRole::danger, banner), 0, Qt::AlignTop);
        auto* text = new ZavixLabel(*error_, ZavixTextStyles::small(), ZavixColorRole::danger, banner);
        text->setObjectName(QStringLiteral("errorText"));
        line->addWidget(text, 1);
        form->addWidget(banner);
    }

    std::vector<QWidget*> buttons;
    if (enabled) {
        ZavixButton::Options o = buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::md, std::nullopt);
        o.danger = true;
        auto* off = new ZavixButton(pick(this, u"Disable sync", u"禁用同步"), busy_ ? std::function<void()>() : [this] { disable(); },
                                    o, panel);
        off->setObjectName(QStringLiteral("disableSync"));
        buttons.push_back(off);
    }
    auto* saveButton = new ZavixButton(busy_ ? pick(this, u"Working…", u"处理中…") : pick(this, u"Save configuration", u"保存配置"),
                                       busy_ ? std::function<void()>() : [this] { save(); },
                                       buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::md, ZavixIcons::check), panel);
    saveButton->setObjectName(QStringLiteral("saveSync"));
    buttons.push_back(saveButton);
    auto* runButton = new ZavixButton(busy_ ? pick(this, u"Syncing…", u"同步中…") : pick(this, u"Sync now", u"立即同步"),
                                      busy_ ? std::function<void()>() : [this] { syncNow(); },
                                      buttonOptions(ZavixButtonVariant::primary, ZavixButtonSize::md, ZavixIcons::sync), panel);
    runButton->setObjectName(QStringLiteral("syncNow"));
    buttons.push_back(runButton);
    auto* bar = new QWidget(panel);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(8);
    barRow->addStretch(1);
    for (QWidget* b : buttons)
        barRow->addWidget(b);
    form->addWidget(bar);
    column_->addWidget(panel);

    column_->addWidget(buildLanCard());
    if (lastRun_)
        column_->addWidget(buildLastRunCard(*lastRun_));
    column_->addStretch(1);

    if (!focused.isEmpty())
        if (auto* again = content_->findChild<QWidget*>(focused)) {
            if (auto* in = qobject_cast<ZavixInput*>(again))
                in->focusEditor();
            else
                again->setFocus(Qt::OtherFocusReason);
        }
}

QWidget* SyncSettingsPage::buildStatusCard(const rx::AsyncValue<SyncStatus>& status)
{
    if (status.isLoading() && !status.hasValue() && !sampleStatus_)
        return nullptr;
    if (status.hasError()) {
        auto* box = new SyncPanel(content_, ZavixColorRole::danger);
        box->setObjectName(QStringLiteral("statusError"));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(14, 12, 14, 12);
        line->addWidget(new ZavixLabel(pick(this, u"Couldn't read status: %1", u"读取状态失败:%1").arg(friendlyError(status.error(), {}, this)),
                                       ZavixTextStyles::small(), ZavixColorRole::danger, box));
        return box;
    }
    if (!status.hasValue())
        return nullptr;
    const SyncStatus& s = status.value();
    auto* card = new SyncPanel(content_);
    card->setObjectName(QStringLiteral("statusCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* tile = new SyncPanel(card, s.enabled ? ZavixColorRole::success : ZavixColorRole::textSecondary);
    tile->setFixedSize(40, 40);
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new SyncRoleIcon(s.enabled ? ZavixIcons::check : ZavixIcons::cloud, 20,
                                           s.enabled ? ZavixColorRole::success : ZavixColorRole::textSecondary, tile),
                          0, Qt::AlignCenter);
    row->addWidget(tile);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new ZavixLabel(s.enabled ? pick(this, u"Sync enabled", u"同步已启用") : pick(this, u"Sync not configured yet", u"尚未配置同步"),
                                 ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, card);
    title->setObjectName(QStringLiteral("statusTitle"));
    const QString device = shortDeviceId(s.deviceId);
    const QString detail = s.enabled ? pick(this, u"Provider: %1 · Device: %2", u"Provider:%1 · 设备:%2")
                                           .arg(s.provider.value_or(QStringLiteral("?")), device)
                                     : pick(this, u"Device: %1", u"设备:%1").arg(device);
    auto* detailLine = new ZavixLabel(detail, ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
    detailLine->setObjectName(QStringLiteral("statusDetail"));
    lines->addWidget(title);
    lines->addWidget(detailLine);
    row->addLayout(lines, 1);
    return card;
}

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
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const auto add = [&](const QString& label, QWidget* child, std::optional<QString> help = std::nullopt) {
        child->setParent(form);
        col->addWidget(new ZavixField(label, child, std::move(help), form));
    };
    const auto icon = [](ZavixIcons i) { return std::optional<int>(static_cast<int>(i)); };
    const ZavixButton::Options small = buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::shield);

    if (backend_ == QLatin1String("local_folder")) {
        add(pick(this, u"Local sync folder", u"本地同步文件夹"),
            input(Field::folder, QStringLiteral("folder"), QStringLiteral("/Users/you/Library/Mobile Documents/.../Pelmora"),
                  icon(ZavixIcons::folder), false),
            pick(this, u"Recommended: a folder inside iCloud Drive / OneDrive / Dropbox", u"建议挂载在 iCloud Drive / OneDrive / Dropbox 同步目录下"));
    } else if (backend_ == QLatin1String("webdav")) {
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
        col->addWidget(hbox(form, {test}, true));
    } else if (backend_ == QLatin1String("s3")) {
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
    } else if (backend_ == QLatin1String("lan")) {
        auto* scan = new ZavixButton(pick(this, u"Scan code", u"扫码填入"), [this] { scanLanPairing(); },
                                     buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::qr), form);
        scan->setObjectName(QStringLiteral("scanLan"));
        col->addWidget(hbox(form, {scan}, true));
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
    } else if (backend_ == QLatin1String("icloud")) {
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
                                           buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, ZavixIcons::sync), form);
            rescan->setObjectName(QStringLiteral("icloudRescan"));
            col->addWidget(hbox(form, {rescan}, true));
        }
    } else if (backend_ == QLatin1String("dropbox") || backend_ == QLatin1String("onedrive")) {
        const bool dropbox = backend_ == QLatin1String("dropbox");
        if (pendingAuthUrl_)
            col->addWidget(buildAuthFallback());
        const bool connected = dropbox ? dropboxToken_.has_value() : oneDriveToken_.has_value();
        const QString connectLabel = connected ? pick(this, u"Connected ✓ Re-authorize", u"已连接 ✓ 重新授权")
                                     : dropbox ? pick(this, u"Connect Dropbox account", u"连接 Dropbox 账户")
                                               : pick(this, u"Connect OneDrive account", u"连接 OneDrive 账户");
        auto* connectButton = new ZavixButton(connectLabel,
                                              busy_ ? std::function<void()>()
                                                    : [this, dropbox] { dropbox ? connectDropbox() : connectOneDrive(); },
                                              small);
        connectButton->setObjectName(dropbox ? QStringLiteral("connectDropbox") : QStringLiteral("connectOneDrive"));
        const QString connectedHelp = pick(this, u"Connected — the token is valid only for this session. Save the config to persist.",
                                         u"已连接 — token 仅本次会话有效,保存配置后才会持久化");
        QWidget* holder = hbox(nullptr, {connectButton}, true);
        if (dropbox) {
            add(pick(this, u"Dropbox account", u"Dropbox 账户"), holder,
                connected ? connectedHelp
                          : pick(this, u"Tap \"Connect Dropbox account\" to run the OAuth flow", u"点「连接 Dropbox 账户」走 OAuth 授权流程"));
            add(pick(this, u"Dropbox folder (optional)", u"Dropbox 内根目录 (可选)"),
                input(Field::dropboxFolder, QStringLiteral("dropboxFolder"), QStringLiteral("/Pelmora"), icon(ZavixIcons::folder), false),
                pick(this, u"Defaults to /Pelmora — leave blank to use the account root", u"默认 /Pelmora — 清空走账户 root"));
        } else {
            add(pick(this, u"OneDrive account", u"OneDrive 账户"), holder,
                connected ? connectedHelp
                          : pick(this, u"Tap \"Connect OneDrive account\" to run the OAuth flow (App Folder scope — other files stay private)",
                               u"点「连接 OneDrive 账户」走 OAuth 授权流程(走 App Folder,不会暴露其它文件)"));
        }
    }
    return form;
}

QWidget* SyncSettingsPage::buildAuthFallback()
{
    auto* card = new SyncPanel(nullptr, ZavixColorRole::accent);
    card->setObjectName(QStringLiteral("authFallback"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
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
                                 buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    copy->setObjectName(QStringLiteral("copyAuthUrl"));
    auto* line = new QHBoxLayout;
    line->addWidget(address, 1);
    line->addWidget(copy);
    col->addLayout(line);
    return card;
}

QWidget* SyncSettingsPage::buildBootstrapCard()
{
    auto* card = new SyncPanel(content_);
    card->setObjectName(QStringLiteral("bootstrapCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(new SyncRoleIcon(ZavixIcons::qr, 22, ZavixColorRole::accent, card), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    const QString title = pick(this, u"Set up a new device", u"让新设备扫码接入");
    lines->addWidget(new ZavixLabel(title, ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, card));
    lines->addWidget(new ZavixLabel(pick(this, u"A new device scans it and fills in the sync connection automatically — no typing addresses or passwords.",
                                       u"新设备扫一下就自动填好同步连接信息,不用手打地址和密码。"),
                                    ZavixTextStyles::small(), ZavixColorRole::textSecondary, card));
    row->addLayout(lines, 1);
    auto* show = new ZavixButton(title, [this] { showBootstrapQr(); },
                                 buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    show->setObjectName(QStringLiteral("showBootstrap"));
    row->addWidget(show, 0, Qt::AlignVCenter);
    return card;
}

QWidget* SyncSettingsPage::buildLanCard()
{
    const bool running = lanInfo_ && lanInfo_->running;
    auto* card = new SyncPanel(content_);
    card->setObjectName(QStringLiteral("lanCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new SyncRoleIcon(ZavixIcons::wifi, 20, ZavixColorRole::accent, card));
    head->addWidget(new ZavixLabel(pick(this, u"Act as sync source", u"作为同步源"), ZavixTextStyles::body().withWeight(600),
                                   ZavixColorRole::text, card),
                    1);
    auto* toggle = new ZavixButton(
        running ? pick(this, u"Stop", u"停止") : pick(this, u"Start", u"开启"),
        lanBusy_ ? std::function<void()>() : [this, running] { running ? stopLanServer() : startLanServer(); },
        buttonOptions(running ? ZavixButtonVariant::secondary : ZavixButtonVariant::primary, ZavixButtonSize::sm, std::nullopt), card);
    toggle->setObjectName(running ? QStringLiteral("stopLan") : QStringLiteral("startLan"));
    head->addWidget(toggle);
    col->addLayout(head);
    col->addWidget(new ZavixLabel(pick(this, u"Let phones on the same Wi-Fi sync with this computer. Available while unlocked; stops automatically when locked.",
                                     u"让同一 WiFi 下的手机连到这台电脑同步。解锁期间可用,锁定后自动停止。"),
                                  ZavixTextStyles::small(), ZavixColorRole::textSecondary, card));
    auto* state = new ZavixLabel(running ? pick(this, u"Running · waiting for devices", u"已开启 · 等待设备连接") : pick(this, u"Not running", u"未开启"),
                                 ZavixTextStyles::small().withWeight(600), running ? ZavixColorRole::success : ZavixColorRole::textSecondary, card);
    state->setObjectName(QStringLiteral("lanState"));
    col->addWidget(state);
    if (!running)
        return card;
    if (lanInfo_->host.isEmpty()) {
        auto* warn = new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                  pick(this, u"No usable local network address — make sure you are on Wi-Fi (a proxy's virtual adapter doesn't count)",
                                     u"没有可用的局域网地址 —— 请确认已连上 WiFi(代理软件的虚拟网卡不算)"),
                                  card);
        warn->setObjectName(QStringLiteral("lanNoAddress"));
        col->addWidget(warn);
        return card;
    }
    const LanPairingPayload payload{lanInfo_->host, lanInfo_->port, lanInfo_->pairingCode, lanInfo_->certificateId};
    auto* qr = new QrCodeView(encodeLanPairingPayload(payload), 200, QrLevel::low, card);
    qr->setObjectName(QStringLiteral("lanQr"));
    col->addWidget(qr, 0, Qt::AlignHCenter);
    auto* scanHint = new ZavixLabel(pick(this, u"Scan this from your other device", u"让另一台设备扫这个码"), ZavixTextStyles::small(),
                                    ZavixColorRole::textSecondary, card);
    scanHint->setAlignment(Qt::AlignHCenter);
    col->addWidget(scanHint);
    const auto kv = [&](const QString& label, const QString& value, const char* name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* l = new ZavixLabel(label, ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
        l->setFixedWidth(84);
        auto* v = new ZavixLabel(value, ZavixTextStyles::monospace(), ZavixColorRole::text, card);
        v->setObjectName(QString::fromLatin1(name));
        v->setMaxLines(1);
        row->addWidget(l);
        row->addWidget(v, 1);
        col->addLayout(row);
    };
    kv(pick(this, u"Computer address", u"电脑地址"), lanInfo_->host, "lanHostValue");
    kv(pick(this, u"Port", u"端口"), QString::number(lanInfo_->port), "lanPortValue");
    kv(pick(this, u"Pairing code", u"配对码"), lanInfo_->pairingCode, "lanCodeValue");
    auto* close = new ZavixButton(pick(this, u"Stop accepting new devices", u"停止接受新设备"),
                                  lanBusy_ ? std::function<void()>() : [this] { closeLanPairing(); },
                                  buttonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    close->setObjectName(QStringLiteral("closeLanPairing"));
    col->addWidget(hbox(card, {close}, true));
    return card;
}

QWidget* SyncSettingsPage::buildLastRunCard(const SyncRunResult& run)
{
    auto* card = new SyncPanel(content_);
    card->setObjectName(QStringLiteral("lastRunCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new SyncRoleIcon(ZavixIcons::sync, 18, ZavixColorRole::accent, card));
    head->addWidget(new ZavixLabel(pick(this, u"Last sync", u"上次同步"), ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, card), 1);
    auto* ms = new ZavixLabel(QStringLiteral("%1 ms").arg(run.elapsedMs()), ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
    ms->setObjectName(QStringLiteral("lastRunMs"));
    head->addWidget(ms);
    col->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    const auto stat = [&](int i, const QString& label, qint64 value, bool warn, const char* name) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(0);
        cell->addWidget(new ZavixLabel(label, ZavixTextStyles::small(), ZavixColorRole::textSecondary, card));
        auto* v = new ZavixLabel(QString::number(value), ZavixTextStyles::heading().withWeight(600),
                                 warn ? ZavixColorRole::warning : ZavixColorRole::text, card);
        v->setObjectName(QString::fromLatin1(name));
        cell->addWidget(v);
        grid->addLayout(cell, i / 3, i % 3);
    };
    stat(0, pick(this, u"Uploaded", u"上传"), run.uploaded, false, "statUploaded");
    stat(1, pick(this, u"Downloaded", u"下载"), run.downloaded, false, "statDownloaded");
    stat(2, pick(this, u"Remote trashed", u"远端删除"), run.remoteTrashed, false, "statRemoteTrashed");
    stat(3, pick(this, u"Local trashed", u"本地删除"), run.localTrashed, false, "statLocalTrashed");
    stat(4, pick(this, u"Auto-resolved", u"冲突自动解决"), run.autoResolved, false, "statAutoResolved");
    stat(5, pick(this, u"Pending conflicts", u"冲突待处理"), run.pendingCount, run.pendingCount >= 1, "statPending");
    col->addLayout(grid);
    for (const QString& m : run.messages) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new SyncRoleIcon(ZavixIcons::shield, 12, ZavixColorRole::warning, card), 0, Qt::AlignTop);
        line->addWidget(new ZavixLabel(m, ZavixTextStyles::small(), ZavixColorRole::warning, card), 1);
        col->addLayout(line);
    }
    return card;
}

// ---- actions

void SyncSettingsPage::selectBackend(const QString& id)
{
    backend_ = id;
    scheduleRebuild();
}

void SyncSettingsPage::setPolicy(const QString& policy)
{
    policy_ = policy;
    scheduleRebuild();
}

void SyncSettingsPage::runWithBusy(Action action)
{
    if (busy_)
        return;
    busy_ = true;
    error_.reset();
    scheduleRebuild();
    runDetached(runBusy(QPointer<SyncSettingsPage>(this), std::move(action)), container_.read(loggerProvider),
                QStringLiteral("Sync settings: "));
}

QCoro::Task<void> SyncSettingsPage::runBusy(QPointer<SyncSettingsPage> self, Action action)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> run = action();
        co_await run;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->error_ = friendlyError(failure, pick(self, u"Sync", u"同步"), self);
    self->busy_ = false;
    self->scheduleRebuild();
}

void SyncSettingsPage::save()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    const QString backend = backend_;
    const QString policy = policy_;
    const auto text = [this](Field f) { return field(f)->text().trimmed(); };
    const auto raw = [this](Field f) { return field(f)->text(); };
    // Everything is read before the first wait: the form may change meanwhile.
    struct Form {
        QString folder, url, user, password, dropboxFolder, bucket, region, accessKey, secret, endpoint, host, port, code, cert;
    } form{text(Field::folder),      text(Field::webdavUrl),   text(Field::webdavUser),   raw(Field::webdavPassword),
           raw(Field::dropboxFolder), text(Field::s3Bucket),   text(Field::s3Region),     text(Field::s3AccessKey),
           raw(Field::s3SecretKey),  raw(Field::s3Endpoint),   text(Field::lanHost),      raw(Field::lanPort),
           text(Field::lanPairingCode), text(Field::lanCertificateId)};
    const std::optional<QString> icloud = icloudPath_;
    const std::optional<QString> dropbox = dropboxToken_;
    const std::optional<QString> onedrive = oneDriveToken_;
    const std::optional<QString> onedriveExtra = oneDriveExtra_;
    runWithBusy([self, c, backend, policy, form, icloud, dropbox, onedrive, onedriveExtra]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        const std::optional<QString> p(policy);
        QCoro::Task<void> call = [&]() -> QCoro::Task<void> {
            if (backend == QLatin1String("local_folder")) {
                if (form.folder.isEmpty())
                    refuse(pick(self, u"Please enter the local sync folder path", u"请填写本地同步文件夹路径"));
                return service->configureLocalFolder(form.folder, p);
            }
            if (backend == QLatin1String("webdav")) {
                if (form.url.isEmpty() || form.user.isEmpty())
                    refuse(pick(self, u"WebDAV URL and username are required", u"WebDAV URL / 用户名都是必填"));
                return service->configureWebDav(form.url, form.user, std::optional<QString>(form.password), p);
            }
            if (backend == QLatin1String("icloud")) {
                if (!icloud || icloud->isEmpty())
                    refuse(pick(self, u"iCloud Drive is unavailable — sign in and enable iCloud Drive in System Settings",
                              u"iCloud Drive 不可用 — 请先在系统设置启用 iCloud Drive 并登录账户"));
                return service->configureIcloud(*icloud, p);
            }
            if (backend == QLatin1String("lan")) {
                const std::optional<quint16> port = parseLanPort(form.port);
                if (form.host.isEmpty() || !port || form.code.isEmpty() || form.cert.isEmpty())
                    refuse(pick(self, u"Enter the computer address, port, pairing code and certificate ID",
                              u"请填写电脑地址、端口、配对码和证书标识"));
                return service->configureLanSync(form.host, *port, form.cert, form.code, p);
            }
            if (backend == QLatin1String("dropbox")) {
                if (!dropbox || dropbox->isEmpty())
                    refuse(pick(self, u"Tap \"Connect Dropbox account\" to finish authorization", u"请先点击「连接 Dropbox 账户」完成授权"));
                return service->configureDropbox(*dropbox, blankToNone(form.dropboxFolder), p);
            }
            if (backend == QLatin1String("onedrive")) {
                if (!onedrive || onedrive->isEmpty())
                    refuse(pick(self, u"Tap \"Connect OneDrive account\" to finish authorization", u"请先点击「连接 OneDrive 账户」完成授权"));
                return service->configureOneDrive(*onedrive, onedriveExtra, p);
            }
            const QString both = pick(self, u"Bucket / Region / Access Key / Secret Key are all required",
                                    u"Bucket / Region / Access Key / Secret Key 都是必填");
            if (form.bucket.isEmpty())
                refuse(both);
            if (form.region.isEmpty() || form.accessKey.isEmpty() || form.secret.isEmpty())
                refuse(both);
            return service->configureS3(form.bucket, form.region, form.accessKey, form.secret, blankToNone(form.endpoint), p);
        }();
        co_await call;
        c->invalidate(syncStatusProvider);
        if (self)
            ToastManager::show(self, pick(self, u"Sync configuration saved", u"已保存同步配置"));
    });
}

void SyncSettingsPage::disable()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    runWithBusy([self, c]() -> QCoro::Task<void> {
        QCoro::Task<void> call = c->read(syncServiceProvider)->disable();
        co_await call;
        c->invalidate(syncStatusProvider);
        if (!self)
            co_return;
        self->lastRun_.reset();
        self->field(Field::folder)->clear();
        ToastManager::show(self, pick(self, u"Sync disabled", u"已禁用同步"));
    });
}

void SyncSettingsPage::testWebDav()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    const QString url = field(Field::webdavUrl)->text().trimmed();
    const QString user = field(Field::webdavUser)->text().trimmed();
    const QString password = field(Field::webdavPassword)->text();
    runWithBusy([self, c, url, user, password]() -> QCoro::Task<void> {
        if (url.isEmpty() || user.isEmpty() || password.isEmpty())
            refuse(pick(self, u"Please fill in URL / username / password first", u"请先填写 URL / 用户名 / 密码"));
        QCoro::Task<bool> call = c->read(syncServiceProvider)->testWebDavConnection(url, user, password);
        const bool ok = co_await call;
        if (!self)
            co_return;
        self->webDavTest_ = ok ? QStringLiteral("ok") : QStringLiteral("fail");
        if (ok)
            ToastManager::show(self, pick(self, u"Connected ✓", u"连接成功 ✓"));
        else
            ToastManager::show(self, pick(self, u"Connection failed — check URL / credentials / network", u"连接失败 — 检查 URL / 凭据 / 网络"));
    });
}

void SyncSettingsPage::syncNow()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    runWithBusy([self, c]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        const auto changedHere = [](const SyncRunResult& r) { return r.downloaded > 0 || r.localTrashed > 0; };
        QCoro::Task<SyncRunResult> first = service->syncNow();
        SyncRunResult result = co_await first;
        // Either run may have changed items here: the list follows even when
        // the page closed meanwhile.
        bool reload = changedHere(result);
        if (!result.pending.isEmpty() && self) {
            QCoro::Task<std::optional<SyncDecisionList>> asking = showSyncConflictDialog(self, result.pending);
            const std::optional<SyncDecisionList> decisions = co_await asking;
            if (decisions && !decisions->empty()) {
                QCoro::Task<SyncRunResult> second = service->syncNowWithDecisions(*decisions);
                result = co_await second;
                reload = reload || changedHere(result);
            }
        }
        if (self)
            self->lastRun_ = result;
        c->invalidate(syncStatusProvider);
        if (reload) {
            QCoro::Task<> refresh = c->notifier(vaultServiceProvider).refresh();
            co_await refresh;
        }
        if (!self)
            co_return;
        ToastManager::show(self, result.noChanges ? pick(self, u"Sync complete: no new changes", u"同步完成:无新变更")
                                                  : pick(self, u"Sync complete: ↑%1 ↓%2", u"同步完成:↑%1 ↓%2")
                                                        .arg(result.uploaded)
                                                        .arg(result.downloaded));
    });
}

namespace {

// Hands the sign-in address to the browser. A launcher that fails ends the
// action (the fallback card stays for the address); one that answers it
// opened nothing does not.
void openSignInPage(QWidget* context, const QString& address)
{
    const QUrl target = externalLinkTarget(address, LinkScope::web);
    if (!target.isValid())
        throw std::runtime_error("the sign-in address cannot be opened in a browser");
    launchExternalUrl(context, target);
}

} // namespace

void SyncSettingsPage::connectDropbox()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    runWithBusy([self, c]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        QCoro::Task<QString> starting = service->dropboxOauthStart();
        const QString address = co_await starting;
        if (!self)
            co_return;
        self->pendingAuthUrl_ = address;
        self->scheduleRebuild();
        openSignInPage(self, address);
        if (!self)
            co_return;
        ToastManager::show(self, pick(self, u"Opened Dropbox authorization in the browser — waiting for callback…",
                                    u"浏览器已打开 Dropbox 授权页面 — 等待回调…"));
        self->signInWaiting_ = QStringLiteral("dropbox");
        self->signInAnsweredByLink_ = false;
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> waiting = service->dropboxOauthWait();
            const QString token = co_await waiting;
            if (self) {
                self->dropboxToken_ = token;
                ToastManager::show(self, pick(self, u"Dropbox authorization complete", u"Dropbox 授权完成"));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (self)
            self->signInWaiting_.reset();
        if (failure) {
            try {
                QCoro::Task<void> cancelling = service->dropboxOauthCancel();
                co_await cancelling;
            } catch (...) {
            }
        }
        if (!self)
            co_return;
        self->pendingAuthUrl_.reset();
        // A link that ended the sign-in has told its outcome already.
        if (failure && !std::exchange(self->signInAnsweredByLink_, false))
            std::rethrow_exception(failure);
    });
}

void SyncSettingsPage::connectOneDrive()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    runWithBusy([self, c]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        QCoro::Task<QString> starting = service->oneDriveOauthStart();
        const QString address = co_await starting;
        if (!self)
            co_return;
        self->pendingAuthUrl_ = address;
        self->scheduleRebuild();
        openSignInPage(self, address);
        if (!self)
            co_return;
        ToastManager::show(self, pick(self, u"Opened OneDrive authorization in the browser — waiting for callback…",
                                    u"浏览器已打开 OneDrive 授权页面 — 等待回调…"));
        self->signInWaiting_ = QStringLiteral("onedrive");
        self->signInAnsweredByLink_ = false;
        std::exception_ptr failure;
        try {
            QCoro::Task<std::pair<QString, QString>> waiting = service->oneDriveOauthWait();
            const std::pair<QString, QString> tokens = co_await waiting;
            if (self) {
                self->oneDriveToken_ = tokens.first;
                self->oneDriveExtra_ = tokens.second.isEmpty() ? std::nullopt : std::optional<QString>(tokens.second);
                ToastManager::show(self, pick(self, u"OneDrive authorization complete", u"OneDrive 授权完成"));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (self)
            self->signInWaiting_.reset();
        if (failure) {
            try {
                QCoro::Task<void> cancelling = service->oneDriveOauthCancel();
                co_await cancelling;
            } catch (...) {
            }
        }
        if (!self)
            co_return;
        self->pendingAuthUrl_.reset();
        if (failure && !std::exchange(self->signInAnsweredByLink_, false))
            std::rethrow_exception(failure);
    });
}

void SyncSettingsPage::onOauthCallback(const OauthCallback& callback)
{
    // The fallback card goes at once, whatever the link says.
    if (pendingAuthUrl_) {
        pendingAuthUrl_.reset();
        scheduleRebuild();
    }
    if (callback.provider != QLatin1String("dropbox") && callback.provider != QLatin1String("onedrive"))
        return;
    // The link tells the sign-in's outcome in a toast; the core's wait that
    // ends with it adds nothing to the banner.
    if (signInWaiting_ == callback.provider)
        signInAnsweredByLink_ = true;
    // The core matches the link to the pending sign-in by its state and
    // refuses any other; a refused link changes nothing here either.
    const bool linkCancels = callback.error || !callback.code || callback.code->isEmpty();
    runDetached(
        [](QPointer<SyncSettingsPage> self, std::shared_ptr<SyncService> service, OauthCallback link,
           bool cancelled) -> QCoro::Task<void> {
            const std::optional<QString> code = cancelled ? std::nullopt : link.code;
            const std::optional<QString> error =
                cancelled ? std::optional<QString>(link.error.value_or(QStringLiteral("cancelled"))) : std::nullopt;
            const QString state = link.state.value_or(QString());
            try {
                if (link.provider == QLatin1String("dropbox")) {
                    QCoro::Task<QString> submitting = service->dropboxOauthSubmitCode(code, error, state);
                    const QString token = co_await submitting;
                    if (!self)
                        co_return;
                    self->dropboxToken_ = token;
                    ToastManager::show(self, pick(self, u"Dropbox authorization complete", u"Dropbox 授权完成"));
                } else {
                    QCoro::Task<std::pair<QString, QString>> submitting =
                        service->oneDriveOauthSubmitCode(code, error, state);
                    const std::pair<QString, QString> tokens = co_await submitting;
                    if (!self)
                        co_return;
                    self->oneDriveToken_ = tokens.first;
                    self->oneDriveExtra_ = tokens.second.isEmpty() ? std::nullopt : std::optional<QString>(tokens.second);
                    ToastManager::show(self, pick(self, u"OneDrive authorization complete", u"OneDrive 授权完成"));
                }
                self->pendingAuthUrl_.reset();
                self->scheduleRebuild();
            } catch (...) {
                if (!self)
                    co_return;
                // The pending wait ends with the same failure and clears the page.
                if (cancelled)
                    ToastManager::show(self, pick(self, u"Authorization cancelled", u"已取消授权"));
                else
                    showFailureToast(self, friendlyError(std::current_exception(), QStringLiteral("oauth"), self));
            }
        }(QPointer<SyncSettingsPage>(this), container_.read(syncServiceProvider), callback, linkCancels),
        container_.read(loggerProvider), QStringLiteral("OAuth callback: "));
}

void SyncSettingsPage::probeIcloud()
{
    const IcloudContainerProbe probe = container_.read(icloudContainerProbeProvider);
    if (!probe) {
        // No iCloud channel on this host: unavailable, never an error.
        icloudProbed_ = true;
        scheduleRebuild();
        return;
    }
    runDetached(
        [](QPointer<SyncSettingsPage> self, IcloudContainerProbe ask) -> QCoro::Task<void> {
            std::optional<std::optional<QString>> answer;
            try {
                QCoro::Task<std::optional<QString>> asking = ask();
                answer = co_await asking;
            } catch (...) {
            }
            if (!self)
                co_return;
            if (answer)
                self->icloudPath_ = *answer;
            self->icloudProbed_ = true;
            self->scheduleRebuild();
        }(QPointer<SyncSettingsPage>(this), probe),
        container_.read(loggerProvider), QStringLiteral("iCloud probe: "));
}

void SyncSettingsPage::scanLanPairing()
{
    runDetached(
        [](QPointer<SyncSettingsPage> self) -> QCoro::Task<void> {
            QCoro::Task<std::optional<PairingPayload>> scanning = scanQrPayload(self);
            const std::optional<PairingPayload> code = co_await scanning;
            if (!self || !code)
                co_return;
            const auto* lan = std::get_if<LanPairingPayload>(&*code);
            if (!lan) {
                // A set-up code is not a pairing code.
                ToastManager::show(self, pick(self, u"Pairing code not recognized — make sure the image contains a Pelmora pairing QR code",
                                            u"没认出配对码 —— 请确认图片里是 Pelmora 的配对二维码"));
                co_return;
            }
            self->field(Field::lanHost)->setText(lan->host);
            self->field(Field::lanPort)->setText(QString::number(lan->port));
            self->field(Field::lanPairingCode)->setText(lan->pairingCode);
            self->field(Field::lanCertificateId)->setText(lan->certificateId);
        }(QPointer<SyncSettingsPage>(this)),
        container_.read(loggerProvider), QStringLiteral("LAN code scan: "));
}

void SyncSettingsPage::refreshLanServer()
{
    runDetached(
        [](QPointer<SyncSettingsPage> self, std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
            try {
                QCoro::Task<LanServerInfo> reading = service->lanServerStatus();
                const LanServerInfo info = co_await reading;
                if (!self)
                    co_return;
                self->lanInfo_ = info;
                self->scheduleRebuild();
            } catch (...) {
                // The last status read stands.
            }
        }(QPointer<SyncSettingsPage>(this), container_.read(syncServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("LAN status: "));
}

void SyncSettingsPage::startLanServer()
{
    const QString folder = field(Field::folder)->text().trimmed();
    if (folder.isEmpty()) {
        ToastManager::show(this, pick(this, u"Please enter the local sync folder path", u"请填写本地同步文件夹路径"));
        return;
    }
    lanBusy_ = true;
    scheduleRebuild();
    runDetached(
        [](QPointer<SyncSettingsPage> self, std::shared_ptr<SyncService> service, QString path) -> QCoro::Task<void> {
            try {
                QCoro::Task<LanServerInfo> starting = service->startLanServer(path);
                const LanServerInfo info = co_await starting;
                if (self)
                    self->lanInfo_ = info;
            } catch (...) {
                if (self)
                    showFailureToast(self, friendlyError(std::current_exception(), QStringLiteral("lan"), self));
            }
            if (!self)
                co_return;
            self->lanBusy_ = false;
            self->scheduleRebuild();
        }(QPointer<SyncSettingsPage>(this), container_.read(syncServiceProvider), folder),
        container_.read(loggerProvider), QStringLiteral("LAN start: "));
}

void SyncSettingsPage::stopLanServer()
{
    lanBusy_ = true;
    scheduleRebuild();
    runDetached(
        [](QPointer<SyncSettingsPage> self, std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
            try {
                QCoro::Task<void> stopping = service->stopLanServer();
                co_await stopping;
                QCoro::Task<LanServerInfo> reading = service->lanServerStatus();
                const LanServerInfo info = co_await reading;
                if (self)
                    self->lanInfo_ = info;
            } catch (...) {
                // A failed stop is silent; the card keeps what it showed.
            }
            if (!self)
                co_return;
            self->lanBusy_ = false;
            self->scheduleRebuild();
        }(QPointer<SyncSettingsPage>(this), container_.read(syncServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("LAN stop: "));
}

void SyncSettingsPage::closeLanPairing()
{
    runDetached(
        [](QPointer<SyncSettingsPage> self, std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
            try {
                QCoro::Task<void> closing = service->closeLanPairing();
                co_await closing;
                if (self)
                    ToastManager::show(self, pick(self, u"No longer accepting new devices; connected devices are unaffected",
                                                u"已停止接受新设备,已连接的设备不受影响"));
            } catch (...) {
                if (self)
                    showFailureToast(self, friendlyError(std::current_exception(), QStringLiteral("lan"), self));
            }
        }(QPointer<SyncSettingsPage>(this), container_.read(syncServiceProvider)),
        container_.read(loggerProvider), QStringLiteral("LAN pairing close: "));
}

void SyncSettingsPage::showBootstrapQr()
{
    runDetached(
        [](QPointer<SyncSettingsPage> self, rx::Container* c) -> QCoro::Task<void> {
            // The code carries the destination's credentials: the person
            // confirms first, and nothing is exported without that.
            QCoro::Task<bool> confirming =
                requireBiometricConfirm(self, *c, pick(self, u"Set up a new device", u"让新设备扫码接入"));
            const bool confirmed = co_await confirming;
            if (!self)
                co_return;
            if (!confirmed) {
                ToastManager::show(self, pick(self, u"Authentication cancelled — action not performed", u"已取消身份验证 — 操作未执行"));
                co_return;
            }
            std::optional<BootstrapExport> exported;
            try {
                QCoro::Task<BootstrapExport> exporting = c->read(syncServiceProvider)->exportBootstrapPayload();
                exported = co_await exporting;
            } catch (...) {
                if (self)
                    showWarningToast(self, friendlyError(std::current_exception(), QStringLiteral("sync"), self));
                co_return;
            }
            if (self)
                self->openBootstrapDialog(*exported);
        }(QPointer<SyncSettingsPage>(this), &container_),
        container_.read(loggerProvider), QStringLiteral("Set-up code: "));
}

SettingsDialog* SyncSettingsPage::openBootstrapDialog(const BootstrapExport& exported)
{
    auto* body = new BootstrapBody;
    body->setObjectName(QStringLiteral("bootstrapBody"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    auto* qr = new QrCodeView(encodeBootstrapPayload(bootstrapPayloadFrom(exported)), 220, QrLevel::medium, body);
    qr->setObjectName(QStringLiteral("bootstrapQr"));
    col->addWidget(qr, 0, Qt::AlignHCenter);
    auto* warning = new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                 pick(this, u"This QR code contains your sync account credentials — only let your own devices scan it, and don't share screenshots. It does not contain your master password, so it cannot open your vault.",
                                    u"这个二维码里有你的同步账号凭据 —— 只给自己的设备扫,别截图外发。它不含主密码,所以拿到码也打不开保险库。"),
                                 body);
    // Its own minimum is measured for a narrow column; the dialog's is 320.
    warning->setMinimumSize(1, warning->heightForWidth(320));
    col->addWidget(warning);
    SettingsDialog* dialog = SettingsDialog::open(this, pick(this, u"Scan this on the new device", u"在新设备上扫这个码"), body, 320, true);
    dialog->setObjectName(QStringLiteral("bootstrapDialog"));
    dialog->addButton(pick(this, u"Close", u"关闭"), true, [dialog] { dialog->close(); })->setObjectName(QStringLiteral("closeBootstrap"));
    return dialog;
}

void SyncSettingsPage::showSampleState(std::optional<LanServerInfo> lan, std::optional<SyncRunResult> lastRun,
                                       std::optional<QString> error)
{
    lanInfo_ = std::move(lan);
    lastRun_ = std::move(lastRun);
    error_ = std::move(error);
    scheduleRebuild();
}

} // namespace pelmora::ui
