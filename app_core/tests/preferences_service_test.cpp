#include "app_core/services/implementations/preferences_service.h"

#include "platform/testing/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    std::shared_ptr<PreferenceStore> open() const { return PreferenceStore::openFile(path()); }
    PreferencesService service() const { return PreferencesService(open()); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PreferencesTest, EmptyStoreGivesTheDefaults)
{
    const PreferencesService prefs = service();
    EXPECT_EQ(prefs.activeVaultId(), QStringLiteral("default"));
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
    const std::vector<Case> cases = {
        {prefkeys::kLocale, QStringLiteral("en"), [](const auto& p) { return p.locale() == AppLocale::en; }},
        {prefkeys::kLocale, QStringLiteral("EN"), [](const auto& p) { return p.locale() == AppLocale::zh; }},
        {prefkeys::kLocale, QStringLiteral("en_US"), [](const auto& p) { return p.locale() == AppLocale::zh; }},
        {prefkeys::kAutoLockTimeout, QStringLiteral("oneHour"),
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::oneHour; }},
        {prefkeys::kAutoLockTimeout, QStringLiteral("never"),
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::never; }},
        {prefkeys::kAutoLockTimeout, QStringLiteral("tenMinutes"),
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::fiveMinutes; }},
        {prefkeys::kAutoLockTimeout, QStringLiteral("onehour"),
         [](const auto& p) { return p.autoLockTimeout() == AutoLockTimeout::fiveMinutes; }},
        {prefkeys::kThemeMode, QStringLiteral("dark"), [](const auto& p) { return p.themeMode() == ThemeMode::dark; }},
        {prefkeys::kThemeMode, QStringLiteral("Dark"), [](const auto& p) { return p.themeMode() == ThemeMode::system; }},
        {prefkeys::kHotkeyChoice, QStringLiteral("ctrl-opt-cmd-bsl"),
         [](const auto& p) { return p.hotkeyChoice() == HotkeyChoice::ctrlOptCmdBackslash; }},
        {prefkeys::kHotkeyChoice, QStringLiteral("cmd-k"),
         [](const auto& p) { return p.hotkeyChoice() == HotkeyChoice::automatic; }},
        {prefkeys::kClipboardClearSeconds, QStringLiteral("not a number"),
         [](const auto& p) { return p.clipboardClearSeconds() == 30; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toStdString());
        {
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
        pelmora::testing::waitFor(prefs.setActiveVaultId(QStringLiteral("v_42")));
        pelmora::testing::waitFor(prefs.setGetStartedDismissed());
        pelmora::testing::waitFor(prefs.setHotkeyChoice(HotkeyChoice::ctrlOptCmdBackslash));
        pelmora::testing::waitFor(prefs.setHotkeyNoticeShownFor(QStringLiteral("⌃⌥Space")));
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
    EXPECT_EQ(prefs.activeVaultId(), QStringLiteral("v_42"));
    EXPECT_TRUE(prefs.getStartedDismissed());
    EXPECT_EQ(prefs.hotkeyChoice(), HotkeyChoice::ctrlOptCmdBackslash);
    EXPECT_EQ(prefs.store()->getString(QString::fromLatin1(prefkeys::kHotkeyChoice)), QStringLiteral("ctrl-opt-cmd-bsl"));
    EXPECT_EQ(prefs.hotkeyNoticeShownFor(), QStringLiteral("⌃⌥Space"));
    EXPECT_TRUE(prefs.hibpEnabled());
    EXPECT_TRUE(prefs.hibpExplainerShown());
    EXPECT_EQ(prefs.locale(), AppLocale::en);
    EXPECT_EQ(prefs.clipboardClearSeconds(), 0) << "a stored 0 is not the default 30";
    EXPECT_EQ(prefs.autoLockTimeout(), AutoLockTimeout::never);
    EXPECT_EQ(prefs.store()->getString(QString::fromLatin1(prefkeys::kAutoLockTimeout)), QStringLiteral("never"));
    EXPECT_EQ(prefs.themeMode(), ThemeMode::light);
    EXPECT_TRUE(prefs.recoveryBackupDone());
    EXPECT_TRUE(prefs.introSeen());
}

TEST_F(PreferencesTest, AWriteTheStoreCannotKeepFails)
{
    // A file below a regular file can never be created, even by root.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreferencesService prefs(PreferenceStore::openFile(dir.filePath(QStringLiteral("blocker/prefs.ini"))));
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
        {HotkeyChoice::automatic, "auto", QStringLiteral("自动(冲突时 fallback)")},
        {HotkeyChoice::cmdBackslash, "cmd-backslash", QStringLiteral("⌘\\")},
        {HotkeyChoice::cmdShiftBackslash, "cmd-shift-backslash", QStringLiteral("⌘⇧\\")},
        {HotkeyChoice::ctrlOptBackslash, "ctrl-opt-backslash", QStringLiteral("⌃⌥\\")},
        {HotkeyChoice::ctrlOptCmdO, "ctrl-opt-cmd-o", QStringLiteral("⌃⌥⌘O")},
        {HotkeyChoice::cmdShiftSpace, "cmd-shift-space", QStringLiteral("⌘⇧Space")},
        {HotkeyChoice::optShiftSpace, "opt-shift-space", QStringLiteral("⌥⇧Space")},
        {HotkeyChoice::ctrlOptSpace, "ctrl-opt-space", QStringLiteral("⌃⌥Space")},
        {HotkeyChoice::ctrlOptCmdBackslash, "ctrl-opt-cmd-bsl", QStringLiteral("⌃⌥⌘\\")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(hotkeyChoiceCode(c.value), QString::fromLatin1(c.code));
        EXPECT_EQ(hotkeyChoiceFromCode(QString::fromLatin1(c.code)), c.value);
        EXPECT_EQ(hotkeyChoiceLabel(c.value), c.label);
    }
    EXPECT_EQ(hotkeyChoiceFromCode(QString()), HotkeyChoice::automatic);
    EXPECT_EQ(hotkeyChoiceFromCode(QStringLiteral("ctrl-opt-cmd-backslash")), HotkeyChoice::automatic);
}
