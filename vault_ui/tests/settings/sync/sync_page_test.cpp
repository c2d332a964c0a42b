// The sync settings page over a recording sync service: what each form sends
// or refuses, the conflict dialog's decisions and the guarded set-up code.
#include "vault_ui/tests/settings/sync/sync_page_fixture.h"
#include "vault_ui/tests/utils/ui/real_input.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::CountingVault;
using testing::SyncPageFixture;

// All rows run on one page in turn. Each row picks its tile, empties the fields, fills in its own,
// checks that nothing was sent yet, saves, and then expects either one exact call or none and a
// message.
TEST_F(SyncPageFixture, EachFormSendsWhatWasTypedOrRefusesWithItsMessage)
{
    using F = SyncSettingsPage::Field;
    struct Case {
        const char* backend;
        std::vector<std::pair<F, QString>> typed;
        QString call;   // empty: refused
        QString banner; // the refusal
    };
    const QString lanRefused = u"Enter the computer address, port, pairing code and certificate ID"_s;
    // The port is text so that rows can give values that are no number or out of range. The other
    // three fields are filled in properly, so the port alone decides the outcome.
    const auto lan = [](const char* port) {
        return std::vector<std::pair<F, QString>>{{F::lanHost, u"192.168.1.10"_s},
                                                  {F::lanPort, QString::fromLatin1(port)},
                                                  {F::lanPairingCode, u"000111"_s},
                                                  {F::lanCertificateId, u"cert-1"_s}};
    };
    // Accepted calls end in lww because no row chooses a policy. Ports 1 and 65535 are the ends of
    // the accepted range; 65536 must be refused, since cut to a quint16 it would become 0, and
    // 123456789012 does not fit 32 bits. Blanks around the folder and the port are dropped, but
    // the S3 secret " s " keeps its blanks, which gives the double spaces in that call. An
    // endpoint of blanks alone is sent as none.
    const std::vector<Case> cases = {
        {"local_folder", {{F::folder, u"  "_s}}, {}, u"Please enter the local sync folder path"_s},
        {"local_folder", {{F::folder, u" /data/sync "_s}}, u"local /data/sync lww"_s, {}},
        {"webdav", {{F::webdavUrl, u"https://dav.example"_s}}, {}, u"WebDAV URL and username are required"_s},
        // No password is a valid configuration: it is sent empty.
        {"webdav", {{F::webdavUrl, u"https://dav.example"_s}, {F::webdavUser, u"mei"_s}},
         u"webdav https://dav.example mei [] lww"_s, {}},
        {"lan", lan(" 54321 "), u"lan 192.168.1.10 54321 cert-1 000111 lww"_s, {}},
        {"lan", lan("65535"), u"lan 192.168.1.10 65535 cert-1 000111 lww"_s, {}},
        {"lan", lan("1"), u"lan 192.168.1.10 1 cert-1 000111 lww"_s, {}},
        {"lan", lan("0"), {}, lanRefused},
        {"lan", lan("-5"), {}, lanRefused},
        {"lan", lan("abc"), {}, lanRefused},
        {"lan", lan("65536"), {}, lanRefused},
        {"lan", lan("123456789012"), {}, lanRefused},
        {"s3", {{F::s3Bucket, u"b"_s}, {F::s3AccessKey, u"AK"_s}}, {},
         u"Bucket / Region / Access Key / Secret Key are all required"_s},
        {"s3", {{F::s3Bucket, u"b"_s}, {F::s3AccessKey, u"AK"_s}, {F::s3SecretKey, u" s "_s},
                {F::s3Endpoint, u"   "_s}},
         u"s3 b us-east-1 AK  s  <none> lww"_s, {}},
        {"icloud", {}, {}, u"iCloud Drive is unavailable — not supported on this platform"_s},
        {"dropbox", {}, {}, u"Tap \"Connect Dropbox account\" to finish authorization"_s},
        {"onedrive", {}, {}, u"Tap \"Connect OneDrive account\" to finish authorization"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.backend) + " " + c.call.toStdString() + c.banner.toStdString());
        // The one recording service serves all rows, so the calls of the row before must go first.
        sync->calls.clear();
        click(u"backend-"_s + QString::fromLatin1(c.backend));
        ASSERT_EQ(syncBackendId(page->backend()), QString::fromLatin1(c.backend));
        // Text typed for an earlier row would otherwise be sent with this one. The loop takes the
        // enumerators as running from 0 to lanCertificateId, so a field added after that would not
        // be emptied. The region and the Dropbox folder keep the page's own text: the S3 row types
        // no region and expects us-east-1.
        for (int f = 0; f <= static_cast<int>(F::lanCertificateId); ++f)
            if (static_cast<F>(f) != F::s3Region && static_cast<F>(f) != F::dropboxFolder)
                page->field(static_cast<F>(f))->clear();
        // setText hands the text over exactly as written, blanks included, so any trimming seen in
        // the call is the page's work.
        for (const auto& [field, text] : c.typed)
            page->field(field)->setText(text);
        // Choosing a tile saved nothing.
        EXPECT_TRUE(sync->calls.isEmpty());
        saveAndWait();
        // A refusal must show in three places: no call, the page's error text and a visible
        // banner.
        if (c.call.isEmpty()) {
            EXPECT_TRUE(sync->calls.isEmpty());
            EXPECT_EQ(banner(), c.banner);
            ASSERT_NE(live(u"errorBanner"_s), nullptr);
        } else {
            EXPECT_EQ(sync->calls, QStringList{c.call});
            // Some accepted rows follow a refused one on the same tile, as with webdav, so an
            // empty banner here also shows that a good save clears the old refusal.
            EXPECT_EQ(banner(), QString());
            EXPECT_EQ(toastText(), u"Sync configuration saved"_s);
        }
    }
}

// An error belongs to the backend whose action failed: the iCloud save's
// refusal is not shown under the forms of the other tiles, and shows again
// when its tile is chosen again.
TEST_F(SyncPageFixture, AnErrorStaysWithTheBackendWhoseActionFailed)
{
    // Saving iCloud is refused here without any field to fill in, which makes it a simple source
    // of an error.
    click(u"backend-icloud"_s);
    saveAndWait();
    const QString refusal = banner();
    // Without this check an empty text would make the last comparison of the case pass for
    // nothing.
    ASSERT_FALSE(refusal.isEmpty());
    for (const char* other : {"dropbox", "onedrive", "s3", "webdav"}) {
        SCOPED_TRACE(other);
        click(u"backend-"_s + QString::fromLatin1(other));
        // The page's state and the widget on screen are both checked, as either could keep the old
        // error alone.
        EXPECT_EQ(banner(), QString());
        EXPECT_EQ(live(u"errorBanner"_s), nullptr);
    }
    click(u"backend-icloud"_s);
    EXPECT_EQ(banner(), refusal);
}

// On a desktop without iCloud the page opens on a folder with an example
// path of this system. The iCloud tile, its card and a save of it say iCloud
// cannot be used here, in either language, and never send the person to
// settings this system does not have.
TEST_F(SyncPageFixture, ItOpensOnAFolderWithALocalPathAndICloudUnavailable)
{
    struct Case {
        bool zh;
        const char16_t* tile;
        const char16_t* cardTitle;
        const char16_t* cardBody;
        const char16_t* refusal;
    };
    const Case cases[] = {
        {false, u"Not supported on this platform", u"iCloud Drive is unavailable",
         u"iCloud Drive is not supported on this platform. Choose another backend, such as a local folder that a sync "
         u"client keeps up to date.",
         u"iCloud Drive is unavailable — not supported on this platform"},
        {true, u"本平台不支持", u"iCloud Drive 不可用",
         u"本平台不支持 iCloud Drive。请改用其他同步后端,例如由同步客户端保持更新的本地文件夹。",
         u"iCloud Drive 不可用 — 本平台不支持"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zh ? "Chinese" : "English");
        // The old page goes before the language changes, and the new one is built after it, so the
        // texts checked below are made wholly in the language of this row.
        delete page;
        setZh(c.zh);
        page = new SyncSettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        waitIdle();
        EXPECT_EQ(page->backend(), SyncBackend::localFolder);
        auto* folder = live<ZavixInput>(u"folder"_s);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->lineEdit()->placeholderText(), u"/home/you/Dropbox/Pelmora"_s);
        QWidget* icloud = live(u"backend-icloud"_s);
        ASSERT_NE(icloud, nullptr);
        // Collects the texts met along the way, from the tile, the card and the refusal, for the
        // search at the end of the row.
        QStringList shown;
        for (ZavixLabel* label : icloud->findChildren<ZavixLabel*>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(QString::fromUtf16(c.tile))) << shown.join(u" | "_s).toStdString();
        // The tile's reason is also its accessible description, so it is not left to the visible
        // label alone.
        EXPECT_EQ(icloud->accessibleDescription(), QString::fromUtf16(c.tile));

        click(u"backend-icloud"_s);
        ASSERT_EQ(page->backend(), SyncBackend::icloud);
        QWidget* card = live(u"icloudUnavailable"_s);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleName(), QString::fromUtf16(c.cardTitle));
        EXPECT_EQ(card->accessibleDescription(), QString::fromUtf16(c.cardBody));
        shown << card->accessibleDescription();
        // The save rebuilds the form: the card is not used after it.
        saveAndWait();
        EXPECT_TRUE(sync->calls.isEmpty());
        EXPECT_EQ(banner(), QString::fromUtf16(c.refusal));
        shown << banner();
        // The words of both languages are looked for in every row, so a text left in the wrong
        // language is caught too.
        for (const QString& text : shown) {
            EXPECT_FALSE(text.contains(u"System Settings"_s) || text.contains(u"系统设置"_s)) << text.toStdString();
        }
    }
}

TEST_F(SyncPageFixture, TypingAndThePolicyChoiceReachTheSaveFromTheKeyboard)
{
    click(u"backend-webdav"_s);
    type(u"webdavUrl"_s, u"https://dav.example/"_s);
    type(u"webdavUser"_s, u"mei"_s);
    type(u"webdavPassword"_s, u"p w"_s);
    // The policy choice takes focus and a key like any control.
    QWidget* ask = live(u"policy-ask"_s);
    ASSERT_NE(ask, nullptr);
    // The key goes to the pill itself, so the choice has to work without a mouse click.
    ask->setFocus();
    QTest::keyClick(ask, Qt::Key_Space);
    settle();
    EXPECT_EQ(page->policy(), u"ask"_s);
    // Choosing a policy changes only the page; it reaches the service with the save.
    EXPECT_TRUE(sync->calls.isEmpty());
    QWidget* save = live(u"saveSync"_s);
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
    waitIdle();
    // The closing slash of the address and the blank inside the password arrive untouched, and ask
    // takes the place of the default lww.
    EXPECT_EQ(sync->calls, QStringList{u"webdav https://dav.example/ mei [p w] ask"_s});
}

// The status read again (as every run and every return to the application
// does) leaves the form being typed in as it is: the caret stays where the
// person put it.
TEST_F(SyncPageFixture, AStatusReadAgainLeavesTheFieldBeingTypedInAsItIs)
{
    click(u"backend-webdav"_s);
    auto* url = live<ZavixInput>(u"webdavUrl"_s);
    ASSERT_NE(url, nullptr);
    // From here on the input is given to the window and not to the line edit, so it lands wherever
    // the focus is. If the form were rebuilt, the later keys would miss the field.
    testing::clickThroughWindow(url->lineEdit());
    testing::typeText(&window, u"dav.example.com/remote"_s);
    testing::pressKey(&window, Qt::Key_Home);
    // A changed device id makes the second status differ from the first, so the page has something
    // new to show.
    sync->currentStatus.deviceId = u"device-2"_s;
    container->invalidate(syncStatusProvider);
    waitIdle();
    ASSERT_NE(live(u"statusCard"_s), nullptr);
    testing::typeText(&window, u"https://"_s);
    EXPECT_EQ(page->field(SyncSettingsPage::Field::webdavUrl)->text(), u"https://dav.example.com/remote"_s);
    EXPECT_EQ(live<ZavixInput>(u"webdavUrl"_s), url) << "the form was not made again";
}

// The test asks for a password, although a save accepts a WebDAV set-up without one.
TEST_F(SyncPageFixture, TheConnectionTestRefusesMissingFieldsBeforeAsking)
{
    click(u"backend-webdav"_s);
    type(u"webdavUrl"_s, u"https://dav.example/"_s);
    type(u"webdavUser"_s, u"mei"_s);
    click(u"testWebDav"_s);
    waitIdle();
    EXPECT_EQ(banner(), u"Please fill in URL / username / password first"_s);
    // The recording service keeps no record of connection tests, so the missing result is what
    // shows that none was made.
    EXPECT_FALSE(page->webDavTest().has_value());
}

// Each row starts a run that reports three conflicts, acts on the dialog and closes it with Apply
// or Cancel. decidedRun stays at its default with nothing pending, which is why the last result
// holds 0 conflicts after Apply and the first run's 3 after Cancel.
TEST_F(SyncPageFixture, ConflictDecisionsFollowThePillsAndCancelSendsNothing)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(9, 7));
    sync->firstRun.pending = {{u"item-one-long-id"_s, t, t, 1, 2},
                              {u"item2"_s, t, t, 3, 4},
                              {u"item3"_s, t, t, 5, 6}};
    struct Case {
        const char* name;
        std::function<void(SettingsDialog*)> act;
        QStringList calls;
    };
    // Every item has pills named keepLocal and keepRemote, so the search starts at the item's own
    // box. Null when the box or the pill is not there.
    const auto pillOf = [](SettingsDialog* d, const char* item, const char* side) {
        QWidget* box = d->findChild<QWidget*>(u"conflict-"_s + QString::fromLatin1(item));
        return box ? box->findChild<SyncPill*>(QString::fromLatin1(side)) : nullptr;
    };
    // Untouched pills mean local for every item. In the second row keepAllRemote turns all three
    // to remote, then the click on item2 turns that one back, giving remote, local, remote. The
    // cancel row does nothing in act, because the loop presses the button.
    const std::vector<Case> cases = {
        {"untouched", [](SettingsDialog*) {},
         {u"sync"_s, u"decide item-one-long-id=local,item2=local,item3=local"_s}},
        {"all remote but one",
         [&](SettingsDialog* d) {
             QTest::mouseClick(d->findChild<QWidget*>(u"keepAllRemote"_s), Qt::LeftButton);
             SyncPill* local = pillOf(d, "item2", "keepLocal");
             // A failed ASSERT leaves only this lambda; the loop would still go on to press Apply.
             ASSERT_NE(local, nullptr);
             QTest::mouseClick(local, Qt::LeftButton);
             EXPECT_TRUE(local->isSelected());
             // The two pills of an item exclude each other: choosing local has to release remote.
             EXPECT_FALSE(pillOf(d, "item2", "keepRemote")->isSelected());
         },
         {u"sync"_s, u"decide item-one-long-id=remote,item2=local,item3=remote"_s}},
        {"cancel", [](SettingsDialog*) {}, {u"sync"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync->calls.clear();
        click(u"syncNow"_s);
        SettingsDialog* d = nullptr;
        // The dialog of the row before may still be on its way out; dialog() skips it, so this
        // waits for a new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"syncConflictDialog"_s)) != nullptr; }, 5000));
        // The alert stands in the title; the answers are small, Apply with the check.
        EXPECT_NE(d->findChild<QWidget*>(u"dialogTitleIcon"_s), nullptr);
        for (const char* name : {"applyConflicts", "cancelConflicts"}) {
            auto* button = d->findChild<ZavixButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->options().size, ZavixButtonSize::sm) << name;
        }
        EXPECT_EQ(d->findChild<ZavixButton*>(u"applyConflicts"_s)->options().leadingIcon, std::optional(ZavixIcons::check));
        c.act(d);
        // The row's name decides which button is pressed, so renaming the cancel row would make it
        // press Apply.
        const bool cancel = QLatin1String(c.name) == QLatin1String("cancel");
        QTest::mouseClick(d->findChild<QWidget*>(cancel ? u"cancelConflicts"_s : u"applyConflicts"_s),
                          Qt::LeftButton);
        waitIdle();
        // The closed dialog's layer goes once its exit has run.
        clock.advance(1000);
        settle();
        // A cancel leaves only the first run in the list, with no decide call after it.
        EXPECT_EQ(sync->calls, c.calls);
        // The first run's result stands after a cancel, as the card and toast show.
        ASSERT_TRUE(page->lastRun().has_value());
        EXPECT_EQ(page->lastRun()->pending.size(), cancel ? 3 : 0);
    }
}

// The item list reloads when either run changed items here: the first run's
// downloads count even when the decisions run (keep local) changes nothing
// here, and a run that ends after its page closed still reloads.
TEST_F(SyncPageFixture, TheListReloadsAfterAnyRunThatChangedItemsHere)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(9, 7));
    // The cast holds because the fixture builds this provider's notifier as a CountingVault.
    auto& vault = static_cast<CountingVault&>(container->notifier(vaultServiceProvider));
    struct Case {
        const char* name;
        SyncRunResult first;
        SyncRunResult decided;
        bool closeDuringRun;
        int reloads;
    };
    SyncRunResult downloads;
    downloads.downloaded = 2;
    SyncRunResult downloadsAndConflict = downloads;
    downloadsAndConflict.pending = {{u"item1"_s, t, t, 1, 2}};
    SyncRunResult conflictOnly;
    conflictOnly.pending = downloadsAndConflict.pending;
    SyncRunResult trashedHere;
    trashedHere.localTrashed = 1;
    // Between them the rows put the change in neither run, in the first, in the decisions run, and
    // in a run whose page is gone. In the second row the first run brings 2 downloads and the
    // decisions run changes nothing, and one reload is still expected.
    const std::vector<Case> cases = {
        {"nothing changed", SyncRunResult{}, SyncRunResult{}, false, 0},
        {"first run downloaded, conflict kept local", downloadsAndConflict, SyncRunResult{}, false, 1},
        {"conflict resolved with a trash move", conflictOnly, trashedHere, false, 1},
        {"page closed while the run was out", downloads, SyncRunResult{}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row that closes the page leaves it null, so a row after it starts with a new page.
        if (!page) {
            page = new SyncSettingsPage(*container, &window);
            page->setGeometry(window.rect());
            page->show();
            waitIdle();
        }
        sync->firstRun = c.first;
        sync->decidedRun = c.decided;
        // The count runs on over all rows, and building a page might add to it, so each row
        // measures from its own start.
        const int before = vault.refreshes;
        // Lives until the end of the row, longer than the run that may wait on it.
        auto gate = std::make_unique<QObject>();
        if (c.closeDuringRun)
            sync->gate = gate.get();
        click(u"syncNow"_s);
        if (c.closeDuringRun) {
            // The run is held in syncNow at this point, so the page goes away while its result is
            // still out.
            delete page;
            page = nullptr;
            settle();
            // A new name emits objectNameChanged, which lets the held run return its result now
            // that the page is gone.
            gate->setObjectName(u"released"_s);
            // Cleared before the row ends and frees the object, so that no later syncNow waits on
            // it.
            sync->gate = nullptr;
            // With no page left, waitIdle cannot be used, so the reload itself is awaited. This
            // row ends here and does not reach the exact comparison with reloads below.
            ASSERT_TRUE(QTest::qWaitFor([&] { clock.flush(); settle(); return vault.refreshes > before; }, 5000))
                << "no reload after the page closed";
            continue;
        }
        if (!c.first.pending.isEmpty()) {
            SettingsDialog* d = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"syncConflictDialog"_s)) != nullptr; }, 5000));
            QTest::mouseClick(d->findChild<QWidget*>(u"applyConflicts"_s), Qt::LeftButton);
        }
        waitIdle();
        clock.advance(1000);
        settle();
        EXPECT_EQ(vault.refreshes - before, c.reloads);
    }
}

// The same page is asked twice, first with the confirmation refused and then with it given, so the
// only thing that differs between the two is the answer.
TEST_F(SyncPageFixture, TheSetUpCodeIsShownOnlyAfterConfirmationAndCarriesTheCredential)
{
    sync->exported.kind = u"webdav"_s;
    sync->exported.webdavUrl = u"https://dav.example/"_s;
    sync->exported.webdavUser = u"mei"_s;
    sync->exported.webdavPassword = u"s3cret pass"_s;
    sync->exported.vaultId = u"default"_s;

    biometrics->agree = false;
    page->showBootstrapQr();
    // Both conditions are needed: the count shows the person was asked, exactly once, and the
    // toast shows the page has dealt with the refusal.
    ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return biometrics->asked == 1 && !toastText().isEmpty(); }, 5000));
    EXPECT_EQ(toastText(), u"Authentication cancelled — action not performed"_s);
    EXPECT_TRUE(sync->calls.isEmpty()) << "nothing is exported without confirmation";
    EXPECT_EQ(dialog(u"bootstrapDialog"_s), nullptr);

    biometrics->agree = true;
    page->showBootstrapQr();
    SettingsDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return (d = dialog(u"bootstrapDialog"_s)) != nullptr; }, 5000));
    // The calls were not cleared after the refusal, so a single export also shows that the first
    // attempt added none.
    EXPECT_EQ(sync->calls, QStringList{u"export"_s});
    auto* qr = d->findChild<QrCodeView*>(u"bootstrapQr"_s);
    ASSERT_NE(qr, nullptr);
    // What a new device reads from the picture.
    const std::optional<QString> text = readQrText(qr->grab().toImage());
    ASSERT_TRUE(text.has_value());
    const std::optional<BootstrapPayload> code = BootstrapPayload::tryDecode(*text);
    ASSERT_TRUE(code.has_value());
    // The blank inside the password must survive the way through the code and back.
    EXPECT_EQ(code->webdavPassword, std::optional<QString>(u"s3cret pass"_s));
    EXPECT_EQ(code->webdavUrl, std::optional<QString>(u"https://dav.example/"_s));
}

// The set-up card is offered only where its code lets a new device connect.
TEST_F(SyncPageFixture, TheSetUpCardIsOfferedOnlyWhereItsCodeConnects)
{
    // The rows differ only in the provider of an enabled status; lan is the one where the card
    // must be missing.
    const struct {
        const char* provider;
        bool offered;
    } cases[] = {{"local_folder", true}, {"webdav", true}, {"dropbox", true},
                 {"s3", true},           {"onedrive", true},  {"lan", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        sync->currentStatus.enabled = true;
        sync->currentStatus.provider = QString::fromLatin1(c.provider);
        // The page has already read a status, so the provider is invalidated to have the new one
        // fetched from the service.
        container->invalidate(syncStatusProvider);
        ASSERT_TRUE(QTest::qWaitFor([&] { clock.flush(); settle(); return live(u"disableSync"_s) != nullptr; }, 5000));
        EXPECT_EQ(live(u"showBootstrap"_s) != nullptr, c.offered);
    }
}

// lanHost is left unset, so the source starts but reports no address. The first click comes with
// no folder and must be refused before the service is called.
TEST_F(SyncPageFixture, StartingTheLanSourceNeedsTheFolderAndAnAddressToShowTheCode)
{
    click(u"startLan"_s);
    EXPECT_EQ(toastText(), u"Please enter the local sync folder path"_s);
    EXPECT_TRUE(sync->calls.isEmpty());
    page->field(SyncSettingsPage::Field::folder)->setText(u"/data/sync"_s);
    click(u"startLan"_s);
    // Waits for both the end of the start call and the running state, since the checks below
    // depend on what the source reported.
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return !page->isLanBusy() && page->lanInfo() && page->lanInfo()->running; }, 5000));
    EXPECT_EQ(sync->calls, QStringList{u"lan-start /data/sync"_s});
    // Running without a usable address: the warning and nothing to scan.
    EXPECT_NE(live(u"lanNoAddress"_s), nullptr);
    EXPECT_EQ(live(u"lanQr"_s), nullptr);
    // Where no code is shown there is no pairing to close, so that button is missing as well.
    EXPECT_EQ(live(u"closeLanPairing"_s), nullptr);
}

// A running source with an address shows its code; closing pairing keeps it
// running, stopping reads the state back and offers Start again.
TEST_F(SyncPageFixture, TheRunningLanSourceClosesPairingAndStops)
{
    // Set before the start, because startLanServer copies it into its answer.
    sync->lanHost = u"192.168.1.20"_s;
    type(u"folder"_s, u"/data/sync"_s);
    click(u"startLan"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return live(u"lanQr"_s) != nullptr; }, 5000));
    // This local name hides the fixture's host, which dialog() and TearDown use; inside this case
    // it means the address box.
    QWidget* host = live(u"lanHostValue"_s);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(host->findChild<QLabel*>()->text(), u"192.168.1.20"_s);

    click(u"closeLanPairing"_s);
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return !toastText().isEmpty(); }, 5000));
    EXPECT_EQ(toastText(), u"No longer accepting new devices; connected devices are unaffected"_s);
    EXPECT_NE(live(u"stopLan"_s), nullptr);

    click(u"stopLan"_s);
    // After the stop the service answers with a default LanServerInfo, and the page has to go by
    // that and offer Start again.
    ASSERT_TRUE(QTest::qWaitFor([this] { clock.flush(); settle(); return live(u"startLan"_s) != nullptr; }, 5000));
    EXPECT_FALSE(page->isLanBusy());
    EXPECT_EQ(live<ZavixLabel>(u"lanState"_s)->text(), u"Not running"_s);
    // The list covers the whole case in order. Reading the state back is not recorded, so only the
    // three actions stand in it.
    EXPECT_EQ(sync->calls, (QStringList{u"lan-start /data/sync"_s, u"lan-close"_s, u"lan-stop"_s}));
}

// The choices of backend and policy are named for assistive tools by what
// they say.
TEST_F(SyncPageFixture, TheBackendAndPolicyChoicesAreNamed)
{
    for (const char* name : {"backend-local_folder", "backend-webdav", "policy-lww", "policy-ask"}) {
        SCOPED_TRACE(name);
        QWidget* box = live(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->accessibleName().isEmpty());
    }
    EXPECT_EQ(live(u"backend-webdav"_s)->accessibleName(), u"WebDAV"_s);
}

TEST(SyncCodes, WrittenInFixedKeyOrderAndReadBack)
{
    // The token holds a quote so that escaping is checked: it must be written as \" and come back
    // as a plain quote. Optional fields without a value get no key in the text and read back as
    // absent.
    BootstrapPayload setup{u"dropbox"_s, u"/Pelmora"_s, QString(), std::nullopt, QString(),
                           u"tok\"en"_s, std::nullopt};
    // The whole text is compared, so a change in the order of the keys or in the spacing fails
    // here.
    EXPECT_EQ(encodeBootstrapPayload(setup),
              uR"({"t":"pelmora-bootstrap","v":1,"k":"dropbox","f":"/Pelmora","d":"tok\"en"})"_s);
    const std::optional<BootstrapPayload> back = BootstrapPayload::tryDecode(encodeBootstrapPayload(setup));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dropboxToken, setup.dropboxToken);
    EXPECT_FALSE(back->webdavUrl.has_value());
    EXPECT_FALSE(back->webdavPassword.has_value());

    // The port is written as a number but the pairing code as a string, since 000111 as a number
    // would lose its leading zeros.
    const LanPairingPayload lan{u"192.168.1.10"_s, 54321, u"000111"_s, u"cert-1"_s};
    EXPECT_EQ(encodeLanPairingPayload(lan),
              uR"({"t":"pelmora-lan","v":1,"h":"192.168.1.10","p":54321,"c":"000111","k":"cert-1"})"_s);
    EXPECT_EQ(LanPairingPayload::tryDecode(encodeLanPairingPayload(lan)), std::optional<LanPairingPayload>(lan));
    // The drawn code reads back as the text.
    EXPECT_EQ(readQrText(renderQrImage(encodeLanPairingPayload(lan), 200, QrLevel::low)),
              std::optional<QString>(encodeLanPairingPayload(lan)));
}

TEST(SyncTexts, DeviceIdsPortsAndConflictTimes)
{
    // Twelve characters are still shown whole; from the thirteenth on, only the first eight stay,
    // followed by an ellipsis.
    EXPECT_EQ(shortDeviceId(u"abcdefghijkl"_s), u"abcdefghijkl"_s);
    EXPECT_EQ(shortDeviceId(u"abcdefghijklm"_s), u"abcdefgh…"_s);
    EXPECT_EQ(shortConflictItemId(u"abcde"_s), u"abcde"_s);
    // Month, day, hour and minute are padded to two digits, so 9:07 on 5 March becomes "2026-03-05
    // 09:07".
    EXPECT_EQ(formatConflictTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), u"2026-03-05 09:07"_s);
    // Two conflicts with the same id share one decision, so the result has one entry and not two.
    EXPECT_EQ(initialConflictDecisions({{u"a"_s, {}, {}, 1, 1}, {u"a"_s, {}, {}, 2, 2}}).size(), 1u);
}

} // namespace
} // namespace pelmora::ui
