/*
 * Drives the item editor as a user would: an ItemEditPage is opened in a window, given text,
 * clicks and keys, and judged by its closed signal, its error texts and what the vault service
 * then holds. ItemEditPageTest keeps one container with two fake services, the current page and a
 * spy on its closed signal. The usual path is to store an item, open it, change it, press a key
 * and read the vault, with settle() between the steps so that pending work is done before a result
 * is read. VaultPickerTest builds a container in each test instead, because the list of vaults
 * differs between them.
 */
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/edit/item_form_spec.h"

#include "app_core/services/contracts/totp_service.h"
#include "app_core/services/contracts/vault_info_service.h"
#include "app_core/services/contracts/vault_service.h"
#include "app_core/services/providers/service_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/tokens/brand_rules.h"
#include "platform/async/completer.h"
#include "platform/memory/wipe_text.h"
#include "platform/rx/rx.h"

#include "../utils_ui/fake_favicons.h"
#include "../utils_ui/helper_window.h"
#include "../utils_ui/planted_secret.h"
#include "../utils_ui/real_input.h"

#include <QSignalSpy>

#include <stdexcept>

namespace pelmora::ui {
namespace {

// Refuses every secret but one; holds its answers while a gate is set.
class PickyTotp final : public TotpService {
public:
    // Counts the call first, then waits if a gate is set, and judges the secret last. A test can
    // therefore see the count go up while the answer is still held back, and a bad secret throws
    // once the gate has opened.
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        ++calls;
        if (hold) {
            // The gate is copied into the coroutine, so the wait does not lean on the member
            // staying set. Copies have to share one state for this to work: the test completes
            // hold, and this copy must wake.
            async::Completer<void> gate = *hold;
            co_await gate;
        }
        if (secret != QStringLiteral("JBFHX9CSUMMI2IFV"))
            throw std::invalid_argument("bad secret");
        co_return TotpResult{QStringLiteral("123456"), 10, 30, 6};
    }
    std::optional<async::Completer<void>> hold;
    int calls = 0;
};

// Every field of a stored item of this kind filled, and what the form does not show.
VaultItem fullItem(ItemKind kind, const QString& id)
{
    // Several of these values would change if the editor tidied them: a password ending in a
    // space, tags that differ in case alone, two custom fields with the same label, a value with
    // spaces around it and URLs beyond the first. Trimming, folding case or merging by label shows
    // up as a difference after a save.
    VaultItemFields f;
    f.id = id;
    f.kind = kind;
    f.title = QStringLiteral("Stored ") + itemKindName(kind);
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    f.username = QStringLiteral("user@example.com");
    f.password = QStringLiteral("pw-1 with space ");
    f.totp = QStringLiteral("JBFHX9CSUMMI2IFV");
    f.urls = {QStringLiteral("https://one.example"), QStringLiteral("https://two.example"),
              QStringLiteral("https://three.example")};
    f.notes = QStringLiteral("line one\nline two");
    f.tags = {QStringLiteral("ai-readable"), QStringLiteral("Work"), QStringLiteral("work")};
    // Each extra field gets a value made from its own key, so a key named host would hold v-host,
    // and two fields swapped by the editor are noticed.
    for (const ExtraFieldSpec& spec : kindExtraFields(kind))
        f.extra.insert(QString::fromLatin1(spec.key), QStringLiteral("v-") + QString::fromLatin1(spec.key));
    f.extra.insert(QStringLiteral("passkey_rp_id"), QStringLiteral("example.com"));
    f.extra.insert(QStringLiteral("public_key"), QStringLiteral("ssh-ed25519 AAAA"));
    f.customFields = {{QStringLiteral("Code"), CustomFieldType::concealed, QStringLiteral("1"), 1000},
                      {QStringLiteral("Code"), CustomFieldType::text, QStringLiteral(" 2 "), 1001},
                      {QStringLiteral("Site"), CustomFieldType::url, QStringLiteral("https://x.example"), 1002}};
    f.favorite = true;
    f.vaultId = QStringLiteral("default");
    return VaultItem(std::move(f));
}

class ItemEditPageTest : public testing::HelperWindowTest {
protected:
    // The fakes are put into the container before a page is built on it, so the page's key checks
    // and icon requests reach them. The fixture keeps pointers to the same objects, through which
    // a test sets gates and reads what was asked.
    ItemEditPageTest()
        : container(clock, {rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp)),
                            rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(siteIcons))})
    {
    }
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1100, 800);
    }
    VaultService& vault() { return container.notifier(vaultServiceProvider); }

    // Opens an editor as a child of the window and makes it the current page; an empty id means a
    // new item. With focusPage false the focus stays where the editor put it, which tests that
    // type through the window rely on to reach the title. The fixture tracks one page, so a test
    // that opens several removes the old one first.
    ItemEditPage* open(std::optional<QString> id, ItemKind kind = ItemKind::login, bool embedded = false,
                       bool focusPage = true)
    {
        page = new ItemEditPage(container, std::move(id), kind, embedded, &window);
        // The spy is attached before show(), so a close signal sent from then on is counted. A new
        // spy also starts the count again at 0.
        closed = std::make_unique<QSignalSpy>(page.data(), &ItemEditPage::closed);
        page->setGeometry(window.rect());
        page->show();
        settle();
        if (focusPage)
            page->setFocus();
        return page;
    }
    // Sends the key to the focused widget, as a keyboard would, and falls back to the page when
    // nothing has the focus.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page.data(), Qt::Key(key), mods);
        settle();
    }
    // Null when no prompt is up. Tests that answer a prompt assert that it exists before they
    // reach for its buttons.
    ConfirmDialog* dialog() const { return host->findChild<ConfirmDialog*>(); }
    void answer(ZavixButton* button)
    {
        // A failed ASSERT returns from this helper alone and the calling test goes on, so the
        // checks after the call still have to notice a prompt that was not answered.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }

    // The "Add tag" pill, when shown.
    QWidget* addTagPill() const
    {
        // Being visible is part of the match, so a pill hidden while its input is open counts as
        // absent. Callers ask again after a change instead of keeping the pointer, since the row
        // may have been rebuilt.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("Add tag") && w->isVisible())
                return w;
        return nullptr;
    }

    // Both fakes must stay declared above container. Members are built in the order of
    // declaration, and the constructor hands these pointers to the overrides; further down they
    // would not be set yet.
    std::shared_ptr<PickyTotp> totp = std::make_shared<PickyTotp>();
    std::shared_ptr<testing::FakeSiteIcons> siteIcons = std::make_shared<testing::FakeSiteIcons>();
    rx::Container container;
    // A QPointer turns null by itself when the page is deleted, so no dangling pointer is left
    // here after delete or deleteLater().
    QPointer<ItemEditPage> page;
    std::unique_ptr<QSignalSpy> closed;
};

// The title mark shows the same site icon as the item's list row, and its
// letter tile follows the title while there is none.
TEST_F(ItemEditPageTest, LoginTitleMarkShowsTheSiteIconOnceItArrives)
{
    // While hold is set the icon is known but not handed over until the gate is completed. In that
    // stretch the page has already asked for the icon and must still show its letter tile.
    siteIcons->hold = true;
    siteIcons->fetched.insert(QStringLiteral("https://site.example/in"), testing::solidPngBytes(Qt::green));
    VaultItemFields f;
    f.id = QStringLiteral("web");
    f.kind = ItemKind::login;
    f.title = QStringLiteral("Site");
    f.urls = {QStringLiteral("https://site.example/in")};
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    vault().create(VaultItem(f));
    open(QStringLiteral("web"));
    // Looks the mark up afresh at each call and skips hidden ones, so the check after the icon
    // arrives also holds if the page replaced the widget.
    const auto mark = [this]() -> BrandFavicon* {
        for (BrandFavicon* m : page->findChildren<BrandFavicon*>(QStringLiteral("editorSiteIcon")))
            if (m->isVisible())
                return m;
        return nullptr;
    };
    ASSERT_NE(mark(), nullptr);
    EXPECT_FALSE(mark()->showsImage());
    EXPECT_TRUE(siteIcons->asked.contains(QStringLiteral("https://site.example/in")));
    siteIcons->gate.complete();
    settle();
    ASSERT_NE(mark(), nullptr);
    EXPECT_TRUE(mark()->showsImage());

    // A new login has no site yet: its mark stays a letter tile and asks nothing.
    page->deleteLater();
    // The old page has to be gone before the list is cleared, or a late request from it could be
    // counted against the new login.
    settle();
    siteIcons->asked.clear();
    open(std::nullopt);
    ASSERT_NE(mark(), nullptr);
    EXPECT_FALSE(mark()->showsImage());
    EXPECT_TRUE(siteIcons->asked.isEmpty());
}

TEST_F(ItemEditPageTest, EveryKindRoundTripsWithNothingLost)
{
    // Stores, opens, renames and saves one item of each kind. The test touches nothing but the
    // title, so any other difference was made by the editor itself.
    for (ItemKind kind : allItemKinds()) {
        SCOPED_TRACE(itemKindName(kind).toStdString());
        const QString id = QStringLiteral("item-") + itemKindName(kind);
        const VaultItem original = fullItem(kind, id);
        vault().create(original);
        open(id);
        ASSERT_TRUE(page->isDetailLoaded());
        EXPECT_FALSE(page->isDirty()) << "reopening must not start out changed";
        page->titleText()->setText(QStringLiteral("Renamed"));
        EXPECT_TRUE(page->isDirty());
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(closed->count(), 1);
        const VaultItem saved = *vault().get(id);
        EXPECT_EQ(saved.title(), QStringLiteral("Renamed"));
        EXPECT_EQ(saved.kind(), kind);
        EXPECT_EQ(saved.username(), original.username());
        EXPECT_EQ(saved.password(), original.password());
        EXPECT_EQ(saved.totp(), original.totp());
        EXPECT_EQ(saved.urls(), original.urls());
        EXPECT_EQ(saved.notes(), original.notes());
        EXPECT_EQ(saved.tags(), original.tags());
        EXPECT_EQ(saved.extra(), original.extra());
        EXPECT_EQ(saved.favorite(), original.favorite());
        ASSERT_EQ(saved.customFields().size(), 3);
        // The position is left out of the comparison: the stored fields sit at 1000 to 1002, while
        // collectCustomFields() numbers its rows from 1. Order, label, type and value are what
        // must survive.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(saved.customFields()[i].label, original.customFields()[i].label);
            EXPECT_EQ(saved.customFields()[i].type, original.customFields()[i].type);
            EXPECT_EQ(saved.customFields()[i].value, original.customFields()[i].value);
        }
        delete page;
        settle();
    }
}

TEST_F(ItemEditPageTest, CtrlEnterCreatesANewItemAndCloses)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(QStringLiteral("GitHub"));
    page->passwordText()->setText(QStringLiteral("generated-secret"));
    // The spaces around the address must be gone when it is stored, as the check on urls() shows.
    // The key set on the next line is the one PickyTotp accepts; another would stop this save.
    page->websiteText()->setText(QStringLiteral(" https://github.com "));
    page->totpText()->setText(QStringLiteral("JBFHX9CSUMMI2IFV"));
    // Key_Enter is the keypad key, while the other tests save with Key_Return. Both have to work
    // with Ctrl held.
    press(Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(closed->count(), 1);
    ASSERT_EQ(vault().items().size(), 1);
    const VaultItem created = vault().items()[0];
    EXPECT_TRUE(created.id().startsWith(QStringLiteral("draft-")));
    EXPECT_EQ(created.urls(), QStringList{QStringLiteral("https://github.com")});
    EXPECT_EQ(created.password(), std::optional<QString>(QStringLiteral("generated-secret")));
    EXPECT_EQ(toastText(), QStringLiteral("Created"));
}

TEST_F(ItemEditPageTest, ANewLoginsMarkTakesItsColoursFromTheHostItWillBeSavedWith)
{
    // A title whose colours differ from its site's, or the test shows nothing.
    const QString title = QStringLiteral("Team chat");
    const QString host = QStringLiteral("mail.example.com");
    ASSERT_NE(faviconPairIndexFor(std::nullopt, title), faviconPairIndexFor(host, title));

    open(std::nullopt, ItemKind::login, false, false);
    testing::typeText(&window, title);
    auto* mark = page->findChild<BrandFavicon*>(QStringLiteral("editorSiteIcon"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->pairIndex(), faviconPairIndexFor(std::nullopt, title)) << "no website yet: the title's colours";

    ZavixInput* website = nullptr;
    // The website input is recognised by its controller, the same object the page hands out as
    // websiteText().
    for (ZavixInput* input : page->findChildren<ZavixInput*>())
        if (input->controller() == page->websiteText())
            website = input;
    ASSERT_NE(website, nullptr);
    QTest::mouseClick(website->lineEdit(), Qt::LeftButton, {}, website->lineEdit()->rect().center());
    // The typed address carries parts that must not affect the colours: the scheme, a user, a
    // port, a path and capitals. What remains is mail.example.com, so the mark has to move from
    // the colours of the bare title to those of the host.
    testing::typeText(&window, QStringLiteral("HTTPS://user@Mail.Example.com:8443/inbox"));
    settle();
    // As the saved item's host will be: the core takes it from the first website.
    EXPECT_EQ(mark->pairIndex(), faviconPairIndexFor(host, title));
}

TEST_F(ItemEditPageTest, ANewItemTakesItsTitleFromTheKeyboardAndASecondSaveWhileCheckingCreatesNothing)
{
    open(std::nullopt, ItemKind::login, false, false);
    // The new item's title has the focus: typing lands there.
    testing::typeText(&window, QStringLiteral("Bank"));
    EXPECT_EQ(page->titleText()->text(), QStringLiteral("Bank"));
    page->totpText()->setText(QStringLiteral("JBFHX9CSUMMI2IFV"));
    // The gate must be in place before the keys are sent, so that the first save is still waiting
    // inside generate() when the second Ctrl+Enter arrives.
    totp->hold = async::Completer<void>();
    // Ctrl+Enter twice while the one-time key is still being checked.
    testing::pressKey(&window, Qt::Key_Return, Qt::ControlModifier);
    testing::pressKey(&window, Qt::Key_Return, Qt::ControlModifier);
    settle();
    // One call means that the second press did not begin a check of its own. If each press started
    // a save the count would be 2, and two items could end up stored.
    EXPECT_EQ(totp->calls, 1);
    totp->hold->complete();
    // The save goes on in a coroutine after the gate opens, so the test polls for up to 5 seconds,
    // settling each time, instead of looking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return closed->count() == 1; }, 5000)) << "the save finishing";
    EXPECT_EQ(vault().items().size(), 1);
}

TEST_F(ItemEditPageTest, TheTagInputTakesTypingAndAnEmptyEnterBringsThePillBack)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(QStringLiteral("X"));
    QWidget* pill = addTagPill();
    ASSERT_NE(pill, nullptr);
    // Clicking the pill swaps it for an input that takes the focus. The text is then typed into
    // the window and not into a chosen widget, so the test fails if the focus does not follow.
    testing::clickThroughWindow(pill);
    settle();
    testing::typeText(&window, QStringLiteral("work"));
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(page->tags(), QStringList{QStringLiteral("work")});
    pill = addTagPill();
    ASSERT_NE(pill, nullptr);
    testing::clickThroughWindow(pill);
    settle();
    EXPECT_EQ(addTagPill(), nullptr) << "the pill gave way to its input";
    // Enter with nothing typed: no tag, and the pill is back.
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(page->tags(), QStringList{QStringLiteral("work")});
    EXPECT_NE(addTagPill(), nullptr);
}

TEST_F(ItemEditPageTest, BlankTitleAndBadSecretStopTheSave)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(QStringLiteral("   "));
    page->totpText()->setText(QStringLiteral("not a secret"));
    // Three spaces count as no title, and that check comes first, so the bad secret does not reach
    // the one-time key service in this attempt.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(page->titleError(), QStringLiteral("Title cannot be empty"));
    EXPECT_TRUE(page->totpError().isEmpty());  // not tested while the title is missing
    EXPECT_EQ(closed->count(), 0);
    page->titleText()->setText(QStringLiteral("Bank"));
    EXPECT_TRUE(page->titleError().isEmpty());  // typing clears it
    press(Qt::Key_Return, Qt::ControlModifier);
    // PickyTotp throws for this text. The page has to turn the exception into a message and stay
    // open with nothing stored.
    EXPECT_TRUE(page->totpError().startsWith(QStringLiteral("Couldn't read this key")));
    EXPECT_EQ(closed->count(), 0);
    EXPECT_TRUE(vault().items().isEmpty());
}

TEST_F(ItemEditPageTest, EscapeOnAnUnchangedEditorLeavesWithoutAsking)
{
    vault().create(fullItem(ItemKind::server, QStringLiteral("s1")));
    open(QStringLiteral("s1"));
    // Nothing was touched, so there is nothing to lose and Escape closes at once. This also
    // requires that filling the form from a stored item does not count as a change.
    press(Qt::Key_Escape);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(closed->count(), 1);
}

TEST_F(ItemEditPageTest, LeaveFlowAnswers)
{
    enum class Choice { save, dontSave, cancel };
    struct Case {
        Choice choice;
        bool closes;
        const char* storedTitle;
    };
    const Case cases[] = {
        {Choice::save, true, "Changed"},
        {Choice::dontSave, true, "Stored server"},
        {Choice::cancel, false, "Stored server"},
    };
    int n = 0;
    // Each pass stores its own item, s1 to s3, so a title left by one answer cannot satisfy the
    // next. With dontSave, for example, s2 keeps "Stored server", the title made by fullItem(),
    // although the form held "Changed".
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString id = QStringLiteral("s%1").arg(++n);
        VaultItem item = fullItem(ItemKind::server, id);
        vault().create(item);
        open(id);
        page->titleText()->setText(QStringLiteral("Changed"));
        press(Qt::Key_Escape);
        ASSERT_NE(dialog(), nullptr);
        answer(c.choice == Choice::save       ? dialog()->confirmButton()
               : c.choice == Choice::dontSave ? dialog()->secondaryButton()
                                              : dialog()->cancelButton());
        EXPECT_EQ(closed->count(), c.closes ? 1 : 0);
        EXPECT_EQ(vault().get(id)->title(), QString::fromUtf8(c.storedTitle));
        delete page;
        settle();
    }
}

TEST_F(ItemEditPageTest, SaveFromTheLeavePromptWithAnEmptyTitleStays)
{
    vault().create(fullItem(ItemKind::wifi, QStringLiteral("w1")));
    open(QStringLiteral("w1"));
    // Without a change Escape would leave at once and there would be no prompt. The title is
    // emptied later, behind the open prompt, so the save must judge the form as it stands when the
    // button is clicked.
    page->titleText()->setText(QStringLiteral("Other"));
    press(Qt::Key_Escape);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->accessibleName(), QStringLiteral("Save your changes?"));
    EXPECT_EQ(dialog()->secondaryButton()->label(), QStringLiteral("Don't save"));
    // "Save" with an empty title stays, with the error shown.
    page->titleText()->setText(QString());
    answer(dialog()->confirmButton());
    EXPECT_EQ(closed->count(), 0);
    EXPECT_EQ(page->titleError(), QStringLiteral("Title cannot be empty"));
}

TEST_F(ItemEditPageTest, SavingBeforeTheDetailLoadedIsRefused)
{
    // An id the vault does not know: the form opens as a placeholder login
    // and its detail never comes.
    open(QStringLiteral("missing"));
    EXPECT_EQ(page->kind(), ItemKind::login);
    EXPECT_EQ(page->titleText()->text(), QStringLiteral("New item"));
    EXPECT_FALSE(page->isDetailLoaded());
    // The title reads "New item" and so is not blank, which leaves the missing detail as the
    // reason for the refusal. Saving now would write a form that never received the stored values.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(toastText(), QStringLiteral("Loading item details — please wait before saving"));
    EXPECT_EQ(closed->count(), 0);
}

// A typed password is scored a moment after the last key; leaving before
// then cancels the score timer, which keeps its callback until its time and
// so outlives the page and its input. Its copy must not be freed unwiped.
TEST_F(ItemEditPageTest, APasswordTypedJustBeforeLeavingIsWipedWithThePendingScore)
{
    namespace ct = pelmora::core::testing;
    const ct::Planted planted = ct::plantShort(15);
    open(std::nullopt);
    ZavixInput* input = nullptr;
    for (ZavixInput* in : page->findChildren<ZavixInput*>())
        if (in->controller() == page->passwordText())
            input = in;
    ASSERT_NE(input, nullptr);
    testing::clickThroughWindow(input->lineEdit());
    QString typed = testing::plantedText(planted);
    testing::typeText(&window, typed);
    // The test wipes its own copy at once, so that it is not mistaken at the end for one left by
    // the editor or its timer.
    wipeString(typed);
    settle();

    press(Qt::Key_Escape);
    ASSERT_NE(dialog(), nullptr);
    answer(dialog()->secondaryButton());
    ASSERT_EQ(closed->count(), 1);
    delete page;
    settle();
    clock.advance(1000); // the cancelled timer's time: its callback goes
    settle();

    // The search has to come last: until the page is gone and the clock has passed the timer's
    // time, a copy may still be in use.
    const std::string where = testing::whereLeft(planted);
    EXPECT_TRUE(where.empty()) << where;
}

TEST_F(ItemEditPageTest, EmbeddedEditorClearsWhatOpenedIt)
{
    // Sets the state that asks for an embedded editor. The save has to empty it again, or the app
    // would still take a secure note to be in the making.
    container.set(creatingNewItemKindProvider, std::optional<ItemKind>(ItemKind::secureNote));
    open(std::nullopt, ItemKind::secureNote, true);
    EXPECT_EQ(page->usernameText()->text(), QString());
    page->titleText()->setText(QStringLiteral("Runbook"));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(container.read(creatingNewItemKindProvider).has_value());
    EXPECT_EQ(vault().items()[0].kind(), ItemKind::secureNote);
}

TEST_F(ItemEditPageTest, DraggingTheFirstRowBelowTheLast)
{
    open(std::nullopt, ItemKind::login);
    for (const char* name : {"one", "two", "three"}) {
        page->addCustomField();
        page->customFields().back().label->setText(QString::fromUtf8(name));
    }
    settle();
    QList<QWidget*> handles;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->accessibleName() == pick(w, u"Drag to reorder", u"拖动以排序") && w->isVisible())
            handles.append(w);
    }
    ASSERT_EQ(handles.size(), 3);
    // findChildren() returns the handles in the order of the widget tree, which need not be the
    // order on screen, so they are sorted from top to bottom.
    std::sort(handles.begin(), handles.end(),
              [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    QWidget* first = handles.first();
    // Released well under the last row.
    const QPoint below = first->mapFromGlobal(handles.last()->mapToGlobal(QPoint(4, 60)));
    // Press and release both go to the first handle, as a dragged widget keeps the mouse. The
    // release point is therefore in that handle's own coordinates, though it lies 60 pixels below
    // the top of the last one.
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(first, Qt::LeftButton, {}, below);
    settle();
    QStringList order;
    for (const EditableCustomField& row : page->customFields())
        order << row.label->text();
    EXPECT_EQ(order, (QStringList{QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("one")}));
}

TEST_F(ItemEditPageTest, CustomFieldsAndTagsEditing)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(QStringLiteral("X"));
    page->addCustomField();
    page->addCustomField();
    page->addCustomField();
    EXPECT_FALSE(page->customFields()[0].masked);  // a new row is visible
    page->customFields()[0].label->setText(QStringLiteral("one"));
    page->customFields()[1].label->setText(QStringLiteral("two"));
    page->customFields()[2].label->setText(QStringLiteral("three"));
    // The target is a gap counted before the row is taken out: with one, two, three, gap 3 lies
    // after three. The result is two, three, one, so the moved row ends at index 2.
    page->moveCustomField(0, 3);  // dragged below the last
    EXPECT_EQ(page->customFields()[2].label->text(), QStringLiteral("one"));
    // Changing the type must not hide a row while it is being edited. A password field that comes
    // from a stored item does start out masked in draftFrom().
    page->setCustomFieldType(0, CustomFieldType::password);
    EXPECT_FALSE(page->customFields()[0].masked);
    // Row 1 is three by now, so two and one remain, and two takes the password type into the saved
    // item.
    page->removeCustomField(1);
    EXPECT_EQ(page->customFields().size(), 2);
    page->addTagText(QStringLiteral("ai-readable"));
    page->addTagText(QStringLiteral("work"));
    page->addTagText(QStringLiteral("work"));
    EXPECT_EQ(page->tags(), (QStringList{QStringLiteral("ai-readable"), QStringLiteral("work")}));
    settle();
    press(Qt::Key_Return, Qt::ControlModifier);
    const VaultItem created = vault().items()[0];
    ASSERT_EQ(created.customFields().size(), 2);
    EXPECT_EQ(created.customFields()[0].label, QStringLiteral("two"));
    EXPECT_EQ(created.customFields()[0].type, CustomFieldType::password);
    EXPECT_EQ(created.tags(), page ? page->tags() : created.tags());
}

} // namespace
} // namespace pelmora::ui

namespace pelmora::ui {
namespace {

// Checks the row that names the vault a new item goes to. Each test owns its container, so a page
// must be deleted before the container it was built on.
class VaultPickerTest : public testing::HelperWindowTest {
protected:
    std::unique_ptr<rx::Container> withVaults(QList<VaultListEntry> vaults)
    {
        // The active vault is b in all of these tests, so with two vaults the row starts out on
        // Work.
        return std::make_unique<rx::Container>(
            clock, std::vector<rx::Override>{rx::overrideWithValue(vaultListProvider, std::move(vaults)),
                                             rx::overrideWithValue(currentVaultIdProvider, QStringLiteral("b"))});
    }
    ItemEditPage* open(rx::Container& c, std::optional<QString> id)
    {
        auto* page = new ItemEditPage(c, std::move(id), ItemKind::login, false, &window);
        page->setGeometry(window.rect());
        page->show();
        settle();
        clock.flush();
        settle();
        return page;
    }
};

TEST_F(VaultPickerTest, NewItemWithTwoVaultsShowsTheActiveOneAndSavesTheChoice)
{
    auto c = withVaults({{QStringLiteral("a"), QStringLiteral("Personal")}, {QStringLiteral("b"), QStringLiteral("Work")}});
    ItemEditPage* page = open(*c, std::nullopt);
    ASSERT_NE(page->vaultRow(), nullptr);
    EXPECT_EQ(page->vaultRow()->accessibleName(), QStringLiteral("Save to Work"));
    // Showing the active vault is not the same as choosing it: the row already names Work, but
    // chosenVaultId() stays empty until chooseVault() is called.
    EXPECT_FALSE(page->chosenVaultId().has_value());
    page->chooseVault(QStringLiteral("a"));
    settle();
    EXPECT_EQ(page->vaultRow()->accessibleName(), QStringLiteral("Save to Personal"));
    page->titleText()->setText(QStringLiteral("T"));
    ASSERT_TRUE(pelmora::testing::waitFor(page->save()));
    EXPECT_EQ(c->notifier(vaultServiceProvider).items()[0].vaultId(), std::optional<QString>(QStringLiteral("a")));
    // The window belongs to the fixture and outlives this function, while the container dies at
    // its end. Left to the window, the page would outlast the container it works on.
    delete page;
}

TEST_F(VaultPickerTest, NoRowWithOneVaultOrForAnExistingItem)
{
    auto one = withVaults({{QStringLiteral("a"), QStringLiteral("Personal")}});
    ItemEditPage* page = open(*one, std::nullopt);
    EXPECT_EQ(page->vaultRow(), nullptr);
    delete page;
    auto two = withVaults({{QStringLiteral("a"), QStringLiteral("Personal")}, {QStringLiteral("b"), QStringLiteral("Work")}});
    // No item x was stored; giving an id is enough to make this an existing item. The row must
    // then stay away although there are two vaults to choose from.
    page = open(*two, QStringLiteral("x"));
    EXPECT_EQ(page->vaultRow(), nullptr);
    delete page;
}

} // namespace
} // namespace pelmora::ui
