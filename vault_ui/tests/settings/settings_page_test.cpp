// The settings page: its rows, host features and the dialogs they open.
#include "vault_ui/tests/settings/settings_page_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::SettingsPageTest;

// Plays the host's side of the channel with a handler and the frame's side with a listener, so
// that a tap travels the whole way: toggle, provider, listener, service, channel, host.
TEST_F(SettingsPageTest, LaunchAtLoginRowFollowsTheHostThroughItsChannel)
{
    // No answer from the host yet: no row.
    EXPECT_EQ(row(u"launchAtLogin"_s), nullptr);

    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    QStringList calls;
    bool enabled = false;
    // Serves every method on the channel. Only "set" changes the state, and each answer reports
    // the state as it now stands.
    hub.setHostHandler(QString::fromLatin1(kLaunchAtLoginChannel),
                       [&](channels::MethodCall call) -> QCoro::Task<QVariant> {
                           // Logs the method and its argument as one string, for example "set
                           // true". A call without the argument leaves a trailing space.
                           calls << call.method + QLatin1Char(' ') + call.arguments.toMap().value("enabled").toString();
                           if (call.method == QLatin1String("set"))
                               enabled = call.arguments.toMap().value(u"enabled"_s).toBool();
                           co_return QVariantMap{{u"supported"_s, true},
                                                 {u"enabled"_s, enabled}};
                       });
    auto service = std::make_shared<ChannelLaunchAtLoginService>(endpoint, *container, log::Logger());
    // What the frame does: a change between two known values goes to the host.
    rx::Subscription forward = container->listen(
        launchAtLoginProvider, [&](const std::optional<bool>* previous, const std::optional<bool>& next) {
            // The test is for known values, not for true ones: *previous is itself an optional.
            // Going from unknown to false is the host's own first answer and is not sent back,
            // while false to true is a person's change and is.
            if (previous && *previous && next)
                runDetached(service->setEnabled(*next), log::Logger(), QString());
        });
    runDetached(service->refresh(), log::Logger(), QString());
    // Settling inside the condition matters, because the row appears only once the answer has
    // arrived and the page has rebuilt its group.
    ASSERT_TRUE(QTest::qWaitFor([&] { settleRows(); return row(u"launchAtLogin"_s) != nullptr; }, 5000));
    ASSERT_NE(row(u"launchAtLogin"_s)->toggle(), nullptr);
    EXPECT_FALSE(row(u"launchAtLogin"_s)->toggle()->value());

    tap(row(u"launchAtLogin"_s)->toggle());
    // Waits on the host's own variable, so it is the far end of the channel that confirms the tap,
    // not the toggle's look.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enabled; }, 5000));
    settleRows();
    EXPECT_EQ(container->read(launchAtLoginProvider), std::optional<bool>(true));
    EXPECT_TRUE(row(u"launchAtLogin"_s)->toggle()->value());
    EXPECT_TRUE(calls.contains(u"set true"_s)) << calls.join('|').toStdString();
}

// Sends several bad inputs through one open dialog. The first four cases are caught by the form
// itself, and the last two are refused by the fake service.
TEST_F(SettingsPageTest, ChangeMasterPasswordValidatesBeforeAskingTheCore)
{
    struct Case {
        QString current, next, confirm, error;
    };
    // The order of the checks shows in the inputs: empty fields first, then a mismatch, then a new
    // password equal to the old. "right horse", "right horse", "other" breaks the last two rules
    // and reports the mismatch.
    const Case cases[] = {
        {"right horse", "", "", "Please fill in all fields"},
        {"", "new one", "new one", "Please fill in all fields"},
        {"right horse", "new one", "new two", "The two new passwords do not match"},
        {"right horse", "right horse", "right horse", "The new password must differ from the old one"},
        // Unequal inputs report the mismatch first.
        {"right horse", "right horse", "other", "The two new passwords do not match"},
        // The core's refusals, mapped by kind.
        {"wrong horse", "new one", "new one", "The current password is incorrect"},
        // The reason after the fixed text is worded by its kind, in the interface language.
        {"right horse", "disk full", "disk full",
         "Could not change password: File I/O failed — please check disk permissions or path"},
    };
    tap(row(u"changeMasterPassword"_s));
    const QString d = u"changeMasterPasswordDialog"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogChild<ZavixInput>(d, "current") != nullptr; }, 5000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        dialogChild<ZavixInput>(d, "current")->setText(c.current);
        dialogChild<ZavixInput>(d, "new")->setText(c.next);
        dialogChild<ZavixInput>(d, "confirm")->setText(c.confirm);
        tap(dialogChild<ZavixButton>(d, "change"));
        // A refusal by the service arrives later than the form's own checks, so the exact text is
        // polled for. Visibility is tested too, since the label can exist while hidden.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* e = dialogChild<ZavixLabel>(d, "error");
                return e && e->isVisible() && e->text() == c.error;
            },
            5000))
            << dialogChild<ZavixLabel>(d, "error")->text().toStdString();
        // The dialog stays, its inputs kept, the vault unlocked.
        EXPECT_EQ(dialogChild<ZavixInput>(d, "current")->text(), c.current);
        EXPECT_TRUE(container->read(isUnlockedProvider));
    }
    // No case got as far as a completed change.
    EXPECT_TRUE(changes.isEmpty());
}

// The successful path, with real key and mouse input through the window, which also pins the Tab
// order of the three fields.
TEST_F(SettingsPageTest, ChangeMasterPasswordLocksAndTurnsBiometricUnlockOff)
{
    // Biometric unlock starts out on, so that there is something for the password change to turn
    // off.
    bio->cap = {true, true, true};
    tap(row(u"changeMasterPassword"_s));
    const QString d = u"changeMasterPasswordDialog"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogChild<ZavixInput>(d, "current") != nullptr; }, 5000));
    // Typed as a person does: a click into the first field, Tab to the next.
    testing::clickThroughWindow(dialogChild<ZavixInput>(d, "current")->editor());
    ASSERT_TRUE(dialogChild<ZavixInput>(d, "current")->editor()->hasFocus());
    testing::typeText(&window, u"right horse"_s);
    testing::pressKey(&window, Qt::Key_Tab);
    // Checked before typing, as the text goes to whichever field has the focus and a wrong Tab
    // order would otherwise show up only as a confusing mismatch.
    ASSERT_TRUE(dialogChild<ZavixInput>(d, "new")->editor()->hasFocus());
    testing::typeText(&window, u"battery staple"_s);
    testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_TRUE(dialogChild<ZavixInput>(d, "confirm")->editor()->hasFocus());
    testing::typeText(&window, u"battery staple"_s);
    testing::clickThroughWindow(dialogChild<ZavixButton>(d, "change"));
    // Locking comes at the end of a successful change, so it serves as the signal to look at the
    // rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container->read(isUnlockedProvider); }, 5000));
    // Comparing the whole list also proves that the change was asked for just once.
    EXPECT_EQ(changes, QStringList{"right horse->battery staple"});
    EXPECT_EQ(bio->disables, 1);
    // Events are processed on each poll, so that the closing dialog can finish and be removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return host->findChild<SettingsDialog*>(d) == nullptr; }, 5000));
    EXPECT_EQ(toastText(), u"Master password changed — please unlock with the new password"_s);
}

// Walks three features through one page: biometrics, AutoFill and the update check. Each must
// answer a click with a toast, and the tone separates a feature that is merely absent from an
// action that failed.
TEST_F(SettingsPageTest, UnavailableHostFeaturesReportThemselves)
{
    // Biometrics: the title follows the capability; Linux reports none.
    bio->cap = {true, true, false};
    // Assigning to the fake's capability notifies nobody. The provider has to be invalidated
    // before the page reads it again.
    container->invalidate(biometricCapabilityProvider);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settleRows();
            return row(u"touchId"_s)->spec().title == u"Touch ID unlock"_s;
        },
        5000));
    bio->cap = {false, false, false};
    container->invalidate(biometricCapabilityProvider);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settleRows();
            return row(u"touchId"_s)->spec().title ==
                   u"Touch ID unlock (not supported on this device)"_s;
        },
        5000));
    // The toggle still takes clicks when the feature is missing, and the click is answered with an
    // explanation.
    tap(row(u"touchId"_s)->toggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().isEmpty(); }, 5000));
    EXPECT_EQ(toastText(), u"Biometrics are not supported on this device"_s);
    EXPECT_EQ(currentToast()->tone(), ToastTone::warning) << "nothing failed, nothing was done";
    // The click must not have switched the feature on in the service.
    EXPECT_FALSE(bio->cap.enabled);

    // AutoFill is not offered here; choosing it says so as a failure, never
    // with the success check.
    EXPECT_EQ(sub(u"autoFill"_s), u"Not supported on this platform"_s);
    settle();
    // Moves the test clock on by 10000 ms, giving the previous toast time to run out before the
    // next one is read.
    clock.advance(10000);
    settle();
    tap(row(u"autoFill"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().contains(u"Open System Settings"_s); }, 5000))
        << toastText().toStdString();
    EXPECT_EQ(currentToast()->tone(), ToastTone::danger) << toastText().toStdString();

    // No updater channel: the specified error, in the interface's language.
    settle();
    clock.advance(10000);
    settle();
    tap(row(u"checkUpdates"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().contains(u"update"_s); }, 5000));
    // Only the fixed beginning is compared in full, since the reason that follows belongs to the
    // failure itself.
    EXPECT_TRUE(toastText().startsWith(u"update failed: "_s)) << toastText().toStdString();
    EXPECT_EQ(currentToast()->tone(), ToastTone::danger);
}

// An import while the page stands: the header counts the new items.
TEST_F(SettingsPageTest, TheHeaderCountFollowsItemsAddedWhileThePageStands)
{
    // The expected text is English, and the page is built again so that all of it is in that
    // language.
    setZh(false);
    open();
    auto* line = page->findChild<ZavixLabel*>(u"accountSubline"_s);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith(u"0 items"_s)) << line->text().toStdString();
    // Setting the count alone changes nothing on the page. It has to be in place before the item
    // is created below, because that creation is what makes the header ask again.
    info->items = 1;
    VaultItemFields f;
    f.kind = ItemKind::login;
    f.title = u"Imported"_s;
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC);
    container->notifier(vaultServiceProvider).create(VaultItem(std::move(f)));
    settleRows();
    // Looked up again, as the header may have been rebuilt and the earlier pointer may no longer
    // be valid.
    line = page->findChild<ZavixLabel*>(u"accountSubline"_s);
    ASSERT_NE(line, nullptr);
    // The separator is part of the comparison, so "1 items" would fail here.
    EXPECT_TRUE(line->text().startsWith(u"1 item · "_s)) << line->text().toStdString();
}

// Rows are reached with Tab, walked with the arrows and opened with Enter.
TEST_F(SettingsPageTest, RowsAreReachedAndOpenedFromTheKeyboard)
{
    setZh(false);
    open();
    QWidget* hotkey = row(u"hotkey"_s);
    // The limit of 80 presses turns a broken Tab order into a failed assertion rather than an
    // endless loop.
    for (int i = 0; i < 80 && QApplication::focusWidget() != hotkey; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), hotkey) << "Tab never reached the hotkey row";
    // Focus that came from the keyboard has to be visible.
    EXPECT_TRUE(row(u"hotkey"_s)->hasFocusRing());
    testing::pressKey(&window, Qt::Key_Down);
    // The arrow goes to the next row in the same group, and the message names the widget that got
    // the focus instead.
    ASSERT_EQ(QApplication::focusWidget(), row(u"shortcuts"_s)) << QApplication::focusWidget()->objectName().toStdString() << " " << QApplication::focusWidget()->metaObject()->className();
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    ASSERT_NE(host->findChild<SettingsDialog*>(u"shortcutsDialog"_s), nullptr);
    // The dialog is dismissed without any click, so the whole round trip works from the keyboard.
    testing::pressKey(&window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->findChild<SettingsDialog*>(u"shortcutsDialog"_s), nullptr);
}

// Escape closes each dialog the settings rows open, with the focus where
// the dialog put it; the master-password dialog too, whose Cancel it is.
// The rows that open a settings dialog, and the dialog each opens.
struct SettingsDialogRow {
    const char* row;
    const char* dialog;
};
// Shared by the Escape and the Tab test below, so a new entry is covered by both. The first name
// is the row's key, the second the dialog's object name.
constexpr SettingsDialogRow kSettingsDialogRows[] = {
    {"shortcuts", "shortcutsDialog"}, {"changeMasterPassword", "changeMasterPasswordDialog"}, {"cli", "cliDialog"}};

TEST_F(SettingsPageTest, EscapeClosesEachSettingsDialog)
{
    setZh(false);
    open();
    // Each dialog has to be gone before the next row is tapped, or the following key presses could
    // land in the wrong one.
    for (const SettingsDialogRow& c : kSettingsDialogRows) {
        SCOPED_TRACE(c.row);
        QWidget* target = row(QString::fromLatin1(c.row));
        ASSERT_NE(target, nullptr);
        tap(target);
        settle();
        ASSERT_NE(host->findChild<SettingsDialog*>(QString::fromLatin1(c.dialog)), nullptr);
        // Sent with no click inside the dialog first, so it depends on the dialog having taken the
        // focus when it opened.
        testing::pressKey(&window, Qt::Key_Escape);
        settle();
        EXPECT_EQ(host->findChild<SettingsDialog*>(QString::fromLatin1(c.dialog)), nullptr);
    }
}

// Tab goes round each dialog's controls only: never onto its scroll area or
// another widget that a screen reader could not name.
TEST_F(SettingsPageTest, TabInEachSettingsDialogStopsOnlyOnNamedControls)
{
    setZh(false);
    open();
    for (const SettingsDialogRow& c : kSettingsDialogRows) {
        SCOPED_TRACE(c.row);
        tap(row(QString::fromLatin1(c.row)));
        settle();
        auto* dialog = host->findChild<SettingsDialog*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        QList<QWidget*> visited;
        // The loop ends at the first widget seen twice, which means the focus has come round. The
        // limit of 40 stops it if that never happens.
        for (int i = 0; i < 40; ++i) {
            testing::pressKey(&window, Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (visited.contains(focused))
                break; // round once
            visited.append(focused);
            // The class and object name identify the offending widget in the failure message, as
            // the loop itself does not show which stop it was.
            const QString what = QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') +
                                 focused->objectName();
            EXPECT_TRUE(dialog->isAncestorOf(focused)) << what.toStdString();
            // Scroll areas can take the focus in Qt, which would add a stop where a person finds
            // nothing to operate.
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focused), nullptr) << what.toStdString();
            QAccessibleInterface* named = QAccessible::queryAccessibleInterface(focused);
            // A widget without an accessible interface fails in the same way as one with an empty
            // name.
            EXPECT_TRUE(named && !named->text(QAccessible::Name).isEmpty()) << what.toStdString();
        }
        EXPECT_FALSE(visited.isEmpty());
        testing::pressKey(&window, Qt::Key_Escape);
        settle();
    }
}

// The key column starts with the setting's own text, here the automatic choice, and the fixed
// shortcuts follow it.
TEST_F(SettingsPageTest, ShortcutsDialogListsTheCurrentHotkeyFirst)
{
    setZh(false);
    open();
    tap(row(u"shortcuts"_s));
    auto* dialog = host->findChild<SettingsDialog*>(u"shortcutsDialog"_s);
    ASSERT_NE(dialog, nullptr);
    const QList<ZavixLabel*> keys = dialog->findChildren<ZavixLabel*>(u"key"_s);
    // Fatal, because front(), back() and the index below are only valid on a list that long.
    // Adding a shortcut means changing this number.
    ASSERT_EQ(keys.size(), 12);
    EXPECT_EQ(keys.front()->text(), u"Automatic (fallback on conflict)"_s);
    EXPECT_EQ(keys.back()->text(), u"Ctrl+Shift+L"_s);
    EXPECT_EQ(keys[2]->text(), u"Ctrl+N"_s);
    // Escape closes it, whatever in it holds the focus.
    testing::clickThroughWindow(dialog->findChild<ZavixLabel*>(u"dialogTitle"_s));
    testing::pressKey(&window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->findChild<SettingsDialog*>(u"shortcutsDialog"_s), nullptr);
}

// The command-line dialog never teaches a password typed on the command
// line, where other users' process lists and the shell history would see it.
TEST_F(SettingsPageTest, CliDialogTeachesThePasswordPromptNotAnArgument)
{
    // The example command contains a translated word, so the expected command is different in each
    // language.
    const std::pair<bool, const char16_t*> cases[] = {{false, u"Title"}, {true, u"标题"}};
    for (const auto& [zh, title] : cases) {
        SCOPED_TRACE(zh);
        setZh(zh);
        open();
        tap(row(u"cli"_s));
        settle();
        auto* dialog = host->findChild<SettingsDialog*>(u"cliDialog"_s);
        ASSERT_NE(dialog, nullptr);
        QStringList code;
        for (QLabel* text : dialog->findChildren<QLabel*>(u"codeText"_s))
            code << text->text();
        // Joined with line breaks, so the end of one code block and the start of the next cannot
        // form a match together.
        const QString all = code.join(u'\n');
        // The dash in place of a value is what the text must teach, and %1 takes the title word of
        // the current language.
        EXPECT_TRUE(all.contains(u"pelmora create \"%1\" --username u --password -"_s.arg(QString::fromUtf16(title))))
            << all.toStdString();
        // Guards against an example with a literal password, which would begin with the same
        // option.
        EXPECT_FALSE(all.contains(u"--password p"_s)) << all.toStdString();
        testing::pressKey(&window, Qt::Key_Escape);
        settle();
    }
}

// One language's expected texts. They are kept as UTF-16 literals and turned into QStrings where
// they are compared.
struct AboutCase {
    bool zh;
    const char16_t* name;
    const char16_t* version;
    const char16_t* tagline;
    const char16_t* source;
    const char16_t* close;
};

// Goes through the dialog once per language, from the row to the links and out by the Close
// button. The version in the text comes from the fixture's override, 2.4.1.
TEST_F(SettingsPageTest, AboutRowShowsTheCoresVersionAndItsLinksOpenInTheBrowser)
{
    QStringList launched;
    // Takes the place of the browser: addresses are only recorded, and returning true tells the
    // caller that the link was opened.
    installLinkLauncher(&window, [&launched](const QUrl& url) {
        launched.append(url.toString());
        return true;
    });
    const AboutCase cases[] = {
        {false, u"Pelmora", u"Version 2.4.1",
         u"Self-hosted password manager. Encryption happens on your own device — the cloud only ever sees ciphertext, "
         u"and we can't touch your data.",
         u"Crypto core: open source & auditable", u"Close"},
        {true, u"岚匣", u"版本 2.4.1", u"自托管密码管理器 —— 加密在你自己的设备上完成,云端只看得到密文,我们碰不到你的数据。",
         u"加密核心开源可审计", u"关闭"},
    };
    // The targets are read from the provider the page uses, so the test follows them if they
    // change.
    const AboutLinks links = container->read(aboutLinksProvider);
    for (const AboutCase& c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        setZh(c.zh);
        open();
        // Both languages share the list, so without this the second pass would also see the links
        // from the first.
        launched.clear();
        tap(row(u"about"_s));
        // The version comes from a task, so the dialog may not be there right after the tap.
        settleRows();
        auto* dialog = host->findChild<SettingsDialog*>(u"aboutDialog"_s);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->findChild<PelmoraLogo*>(u"aboutLogo"_s), nullptr);
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"aboutName"_s)->text(), QString::fromUtf16(c.name));
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"aboutVersion"_s)->text(), QString::fromUtf16(c.version));
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"aboutTagline"_s)->text(), QString::fromUtf16(c.tagline));

        auto* website = dialog->findChild<ZavixTextLink*>(u"aboutWebsite"_s);
        auto* source = dialog->findChild<ZavixTextLink*>(u"aboutSource"_s);
        ASSERT_NE(website, nullptr);
        ASSERT_NE(source, nullptr);
        // The link is named by its host alone, without scheme or path.
        EXPECT_EQ(website->accessibleName(), QUrl(links.website).host());
        EXPECT_EQ(source->accessibleName(), QString::fromUtf16(c.source));
        testing::clickThroughWindow(website);
        testing::clickThroughWindow(source);
        settle();
        // Compares the order and the count too, so a click that opened a link twice would fail.
        EXPECT_EQ(launched, (QStringList{links.website, links.cryptoCoreSource}));
        ASSERT_NE(host->findChild<SettingsDialog*>(u"aboutDialog"_s), nullptr) << "links keep it open";

        // Found by its accessible name in the current language, so this checks the translation of
        // the button as well.
        ZavixButton* close = nullptr;
        for (ZavixButton* b : dialog->findChildren<ZavixButton*>())
            if (b->accessibleName() == QString::fromUtf16(c.close))
                close = b;
        ASSERT_NE(close, nullptr);
        testing::clickThroughWindow(close);
        settleRows();
        EXPECT_EQ(host->findChild<SettingsDialog*>(u"aboutDialog"_s), nullptr);
    }
}

TEST_F(SettingsPageTest, AboutOpensNothingWhenTheVersionCannotBeRead)
{
    // Set before the row is tapped, as the version override reads the flag when it runs.
    versionFails = true;
    open();
    tap(row(u"about"_s));
    settleRows();
    EXPECT_EQ(host->findChild<SettingsDialog*>(u"aboutDialog"_s), nullptr);
    // The failure stays silent: no toast and no empty dialog.
    EXPECT_EQ(toastText(), QString());
}

// What the page shows changes while the person is on it: the rows take the
// change in place, so the row they reached with Tab keeps the focus and the
// page stays where it was scrolled. A group that gains a row is the one part
// made anew; its row of the same name takes the focus back.
TEST_F(SettingsPageTest, AChangeKeepsTheFocusedRowAndWhereThePageWasScrolled)
{
    // One change made under the person's hands, the row that has the focus at that moment, and
    // what should become of that row.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* focused;
        bool sameRow;     // the very row keeps the focus
        bool rowChanges;  // and shows the change
    };
    // The last two cases make the same change and differ in the focused row. Launch at login joins
    // the hotkey's group, so the hotkey row is made anew, while the theme row lies in another
    // group and must survive untouched.
    const Case cases[] = {
        {"the row's own value", [this] { container->set(themeModeProvider, ThemeMode::dark); }, "theme", true, true},
        {"the language",
         [this] {
             setZh(true);
             container->set(localeProvider, AppLocale::zh);
         },
         "theme", true, true},
        {"a row added to another group", [this] { container->set(launchAtLoginProvider, std::optional<bool>(false)); },
         "theme", true, false},
        {"a row added to the row's group", [this] { container->set(launchAtLoginProvider, std::optional<bool>(false)); },
         "hotkey", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one container, so each starts by undoing what the previous one changed.
        // Clearing launch at login takes its row away again, which lets the next case add it.
        container->set(themeModeProvider, ThemeMode::system);
        setZh(false);
        container->set(localeProvider, AppLocale::en);
        container->set(launchAtLoginProvider, std::optional<bool>());
        // Small enough that the page has to scroll to reach the row, which gives the position
        // something to lose.
        window.resize(520, 420);
        open();
        const QString key = QString::fromLatin1(c.focused);
        for (int i = 0; i < 80 && QApplication::focusWidget() != row(key); ++i)
            testing::pressKey(&window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), row(key)) << "Tab never reached the row";
        QScrollBar* bar = page->findChild<QScrollArea*>(u"settingsScroll"_s)->verticalScrollBar();
        const int place = bar->value();
        // At position 0 the later comparison would hold even if the page had jumped back to the
        // top.
        ASSERT_GT(place, 0) << "the row should lie below the first screen";
        // A QPointer turns null when its row is deleted. A plain pointer could match by chance if
        // the new row were placed at the same address.
        const QPointer<SettingsRow> before = row(key);
        const QString shownBefore = before->accessibleName();

        c.change();
        // Also carries out pending deletions, so a replaced row is really gone before the
        // comparison.
        settleRows();

        EXPECT_EQ(bar->value(), place);
        ASSERT_NE(row(key), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), row(key));
        // For the hotkey case the old row is deleted, so before is null, the comparison gives
        // false and matches sameRow. In the other three it is the same object.
        EXPECT_EQ(row(key) == before.data(), c.sameRow);
        // The accessible name stands for what the row shows: it must differ once the theme or the
        // language has changed.
        if (c.rowChanges) {
            EXPECT_NE(row(key)->accessibleName(), shownBefore);
        }
    }
}

} // namespace
} // namespace pelmora::ui
