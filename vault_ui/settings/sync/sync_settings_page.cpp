/*
 * Shows the page where a vault's sync destination is chosen, configured, tested, run and turned
 * off. Its rebuild step reads the sync status and the last failure from the container, joins them
 * with the page's own state and hands a column of blocks to a keeper that remakes those whose look
 * differs. Clicks on save, disable, test and sync become coroutine actions passed through one busy
 * gate, which lets one run at a time and turns a thrown failure into the banner. Actions hold a
 * guarded page pointer and the container, so they can finish after the page has closed.
 */
#include "vault_ui/settings/sync/sync_settings_page.h"

#include "vault_ui/l10n/reason_table.h"

#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/incoming/qr_scan.h"
#include "vault_ui/common/kept_column.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/settings/sync/sync_backend_form.h"
#include "vault_ui/settings/sync/sync_cloud_drive.h"
#include "vault_ui/settings/sync/sync_codes.h"
#include "vault_ui/settings/sync/sync_conflict_dialog.h"
#include "vault_ui/settings/sync/sync_lan_card.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>
#include <variant>

namespace pelmora::ui {

namespace {

// A policy choice is a little shorter than the notice padding would make it.
constexpr int kPolicyPadY = 9;

// A validation message, shown in the banner exactly as written.
[[noreturn]] void refuse(const QString& text)
{
    // Throws a QString and not a std::exception, so a handler for std::exception would miss it. It
    // is called inside actions that runBusy() awaits, where the failure is caught as an
    // exception_ptr and passed through friendlyError() to the banner. Being noreturn, it also ends
    // the action: the lines after a refusal may rely on the input having passed.
    throw text;
}

ZavixLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new ZavixLabel(text, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textSecondary, parent);
    label->setContentsMargins(kSpace4, kSpace6, kSpace0, kSpace0);
    return label;
}

// One backend tile's icon and its wording in both languages. The texts are pointers to literals,
// so the table can be constexpr; the language is picked when the tile is built, and a language
// change therefore needs a new tile, not a new table.
struct BackendText {
    SyncBackend backend;
    ZavixIcons icon;
    const char16_t* titleEn;
    const char16_t* titleZh;
    const char16_t* subEn;
    const char16_t* subZh;
};

// The order here is the order of the tiles on the page. iCloud's subtitles are left empty because
// buildBackendTiles() replaces them with a text that depends on the probe's result.
constexpr BackendText kBackends[] = {
    {SyncBackend::localFolder, ZavixIcons::folder, u"Local folder", u"本地文件夹", u"Sync to any folder on this device", u"同步到本机任意文件夹"},
    {SyncBackend::webdav, ZavixIcons::cloud, u"WebDAV", u"WebDAV", u"Jianguoyun / Box / NextCloud / self-hosted", u"坚果云 / Box / NextCloud / 自建服务"},
    {SyncBackend::lan, ZavixIcons::wifi, u"Local network", u"局域网直连",
     u"Sync directly between your phone and computer on the same Wi-Fi — no server involved",
     u"同一个 WiFi 下手机与电脑直接同步,数据不经任何服务器"},
    {SyncBackend::icloud, ZavixIcons::cloud, u"iCloud Drive", u"iCloud Drive", u"", u""},
    {SyncBackend::dropbox, ZavixIcons::cloud, u"Dropbox", u"Dropbox", u"OAuth 2.0 authorization, ciphertext stored in Dropbox",
     u"OAuth 2.0 授权,密文存到 Dropbox"},
    {SyncBackend::oneDrive, ZavixIcons::cloud, u"OneDrive", u"OneDrive", u"Microsoft account authorization via OneDrive App Folder",
     u"Microsoft 账户授权,走 OneDrive App Folder"},
    {SyncBackend::s3, ZavixIcons::cloud, u"S3-compatible storage", u"S3 兼容存储", u"AWS S3 / Cloudflare R2 / Backblaze B2 / MinIO",
     u"AWS S3 / Cloudflare R2 / Backblaze B2 / MinIO"},
};

// Reports that its height depends on its width whatever its layout says, so that wrapped text
// inside gets the height it needs. heightForWidth() dereferences layout() without a check: a
// layout has to be installed before anything measures the widget, which openBootstrapDialog() does
// right after creating it.
class BootstrapBody : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

} // namespace

// Shortens an id for display only. Up to 12 characters stay whole; a longer one keeps its first 8
// and an ellipsis, so a 13-character id shows as 9 characters. Two ids that share their first 8
// characters can look the same, so the result must not be used to compare devices.
QString shortDeviceId(const QString& id)
{
    return id.size() <= 12 ? id : id.left(8) + QStringLiteral("…");
}

// ---- page

SyncSettingsPage::SyncSettingsPage(rx::Container& container, QWidget* parent)
    : SettingsSubPage(container, {.spacing = 12, .scrollName = QStringLiteral("syncScroll")}, parent), container_(container)
{
    setObjectName(QStringLiteral("SyncSettingsPage"));
    // One controller for each Field, stored at the enumerator's own number. The loop ends at
    // lanCertificateId inclusive, so that has to stay the last enumerator: a Field added after it
    // would have no controller, and field() would index past the end. The controllers are children
    // of the page and outlive the widgets that are rebuilt around them.
    for (int i = 0; i <= static_cast<int>(Field::lanCertificateId); ++i)
        fields_.push_back(new ZavixTextController(QString(), this));
    // Starting values for two fields. prefill() doesn't touch either of them, so they stand until
    // the person edits them.
    field(Field::dropboxFolder)->setText(QStringLiteral("/Pelmora"));
    field(Field::s3Region)->setText(QStringLiteral("us-east-1"));

    content_ = content();
    kept_ = std::make_unique<KeptColumn>(column(), content_);

    // The helper cards hold no reference to the page's private state; they reach it through these
    // callbacks. Cloud drive actions go through runWithBusy() and so share the page's single busy
    // gate and its banner, while the LAN card keeps a busy flag of its own. The callbacks are set
    // before the first refresh below, which may report a change.
    cloudDrive_ = std::make_unique<SyncCloudDriveCard>(container_, this);
    cloudDrive_->runBusy = [this](Action action) { runWithBusy(std::move(action)); };
    cloudDrive_->onChanged = [this] { scheduleRebuild(); };
    lan_ = std::make_unique<SyncLanCard>(container_, this);
    lan_->folder = [this] { return field(Field::folder)->text(); };
    lan_->onChanged = [this] { scheduleRebuild(); };
    // The lifecycle object may be absent, in which case the LAN state is read just once here and
    // otherwise when the card itself asks. With it, returning to the app reads the server's state
    // again, since it can have moved while the app was in the background. Passing this as the
    // context ends the connection with the page.
    if (AppLifecycle* lifecycle = container_.read(appLifecycleProvider))
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (state == AppLifecycleState::resumed)
                lan_->refresh();
        });
    lan_->refresh();
    probeIcloud();
}

// The destructor's body runs before any member is destroyed, so watching ends while kept_, the
// cards and the fields still exist. Left to the base class, a provider change could come when
// those members are already gone.
SyncSettingsPage::~SyncSettingsPage()
{
    stopWatching();
}

// Unchecked index: it relies on the constructor having made a controller for each enumerator up to
// lanCertificateId.
ZavixTextController* SyncSettingsPage::field(Field f) const
{
    return fields_[static_cast<size_t>(f)];
}

// A failure belongs to the backend that was selected when its action began. If saving WebDAV fails
// and the person then picks S3, this returns nothing; going back to WebDAV shows the message
// again, until the next action clears error_.
std::optional<QString> SyncSettingsPage::errorText() const
{
    return errorBackend_ == backend_ ? error_ : std::nullopt;
}

bool SyncSettingsPage::isLanBusy() const
{
    return lan_->isBusy();
}

// A reference into the LAN card's own state, valid as long as the page is. It is empty until a
// first read of the server has succeeded.
const std::optional<LanServerInfo>& SyncSettingsPage::lanInfo() const
{
    return lan_->info();
}

QString SyncSettingsPage::barTitle() const
{
    return pick(this, u"Sync settings", u"同步设置");
}

// State that isn't in a watched provider, such as the busy flag, the chosen backend and policy or
// the iCloud result, reaches the screen through this call. Code that changes such a member has to
// make sure it follows.
void SyncSettingsPage::scheduleRebuild()
{
    refresh();
}

void SyncSettingsPage::prefill(const SyncStatus& status)
{
    // Set first and not reset anywhere in this page, so the stored configuration is copied into
    // the form once. Later status reads, such as the one save() triggers, leave the person's edits
    // alone, and the folder that disable() clears isn't filled in again.
    prefilled_ = true;
    // Writes a stored value only into an empty field: text typed before the first status arrived
    // wins over the saved one. A missing value leaves the field as it is.
    const auto fill = [this](Field f, const std::optional<QString>& value) {
        if (value && field(f)->text().isEmpty())
            field(f)->setText(*value);
    };
    fill(Field::folder, status.folder);
    fill(Field::webdavUrl, status.webdavUrl);
    fill(Field::webdavUser, status.webdavUser);
    if (status.conflictPolicy)
        policy_ = *status.conflictPolicy;
    // An id that syncBackendFromId() doesn't know leaves the current selection in place.
    if (status.provider)
        backend_ = syncBackendFromId(*status.provider).value_or(backend_);
}

void SyncSettingsPage::rebuild()
{
    // Watching the two providers is what brings the page back here: invalidating the status or
    // setting the failure elsewhere is enough, with no call to the page. Both are read before any
    // block is made.
    rx::WatchScope& w = scope();
    const rx::AsyncValue<SyncStatus> status = w.watch(syncStatusProvider);
    const std::optional<SyncFailure> failure = w.watch(syncFailureProvider);
    // Has to come before the blocks below, because it may change backend_ and policy_, which go
    // into their looks and into the form they build.
    if (status.hasValue() && !prefilled_)
        prefill(status.value());
    const bool zh = AppLocalizations::of(this).isZh();
    const bool enabled = status.hasValue() && status.value().enabled;

    // Each part is made anew only when what it shows changed: a field keeps
    // its caret and a control its focus while the rest of the page moves.
    std::vector<KeptBlock> blocks;
    blocks.push_back({.key = QStringLiteral("hint"), .look = zh, .make = [this] {
                          return new HintCard(ZavixIcons::shield, HintTone::success,
                                              pick(this, u"Data is encrypted before it syncs", u"同步前所有数据就已加密"),
                                              pick(this, u"Only ciphertext is stored in the cloud. Even if the backend is breached, your passwords stay safe.",
                                                 u"云端只保存密文,即使后端被攻破,你的密码仍是安全的。"),
                                              content_);
                      }});
    // The look and the builder take the same two values, and the builder holds copies because it
    // may run after these locals are gone. statusLook() and buildStatusCard() must stay in step: a
    // value drawn by the second but absent from the first would stay on screen out of date.
    blocks.push_back({.key = QStringLiteral("status"),
                      .look = statusLook(status, failure),
                      .make = [this, status, failure] { return buildStatusCard(status, failure); }});
    // A LAN source pairs instead: its code would carry nothing to connect with.
    if (enabled && status.value().provider != syncBackendId(SyncBackend::lan))
        blocks.push_back({.key = QStringLiteral("bootstrap"), .look = zh, .make = [this] { return buildBootstrapCard(); }});
    // Which of iCloud's subtitles applies depends on whether a path exists and whether the probe
    // is done, not on the path itself, so a different path alone doesn't remake the tiles.
    blocks.push_back({.key = QStringLiteral("backends"),
                      .look = QVariantList{zh, int(backend_), icloudPath_.has_value(), icloudProbed_},
                      .make = [this] { return buildBackendTiles(); }});
    // The action panel draws from many members, and each has to be listed here or a change to it
    // won't show. The error goes in twice, as text and as presence, because value_or() alone would
    // make an empty message equal to none. Typed text is left out on purpose of the caret: listing
    // it would remake the panel at each keystroke.
    QVariantList panel{zh,           int(backend_),      policy_, error_.value_or(QString()), error_.has_value(), busy_,
                       enabled,      webDavTest_.value_or(QString()), icloudPath_.value_or(QString())};
    // The cloud card's state counts only while one of its two backends is selected; otherwise its
    // changes would remake a form that doesn't show them.
    if (backend_ == SyncBackend::dropbox || backend_ == SyncBackend::oneDrive)
        panel << cloudDrive_->look(backend_);
    blocks.push_back(
        {.key = QStringLiteral("actions"), .look = panel, .make = [this, enabled] { return buildActionPanel(enabled); }});
    blocks.push_back({.key = QStringLiteral("lan"), .look = lan_->look(), .make = [this] { return lan_->build(content_); }});
    if (lastRun_) {
        // The builder captures a copy of the run, since lastRun_ can be replaced or reset before
        // or after it is used. The block exists only once a run has finished on this page, and
        // disable() removes it.
        const SyncRunResult& run = *lastRun_;
        blocks.push_back({.key = QStringLiteral("lastRun"),
                          .look = QVariantList{zh, run.elapsedMs(), run.uploaded, run.downloaded, run.remoteTrashed,
                                               run.localTrashed, run.autoResolved, run.pendingCount, run.messages},
                          .make = [this, run] { return buildLastRunCard(run); }});
    }
    kept_->update(std::move(blocks));
}

QVariant SyncSettingsPage::statusLook(const rx::AsyncValue<SyncStatus>& status,
                                      const std::optional<SyncFailure>& failure) const
{
    // The same branches as buildStatusCard(): an error takes precedence over a value, and a
    // failure counts only while sync is enabled. Error texts are compared as shown, in the current
    // language, because the exceptions themselves can't be compared in a QVariant.
    QVariantList look{AppLocalizations::of(this).isZh(), status.isLoading(), status.hasValue(), status.hasError()};
    if (status.hasError())
        look << friendlyError(status.error(), ErrorContext::none, this);
    else if (status.hasValue()) {
        const SyncStatus& s = status.value();
        look << s.enabled << s.provider.value_or(QString()) << s.deviceId;
        if (s.enabled && failure)
            look << syncFailureText(failure->error, this);
    }
    return look;
}

QWidget* SyncSettingsPage::buildBackendTiles()
{
    // One block, spaced as the page's column.
    auto* tiles = new QWidget(content_);
    tiles->setObjectName(QStringLiteral("backendTiles"));
    auto* col = new QVBoxLayout(tiles);
    col->setContentsMargins(kNoMargins);
    // The tiles are nested in one block, so the outer column's spacing doesn't reach them; it is
    // copied here to keep the gaps even across the page.
    col->setSpacing(column()->spacing());
    col->addWidget(caption(pick(this, u"Sync backend", u"同步后端"), tiles));
    for (const BackendText& b : kBackends) {
        // Each click handler needs its own copy of the backend; it runs long after this loop has
        // ended.
        const SyncBackend backend = b.backend;
        const bool selected = backend_ == backend;
        auto* tile = new SyncChoiceBox(selected, [this, backend] { selectBackend(backend); }, tiles);
        tile->setObjectName(QStringLiteral("backend-") + syncBackendId(backend));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(kSpace14, kSpace10, kSpace14, kSpace10);
        row->setSpacing(kSpace12);
        row->addWidget(new SyncRoleIcon(b.icon, 20, selected ? ZavixColorRole::accent : ZavixColorRole::textSecondary, tile));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(kSpace2);
        auto* title = new ZavixLabel(pick(this, b.titleEn, b.titleZh), ZavixTextStyles::body().withWeight(600),
                                     ZavixColorRole::text, tile);
        title->setMaxLines(1);
        QString sub = pick(this, b.subEn, b.subZh);
        // The order of these tests matters. A path means ready, whatever else holds. Without one,
        // an unfinished probe is reported as such before any verdict. After that, a platform
        // without iCloud says so, and only a platform that has it asks for a sign-in. So a
        // finished probe with no path on an unsupported system gives "Not supported on this
        // platform".
        if (backend == SyncBackend::icloud)
            sub = icloudPath_ ? pick(this, u"Ready — files are synced automatically by the system", u"已就绪 — 文件由系统自动同步")
                  : !icloudProbed_ ? pick(this, u"Probing iCloud availability…", u"正在检测 iCloud 可用性…")
                  : !kSystemHasICloud ? pick(this, u"Not supported on this platform", u"本平台不支持")
                                      : pick(this, u"Sign in to iCloud and turn on iCloud Drive in System Settings first",
                                             u"需先在系统设置里登录 iCloud 并打开 iCloud 云盘");
        auto* subtitle = new ZavixLabel(sub, ZavixTextStyles::small(), ZavixColorRole::textSecondary, tile);
        lines->addWidget(title);
        lines->addWidget(subtitle);
        tile->setAccessibleName(title->text());
        tile->setAccessibleDescription(sub);
        row->addLayout(lines, 1);
        if (selected)
            row->addWidget(new SyncRoleIcon(ZavixIcons::check, 18, ZavixColorRole::accent, tile));
        col->addWidget(tile);
    }
    return tiles;
}

// The selected backend's form, the policy, the banner and the buttons.
QWidget* SyncSettingsPage::buildActionPanel(bool enabled)
{
    auto* panel = new SyncPanel(content_);
    panel->setObjectName(QStringLiteral("backendPanel"));
    auto* form = new QVBoxLayout(panel);
    form->setContentsMargins(kFormCardInsets);
    form->setSpacing(kSpace14);
    form->addWidget(buildBackendForm());

    auto* policies = new QWidget(panel);
    auto* policyRow = new QHBoxLayout(policies);
    policyRow->setContentsMargins(kNoMargins);
    policyRow->setSpacing(kSpace10);
    // The lambda's reference captures are fine because it is called only within this function, but
    // the click handler it creates lives on and so copies v. The value is the policy id that
    // save() passes on, not a label. If policy_ holds neither id, neither box is marked.
    const auto policyChoice = [&](const char* value, const char16_t* en, const char16_t* zh) {
        const QString v = QString::fromLatin1(value);
        auto* box = new SyncChoiceBox(policy_ == v, [this, v] { setPolicy(v); }, policies);
        box->setObjectName(QStringLiteral("policy-") + v);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(insetsXY(kSpace12, kPolicyPadY));
        line->setSpacing(kSpace8);
        line->addWidget(new SyncRoleIcon(policy_ == v ? ZavixIcons::check : ZavixIcons::sync, 16,
                                         policy_ == v ? ZavixColorRole::accent : ZavixColorRole::textTertiary, box));
        auto* label = new ZavixLabel(pick(this, en, zh), ZavixTextStyles::small().withWeight(policy_ == v ? 600 : 400),
                                     policy_ == v ? ZavixColorRole::text : ZavixColorRole::textSecondary, box);
        label->setMaxLines(1);
        line->addWidget(label, 1);
        box->setAccessibleName(label->text());
        policyRow->addWidget(box, 1);
    };
    policyChoice("lww", u"Last-write-wins (LWW)", u"最后写入胜出 (LWW)");
    policyChoice("ask", u"Ask on conflict", u"冲突时询问");
    form->addWidget(new ZavixField(pick(this, u"Conflict policy", u"冲突策略"), policies));

    // Asks errorText() and not error_, so a message that belongs to another backend isn't shown
    // over this form.
    if (const std::optional<QString> error = errorText()) {
        auto* banner = new SyncPanel(panel, ZavixColorRole::danger);
        banner->setObjectName(QStringLiteral("errorBanner"));
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(kNoticeInsets);
        line->setSpacing(kSpace8);
        line->addWidget(new SyncRoleIcon(ZavixIcons::shield, 16, ZavixColorRole::danger, banner), 0, Qt::AlignTop);
        auto* text = new ZavixLabel(*error, ZavixTextStyles::small(), ZavixColorRole::danger, banner);
        text->setObjectName(QStringLiteral("errorText"));
        line->addWidget(text, 1);
        form->addWidget(banner);
    }

    // Collected first and added after the stretch, which keeps them at the right edge in this
    // order: disable (only while sync is enabled), save, sync.
    std::vector<QWidget*> buttons;
    if (enabled) {
        ZavixButton::Options o = syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::md, std::nullopt);
        o.danger = true;
        // While an action runs, each of the three buttons gets an empty callback, so a click has
        // nothing to start. busy_ is part of the panel's look, so the panel is remade with live
        // callbacks when the action ends.
        auto* off = new ZavixButton(pick(this, u"Disable sync", u"禁用同步"), busy_ ? std::function<void()>() : [this] { disable(); },
                                    o, panel);
        off->setObjectName(QStringLiteral("disableSync"));
        buttons.push_back(off);
    }
    auto* saveButton = new ZavixButton(busy_ ? pick(this, u"Working…", u"处理中…") : pick(this, u"Save configuration", u"保存配置"),
                                       busy_ ? std::function<void()>() : [this] { save(); },
                                       syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::md, ZavixIcons::check), panel);
    saveButton->setObjectName(QStringLiteral("saveSync"));
    buttons.push_back(saveButton);
    auto* runButton = new ZavixButton(busy_ ? pick(this, u"Syncing…", u"同步中…") : pick(this, u"Sync now", u"立即同步"),
                                      busy_ ? std::function<void()>() : [this] { syncNow(); },
                                      syncButtonOptions(ZavixButtonVariant::primary, ZavixButtonSize::md, ZavixIcons::sync), panel);
    runButton->setObjectName(QStringLiteral("syncNow"));
    buttons.push_back(runButton);
    auto* bar = new QWidget(panel);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kNoMargins);
    barRow->setSpacing(kSpace8);
    barRow->addStretch(1);
    for (QWidget* b : buttons)
        barRow->addWidget(b);
    form->addWidget(bar);
    return panel;
}

QWidget* SyncSettingsPage::buildStatusCard(const rx::AsyncValue<SyncStatus>& status,
                                           const std::optional<SyncFailure>& failure)
{
    // Returns no card on the very first load. A reload that still has its earlier value falls
    // through and keeps showing it, so the card doesn't vanish each time the status is
    // invalidated.
    if (status.isLoading() && !status.hasValue())
        return nullptr;
    if (status.hasError()) {
        auto* box = new SyncPanel(content_, ZavixColorRole::danger);
        box->setObjectName(QStringLiteral("statusError"));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(kCardRowInsets);
        line->addWidget(new ZavixLabel(pick(this, u"Couldn't read status: %1", u"读取状态失败:%1").arg(friendlyError(status.error(), ErrorContext::none, this)),
                                       ZavixTextStyles::small(), ZavixColorRole::danger, box));
        return box;
    }
    if (!status.hasValue())
        return nullptr;
    const SyncStatus& s = status.value();
    // A failure left over while sync is off is ignored; the card then says that sync isn't
    // configured.
    const bool failed = s.enabled && failure.has_value();
    auto* card = new SyncPanel(content_, failed ? std::optional(ZavixColorRole::danger) : std::nullopt);
    card->setObjectName(QStringLiteral("statusCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardInsets);
    row->setSpacing(kSpace12);
    // One tone for the tile and its icon: failure first, then enabled, then off. The failure test
    // has to lead, because a failed state is also an enabled one.
    const ZavixColorRole tone =
        failed ? ZavixColorRole::danger : s.enabled ? ZavixColorRole::success : ZavixColorRole::textSecondary;
    auto* tile = new SyncPanel(card, tone);
    tile->setFixedSize(40, 40);
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(kNoMargins);
    tileLayout->addWidget(
        new SyncRoleIcon(failed ? ZavixIcons::alert : s.enabled ? ZavixIcons::check : ZavixIcons::cloud, 20, tone, tile),
        0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSpace2);
    const QString heading = failed      ? syncBadgeLabel(AppLocalizations::of(this), SyncState::failed)
                            : s.enabled ? pick(this, u"Sync enabled", u"同步已启用")
                                        : pick(this, u"Sync not configured yet", u"尚未配置同步");
    auto* title = new ZavixLabel(heading, ZavixTextStyles::body().withWeight(600),
                                 failed ? ZavixColorRole::danger : ZavixColorRole::text, card);
    title->setObjectName(QStringLiteral("statusTitle"));
    const QString device = shortDeviceId(s.deviceId);
    const QString detail = s.enabled ? pick(this, u"Provider: %1 · Device: %2", u"Provider:%1 · 设备:%2")
                                           .arg(s.provider.value_or(QStringLiteral("?")), device)
                                     : pick(this, u"Device: %1", u"设备:%1").arg(device);
    auto* detailLine = new ZavixLabel(detail, ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
    detailLine->setObjectName(QStringLiteral("statusDetail"));
    lines->addWidget(title);
    lines->addWidget(detailLine);
    if (failed) {
        // Why, until a run succeeds: the edits here are not reaching the other devices.
        auto* reason = new ZavixLabel(syncFailureText(failure->error, this),
                                      ZavixTextStyles::small(), ZavixColorRole::danger, card);
        reason->setObjectName(QStringLiteral("statusFailure"));
        lines->addWidget(reason);
    }
    row->addLayout(lines, 1);
    return card;
}

QWidget* SyncSettingsPage::buildBootstrapCard()
{
    auto* card = new SyncPanel(content_);
    card->setObjectName(QStringLiteral("bootstrapCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardInsets);
    row->setSpacing(kSpace12);
    row->addWidget(new SyncRoleIcon(ZavixIcons::qr, 22, ZavixColorRole::accent, card), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSpace2);
    const QString title = pick(this, u"Set up a new device", u"让新设备扫码接入");
    lines->addWidget(new ZavixLabel(title, ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, card));
    lines->addWidget(new ZavixLabel(pick(this, u"A new device scans it and fills in the sync connection automatically — no typing addresses or passwords.",
                                       u"新设备扫一下就自动填好同步连接信息,不用手打地址和密码。"),
                                    ZavixTextStyles::small(), ZavixColorRole::textSecondary, card));
    row->addLayout(lines, 1);
    auto* show = new ZavixButton(title, [this] { showBootstrapQr(); },
                                 syncButtonOptions(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    show->setObjectName(QStringLiteral("showBootstrap"));
    row->addWidget(show, 0, Qt::AlignVCenter);
    return card;
}

QWidget* SyncSettingsPage::buildLastRunCard(const SyncRunResult& run)
{
    auto* card = new SyncPanel(content_);
    card->setObjectName(QStringLiteral("lastRunCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kSpace18, kSpace14, kSpace18, kSpace14);
    col->setSpacing(kSpace10);
    auto* head = new QHBoxLayout;
    head->setSpacing(kSpace8);
    head->addWidget(new SyncRoleIcon(ZavixIcons::sync, 18, ZavixColorRole::accent, card));
    head->addWidget(new ZavixLabel(pick(this, u"Last sync", u"上次同步"), ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, card), 1);
    auto* ms = new ZavixLabel(QStringLiteral("%1 ms").arg(run.elapsedMs()), ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
    ms->setObjectName(QStringLiteral("lastRunMs"));
    head->addWidget(ms);
    col->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kSpace16);
    grid->setVerticalSpacing(kSpace8);
    // Places the cells in three columns by index: number 4, for example, goes to row 4 / 3 = 1 and
    // column 4 % 3 = 1, under "Downloaded". The indexes have to stay unique, or two cells share a
    // place.
    const auto stat = [&](int i, const QString& label, qint64 value, bool warn, const char* name) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(kSpace0);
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
    // The one figure that can turn to the warning color, from the first unresolved conflict on; 0
    // is drawn like the others.
    stat(5, pick(this, u"Pending conflicts", u"冲突待处理"), run.pendingCount, run.pendingCount >= 1, "statPending");
    col->addLayout(grid);
    // The run's messages are put into the page's language here, when they are drawn. That is why
    // the block's look holds the language as well as the messages.
    for (const QString& m : run.messages) {
        auto* line = new QHBoxLayout;
        line->setSpacing(kSpace6);
        line->addWidget(new SyncRoleIcon(ZavixIcons::shield, 12, ZavixColorRole::warning, card), 0, Qt::AlignTop);
        line->addWidget(new ZavixLabel(coreWordsText(AppLocalizations::of(this).isZh(), m), ZavixTextStyles::small(),
                                       ZavixColorRole::warning, card),
                        1);
        col->addLayout(line);
    }
    return card;
}

// ---- actions

void SyncSettingsPage::selectBackend(SyncBackend backend)
{
    // Changes what the page shows and nothing more. The stored configuration moves when save()
    // succeeds, and until then syncNow() still runs against the saved destination, as it takes
    // nothing from the form.
    backend_ = backend;
    scheduleRebuild();
}

void SyncSettingsPage::setPolicy(const QString& policy)
{
    // Like the backend, a choice that save() has yet to store.
    policy_ = policy;
    scheduleRebuild();
}

void SyncSettingsPage::runWithBusy(Action action)
{
    // A second action is dropped, not queued. This check is needed besides the empty button
    // callbacks, because the cloud drive card also starts actions through here and a rebuild may
    // not have happened yet.
    if (busy_)
        return;
    busy_ = true;
    // Clears the old message at the start, so the banner doesn't show an earlier failure while a
    // new attempt runs.
    error_.reset();
    scheduleRebuild();
    // Passes backend_ by value as it is now. The selection can change while the action waits, and
    // the failure has to be filed under the backend it came from.
    runDetached(runBusy(QPointer<SyncSettingsPage>(this), backend_, std::move(action)), container_.read(loggerProvider),
                QStringLiteral("Sync settings: "));
}

QCoro::Task<void> SyncSettingsPage::runBusy(QPointer<SyncSettingsPage> self, SyncBackend backend, Action action)
{
    // The action is a parameter of this coroutine and so lives in its frame until the end. That
    // matters because a lambda coroutine keeps using its captures from the lambda object after
    // each wait. The failure comes back as a value instead of being thrown, so the lines that end
    // the busy state run on success and on failure alike.
    const std::exception_ptr failure = co_await async::failureOf([&] { return action(); });
    if (!self)
        co_return;
    if (failure) {
        self->error_ = friendlyError(failure, pick(self, u"Sync", u"同步"), self);
        self->errorBackend_ = backend;
    }
    // The rebuild here also brings out what the action itself changed without asking for one, such
    // as lastRun_ and webDavTest_.
    self->busy_ = false;
    self->scheduleRebuild();
}

void SyncSettingsPage::save()
{
    // The action may outlive the page, so it gets a guarded pointer for the page and a separate
    // pointer to the container. Going through self for the container would fail once the page has
    // closed. The container itself has to outlive the action.
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    const SyncBackend backend = backend_;
    const QString policy = policy_;
    const auto text = [this](Field f) { return field(f)->text(); };
    // Everything is read before the first wait: the form may change meanwhile.
    SyncFormInput form{text(Field::folder),         text(Field::webdavUrl),       text(Field::webdavUser),
                       text(Field::webdavPassword), text(Field::dropboxFolder),   text(Field::s3Bucket),
                       text(Field::s3Region),       text(Field::s3AccessKey),     text(Field::s3SecretKey),
                       text(Field::s3Endpoint),     text(Field::lanHost),         text(Field::lanPort),
                       text(Field::lanPairingCode), text(Field::lanCertificateId)};
    // The tokens come from the cloud drive card and not from text fields. A backend without tokens
    // leaves its entries unset, and parseSyncForm() judges the form for the chosen backend.
    form.icloudPath = icloudPath_;
    if (const std::optional<CloudDriveTokens>& dropbox = cloudDrive_->tokens(SyncBackend::dropbox))
        form.dropboxToken = dropbox->token;
    if (const std::optional<CloudDriveTokens>& oneDrive = cloudDrive_->tokens(SyncBackend::oneDrive)) {
        form.oneDriveToken = oneDrive->token;
        form.oneDriveExtra = oneDrive->extra;
    }
    runWithBusy([self, c, backend, policy, form]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        // Parsing gives either a configuration or an error. refuse() doesn't return, so std::get
        // below finds the configuration, and nothing is written to the service when the form is
        // rejected.
        std::variant<SyncFormConfig, SyncFormError> parsed = parseSyncForm(backend, form);
        if (const auto* refused = std::get_if<SyncFormError>(&parsed))
            refuse(syncFormErrorText(*refused, self));
        QCoro::Task<void> call = applySyncConfig(*service, std::get<SyncFormConfig>(std::move(parsed)), policy);
        co_await call;
        // A new destination: the earlier one's failure says nothing about it.
        c->set(syncFailureProvider, std::nullopt);
        // Makes the status be read again, which brings the watching page back to rebuild(). This
        // and the line above use the container and so also happen when the page has closed; only
        // the toast needs it open.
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
        // With sync off, an old failure has no meaning, so it is dropped along with the status.
        // Both lines come after the wait: if disable() throws, they are skipped and the failure
        // stays visible.
        c->set(syncFailureProvider, std::nullopt);
        c->invalidate(syncStatusProvider);
        if (!self)
            co_return;
        // The last run's card goes with the configuration, and so does the folder. The other
        // fields keep their text, which makes it possible to save the same destination again
        // without typing it anew.
        self->lastRun_.reset();
        self->field(Field::folder)->clear();
        ToastManager::show(self, pick(self, u"Sync disabled", u"已禁用同步"));
    });
}

void SyncSettingsPage::testWebDav()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    // The URL and the user name are trimmed, the password is not, since spaces may be part of it.
    // A URL of two spaces therefore counts as missing, while a password of two spaces is sent as
    // typed.
    const QString url = field(Field::webdavUrl)->text().trimmed();
    const QString user = field(Field::webdavUser)->text().trimmed();
    const QString password = field(Field::webdavPassword)->text();
    runWithBusy([self, c, url, user, password]() -> QCoro::Task<void> {
        // Checked inside the action and not before it, so the refusal takes the same way to the
        // banner as any other failure.
        if (url.isEmpty() || user.isEmpty() || password.isEmpty())
            refuse(pick(self, u"Please fill in URL / username / password first", u"请先填写 URL / 用户名 / 密码"));
        QCoro::Task<bool> call = c->read(syncServiceProvider)->testWebDavConnection(url, user, password);
        const bool ok = co_await call;
        if (!self)
            co_return;
        // There are two kinds of failure here. An answer of false is a result: it is kept in
        // webDavTest_ and shown as a toast. An exception skips these lines, goes to the banner and
        // leaves the previous test result as it was.
        self->webDavTest_ = ok ? QStringLiteral("ok") : QStringLiteral("fail");
        if (ok)
            ToastManager::show(self, pick(self, u"Connected ✓", u"连接成功 ✓"));
        else
            showFailureToast(self, pick(self, u"Connection failed — check URL / credentials / network", u"连接失败 — 检查 URL / 凭据 / 网络"));
    });
}

void SyncSettingsPage::syncNow()
{
    QPointer<SyncSettingsPage> self(this);
    rx::Container* c = &container_;
    runWithBusy([self, c]() -> QCoro::Task<void> {
        const std::shared_ptr<SyncService> service = c->read(syncServiceProvider);
        // Tells whether a run touched items on this device. Uploads and remote deletions don't
        // count, because the local list already shows them.
        const auto changedHere = [](const SyncRunResult& r) { return r.downloaded > 0 || r.localTrashed > 0; };
        // A failure of either run shows in the status and the badge as well
        // as in the banner, until a run succeeds.
        const auto failed = [c] { c->set(syncFailureProvider, SyncFailure{std::current_exception()}); };
        // The first run uses the saved configuration. On an exception the failure is recorded and
        // then thrown on, since runBusy() needs it for the banner; failed() reads
        // std::current_exception() and so has to be called inside the catch block.
        QCoro::Task<SyncRunResult> first = service->syncNow();
        SyncRunResult result;
        try {
            result = co_await first;
        } catch (...) {
            failed();
            throw;
        }
        // A run got through, so the recorded failure ends here, before any conflicts are asked
        // about. A failure in the second run sets it again.
        c->set(syncFailureProvider, std::nullopt);
        // What the click moved, over both runs, for the toast.
        qint64 uploaded = result.uploaded;
        // These are copied out because result is overwritten by the second run. If the first run
        // uploads 3 and downloads 1, and the second uploads 1, the toast says ↑4 ↓1, while the
        // last-run card shows the second run alone.
        qint64 downloaded = result.downloaded;
        bool noChanges = result.noChanges;
        // Either run may have changed items here: the list follows even when
        // the page closed meanwhile.
        bool reload = changedHere(result);
        // The dialog needs the page to be open. If it is cancelled or returns no decisions, there
        // is no second run and result keeps its pending conflicts, which the count at the end then
        // reports.
        if (!result.pending.isEmpty() && self) {
            QCoro::Task<std::optional<SyncDecisionList>> asking = showSyncConflictDialog(self, result.pending);
            const std::optional<SyncDecisionList> decisions = co_await asking;
            if (decisions && !decisions->empty()) {
                QCoro::Task<SyncRunResult> second = service->syncNowWithDecisions(*decisions);
                try {
                    result = co_await second;
                } catch (...) {
                    failed();
                    throw;
                }
                reload = reload || changedHere(result);
                uploaded += result.uploaded;
                downloaded += result.downloaded;
                // "No new changes" holds only if both runs say so.
                noChanges = noChanges && result.noChanges;
            }
        }
        if (self)
            self->lastRun_ = result;
        // From here to the reload the work is independent of the page. The vault refresh is
        // awaited, so the success toast comes after the list is up to date, and an exception from
        // it ends in the banner instead.
        c->invalidate(syncStatusProvider);
        if (reload) {
            QCoro::Task<> refresh = c->notifier(vaultServiceProvider).refresh();
            co_await refresh;
        }
        if (!self)
            co_return;
        // Conflicts left (the dialog cancelled, or new ones in the second
        // run) are never reported as a finished sync.
        const qsizetype open = result.pending.size();
        // Counts the conflicts of the last run that took place: the first one if nothing was
        // decided, otherwise the second.
        if (open > 0)
            ToastManager::show(self, pick(self, u"Sync ran: %1 conflict(s) still unresolved",
                                          u"同步已运行:仍有 %1 个冲突未解决")
                                         .arg(open));
        else
            ToastManager::show(self, noChanges ? pick(self, u"Sync complete: no new changes", u"同步完成:无新变更")
                                               : pick(self, u"Sync complete: ↑%1 ↓%2", u"同步完成:↑%1 ↓%2")
                                                     .arg(uploaded)
                                                     .arg(downloaded));
    });
}

void SyncSettingsPage::probeIcloud()
{
    const IcloudContainerProbe probe = container_.read(icloudContainerProbeProvider);
    // Marking the probe as done matters even though nothing was asked: without it the iCloud tile
    // would say "Probing" for as long as the page is open.
    if (!probe) {
        // No iCloud channel on this host: unavailable, never an error.
        icloudProbed_ = true;
        scheduleRebuild();
        return;
    }
    // The lambda has no captures and takes what it needs as parameters, which are copied into the
    // coroutine's frame. A capturing lambda written here would be destroyed at the end of this
    // statement, and its captures would be gone when the coroutine resumed after a wait.
    runDetached(
        [](QPointer<SyncSettingsPage> self, IcloudContainerProbe ask) -> QCoro::Task<void> {
            // Two levels, because there are two ways to have no path. The outer one stays empty if
            // asking threw, and icloudPath_ is then left alone; an answer without a path fills the
            // outer one and clears icloudPath_. Either way the probe counts as done and the tile
            // moves on from "Probing".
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

void SyncSettingsPage::showBootstrapQr()
{
    // Runs outside runWithBusy(): it neither sets busy_ nor is stopped by it, and its failures
    // appear as toasts, not in the banner. The page is checked again after each wait, since it may
    // close while the confirmation or the export is pending.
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
                showWarningToast(self, pick(self, u"Authentication cancelled — action not performed", u"已取消身份验证 — 操作未执行"));
                co_return;
            }
            // Declared outside the try block so that the dialog is opened after it; an exception
            // while opening isn't taken for a failed export. Past the catch block, which returns,
            // it holds a value.
            std::optional<BootstrapExport> exported;
            try {
                QCoro::Task<BootstrapExport> exporting = c->read(syncServiceProvider)->exportBootstrapPayload();
                exported = co_await exporting;
            } catch (...) {
                if (self)
                    showWarningToast(self, friendlyError(std::current_exception(), ErrorContext::sync, self));
                co_return;
            }
            if (self)
                self->openBootstrapDialog(*exported);
        }(QPointer<SyncSettingsPage>(this), &container_),
        container_.read(loggerProvider), QStringLiteral("Set-up code: "));
}

SettingsDialog* SyncSettingsPage::openBootstrapDialog(const BootstrapExport& exported)
{
    // The body's layout is installed straight away, as BootstrapBody needs one before it can be
    // measured. The payload is encoded into the code here and isn't kept in the page.
    auto* body = new BootstrapBody;
    body->setObjectName(QStringLiteral("bootstrapBody"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace14);
    auto* qr = new QrCodeView(encodeBootstrapPayload(bootstrapPayloadFrom(exported)), 220, QrLevel::medium, body);
    qr->setObjectName(QStringLiteral("bootstrapQr"));
    col->addWidget(qr, 0, Qt::AlignHCenter);
    auto* warning = new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                 pick(this, u"This QR code contains your sync account credentials — only let your own devices scan it, and don't share screenshots. It does not contain your master password, but whoever holds it can read the encrypted vault and its keyrings where it syncs and try to guess your master password offline, each guess costing as much as an unlock.",
                                    u"这个二维码里有你的同步账号凭据 —— 只给自己的设备扫,别截图外发。它不含主密码,但拿到码的人能读取同步位置上的加密保险库及其密钥环,并离线猜测你的主密码,每猜一次的代价与解锁一次相同。"),
                                 body);
    // Its own minimum is measured for a narrow column; the dialog's is 320.
    warning->setMinimumSize(1, warning->heightForWidth(320));
    col->addWidget(warning);
    // The dialog is returned so that the caller can reach it; showBootstrapQr() has no use for it
    // and drops the pointer.
    SettingsDialog* dialog = SettingsDialog::open(this, pick(this, u"Scan this on the new device", u"在新设备上扫这个码"), body, 320, true);
    dialog->setObjectName(QStringLiteral("bootstrapDialog"));
    dialog->addButton(pick(this, u"Close", u"关闭"), true, [dialog] { dialog->close(); })->setObjectName(QStringLiteral("closeBootstrap"));
    return dialog;
}

} // namespace pelmora::ui
