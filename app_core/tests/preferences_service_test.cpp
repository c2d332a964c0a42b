/*
 * Checks how preferences are written to an ini file, read back and defaulted, and how enum values
 * map to their stored texts. The fixture keeps one path inside a temporary directory; open() and
 * service() go back to that path on each call, so a second service sees what the first one left in
 * the file. Setters return tasks that have to be waited for, and a write that cannot be kept shows
 * up there as PreferenceWriteError. The last two tests need no file and check the value tables
 * alone.
 */
#include "app_core/services/settings/preferences_service.h"

#include "platform/testing/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// googletest builds a new fixture for each test, so each starts with an empty directory and no
// prefs.ini. The directory is deleted with the fixture.
class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(u"prefs.ini"_s); }
    std::shared_ptr<PreferenceStore> open() const { return PreferenceStore::openFile(path()); }
    PreferencesService service() const { return PreferencesService(open()); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PreferencesTest, EmptyStoreGivesTheDefaults)
{
    const PreferencesService prefs = service();
    // These are the values a missing key gives. The strict reading test below expects the same
    // ones for texts it cannot match.
    EXPECT_EQ(prefs.activeVaultId(), u"default"_s);
    EXPECT_FALSE(prefs.getStartedDismissed());
    EXPECT_EQ(prefs.hotkeyChoice(), HotkeyChoice::automatic);
    EXPECT_EQ(prefs.hotkeyNoticeShownFor(), std::nullopt);
    EXPECT_FALSE(prefs.hibpEnabled());
    EXPECT_FALSE(prefs.hibpExplainerShown());
    EXPECT_EQ(prefs.locale(), AppLocale::zh);
    EXPECT_EQ(prefs.clipboardClearSeconds(), 30);
    EXPECT_EQ(prefs.autoLockTimeout(), AutoLockTimeout::fiveMinutes);
    EXPECT_EQ(prefs.themeMode(), ThemeMode::system);
    EXPECT_FALSE(prefs.recoveryBackupDone());
    EXPECT_FALSE(prefs.introSeen());
}

TEST_F(PreferencesTest, StoredTextsAreReadStrictly)
{
    struct Case {
        const char* key;
        QString stored;
        std::function<bool(const PreferencesService&)> check;
    };
    // Texts match by exact spelling and case. EN and en_US both miss en and give zh, and
    // tenMinutes, which names no timeout, gives fiveMinutes. A text that does not match makes the
    // getter fall back, not throw.
    const std::vector<Case> cases = {
        {prefkeys::kLocale, u"en"_s, [](const auto& p) { return p.locale() == AppLocale::en; }},
        {prefkeys::kLocale, u"EN"_s, [](const auto& p) { return p.locale() == AppLocale::zh; }},
        {prefkeys::kLocale, u"en_US"_s, [](const auto& p) { return p.locale() == AppLocale::zh; }},
        {prefkeys::kAutoLockTimeout, u"oneHour"_s,
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::oneHour; }},
        {prefkeys::kAutoLockTimeout, u"never"_s,
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::never; }},
        {prefkeys::kAutoLockTimeout, u"tenMinutes"_s,
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::fiveMinutes; }},
        {prefkeys::kAutoLockTimeout, u"onehour"_s,
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::fiveMinutes; }},
        {prefkeys::kThemeMode, u"dark"_s, [](const auto& p) { return p.themeMode() == ThemeMode::dark; }},
        {prefkeys::kThemeMode, u"Dark"_s, [](const auto& p) { return p.themeMode() == ThemeMode::system; }},
        {prefkeys::kHotkeyChoice, u"ctrl-opt-cmd-bsl"_s,
         [](const auto& p) { return p.hotkeyChoice() == HotkeyChoice::ctrlOptCmdBackslash; }},
        {prefkeys::kHotkeyChoice, u"cmd-k"_s,
         [](const auto& p) { return p.hotkeyChoice() == HotkeyChoice::automatic; }},
        {prefkeys::kClipboardClearSeconds, u"not a number"_s,
         [](const auto& p) { return p.clipboardClearSeconds() == 30; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toStdString());
        {
            // The rows share one file, so a key keeps its text until a later row replaces it. That
            // does not disturb the checks, because each reads just the key its own row has
            // written. The inner block lets go of the store before the file is opened again.
            auto store = open();
            store->setString(QString::fromLatin1(c.key), c.stored);
        }
        // Read back from the file, as at the next start.
        EXPECT_TRUE(c.check(service()));
    }
}

TEST_F(PreferencesTest, SettersSurviveARestart)
{
    {
        PreferencesService prefs = service();
        // Each value set here differs from its default in EmptyStoreGivesTheDefaults, so a lost
        // write cannot pass for a stored one.
        pelmora::testing::waitFor(prefs.setActiveVaultId(u"v_42"_s));
        pelmora::testing::waitFor(prefs.setGetStartedDismissed());
        pelmora::testing::waitFor(prefs.setHotkeyChoice(HotkeyChoice::ctrlOptCmdBackslash));
        pelmora::testing::waitFor(prefs.setHotkeyNoticeShownFor(u"⌃⌥Space"_s));
        pelmora::testing::waitFor(prefs.setHibpEnabled(true));
        pelmora::testing::waitFor(prefs.setHibpExplainerShown(true));
        pelmora::testing::waitFor(prefs.setLocale(AppLocale::en));
        pelmora::testing::waitFor(prefs.setClipboardClearSeconds(0));
        pelmora::testing::waitFor(prefs.setAutoLockTimeout(AutoLockTimeout::never));
        pelmora::testing::waitFor(prefs.setThemeMode(ThemeMode::light));
        pelmora::testing::waitFor(prefs.setRecoveryBackupDone());
        pelmora::testing::waitFor(prefs.setIntroSeen());
    }
    const PreferencesService prefs = service();
    EXPECT_EQ(prefs.activeVaultId(), u"v_42"_s);
    EXPECT_TRUE(prefs.getStartedDismissed());
    EXPECT_EQ(prefs.hotkeyChoice(), HotkeyChoice::ctrlOptCmdBackslash);
    // The raw text is pinned too: if writer and reader changed it together, the round trip would
    // still pass while files already on disk fell back to automatic.
    EXPECT_EQ(prefs.store()->getString(QString::fromLatin1(prefkeys::kHotkeyChoice)), u"ctrl-opt-cmd-bsl"_s);
    EXPECT_EQ(prefs.hotkeyNoticeShownFor(), u"⌃⌥Space"_s);
    EXPECT_TRUE(prefs.hibpEnabled());
    EXPECT_TRUE(prefs.hibpExplainerShown());
    EXPECT_EQ(prefs.locale(), AppLocale::en);
    EXPECT_EQ(prefs.clipboardClearSeconds(), 0) << "a stored 0 is not the default 30";
    EXPECT_EQ(prefs.autoLockTimeout(), AutoLockTimeout::never);
    EXPECT_EQ(prefs.store()->getString(QString::fromLatin1(prefkeys::kAutoLockTimeout)), u"never"_s);
    EXPECT_EQ(prefs.themeMode(), ThemeMode::light);
    EXPECT_TRUE(prefs.recoveryBackupDone());
    EXPECT_TRUE(prefs.introSeen());
}

// The store holds usage ids and times: whatever the umask, and however the
// value is written, the file is the user's alone.
TEST_F(PreferencesTest, TheFileIsReadableByItsOwnerOnly)
{
    const auto openToOthers = [this] {
        struct stat st {};
        // The mask 077 keeps the group and other bits: 0644 leaves 044 and counts as open, 0600
        // leaves 0. A failed stat also counts as open, so a missing file cannot pass the check.
        return ::stat(QFile::encodeName(path()).constData(), &st) != 0 || (st.st_mode & 077) != 0;
    };
    // With 022 a file created with mode 0666 ends up 0644, so the umask alone does not keep others
    // out. It belongs to the whole process and is put back at the end; EXPECT lets a failed check
    // run on to that line, where ASSERT would return early.
    const mode_t before = ::umask(022);
    {
        auto store = open();
        store->setString(u"a"_s, u"1"_s);
        EXPECT_FALSE(openToOthers()) << "written 0644";
        ::chmod(QFile::encodeName(path()).constData(), 0644); // left open by an older version
        // The mode can be judged only once the background write has finished, hence the wait.
        pelmora::testing::waitFor(store->setStringInBackground(u"b"_s, u"2"_s));
        EXPECT_FALSE(openToOthers()) << "a write in the background left it open";
        ::chmod(QFile::encodeName(path()).constData(), 0644);
        store->remove(u"a"_s);
        EXPECT_FALSE(openToOthers()) << "a removal left it open";
    }
    ::umask(before);
}

TEST_F(PreferencesTest, AWriteTheStoreCannotKeepFails)
{
    // A file below a regular file can never be created, even by root.
    QFile blocker(dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Opening is outside EXPECT_THROW and must succeed; the failure is due only when the setter's
    // task is waited for.
    PreferencesService prefs(PreferenceStore::openFile(dir.filePath(u"blocker/prefs.ini"_s)));
    EXPECT_THROW(pelmora::testing::waitFor(prefs.setThemeMode(ThemeMode::dark)), PreferenceWriteError);
}

TEST(SettingValuesTest, AutoLockTimeoutsRoundTripWithTheirIdleTimes)
{
    using namespace std::chrono_literals;
    struct Case {
        AutoLockTimeout value;
        const char* name;
        std::optional<std::chrono::milliseconds> idle;
    };
    // Immediate and never are easy to mix up: the first is an idle time of 0 ms, the second has no
    // idle time at all. The other rows convert from seconds, so 60s is compared as 60000 ms.
    const Case cases[] = {
        {AutoLockTimeout::immediate, "immediate", 0ms},       {AutoLockTimeout::oneMinute, "oneMinute", 60s},
        {AutoLockTimeout::fiveMinutes, "fiveMinutes", 300s},  {AutoLockTimeout::fifteenMinutes, "fifteenMinutes", 900s},
        {AutoLockTimeout::thirtyMinutes, "thirtyMinutes", 1800s}, {AutoLockTimeout::oneHour, "oneHour", 3600s},
        {AutoLockTimeout::never, "never", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(autoLockTimeoutName(c.value), QString::fromLatin1(c.name));
        EXPECT_EQ(autoLockTimeoutFromName(QString::fromLatin1(c.name)), c.value);
        EXPECT_EQ(autoLockIdleTime(c.value), c.idle);
    }
}

TEST(SettingValuesTest, HotkeyCodesAndLabels)
{
    struct Case {
        HotkeyChoice value;
        const char* code;
        QString label;
    };
    const Case cases[] = {
        {HotkeyChoice::automatic, "auto", QString()},
        {HotkeyChoice::cmdBackslash, "cmd-backslash", u"⌘\\"_s},
        {HotkeyChoice::cmdShiftBackslash, "cmd-shift-backslash", u"⌘⇧\\"_s},
        {HotkeyChoice::ctrlOptBackslash, "ctrl-opt-backslash", u"⌃⌥\\"_s},
        {HotkeyChoice::ctrlOptCmdO, "ctrl-opt-cmd-o", u"⌃⌥⌘O"_s},
        {HotkeyChoice::cmdShiftSpace, "cmd-shift-space", u"⌘⇧Space"_s},
        {HotkeyChoice::optShiftSpace, "opt-shift-space", u"⌥⇧Space"_s},
        {HotkeyChoice::ctrlOptSpace, "ctrl-opt-space", u"⌃⌥Space"_s},
        {HotkeyChoice::ctrlOptCmdBackslash, "ctrl-opt-cmd-bsl", u"⌃⌥⌘\\"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(hotkeyChoiceCode(c.value), QString::fromLatin1(c.code));
        EXPECT_EQ(hotkeyChoiceFromCode(QString::fromLatin1(c.code)), c.value);
        EXPECT_EQ(hotkeyChoiceLabel(c.value), c.label);
    }
    EXPECT_EQ(hotkeyChoiceFromCode(QString()), HotkeyChoice::automatic);
    // The stored code for ctrlOptCmdBackslash ends in bsl, unlike those of the other backslash
    // choices, so the spelled-out form is unknown and gives automatic.
    EXPECT_EQ(hotkeyChoiceFromCode(u"ctrl-opt-cmd-backslash"_s), HotkeyChoice::automatic);
}
