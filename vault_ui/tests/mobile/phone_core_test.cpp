// The phone screens over the real vault core in this process: one-time codes
// read through the item in full, the detail's actions brought back from the
// archived and Trash lists, and the whole window at a phone's size: smart
// paste into a new login, and the breach check against a loopback stand-in
// of the range service.
#include "pelmora/services/ffi_item_share_service.h"
#include "vault_ui/tests/vault/actions/actions_fixture.h"
#include "vault_ui/tests/watchtower/watch_app_fixture.h"

#include "vault_ui/mobile/mobile_home_page.h"
#include "vault_ui/mobile/mobile_item_detail_view.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_rows.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"
#include "vault_ui/vault/actions/manage_page.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/home/new_item_menu.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/sharing/item_share_service.h"
#include "app_core/services/vault/smart_paste.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toggle.h"

#include "vault_core/tools/tests/tls_test_server.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// ---- the range service stand-in

// SHA-1 of "password": 5BAA6 1E4C9B93F3F0682250B6CF8331B7EE68FD8.
constexpr char kPhoneBreachedPassword[] = "password";
// The reply lists only these 35 digits, because the asker already knows the five it sent. The
// breach test also searches every new request for this string to show that it never left the
// process.
constexpr char kPhoneBreachedSuffix[] = "1E4C9B93F3F0682250B6CF8331B7EE68FD8";

// Started before any test, so the core reads its address and certificate
// authority when it starts in this process.
class PhoneBreachRange : public ::testing::Environment {
public:
    // The order matters: the server is given the directory's path, and the address and certificate
    // file exported below come from the server. A failed assertion returns early and leaves
    // server_ null, which requests() allows for.
    void SetUp() override
    {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        server_ = std::make_unique<pelmora::testing::TlsTestServer>(dir_->path().toStdString(), [](const std::string& path) {
            // The padding line has a count of 0, so it stands for no breach at all. It goes out
            // with both kinds of range reply, and a check that counted it would report the
            // unbreached password too.
            const std::string padding = "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n";
            if (path == "/range/5BAA6")
                return pelmora::testing::HttpReply{200, std::string(kPhoneBreachedSuffix) + ":10434004\r\n" + padding};
            // "/range/" is 7 characters, so a length of 12 means a prefix of exactly five. Any
            // such prefix other than 5BAA6 gets only padding; a longer or shorter one gets a 404.
            if (path.rfind("/range/", 0) == 0 && path.size() == 12)
                return pelmora::testing::HttpReply{200, padding};
            return pelmora::testing::HttpReply{404, ""};
        });
        ::setenv("PELMORA_BREACH_RANGE_URL", (server_->baseUrl() + "/range/").c_str(), 1);
        ::setenv("PELMORA_BREACH_CA_FILE", server_->caFile().c_str(), 1);
    }
    void TearDown() override
    {
        // The server goes before the directory whose path it was given.
        server_.reset();
        dir_.reset();
    }
    // Returns a copy taken at the time of the call, so a test must call again to see later
    // requests. The list is empty when no server is running.
    std::vector<pelmora::testing::SeenRequest> requests() const
    {
        return server_ ? server_->requests() : std::vector<pelmora::testing::SeenRequest>{};
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<pelmora::testing::TlsTestServer> server_;
};

// GoogleTest owns the environment and deletes it; this pointer is kept only so that tests can read
// the requests. Registration happens during static initialization, ahead of the test run.
PhoneBreachRange* const phoneBreachRange =
    static_cast<PhoneBreachRange*>(::testing::AddGlobalTestEnvironment(new PhoneBreachRange));

// Site icons never reach the network here: every site keeps its letter tile.
class PhoneCoreNoIcons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString) override { co_return std::nullopt; }
    FaviconBytes peek(const QString&) const override { return std::nullopt; }
};

rx::Override phoneCoreNoIcons()
{
    return rx::overrideWithValue(faviconServiceProvider,
                                 std::shared_ptr<FaviconService>(std::make_shared<PhoneCoreNoIcons>()));
}

// ---- pages over the core

class PhoneOverCore : public ActionsOverCore {
protected:
    void SetUp() override
    {
        // Both overrides are appended before the base SetUp runs, so they are in place for
        // whatever it builds.
        extraOverrides.push_back(phoneCoreNoIcons());
        extraOverrides.push_back(rx::overrideWithValue(
            itemShareServiceProvider, std::shared_ptr<ItemShareService>(std::make_shared<FfiItemShareService>(bridge))));
        ActionsOverCore::SetUp();
    }
    // The shown widget of that name in the window or its overlays.
    template<typename W>
    W* shownNamed(const char* name) const
    {
        // Hidden widgets of the same name are passed over, and null means none is visible yet, so
        // callers can poll this until a dialog step appears.
        for (W* w : window.findChildren<W*>(QString::fromLatin1(name)))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    template<typename W>
    W* show(W* page)
    {
        // The page shown before is deleted here, so pointers to it or to its children are dead
        // after this call. Tests that go back to a view build a new one and take the returned
        // pointer.
        delete shown;
        window.resize(390, 844);
        page->setParent(&window);
        page->setGeometry(window.rect());
        page->show();
        shown = page;
        pelmora::testing::drainEvents();
        return page;
    }
    // The derived pass has run: the list knows which items have codes.
    void waitDerived(const QString& id)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Each poll lets pending events run and then looks the item up afresh. An item
                // that is not listed yet counts as "not ready" and is not an error.
                settle();
                const std::optional<VaultItem> item = listed(id);
                return item && service->hasOneTimeCode(*item);
            },
            10000));
    }
};

TEST_F(PhoneOverCore, CodesComeFromTheItemReadInFull)
{
    VaultItem withCode = actionsLogin(u"Code login"_s);
    // The fields are a copy, so `withCode` itself stays without a secret; the stored item is a
    // second one built from the changed fields.
    VaultItemFields f = withCode.fields();
    f.totp = u"JBSWY3DPEHPK3PXP"_s;
    const QString id = stored(VaultItem(f));
    // A second login without a code makes the counts below mean something: one out of two, both on
    // the card and in the search.
    stored(actionsLogin(u"Plain login"_s));
    waitDerived(id);
    // The list row carries no secret.
    EXPECT_FALSE(listed(id)->totp().has_value());

    auto* page = show(new MobileHomePage(*container));
    auto* home = qobject_cast<MobileHomeTab*>(page->content());
    ASSERT_TRUE(home);
    // The accessible name joins the label and the count, so "Codes,1" checks both at once.
    EXPECT_EQ(home->quickCards()[3]->accessibleName(), u"Codes,1"_s);
    MobileTotpCard* card = home->totpCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->item().id(), id);
    // A code is made only from a secret, which only the full item holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->code().has_value(); }, 5000));
    // homeCodeText(std::nullopt) is the text for a missing code, so a difference shows that the
    // card displays the code it has and not the placeholder.
    EXPECT_NE(card->shownCode(), homeCodeText(std::nullopt));

    // Browsing swaps the page's content from the home tab to a search tab limited to items with
    // codes. `home` and `card` belong to the earlier content and are not used after this.
    page->browseTotp();
    pelmora::testing::drainEvents();
    auto* search = qobject_cast<MobileSearchTab*>(page->content());
    ASSERT_TRUE(search);
    ASSERT_EQ(search->results().size(), 1u);
    EXPECT_EQ(search->results().front().id(), id);
}

TEST_F(PhoneOverCore, DetailActionsReachTheCoreAndTheManageListsBringThemBack)
{
    const QString id = stored(actionsLogin(u"Phone login"_s, u"phone-secret-pass"_s));
    auto* view = show(new MobileItemDetailView(*container, full(id)));

    tap(view->copyPasswordButton());
    // The provider hands out the adapter interface; the cast reaches the in-memory one, whose text
    // can be read back. The copy is polled for because the password does not have to arrive within
    // the tap.
    auto clipboard = std::dynamic_pointer_cast<MemoryClipboardAdapter>(container->read(clipboardAdapterProvider));
    ASSERT_TRUE(clipboard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() == u"phone-secret-pass"_s; }, 5000));

    // Share: the core seals the item; the file is the user's alone.
    QCoro::Task<void> sharing = view->runMoreAction(u"share"_s);
    // The share task is held and not waited for at once: it needs the taps below to go forward, so
    // waiting here would block the test before it could press anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed<ZavixButton>("shareGenerate") != nullptr; }, 5000));
    tap(shownNamed<ZavixButton>("shareGenerate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed<ZavixButton>("shareSave") != nullptr; }, 10000));
    tap(shownNamed<ZavixButton>("shareSave"));
    // One suggested name means the save location was asked for exactly once; the file is then
    // expected under that name in saveDir.
    ASSERT_TRUE(QTest::qWaitFor([&] { return suggestedNames.size() == 1; }, 5000));
    const QString shareFile = saveDir.filePath(suggestedNames.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(shareFile); }, 5000));
    // Qt reports the current user's rights in the User bits beside the Owner bits. Masking those
    // two out leaves owner read and write, so any group, other or execute bit fails the
    // comparison.
    EXPECT_EQ(QFile::permissions(shareFile) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    QFile envelope(shareFile);
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    const QByteArray sealed = envelope.readAll();
    EXPECT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("phone-secret-pass"));
    tap(shownNamed<ZavixButton>("shareDialogAction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sharing.isReady(); }, 5000));

    // Archiving asks no question, so its task can be waited for directly, unlike the move to Trash
    // further down.
    pelmora::testing::waitFor(view->runMoreAction(u"archive"_s));
    ASSERT_TRUE(waitToast(u"Archived"_s));
    settle();
    EXPECT_TRUE(full(id).isArchived());
    // Showing the list deletes the detail view, so `view` must not be touched until it is assigned
    // again.
    auto* archived = show(new MobileManagePage(*container, ManageMode::archived));
    ASSERT_EQ(archived->shownIds(), QStringList{id});
    tap(archived->restoreAction(0));
    ASSERT_TRUE(waitToast(u"Unarchived"_s));
    settle();
    EXPECT_FALSE(full(id).isArchived());

    // The new view gets the item read again from the core, so it starts from the unarchived state.
    view = show(new MobileItemDetailView(*container, full(id)));
    // This action stops at a confirmation dialog, so it runs detached while the test finds the
    // dialog and presses its button.
    runDetached(view->runMoreAction(u"trash"_s), log::Logger(), QString());
    ConfirmDialog* dialog = nullptr;
    // The predicate assigns `dialog` on every poll, so when the wait succeeds the pointer is the
    // one just found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    tap(dialog->confirmButton());
    ASSERT_TRUE(waitToast(u"Moved to Trash"_s));
    settle();
    EXPECT_TRUE(listed(id)->isTrashed());
    auto* trash = show(new MobileManagePage(*container, ManageMode::trash));
    ASSERT_EQ(trash->shownIds(), QStringList{id});
    tap(trash->restoreAction(0));
    ASSERT_TRUE(waitToast(u"Restored from Trash"_s));
    settle();
    EXPECT_FALSE(listed(id)->isTrashed());
}

// ---- the whole window at a phone's size

class PhoneAppOverCore : public pelmora::testing::WatchAppFixture {
protected:
    // The main window's instance at 390 × 844, unlocked, on "/".
    UiInstance* startPhone()
    {
        EntryContext c = context();
        // The window uses the real application clipboard here, the same one the smart paste test
        // fills through QGuiApplication.
        c.clipboard = QGuiApplication::clipboard();
        c.extraOverrides.push_back(phoneCoreNoIcons());
        UiInstance* instance = start(pelmora::main(c));
        if (!instance)
            return nullptr;
        // Without animations, overlays need not be waited for while they move.
        OverlayHost::of(window.get())->setAnimationsEnabled(false);
        rx::Container& container = instance->container();
        // English is set explicitly because the tests compare visible texts, such as the breach
        // recommendation.
        container.set(localeProvider, AppLocale::en);
        pelmora::testing::waitFor(
            container.notifier(authServiceProvider).unlock(QString::fromLatin1(pelmora::testing::kMaster)));
        // The flag is set only after the unlock has finished, and the route to "/" comes after
        // both, so the home is built over an open vault.
        container.set(isUnlockedProvider, true);
        router(instance).go(u"/"_s);
        window->resize(390, 844);
        // The function returns a value, so a fatal assertion cannot be used here. A timeout is
        // recorded with the current route, and the instance is still returned; tests check
        // phoneHome() themselves.
        const bool home = QTest::qWaitFor([&] { return phoneHome() != nullptr; }, 10000);
        EXPECT_TRUE(home) << router(instance).location().toStdString();
        return instance;
    }
    MobileHomePage* phoneHome() const
    {
        for (MobileHomePage* page : window->findChildren<MobileHomePage*>())
            if (page->isVisible())
                return page;
        return nullptr;
    }
    template<typename W>
    W* shownChild() const
    {
        for (W* w : window->findChildren<W*>())
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Counts over the whole window, the frame's bar as well as a page's own; each bar adds 1 if
    // visible and 0 if not. The home must give 1 and the detail page 0.
    int visibleTabBars() const
    {
        int n = 0;
        for (const ZavixMobileTabBar* bar : window->findChildren<ZavixMobileTabBar*>())
            n += bar->isVisible();
        return n;
    }
    static void tap(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // The open confirmation; one closed may linger until it is deleted.
    ConfirmDialog* confirmDialog() const
    {
        for (ConfirmDialog* d : OverlayHost::of(window.get())->findChildren<ConfirmDialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
};

TEST_F(PhoneAppOverCore, SmartPasteFromAddFillsANewLoginThatShowsInRecent)
{
    // The vault must exist before startPhone(), which unlocks it with the master password.
    createVault();
    UiInstance* instance = startPhone();
    ASSERT_NE(instance, nullptr);
    MobileHomePage* page = phoneHome();
    ASSERT_NE(page, nullptr);
    // The phone home's own tab bar, and no second one from the frame.
    EXPECT_EQ(visibleTabBars(), 1);

    // The three lines label website, user name and password in Chinese, with full-width colons.
    // The password contains a space, so its value must be read to the end of the line and not cut
    // at the first blank.
    QGuiApplication::clipboard()->setText(
        u"网址：https://bank.example/login\n用户名：mei\n密码：S3cret pw!"_s);
    tap(page->tabBar()->entry(MobileTab::add));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->createSheet() != nullptr; }, 5000));
    auto* chooser = qobject_cast<NewItemTypeMenu*>(page->createSheet());
    ASSERT_NE(chooser, nullptr);
    QWidget* smartPaste = chooser->smartPasteEntry();
    // The tap aims at the centre of the entry's rectangle, so the entry must be laid out as well
    // as visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return smartPaste->isVisible() && !smartPaste->rect().isEmpty(); }, 5000));
    tap(smartPaste);

    // One account: no question, straight into the editor of a new login.
    ItemEditPage* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = shownChild<ItemEditPage>()) != nullptr; }, 10000))
        << router(instance).location().toStdString() << " toast: " << toastText().toStdString()
        << " sheet: " << (page->createSheet() != nullptr) << " log: " << logLines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(router(instance).location(), u"/item/new/login"_s);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->titleText()->text(), u"bank.example"_s);
    EXPECT_EQ(editor->usernameText()->text(), u"mei"_s);
    EXPECT_EQ(editor->passwordText()->text(), u"S3cret pw!"_s);
    EXPECT_EQ(editor->websiteText()->text(), u"https://bank.example/login"_s);
    // The editor took the account over; none is left waiting.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !instance->container().read(pendingSmartPastePrefillProvider).has_value(); }, 5000));

    // Ctrl+Return saves from the keyboard; the return to "/" below is the sign that the save went
    // through.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    // Back on the home once the core has stored it: the login heads Recent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return router(instance).location() == u"/"_s && phoneHome(); },
                                10000))
        << router(instance).location().toStdString();
    pelmora::testing::waitFor(vault(instance).whenIdle());
    // The row of that title now (the tab is built again whenever the list changes).
    const auto recentRow = [this]() -> MobileItemRow* {
        // Page, tab and row are all looked up again on each call, because a pointer kept from an
        // earlier poll may belong to a tab that has since been rebuilt.
        MobileHomePage* now = phoneHome();
        auto* tab = now ? qobject_cast<MobileHomeTab*>(now->content()) : nullptr;
        if (tab)
            for (MobileItemRow* row : tab->recentRows())
                if (row->item().title() == QLatin1String("bank.example"))
                    return row;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return recentRow() != nullptr; }, 10000));
    EXPECT_EQ(visibleTabBars(), 1);
    const QString id = recentRow()->item().id();
    // The password is checked on the item fetched in full from the vault, not on the list row, so
    // this proves what was stored and not only what is shown.
    const std::optional<VaultItem> stored = pelmora::testing::waitFor(vault(instance).fetchDetail(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->username(), u"mei"_s);
    EXPECT_EQ(stored->password(), u"S3cret pw!"_s);
    EXPECT_EQ(stored->urls(), QStringList{u"https://bank.example/login"_s});

    // Its page stands alone: the frame adds no tab bar under it.
    ASSERT_NE(recentRow(), nullptr);
    tap(recentRow());
    MobileItemDetailView* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = shownChild<MobileItemDetailView>()) != nullptr; }, 10000));
    // The new item now has an id, so its route is "/item/" plus that id and no longer
    // "/item/new/login".
    EXPECT_EQ(router(instance).location(), u"/item/"_s + id);
    EXPECT_EQ(visibleTabBars(), 0);
}

TEST_F(PhoneAppOverCore, TheBreachCheckCountsABreachedPasswordFromTheRangeService)
{
    createVault();
    UiInstance* instance = startPhone();
    ASSERT_NE(instance, nullptr);
    // One breached and one unbreached password: the check has to report exactly one, which rules
    // out counting every login or none.
    addLogin(instance, u"Old forum"_s, QString::fromLatin1(kPhoneBreachedPassword));
    addLogin(instance, u"Bank"_s, u"a passphrase nobody has ever used 7f3c"_s);
    MobileHomePage* page = phoneHome();
    ASSERT_NE(page, nullptr);
    tap(page->tabBar()->entry(MobileTab::security));
    MobileWatchtowerPage* security = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The content is read again on every poll because the page can replace it; the pointer
            // is usable only once its area is the body.
            security = qobject_cast<MobileWatchtowerPage*>(page->content());
            return security && security->area() == MobileWatchtowerPage::Area::body;
        },
        10000));
    // The count is part of the title, so finding this exact text proves a result of 1. It must be
    // absent before the check for its later appearance to mean anything.
    const QString compromised = u"Change 1 compromised passwords"_s;
    EXPECT_FALSE(security->recommendationTitles().contains(compromised));
    // Remembers how many requests came before the check, so that the loop below looks only at
    // those from this index on.
    const size_t asked = phoneBreachRange->requests().size();

    // The explainer first; confirmed, the check runs and finds the one.
    tap(security->breachToggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmDialog() != nullptr; }, 5000));
    tap(confirmDialog()->confirmButton());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            security = qobject_cast<MobileWatchtowerPage*>(page->content());
            return security && security->area() == MobileWatchtowerPage::Area::body
                   && security->recommendationTitles().contains(compromised);
        },
        20000))
        << (security ? security->recommendationTitles().join(QLatin1Char('|')).toStdString() : std::string());
    EXPECT_TRUE(instance->container().read(hibpEnabledProvider));
    EXPECT_GE(page->tabBar()->entry(MobileTab::security)->count(), 1);

    // Only five hex digits of each hash went out, with padding asked for.
    const std::vector<pelmora::testing::SeenRequest> requests = phoneBreachRange->requests();
    ASSERT_GT(requests.size(), asked);
    bool breachedAsked = false;
    for (size_t i = asked; i < requests.size(); ++i) {
        const pelmora::testing::SeenRequest& r = requests[i];
        // Equal lengths pin the prefix to five characters: 11 for "GET /range/", 5 for the prefix
        // and 9 for " HTTP/1.1" make 25. One more digit of the hash would make it 26.
        EXPECT_EQ(r.requestLine.size(), std::string("GET /range/XXXXX HTTP/1.1").size()) << r.requestLine;
        EXPECT_TRUE(std::find(r.headers.begin(), r.headers.end(), "Add-Padding: true") != r.headers.end());
        EXPECT_EQ(r.raw.find(kPhoneBreachedSuffix), std::string::npos);
        EXPECT_EQ(r.raw.find(kPhoneBreachedPassword), std::string::npos);
        // Two passwords are checked, in no assumed order, so it is enough that one of the requests
        // asks for 5BAA6.
        breachedAsked |= r.requestLine == "GET /range/5BAA6 HTTP/1.1";
    }
    EXPECT_TRUE(breachedAsked);

    // Off and on again: the explainer is not shown a second time.
    tap(security->breachToggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !instance->container().read(hibpEnabledProvider); }, 5000));
    // Switching the check off may rebuild the page, so `security` is fetched again before its
    // toggle is used a second time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            security = qobject_cast<MobileWatchtowerPage*>(page->content());
            return security && security->area() == MobileWatchtowerPage::Area::body;
        },
        20000));
    tap(security->breachToggle());
    // Pending events run first, so a dialog opened by the tap would have had its chance to show
    // before its absence is checked.
    pelmora::testing::drainEvents();
    EXPECT_EQ(confirmDialog(), nullptr);
    EXPECT_TRUE(instance->container().read(hibpEnabledProvider));
}

} // namespace
} // namespace pelmora::ui::testing
