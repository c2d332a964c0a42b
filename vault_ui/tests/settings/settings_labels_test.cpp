/*
 * Checks the settings page's label functions as plain functions, with no widgets involved. Each
 * test feeds values through tables or direct calls and compares the complete text, in English,
 * Chinese or both, so a changed separator, plural or translation fails. The localizations come
 * from one shared helper. The cases centre on the edges: nothing registered, a count of one, zero
 * seconds, and vault data that is still loading or has failed.
 */
#include "vault_ui/settings/settings_labels.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/vault/vault_info_service.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Both localizations are built on the first call and kept until the program ends, so the returned
// reference stays valid however long a test holds it.
const AppLocalizations& marker(bool zh)
{
    static const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(QLocale(u"en"_s));
    static const std::unique_ptr<AppLocalizations> cn = lookupAppLocalizations(QLocale(u"zh"_s));
    return zh ? *cn : *en;
}

TEST(SettingsLabelsTest, HotkeyLineFollowsTheRegisteredLabel)
{
    // An empty optional in line means that no line is shown at all, which differs from a line with
    // empty text.
    struct Case {
        HotkeyChoice choice;
        std::optional<QString> registered;
        bool zh;
        std::optional<QString> line;
    };
    // The registered label is the glyph form; Linux shows Ctrl for ⌘.
    const QString cmdShiftSpace = u"⌘⇧Space"_s;
    // The result depends on choice and registration together. Automatic names whatever was
    // registered. A fixed choice is silent when it got its own keys, as with ⌃⌥⌘O twice, and warns
    // when another label came back, as with ⌃⌥⌘O chosen and ⌘⇧Space registered.
    const Case cases[] = {
        {HotkeyChoice::automatic, std::nullopt, false, std::nullopt},
        {HotkeyChoice::automatic, cmdShiftSpace, false, u"In effect: Ctrl+Shift+Space"_s},
        {HotkeyChoice::automatic, cmdShiftSpace, true, u"当前生效:Ctrl+Shift+Space"_s},
        {HotkeyChoice::ctrlOptCmdO, u"⌃⌥⌘O"_s, false, std::nullopt},
        {HotkeyChoice::ctrlOptCmdO, cmdShiftSpace, false, u"⚠ Taken by another app — using Ctrl+Shift+Space"_s},
        {HotkeyChoice::ctrlOptCmdO, cmdShiftSpace, true, u"⚠ 已被占用,使用 Ctrl+Shift+Space"_s},
        {HotkeyChoice::cmdBackslash, u"⌘\\"_s, false, std::nullopt},
        // Nothing registered: no line, even for a fixed choice.
        {HotkeyChoice::cmdBackslash, std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hotkeyLine(marker(c.zh), c.choice, c.registered), c.line)
            << hotkeyChoiceCode(c.choice).toStdString() << " " << c.registered.value_or("-").toStdString();
}

TEST(SettingsLabelsTest, ValueLabelsInBothLanguages)
{
    // The ternaries hold the two expected wordings. Lines without one, such as the language names
    // and the key glyphs, must come out identical on both passes.
    for (bool zh : {false, true}) {
        // Language names read the same in both languages; durations follow the interface.
        EXPECT_EQ(autoLockLabel(marker(zh), AutoLockTimeout::never),
                  zh ? u"永不(不推荐)"_s : u"Never (not recommended)"_s);
        EXPECT_EQ(autoLockLabel(marker(zh), AutoLockTimeout::oneMinute),
                  zh ? u"1 分钟"_s : u"1 minute"_s);
        EXPECT_EQ(autoLockLabel(marker(zh), AutoLockTimeout::fiveMinutes),
                  zh ? u"5 分钟"_s : u"5 minutes"_s);
        EXPECT_EQ(appLocaleLabel(AppLocale::zh), u"简体中文"_s);
        EXPECT_EQ(appLocaleLabel(AppLocale::en), u"English"_s);
        EXPECT_EQ(hotkeyChoiceText(marker(zh), HotkeyChoice::automatic),
                  zh ? u"自动(冲突时 fallback)"_s : u"Automatic (fallback on conflict)"_s);
        EXPECT_EQ(hotkeyChoiceText(marker(zh), HotkeyChoice::ctrlOptCmdO), u"⌃⌥⌘O"_s);
        EXPECT_EQ(themeModeLabel(marker(zh), ThemeMode::dark), zh ? u"深色"_s : u"Dark"_s);
    }
    // The row and the picker word the same number separately, and they differ only for 0, where
    // the picker adds an explanation.
    struct Case {
        int seconds;
        bool zh;
        QString row;
        QString picker;
    };
    // 90 stays "90 sec" and is not turned into minutes, unlike the auto-lock labels above.
    const Case cases[] = {
        {0, false, "Off", "Off (don't auto-clear)"},
        {0, true, "关闭", "关闭(不自动清除)"},
        {90, false, "90 sec", "90 sec"},
        {90, true, "90 秒", "90 秒"},
        {45, false, "45 sec", "45 sec"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipboardSecondsLabel(marker(c.zh), c.seconds), c.row);
        EXPECT_EQ(clipboardPickerLabel(marker(c.zh), c.seconds), c.picker);
    }
}

TEST(SettingsLabelsTest, AccountHeaderAndVaultLines)
{
    // The id has 11 characters, so it is cut to the first 8 and an ellipsis: "abcdefghijk" becomes
    // "abcdefgh…". With no name set, the title falls back to the personal vault wording and this
    // short id.
    VaultInfo three;
    three.vaultId = u"abcdefghijk"_s;
    three.formatVersion = 2;
    three.itemCount = 3;
    VaultInfo busy = three;
    // Five characters are below the cut, so this id is shown whole and without an ellipsis.
    busy.vaultId = u"short"_s;
    // The padding must be trimmed, giving "Family", and a name replaces the id in the title.
    busy.name = u"  Family  "_s;
    busy.archivedCount = 2;
    busy.trashCount = 1;
    VaultInfo one = three;
    one.itemCount = 1;
    // The exception's text appears in none of the expected strings, so a failure shows only a
    // dash.
    const auto failed = rx::AsyncValue<VaultInfo>::error(std::make_exception_ptr(std::runtime_error("x")));
    const auto loading = rx::AsyncValue<VaultInfo>::loading();
    const SyncStatusView on{true, u"webdav"_s};
    // A default SyncStatusView counts as sync switched off, which reads "Local only" in the
    // subline and "Disabled" in the sync line.
    const SyncStatusView off{};

    struct Case {
        rx::AsyncValue<VaultInfo> info;
        // Empty while the sync state is unknown. The subline then leaves the sync part out rather
        // than claiming local storage, while a known state is appended even when the vault is
        // still loading.
        std::optional<SyncStatusView> sync;
        bool zh;
        QString title;
        QString subline;
    };
    // Archived and trash counts appear only when they are above zero: three has neither, busy
    // shows "2 archived · 1 in trash".
    const Case cases[] = {
        {rx::AsyncValue<VaultInfo>::data(three), on, false, "Personal vault · abcdefgh…", "3 items · Sync enabled"},
        {rx::AsyncValue<VaultInfo>::data(busy), off, false, "Family", "3 items · 2 archived · 1 in trash · Local only"},
        {rx::AsyncValue<VaultInfo>::data(busy), off, true, "Family", "3 个项目 · 归档 2 · 回收 1 · 本机存储"},
        // One item is not "1 items".
        {rx::AsyncValue<VaultInfo>::data(one), off, false, "Personal vault · abcdefgh…", "1 item · Local only"},
        {rx::AsyncValue<VaultInfo>::data(one), off, true, "个人保险库 · abcdefgh…", "1 个项目 · 本机存储"},
        {failed, std::nullopt, false, "Vault", "—"},
        {loading, std::nullopt, true, "保险库", "加载中…"},
        {loading, on, false, "Vault", "Loading… · Sync enabled"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accountTitle(marker(c.zh), c.info), c.title);
        EXPECT_EQ(accountSubline(marker(c.zh), c.info, c.sync), c.subline);
    }

    EXPECT_EQ(vaultInfoLine(marker(false), rx::AsyncValue<VaultInfo>::data(three)), u"ID: abcdefgh… · v2"_s);
    EXPECT_EQ(vaultInfoLine(marker(true), rx::AsyncValue<VaultInfo>::data(busy)), u"ID:short · v2"_s);
    // Unlike the account subline, which shows a dash, this line keeps the loading text after a
    // failure.
    EXPECT_EQ(vaultInfoLine(marker(false), failed), u"Loading…"_s);

    // The provider code is translated when it is known, such as local_folder. A missing one reads
    // as unknown, and an unrecognised one, such as dropbox, is shown as it stands.
    EXPECT_EQ(syncLine(marker(false), SyncStatusView{true, u"local_folder"_s}),
              u"Enabled · Local folder"_s);
    EXPECT_EQ(syncLine(marker(true), SyncStatusView{true, std::nullopt}), u"已启用 · 未知"_s);
    EXPECT_EQ(syncLine(marker(false), SyncStatusView{true, u"dropbox"_s}), u"Enabled · dropbox"_s);
    EXPECT_EQ(syncLine(marker(false), off), u"Disabled · This device only"_s);
}

} // namespace
} // namespace pelmora::ui
