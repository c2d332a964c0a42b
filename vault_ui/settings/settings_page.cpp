/*
 * Builds the settings screen from provider values and carries out what its rows ask for. The
 * rebuild step reads the settings through the watch scope, describes the rows as plain specs and
 * hands them to the kept column as keyed blocks that can be made or updated. A picker writes to a
 * provider, and a row action writes to a provider or calls a service; the watched values then
 * bring the result back into the rows. Work that waits runs detached from the page, so the
 * coroutines that show a toast hold their widget through a QPointer and test it first.
 */
#include "vault_ui/settings/settings_page.h"

#include "vault_ui/common/kept_column.h"
#include "vault_ui/common/layout_mode.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_cli_dialog.h"
#include "vault_ui/settings/settings_account_header.h"
#include "vault_ui/settings/settings_dialogs.h"
#include "vault_ui/settings/settings_picker.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/quick_access/key_labels.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/channels/method_channel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace pelmora::ui {

namespace {
constexpr int kMaxBodyWidth = 720;
// Used both for the header widget's fixed height and for the divider in paintEvent(), so the line
// stays on the header's bottom edge when the value changes.
constexpr int kSettingsPageHeaderHeight = 50;

const AppLocalizations& l10nOf(const QWidget* w)
{
    return AppLocalizations::of(w);
}

} // namespace

// An empty check is turned into ChannelNotRegistered. As this is a coroutine, the exception is
// kept in the task and comes out where the caller awaits it, so the await belongs inside the
// caller's try block. The parameter is a reference: the caller must keep the function alive until
// the task ends, as checkForUpdates() does with the copy in its own coroutine frame.
QCoro::Task<void> runUpdateCheck(const UpdateCheck& check)
{
    if (!check)
        throw channels::ChannelNotRegistered(QString::fromLatin1(kUpdaterChannel), QStringLiteral("check"));
    QCoro::Task<void> call = check();
    co_await call;
}

// Builds only the frame: the header bar and an empty content widget. The rows need the watched
// values and come with rebuild().
SettingsPage::SettingsPage(rx::Container& container, QWidget* parent)
    : SettingsSubPage(container, {.maxWidth = kMaxBodyWidth, .spacing = 18, .scrollName = QStringLiteral("settingsScroll")},
                      parent),
      container_(container)
{
    setObjectName(QStringLiteral("SettingsPage"));
    // Its rows are built from localeProvider among the rest, so a language
    // switch keeps the page, its scroll and any dialog it opened.
    markFollowsLanguage(this);
    // The router is optional and held weakly. In a container without one, router_ stays empty and
    // push() does nothing.
    if (container_.exists(appRouterProvider))
        router_ = container_.read(appRouterProvider);

    // The header bar: the settings glyph and the title over a hairline.
    auto* header = new QWidget(this);
    header->setFixedHeight(kSettingsPageHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSpace20, kSpace0, kSpace20, kHairline); // above the divider
    headerRow->setSpacing(kSpace8);
    headerRow->addWidget(new ZavixIcon(ZavixIcons::settings, 18, std::nullopt, header), 0, Qt::AlignVCenter);
    // Created empty because rebuild() sets the text on each pass, which is also how the title
    // follows the language.
    title_ = new ZavixLabel(QString(), ZavixTextStyles::heading(), ZavixColorRole::text, header);
    headerRow->addWidget(title_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    addAboveBody(header);
    // content_ has to be set before the kept column is made from it. It is also the parent of the
    // account header, the groups and the footer, and the root of the search in row().
    content_ = content();
    kept_ = std::make_unique<KeptColumn>(column(), content_);
}

SettingsPage::~SettingsPage()
{
    // Ends the watching while kept_, title_ and this class's rebuild() still exist. By the time
    // the base destructor runs, they are already gone.
    stopWatching();
}

// The divider is drawn at y = 50 - 0.5 = 49.5, the middle of pixel row 49. A pen one pixel wide
// then fills exactly that row instead of straddling two.
void SettingsPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scheme().background);
    p.setPen(QPen(scheme().divider, 1));
    p.drawLine(QPointF(0, kSettingsPageHeaderHeight - 0.5), QPointF(width(), kSettingsPageHeaderHeight - 0.5));
}

// Searches by object name, so it relies on a row carrying its spec's key as its name. The result
// is null when no such row is shown, for example "clearClipboard" while the clipboard holds
// nothing sensitive. Don't keep the pointer across a rebuild, since a group may be replaced.
SettingsRow* SettingsPage::row(const QString& key) const
{
    return content_->findChild<SettingsRow*>(key);
}

// The locked shared_ptr keeps the router alive for the length of the call. Without a router the
// request is dropped silently.
void SettingsPage::push(const QString& location)
{
    if (const std::shared_ptr<AppRouter> router = router_.lock())
        router->push(location);
}

void SettingsPage::rebuild()
{
    // All the watches come first and depend on no condition, so each pass watches the same set of
    // providers. A watch moved into a branch below would be missed on the passes that skip the
    // branch.
    rx::WatchScope& w = scope();
    const AppLocalizations& l = l10nOf(this);
    title_->setText(pick(this, u"Settings", u"设置"));
    const ThemeMode theme = w.watch(themeModeProvider);
    const AutoLockTimeout autoLock = w.watch(autoLockTimeoutProvider);
    const int clipboardSeconds = w.watch(clipboardClearSecondsProvider);
    const AppLocale locale = w.watch(localeProvider);
    const rx::AsyncValue<BiometricCapability> bio = w.watch(biometricCapabilityProvider);
    const rx::AsyncValue<VaultInfo> info = w.watch(vaultInfoProvider);
    const std::optional<SyncStatusView> sync = w.watch(syncStatusViewProvider);
    const rx::AsyncValue<AutoFillState> autoFill = w.watch(autoFillStateProvider);
    const bool sensitiveClipboard = w.watch(hasSensitiveClipboardProvider);
    const std::optional<bool> launchAtLogin = w.watch(launchAtLoginProvider);
    const HotkeyChoice hotkey = w.watch(hotkeyChoiceProvider);
    const std::optional<QString> registered = w.watch(registeredHotkeyLabelProvider);

    // The groups as they stand now, built once and then updated in place.
    std::vector<GroupSpec> groups;

    // ---- This device
    const BiometricCapability* cap = bio.valueOrNull();
    // The title speaks of missing support only once a capability is there to say so. While cap is
    // null, the plain title is shown and the switch is off.
    const QString touchTitle = cap && !cap->available
                                   ? pick(this, u"Touch ID unlock (not supported on this device)", u"Touch ID 解锁(本设备不支持)")
                                   : pick(this, u"Touch ID unlock", u"Touch ID 解锁");
    // The touchId switch takes its state from the capability's enabled flag, not from the tap.
    // After a successful change, toggleBiometric() invalidates that provider so the row can show
    // the real state.
    std::vector<SettingsRowSpec> device{
        SettingsRowSpec::action(QStringLiteral("vaultInfo"), ZavixIcons::identity, pick(this, u"Vault info", u"保险库信息"),
                                vaultInfoLine(l, info)),
        SettingsRowSpec::chevronRow(QStringLiteral("changeMasterPassword"), ZavixIcons::lock,
                                    pick(this, u"Change master password", u"修改主密码"),
                                    [this] { showChangeMasterPasswordDialog(); }),
        SettingsRowSpec::toggleRow(QStringLiteral("touchId"), ZavixIcons::biometric, touchTitle,
                                   [this] { toggleBiometric(); }, cap ? cap->enabled : false),
        SettingsRowSpec::text(QStringLiteral("autoLock"), ZavixIcons::expire, pick(this, u"Auto-lock", u"自动锁定"),
                              [this] { pickAutoLock(); }, autoLockLabel(l, autoLock)),
        SettingsRowSpec::chevronRow(QStringLiteral("lockNow"), ZavixIcons::lock,
                                    pick(this, u"Lock vault now", u"立即锁定保险库"), [this] { lockNow(); },
                                    pick(this, u"Requires the master password to unlock again",
                                      u"锁定后需要主密码才能再次访问")),
    };
    // The phone layout has no sidebar: its archived items and Trash are reached from here.
    if (layoutModeOf(this) == LayoutMode::mobile) {
        // With these two rows the group has seven instead of five. The layout mode is read at this
        // moment and not watched through the scope, so the rows match the layout as it was when
        // rebuild() last ran.
        device.push_back(SettingsRowSpec::chevronRow(QStringLiteral("archived"), ZavixIcons::folder,
                                                     pick(this, u"Archived", u"已归档"),
                                                     [this] { push(QStringLiteral("/settings/archived")); }));
        device.push_back(SettingsRowSpec::chevronRow(QStringLiteral("trash"), ZavixIcons::trash, pick(this, u"Trash", u"回收站"),
                                                     [this] { push(QStringLiteral("/settings/trash")); }));
    }
    groups.push_back({pick(this, u"This device", u"本机"), std::move(device)});

    // ---- Sync & Devices
    groups.push_back(GroupSpec{
        pick(this, u"Sync & Devices", u"同步与设备"),
        {
            SettingsRowSpec::chevronRow(QStringLiteral("sync"), ZavixIcons::cloud, pick(this, u"Sync settings", u"同步设置"),
                                        [this] { push(QStringLiteral("/settings/sync")); }, syncLine(l, sync)),
            SettingsRowSpec::chevronRow(QStringLiteral("importExport"), ZavixIcons::importIcon,
                                        pick(this, u"Import & Export", u"导入与导出"),
                                        [this] { push(QStringLiteral("/settings/import-export")); }),
            SettingsRowSpec::chevronRow(QStringLiteral("sharedVaults"), ZavixIcons::cloud,
                                        pick(this, u"Shared vaults", u"共享保险库"),
                                        [this] { push(QStringLiteral("/settings/shared-vaults")); },
                                        pick(this, u"Share items with other people — encrypted the whole way",
                                          u"安全地与他人共享条目,全程加密")),
        }});

    // ---- Security
    std::vector<SettingsRowSpec> security;
    security.push_back(SettingsRowSpec::text(QStringLiteral("clipboard"), ZavixIcons::copy,
                                             pick(this, u"Auto-clear clipboard", u"剪贴板自动清除"),
                                             [this] { pickClipboardSeconds(); },
                                             clipboardSecondsLabel(l, clipboardSeconds)));
    // The row comes and goes with the watched flag and so changes the row count of the Security
    // group. That group is then made anew, and pointers into it from row() go stale.
    if (sensitiveClipboard)
        security.push_back(SettingsRowSpec::action(
            QStringLiteral("clearClipboard"), ZavixIcons::trash, pick(this, u"Clear clipboard now", u"立即清除剪贴板"),
            pick(this, u"The clipboard still holds sensitive data copied from this app", u"当前剪贴板含本应用复制的敏感数据"),
            [this] { clearClipboardNow(); }));
    security.push_back(SettingsRowSpec::chevronRow(QStringLiteral("setupGuide"), ZavixIcons::shield,
                                                   pick(this, u"Setup guide", u"设置向导"),
                                                   [this] { push(QStringLiteral("/settings/macos-setup")); },
                                                   pick(this, u"Set up Pelmora", u"设置岚匣")));
    security.push_back(SettingsRowSpec::chevronRow(
        QStringLiteral("cli"), ZavixIcons::text, pick(this, u"Command-line tool (pelmora)", u"命令行工具(pelmora)"),
        [this] { showCliSetup(); },
        pick(this, u"Read passwords from an unlocked vault in the terminal, scripts, or CI", u"终端 / 脚本 / CI 从已解锁库取密码")));
    security.push_back(SettingsRowSpec::chevronRow(
        QStringLiteral("ai"), ZavixIcons::shield, pick(this, u"AI integration", u"AI 集成"),
        [this] { push(QStringLiteral("/settings/mcp")); },
        pick(this, u"Let AI assistants such as Claude read your vault, on your terms", u"让 Claude 等 AI 助手受控读取密码库")));
    QString autoFillLine;
    if (const AutoFillState* af = autoFill.valueOrNull()) {
        // Support is tested before the enabled flag, so a platform without AutoFill is not told to
        // turn it on in System Settings.
        if (!af->supported)
            autoFillLine = pick(this, u"Not supported on this platform", u"本平台不支持");
        else if (af->enabled)
            autoFillLine = pick(this, u"Enabled — Safari / system AutoFill can use Pelmora", u"已启用 — Safari / 系统填充可使用 岚匣");
        else
            autoFillLine = pick(this, u"Disabled — turn it on in System Settings → Passwords → AutoFill",
                             u"未启用 — 在系统设置 → 密码 → AutoFill 中开启");
    } else {
        autoFillLine = pick(this, u"Loading…", u"加载中…");
    }
    security.push_back(SettingsRowSpec::chevronRow(QStringLiteral("autoFill"), ZavixIcons::password,
                                                   pick(this, u"System password AutoFill", u"系统密码自动填充"),
                                                   [this] { openAutoFillSettings(); }, autoFillLine));
    // Tests whether a value is present, not whether it is true. An unknown state leaves the row
    // out, while a known "off" shows it with the switch off.
    if (launchAtLogin)
        security.push_back(SettingsRowSpec::toggleRow(QStringLiteral("launchAtLogin"), ZavixIcons::external,
                                                      pick(this, u"Launch at login", u"登录时启动"),
                                                      [this] { toggleLaunchAtLogin(); }, *launchAtLogin));
    // The value is the hotkey that was chosen, while the second line also takes the label the host
    // registered. The two can differ after a fallback.
    security.push_back(SettingsRowSpec::text(QStringLiteral("hotkey"), ZavixIcons::search,
                                             pick(this, u"Quick Access hotkey", u"Quick Access 快捷键"),
                                             [this] { pickHotkey(); }, platformKeyLabel(hotkeyChoiceText(l, hotkey), ControlGlyph::super),
                                             hotkeyLine(l, hotkey, registered)));
    security.push_back(SettingsRowSpec::chevronRow(QStringLiteral("shortcuts"), ZavixIcons::text,
                                                   pick(this, u"Keyboard shortcuts", u"键盘快捷键"),
                                                   [this] { showShortcutsDialog(); },
                                                   pick(this, u"See every shortcut", u"查看全部快捷键")));
    groups.push_back({pick(this, u"Security", u"安全"), std::move(security)});

    // ---- Appearance
    groups.push_back(GroupSpec{
        pick(this, u"Appearance", u"外观"),
        {
            SettingsRowSpec::text(QStringLiteral("theme"), ZavixIcons::moon, pick(this, u"Theme", u"主题模式"),
                                  [this] { pickTheme(); }, themeModeLabel(l, theme)),
            SettingsRowSpec::text(QStringLiteral("language"), ZavixIcons::language, pick(this, u"Language", u"语言"),
                                  [this] { pickLocale(); }, appLocaleLabel(locale)),
            SettingsRowSpec::text(QStringLiteral("about"), ZavixIcons::info, pick(this, u"About Pelmora", u"关于岚匣"),
                                  [this] { showAbout(); }, QStringLiteral("v 0.1.0")),
            SettingsRowSpec::action(QStringLiteral("checkUpdates"), ZavixIcons::sync, pick(this, u"Check for updates", u"检查更新"),
                                    pick(this, u"Automatic checks are on — you can also check manually",
                                      u"自动检查已开启,也可手动检查"),
                                    [this] { checkForUpdates(); }),
        }});

    const QStringList footerLines{pick(this, u"Pelmora", u"岚匣"),
                                  pick(this, u"All data is encrypted before it leaves your device", u"所有数据在离开设备前就已加密")};

    // Updated in place: the person keeps their focus and their place. A
    // group whose rows changed in number or shape is the one thing made anew.
    std::vector<KeptBlock> blocks;
    // The lambdas copy info and sync, so they don't depend on the locals of this pass when the
    // kept column calls them.
    blocks.push_back({.key = QStringLiteral("account"),
                      .make =
                          [this, info, sync] {
                              auto* header = new SettingsAccountHeader(container_, content_);
                              // A new header is filled here, so it doesn't rely on an update call
                              // following its creation.
                              header->setAccount(info, sync);
                              return header;
                          },
                      .update =
                          [info, sync](QWidget* shown) {
                              // The unchecked cast holds only because the widget under the key
                              // "account" comes from the make function above. Don't reuse that key
                              // for another widget type.
                              static_cast<SettingsAccountHeader*>(shown)->setAccount(info, sync);
                              return true;
                          }});
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Both lambdas need the same spec, and only one of them could take it by move. Sharing it
        // avoids a second copy of the rows and keeps it alive as long as either lambda.
        auto group = std::make_shared<GroupSpec>(std::move(groups[i]));
        // The key is the group's position: This device is group-0, Sync & Devices group-1,
        // Security group-2 and Appearance group-3. Keep the groups' number and order the same in
        // each pass. Leaving out the second, say, would make Security group-1 and match it against
        // the widget of another group. Optional rows therefore go inside a group.
        blocks.push_back({.key = QStringLiteral("group-%1").arg(i),
                          .make = [this, group] { return makeSettingsGroup(group->title, group->rows, content_); },
                          .update = [group](QWidget* shown) { return updateSettingsGroup(shown, group->title, group->rows); }});
    }
    blocks.push_back({.key = QStringLiteral("footer"),
                      .make = [this, footerLines] { return makeFooter(footerLines); },
                      .update =
                          [footerLines](QWidget* shown) {
                              // Qt lists children in the order they were created, so label k
                              // belongs to line k as makeFooter() added them.
                              const QList<ZavixLabel*> lines = shown->findChildren<ZavixLabel*>(Qt::FindDirectChildrenOnly);
                              // Returning false says the shown footer cannot take these lines, so
                              // it has to be made again. The test also keeps the index below
                              // within both lists.
                              if (lines.size() != footerLines.size())
                                  return false;
                              for (qsizetype k = 0; k < lines.size(); ++k)
                                  lines[k]->setText(footerLines[k]);
                              return true;
                          }});
    // Six blocks go over in page order: the account header, four groups and the footer.
    kept_->update(std::move(blocks));
}

// Each label must be a direct child of the footer, one per line and in order, because the update
// in rebuild() finds them that way. With the labels inside an inner widget, that search would find
// none and the update would fail each time.
QWidget* SettingsPage::makeFooter(const QStringList& lines)
{
    auto* footer = new QWidget(content_);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(kSpace0, kSpace6, kSpace0, kSpace0);
    footerColumn->setSpacing(kSpace2);
    for (const QString& line : lines) {
        auto* label = new ZavixLabel(line, ZavixTextStyles::small(), ZavixColorRole::textTertiary, footer);
        label->setAlignment(Qt::AlignHCenter);
        footerColumn->addWidget(label);
    }
    return footer;
}

// ---- pickers

void SettingsPage::showPicker(QList<PickerValue> values, const QVariant& current,
                              std::function<void(const QVariant&)> write)
{
    if (!window())
        return;
    // The choices share one write function, which lives until the last of their callbacks is gone.
    auto shared = std::make_shared<std::function<void(const QVariant&)>>(std::move(write));
    QList<PickerChoice> choices;
    // The comparison needs both sides to hold the same kind of value, and the pickers below pass
    // ints for both. Two entries with equal values would both be marked, so the values must be
    // distinct.
    for (PickerValue& v : values) {
        // A current value outside the list marks no row.
        const bool selected = v.value == current;
        // The label and second line are moved out, but the value is copied into the callback,
        // which passes it to write when the row is chosen.
        choices.append({std::move(v.label), std::move(v.secondLine), selected,
                        [shared, value = v.value] { (*shared)(value); }});
    }
    showPickerSheet(this, std::move(choices));
}

// The enum travels through the QVariant as an int and is cast back on writing. The cast checks
// nothing; it holds because the only values that come back are those put in the list here.
void SettingsPage::pickTheme()
{
    const AppLocalizations& l = l10nOf(this);
    QList<PickerValue> values;
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        values.append({int(m), themeModeLabel(l, m), std::nullopt});
    // The callback captures the container and not the page, since writing needs nothing else. The
    // container must outlive the sheet. The other pickers do the same.
    rx::Container* c = &container_;
    showPicker(values, int(container_.read(themeModeProvider)),
               [c](const QVariant& v) { c->set(themeModeProvider, ThemeMode(v.toInt())); });
}

// Needs no localizations because a language's name doesn't depend on the interface language.
// Writing localeProvider changes a value that rebuild() watches, so the page's texts follow the
// choice.
void SettingsPage::pickLocale()
{
    QList<PickerValue> values;
    for (AppLocale a : {AppLocale::zh, AppLocale::en})
        values.append({int(a), appLocaleLabel(a), std::nullopt});
    rx::Container* c = &container_;
    showPicker(values, int(container_.read(localeProvider)),
               [c](const QVariant& v) { c->set(localeProvider, AppLocale(v.toInt())); });
}

// The entries come from kAllAutoLockTimeouts in its order, so a timeout added there is offered
// here too, provided autoLockLabel() can name it.
void SettingsPage::pickAutoLock()
{
    const AppLocalizations& l = l10nOf(this);
    QList<PickerValue> values;
    for (AutoLockTimeout a : kAllAutoLockTimeouts)
        values.append({int(a), autoLockLabel(l, a), std::nullopt});
    rx::Container* c = &container_;
    showPicker(values, int(container_.read(autoLockTimeoutProvider)),
               [c](const QVariant& v) { c->set(autoLockTimeoutProvider, AutoLockTimeout(v.toInt())); });
}

// The seconds are stored as a plain number with no enum behind them. Choosing "off" writes 0,
// which the row's own label then words more briefly than the picker does.
void SettingsPage::pickClipboardSeconds()
{
    const AppLocalizations& l = l10nOf(this);
    QList<PickerValue> values;
    for (int s : kClipboardClearChoices)
        values.append({s, clipboardPickerLabel(l, s), std::nullopt});
    rx::Container* c = &container_;
    showPicker(values, container_.read(clipboardClearSecondsProvider),
               [c](const QVariant& v) { c->set(clipboardClearSecondsProvider, v.toInt()); });
}

void SettingsPage::pickHotkey()
{
    const AppLocalizations& l = l10nOf(this);
    QList<PickerValue> values;
    // Labels go through the same two calls as the value in the hotkey row, so a choice reads the
    // same in both places. The second line sets the automatic choice apart from the fixed ones.
    for (HotkeyChoice h : kAllHotkeyChoices)
        values.append({int(h), platformKeyLabel(hotkeyChoiceText(l, h), ControlGlyph::super),
                       h == HotkeyChoice::automatic
                           ? pick(this, u"Falls back to the next candidate when another app has taken it",
                                  u"被其他 app 占用时自动 fallback 到下一个候选")
                           : pick(this, u"Always use this hotkey (still falls back if it cannot be registered)",
                                  u"固定使用该热键(失败时仍 fallback)")});
    rx::Container* c = &container_;
    showPicker(values, int(container_.read(hotkeyChoiceProvider)),
               [c](const QVariant& v) { c->set(hotkeyChoiceProvider, HotkeyChoice(v.toInt())); });
}

// ---- row actions

void flipLaunchAtLogin(rx::Container& container)
{
    // The frame passes the new value to the host and stores its answer.
    const std::optional<bool> current = container.read(launchAtLoginProvider);
    // Writes a definite value in each case: unknown and false both become true, and true becomes
    // false.
    container.set(launchAtLoginProvider, std::optional<bool>(!current.value_or(false)));
}

void SettingsPage::toggleLaunchAtLogin()
{
    flipLaunchAtLogin(container_);
}

void SettingsPage::lockNow()
{
    // The window's lock path clears the flag first and reports a failed core lock.
    const LockApp lockApp = container_.read(lockAppProvider);
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine frame, whereas captures would live in the temporary lambda and be gone
    // after the first suspension. The other detached calls here follow the same rule. This one
    // holds no pointer to the page, so locking doesn't depend on the page staying open.
    runDetached(
        [](LockApp lockPath) -> QCoro::Task<void> {
            QCoro::Task<void> call = lockPath();
            co_await call;
        }(lockApp),
        container_.read(loggerProvider), QStringLiteral("Settings: lock failed: "));
}

void SettingsPage::clearClipboardNow()
{
    QPointer<SettingsPage> self(this);
    std::shared_ptr<ClipboardSecurityService> service = container_.read(clipboardSecurityServiceProvider);
    // The shared_ptr in the coroutine frame keeps the service alive until the clear has finished,
    // even if the page closes first.
    runDetached(
        [](QPointer<SettingsPage> guard, std::shared_ptr<ClipboardSecurityService> s) -> QCoro::Task<void> {
            QCoro::Task<bool> clear = s->clearIfStillOwned();
            const bool cleared = co_await clear;
            if (!guard)
                co_return;
            // A false result is no error: the clipboard no longer held this app's data, so it was
            // left alone. An exception gets no toast here and is left to runDetached() and its log
            // prefix.
            ToastManager::show(guard, cleared ? pick(guard, u"Clipboard cleared", u"剪贴板已清除")
                                              : pick(guard, u"Clipboard was already replaced — nothing to clear",
                                                         u"剪贴板已被覆盖,无需清除"));
        }(self, service),
        container_.read(loggerProvider), QStringLiteral("Settings: clear clipboard failed: "));
}

void SettingsPage::toggleBiometric()
{
    QPointer<SettingsPage> self(this);
    rx::Container* container = &container_;
    // A snapshot taken at the tap. The coroutine decides from it and doesn't read the provider
    // again.
    const rx::AsyncValue<BiometricCapability> current = container_.read(biometricCapabilityProvider);
    runDetached(
        [](QPointer<SettingsPage> guard, rx::Container* c, rx::AsyncValue<BiometricCapability> held)
            -> QCoro::Task<void> {
            // With no known state there is nothing to reverse, so the tap does nothing.
            if (held.hasError())
                co_return;
            std::shared_ptr<BiometricService> service = c->read(biometricServiceProvider);
            BiometricCapability cap;
            // A value already loaded is used at once. Only while it is still loading is the
            // service asked, so an early tap works too.
            if (const BiometricCapability* v = held.valueOrNull()) {
                cap = *v;
            } else {
                QCoro::Task<BiometricCapability> ask = service->capability();
                cap = co_await ask;
            }
            if (!guard)
                co_return;
            // Support and enrollment are checked before the switch is touched. These exits change
            // nothing and so need no refresh of the provider.
            if (!cap.available) {
                showWarningToast(guard, pick(guard, u"Biometrics are not supported on this device",
                                                   u"本设备不支持生物识别"));
                co_return;
            }
            if (!cap.enrolled) {
                showWarningToast(guard, pick(guard, u"Enroll Touch ID in System Settings first, then come back to enable.",
                                                   u"请先在系统设置里录入 Touch ID,再回来启用。"));
                co_return;
            }
            if (cap.enabled) {
                QCoro::Task<void> off = service->disable();
                co_await off;
                if (!guard)
                    co_return;
                ToastManager::show(guard, pick(guard, u"Touch ID unlock disabled", u"已关闭Touch ID 解锁"));
            } else {
                QCoro::Task<bool> on = service->enable();
                // enable() reports a refusal as false, which gets its own toast, so the result
                // must be tested and not just awaited.
                const bool ok = co_await on;
                if (!guard)
                    co_return;
                if (ok)
                    showSuccessToast(guard, pick(guard, u"Touch ID unlock enabled", u"已启用 Touch ID 解锁"));
                else
                    showFailureToast(guard, pick(guard, u"Could not enable, please try again", u"启用失败,请重试"));
            }
            // Reached after switching off and after both outcomes of switching on. Invalidating
            // the provider has the capability determined afresh, so the switch shows the state
            // that really holds, also after a failed attempt.
            c->invalidate(biometricCapabilityProvider);
        }(self, container, current),
        container_.read(loggerProvider), QStringLiteral("Settings: biometric switch failed: "));
}

void SettingsPage::checkForUpdates()
{
    QPointer<SettingsPage> self(this);
    const UpdateCheck updateCheck = container_.read(updateCheckProvider);
    runDetached(
        [](QPointer<SettingsPage> guard, UpdateCheck check) -> QCoro::Task<void> {
            try {
                QCoro::Task<void> call = runUpdateCheck(check);
                // An error kept in the task is thrown again here, inside the try block. That
                // includes the missing updater of the default provider, which thus reaches the
                // person as a toast. Success shows nothing from this method.
                co_await call;
            } catch (...) {
                if (guard)
                    showFailureToast(guard, friendlyError(std::current_exception(), ErrorContext::update, guard));
            }
        }(self, updateCheck),
        container_.read(loggerProvider), QStringLiteral("Settings: update check failed: "));
}

// Takes any widget as the place for its toasts, so it can be used outside the settings page. If
// that widget goes away while the call runs, the failure is dropped quietly.
void openSystemAutoFillSettings(QWidget* ctx, rx::Container& container)
{
    QPointer<QWidget> self(ctx);
    const OpenAutoFillSettings openPane = container.read(openAutoFillSettingsProvider);
    runDetached(
        [](QPointer<QWidget> guard, OpenAutoFillSettings open) -> QCoro::Task<void> {
            try {
                // No system AutoFill pane on this platform: nothing is run.
                if (!open) {
                    // Tested before the call because calling an empty std::function throws
                    // std::bad_function_call, which would hide the actual reason behind a general
                    // error.
                    if (guard)
                        showFailureToast(guard, pick(guard, u"Open System Settings failed: System AutoFill settings "
                                                            u"are not available on this platform",
                                                     u"打开系统设置 失败:此平台没有系统自动填充设置"));
                    co_return;
                }
                QCoro::Task<void> call = open();
                co_await call;
            } catch (...) {
                if (guard)
                    showFailureToast(guard, friendlyError(std::current_exception(),
                                                          pick(guard, u"Open System Settings", u"打开系统设置"), guard));
            }
        }(self, openPane),
        container.read(loggerProvider), QStringLiteral("Settings: open AutoFill settings failed: "));
}

void SettingsPage::openAutoFillSettings()
{
    openSystemAutoFillSettings(this, container_);
}

// The ui:: prefix is needed: inside the class the bare name finds the member function, which takes
// no arguments, and the call would not compile. The same goes for the master password dialog
// below.
SettingsDialog* SettingsPage::showShortcutsDialog() { return ui::showShortcutsDialog(this, container_); }
SettingsDialog* SettingsPage::showChangeMasterPasswordDialog() { return ui::showChangeMasterPasswordDialog(this, container_); }
SettingsDialog* SettingsPage::showCliSetup() { return showCliSetupDialog(this); }
void SettingsPage::showAbout() { showAboutDialog(this, container_); }

} // namespace pelmora::ui
