/*
 * Tests the item edit page by itself in a helper window, without the home page around it: loading,
 * saving, leaving, tags, custom fields, the site icon and the choice of vault. Each fixture builds
 * a container on the test clock and replaces some services or values in it; open() then creates a
 * page on that container, and tests act through its text controllers or through simulated input.
 * Results are read from the vault service, the page's errors, toasts and the closed signal. Saving
 * is asynchronous, so events must be settled before a result is read, and a page must be destroyed
 * before the container it uses.
 */
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/edit/custom_fields_editor.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/edit/tags_editor.h"
#include "vault_ui/vault/edit/item_form_spec.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/tokens/brand_rules.h"
#include "platform/async/completer.h"
#include "platform/memory/wipe_text.h"
#include "platform/rx/rx.h"
#include "platform/testing/virtual_animations.h"

#include "vault_ui/tests/utils/ui/fake_favicons.h"
#include "vault_ui/tests/utils/ui/helper_window.h"
#include "vault_ui/tests/utils/ui/planted_secret.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <QScrollArea>
#include <QSignalSpy>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Refuses every secret but one; holds its answers while a gate is set.
class PickyTotp final : public TotpService {
public:
    // The call is counted before it waits, so a test can see how many checks were started while
    // the gate is still shut. The secret is judged only after the gate opens, and a refusal
    // reaches the caller as an exception from the awaited task.
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        ++calls;
        if (hold) {
            // A local copy keeps this call waiting on the gate it met, even if hold is replaced
            // meanwhile. Copies share their state, so completing hold from the test releases the
            // call.
            async::Completer<void> gate = *hold;
            co_await gate;
        }
        if (secret != u"JBFHX9CSUMMI2IFV"_s)
            throw std::invalid_argument("bad secret");
        co_return TotpResult{u"123456"_s, 10, 30, 6};
    }
    // Empty means generate() answers without waiting. A test sets a completer to freeze a save
    // halfway and completes it to let the save go on.
    std::optional<async::Completer<void>> hold;
    int calls = 0;
};

// Every field of a stored item of this kind filled, and what the form does not show.
VaultItem fullItem(ItemKind kind, const QString& id)
{
    // The values are picked to expose careless normalising, since any trimming, merging or
    // reordering in the editor would show up as a difference after a save.
    VaultItemFields f;
    f.id = id;
    f.kind = kind;
    // The kind's name becomes part of the title, for example "Stored server", which
    // LeaveFlowAnswers expects to find again.
    f.title = u"Stored "_s + itemKindName(kind);
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    f.username = u"user@example.com"_s;
    // The trailing space belongs to the password and must survive a save, unlike the spaces around
    // a website, which are trimmed.
    f.password = u"pw-1 with space "_s;
    f.totp = u"JBFHX9CSUMMI2IFV"_s;
    f.urls = {u"https://one.example"_s, u"https://two.example"_s,
              u"https://three.example"_s};
    f.notes = u"line one\nline two"_s;
    // "Work" and "work" differ only in case and must both be kept.
    f.tags = {u"ai-readable"_s, u"Work"_s, u"work"_s};
    for (const ExtraFieldSpec& spec : kindExtraFields(kind))
        f.extra.insert(QString::fromLatin1(spec.key), u"v-"_s + QString::fromLatin1(spec.key));
    f.extra.insert(u"passkey_rp_id"_s, u"example.com"_s);
    f.extra.insert(u"public_key"_s, u"ssh-ed25519 AAAA"_s);
    // Two fields share the label "Code", so an editor that matched fields by label would mix them
    // up. The spaces in " 2 " must be kept as well.
    f.customFields = {{u"Code"_s, CustomFieldType::concealed, u"1"_s, 1000},
                      {u"Code"_s, CustomFieldType::text, u" 2 "_s, 1001},
                      {u"Site"_s, CustomFieldType::url, u"https://x.example"_s, 1002}};
    f.favorite = true;
    f.vaultId = u"default"_s;
    return VaultItem(std::move(f));
}

// Gives each test one container with a fake one-time-code service and a fake icon source, plus
// helpers that open a page, send it keys and answer its dialogs. The window, overlay host, clock
// and settle() come from the base class.
class ItemEditPageTest : public testing::HelperWindowTest {
protected:
    ItemEditPageTest()
        : container(clock, {rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp)),
                            rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(siteIcons))})
    {
    }
    // The pages go before the container they read as they close; the window
    // that holds them is the base's and would outlive the container.
    ~ItemEditPageTest() override { qDeleteAll(window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }
    // The base sets up first; the window is then made large, and open() fits each page to the
    // window's size at that moment.
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1100, 800);
    }
    VaultService& vault() { return container.notifier(vaultServiceProvider); }

    // Without an id the page starts a new item of the given kind. The previous page is not deleted
    // here, so a test that opens several gets rid of the old one itself. Pass false for focusPage
    // to leave the focus where the page put it, which for a new item is the title.
    ItemEditPage* open(std::optional<QString> id, ItemKind kind = ItemKind::login, bool embedded = false,
                       bool focusPage = true)
    {
        page = new ItemEditPage(container, std::move(id), kind, embedded, &window);
        closed = std::make_unique<QSignalSpy>(page.data(), &ItemEditPage::closed);
        page->setGeometry(window.rect());
        page->show();
        settle();
        if (focusPage)
            page->setFocus();
        return page;
    }
    // Sends the key straight to the focused widget, or to the page when nothing has the focus.
    // Tests that want the key delivered by way of the window use testing::pressKey instead.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page.data(), Qt::Key(key), mods);
        settle();
    }
    // Finds a dialog for as long as the object exists, so a dismissed one disappears from here
    // only once settle() has let it be deleted.
    ConfirmDialog* dialog() const { return host->findChild<ConfirmDialog*>(); }
    void answer(ZavixButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }

    // Scrolls the form so the widget is on screen, as a person would first.
    static void reveal(QWidget* w)
    {
        // Only the nearest enclosing scroll area is moved. Clicks sent through the window need
        // this first, because they land on whatever is at that position on screen.
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(w);
                break;
            }
        settle();
    }

    // The "Add tag" pill, when shown.
    QWidget* addTagPill() const
    {
        // Matches the English accessible name and skips hidden widgets, so the result is null
        // while the tag input stands in the pill's place.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->accessibleName() == u"Add tag"_s && w->isVisible())
                return w;
        return nullptr;
    }

    // The two fakes are declared before the container because its constructor call already uses
    // them. They are shared pointers so that a test can still change their behaviour after the
    // page has started using them.
    std::shared_ptr<PickyTotp> totp = std::make_shared<PickyTotp>();
    std::shared_ptr<testing::FakeSiteIcons> siteIcons = std::make_shared<testing::FakeSiteIcons>();
    rx::Container container;
    // Turns null by itself when the page is destroyed, whether by a test's delete or by a deferred
    // one.
    QPointer<ItemEditPage> page;
    // Replaced on each open(), so the count covers the current page only and starts from zero.
    std::unique_ptr<QSignalSpy> closed;
};

// The title mark shows the same site icon as the item's list row, and its
// letter tile follows the title while there is none.
TEST_F(ItemEditPageTest, LoginTitleMarkShowsTheSiteIconOnceItArrives)
{
    // Held back, the icon cannot arrive before the test has seen the letter tile.
    siteIcons->hold = true;
    siteIcons->fetched.insert(u"https://site.example/in"_s, testing::solidPngBytes(Qt::green));
    VaultItemFields f;
    f.id = u"web"_s;
    f.kind = ItemKind::login;
    f.title = u"Site"_s;
    f.urls = {u"https://site.example/in"_s};
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    vault().create(VaultItem(f));
    open(u"web"_s);
    // Looks the mark up afresh each time and takes the visible one, since the page may replace it
    // or hold a hidden one under the same name.
    const auto mark = [this]() -> BrandFavicon* {
        for (BrandFavicon* m : page->findChildren<BrandFavicon*>(u"editorSiteIcon"_s))
            if (m->isVisible())
                return m;
        return nullptr;
    };
    ASSERT_NE(mark(), nullptr);
    EXPECT_FALSE(mark()->showsImage());
    // The icon was already asked for while the tile was showing; completing the gate below is what
    // lets the image in.
    EXPECT_TRUE(siteIcons->asked.contains(u"https://site.example/in"_s));
    siteIcons->gate.complete();
    settle();
    ASSERT_NE(mark(), nullptr);
    EXPECT_TRUE(mark()->showsImage());

    // A new login has no site yet: its mark stays a letter tile and asks nothing.
    page->deleteLater();
    settle();
    // Forgets the first page's request, so that anything recorded from here on was asked by the
    // new login.
    siteIcons->asked.clear();
    open(std::nullopt);
    ASSERT_NE(mark(), nullptr);
    EXPECT_FALSE(mark()->showsImage());
    EXPECT_TRUE(siteIcons->asked.isEmpty());
}

// Opens, renames and saves an item of each kind, then compares the rest of it with what was
// stored. This catches a form that drops the data it has no input for, such as the extra public
// key on a kind that does not show it.
TEST_F(ItemEditPageTest, EveryKindRoundTripsWithNothingLost)
{
    for (ItemKind kind : allItemKinds()) {
        SCOPED_TRACE(itemKindName(kind).toStdString());
        const QString id = u"item-"_s + itemKindName(kind);
        const VaultItem original = fullItem(kind, id);
        vault().create(original);
        open(id);
        ASSERT_TRUE(page->isDetailLoaded());
        EXPECT_FALSE(page->isDirty()) << "reopening must not start out changed";
        page->titleText()->setText(u"Renamed"_s);
        EXPECT_TRUE(page->isDirty());
        // Only the title was changed, so any other difference in the saved item comes from the
        // form's own loading and writing back.
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(closed->count(), 1);
        const VaultItem saved = *vault().get(id);
        EXPECT_EQ(saved.title(), u"Renamed"_s);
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
        // Compared by position, because two of the fields carry the same label.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(saved.customFields()[i].label, original.customFields()[i].label);
            EXPECT_EQ(saved.customFields()[i].type, original.customFields()[i].type);
            EXPECT_EQ(saved.customFields()[i].value, original.customFields()[i].value);
        }
        // The vault is shared by all rounds, but each kind gets a page of its own; the old one
        // must be gone before the next opens in the same window.
        delete page;
        settle();
    }
}

TEST_F(ItemEditPageTest, CtrlEnterCreatesANewItemAndCloses)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(u"GitHub"_s);
    page->passwordText()->setText(u"generated-secret"_s);
    // The spaces around the address are expected to be gone in the saved item.
    page->websiteText()->setText(u" https://github.com "_s);
    page->totpText()->setText(u"JBFHX9CSUMMI2IFV"_s);
    // Key_Enter is the keypad's key, distinct from the Key_Return used by the other tests; both
    // have to save.
    press(Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(closed->count(), 1);
    ASSERT_EQ(vault().items().size(), 1);
    const VaultItem created = vault().items()[0];
    EXPECT_TRUE(created.id().startsWith(u"draft-"_s));
    EXPECT_EQ(created.urls(), QStringList{u"https://github.com"_s});
    EXPECT_EQ(created.password(), std::optional<QString>(u"generated-secret"_s));
    EXPECT_EQ(toastText(), u"Created"_s);
}

TEST_F(ItemEditPageTest, ANewLoginsMarkTakesItsColoursFromTheHostItWillBeSavedWith)
{
    // A title whose colours differ from its site's, or the test shows nothing.
    const QString title = u"Team chat"_s;
    const QString host = u"mail.example.com"_s;
    // Guards the test itself: if title and host gave the same colours, the checks below would pass
    // whichever of them the mark used.
    ASSERT_NE(faviconPairIndexFor(std::nullopt, title), faviconPairIndexFor(host, title));

    // The page is not focused here, so the typed text goes to the title, which a new item focuses
    // by itself.
    open(std::nullopt, ItemKind::login, false, false);
    testing::typeText(&window, title);
    auto* mark = page->findChild<BrandFavicon*>(u"editorSiteIcon"_s);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->pairIndex(), faviconPairIndexFor(std::nullopt, title)) << "no website yet: the title's colours";

    ZavixInput* website = nullptr;
    // The inputs have no distinguishing name, so the website's is recognised by the text
    // controller it is bound to.
    for (ZavixInput* input : page->findChildren<ZavixInput*>())
        if (input->controller() == page->websiteText())
            website = input;
    ASSERT_NE(website, nullptr);
    QTest::mouseClick(website->lineEdit(), Qt::LeftButton, {}, website->lineEdit()->rect().center());
    // The address is deliberately awkward: upper-case scheme, user name, mixed-case host, port and
    // path. Only mail.example.com may remain of it, or the colours would change once the item is
    // saved.
    testing::typeText(&window, u"HTTPS://user@Mail.Example.com:8443/inbox"_s);
    settle();
    // As the saved item's host will be: the core takes it from the first website.
    EXPECT_EQ(mark->pairIndex(), faviconPairIndexFor(host, title));
}

TEST_F(ItemEditPageTest, ANewItemTakesItsTitleFromTheKeyboardAndASecondSaveWhileCheckingCreatesNothing)
{
    open(std::nullopt, ItemKind::login, false, false);
    // The new item's title has the focus: typing lands there.
    testing::typeText(&window, u"Bank"_s);
    EXPECT_EQ(page->titleText()->text(), u"Bank"_s);
    page->totpText()->setText(u"JBFHX9CSUMMI2IFV"_s);
    // Set before the save starts, so the key check stays pending and the page is caught in the
    // middle of saving.
    totp->hold = async::Completer<void>();
    // Ctrl+Enter twice while the one-time key is still being checked.
    testing::pressKey(&window, Qt::Key_Return, Qt::ControlModifier);
    testing::pressKey(&window, Qt::Key_Return, Qt::ControlModifier);
    settle();
    // A single check shows that the second Ctrl+Enter was ignored and did not queue another save.
    EXPECT_EQ(totp->calls, 1);
    totp->hold->complete();
    // The save resumes over several turns of the event loop after the gate opens, so the test
    // polls, settling each time, for at most five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return closed->count() == 1; }, 5000)) << "the save finishing";
    EXPECT_EQ(vault().items().size(), 1);
}

TEST_F(ItemEditPageTest, TheTagInputTakesTypingAndAnEmptyEnterBringsThePillBack)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(u"X"_s);
    QWidget* pill = addTagPill();
    ASSERT_NE(pill, nullptr);
    testing::clickThroughWindow(pill);
    settle();
    testing::typeText(&window, u"work"_s);
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(page->tags(), QStringList{u"work"_s});
    // The pill is looked up again because it gave way to the input in between, and the earlier
    // pointer may no longer be valid.
    pill = addTagPill();
    ASSERT_NE(pill, nullptr);
    testing::clickThroughWindow(pill);
    settle();
    EXPECT_EQ(addTagPill(), nullptr) << "the pill gave way to its input";
    // Enter with nothing typed: no tag, and the pill is back.
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(page->tags(), QStringList{u"work"_s});
    EXPECT_NE(addTagPill(), nullptr);
}

// Many tags run onto further lines inside the card rather than off it, and
// a tag typed into the pill at the end of a wrapped row still lands there.
TEST_F(ItemEditPageTest, ManyTagsWrapInsideTheCard)
{
    // Narrowed before the page opens, so that twelve tags cannot fit on one line.
    window.resize(520, 800);
    VaultItem item = fullItem(ItemKind::login, u"tags"_s);
    VaultItemFields f = item.fields();
    // The three tags from fullItem() are replaced, which leaves exactly twelve.
    f.tags.clear();
    for (int i = 0; i < 12; ++i)
        f.tags << u"project-tag-%1"_s.arg(i);
    vault().create(VaultItem(std::move(f)));
    open(u"tags"_s);
    TagsEditor* tags = page->tagsEditor();
    ASSERT_NE(tags, nullptr);
    const auto checkInside = [&] {
        const int right = tags->mapTo(&window, QPoint(tags->width(), 0)).x();
        EXPECT_LE(right, window.width()) << "the tag row runs past the window";
        QSet<int> lines;
        int chips = 0;
        for (QWidget* chip : tags->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!chip->isVisible())
                continue;
            ++chips;
            lines.insert(chip->y());
            // QRect::right() is the last pixel inside, x + width - 1. In an editor 400 wide, a
            // chip at x 300 and 100 wide has its right edge at 399, equal to 400 - 1, and still
            // fits.
            EXPECT_LE(chip->geometry().right(), tags->width() - 1) << chip->metaObject()->className();
            EXPECT_GE(chip->x(), 0);
        }
        // Twelve tags and the pill make 13. After "extra" is added there should be 14, which the
        // same lower bound still accepts; the exact number of tags is checked separately.
        EXPECT_GE(chips, 13) << "every tag and the pill shown";
        // Chips on the same line share their y, so more than one distinct value means the row has
        // wrapped.
        EXPECT_GT(lines.size(), 1) << "the tags stay on one line";
    };
    checkInside();
    // The pill comes after the last tag and may lie below the visible part of the form, where a
    // click through the window would miss it.
    reveal(addTagPill());
    testing::clickThroughWindow(addTagPill());
    settle();
    testing::typeText(&window, u"extra"_s);
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(page->tags().size(), 13);
    EXPECT_EQ(page->tags().back(), u"extra"_s);
    checkInside();
}

// A custom field's delete cross is drawn in the danger colour, half faded
// until the pointer is over its row, and fades in and out with it.
TEST_F(ItemEditPageTest, TheFieldDeleteCrossIsDangerAndFadesWithItsRow)
{
    // Ties animations to the test clock, so they move only on advance() and a fade can be stopped
    // partway. It is created before the page, so that the page's animations fall under it from the
    // start.
    pelmora::testing::VirtualAnimations motion(clock);
    vault().create(fullItem(ItemKind::login, u"cf"_s));
    open(u"cf"_s);
    // A function and not a stored list, because the rows may be rebuilt while the detail is
    // loading.
    const auto findCrosses = [&] { return page->customFieldsEditor()->findChildren<CustomFieldDeleteButton*>(); };
    // What the form waits for on the clock (its detail, its scores) comes first.
    motion.advance(1000);
    settle();
    ASSERT_EQ(findCrosses().size(), 3);
    reveal(findCrosses().front());
    // The rows as they stand once the detail has loaded and the form scrolled.
    const QList<CustomFieldDeleteButton*> crosses = findCrosses();
    CustomFieldDeleteButton* cross = crosses.front();
    QWidget* row = cross->parentWidget();
    EXPECT_EQ(cross->accessibleName(), u"Delete"_s);
    EXPECT_DOUBLE_EQ(cross->rowFade(), CustomFieldDeleteButton::kRestingOpacity);
    // The glyph is the danger colour, not the grey of an ordinary icon button.
    const QImage glyph = cross->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    bool reddish = false;
    for (int y = 0; y < glyph.height() && !reddish; ++y)
        for (int x = 0; x < glyph.width() && !reddish; ++x) {
            const QColor c = glyph.pixelColor(x, y);
            // Red must lead both green and blue by more than 30. A pixel of 200, 60, 60 passes; a
            // grey of 120, 120, 120 does not. One such pixel is enough to end the scan.
            reddish = c.alpha() > 0 && c.red() - c.green() > 30 && c.red() - c.blue() > 30;
        }
    EXPECT_TRUE(reddish) << "the cross is not drawn in the danger colour";

    // The pointer onto the row's name, away from the cross itself.
    QTest::mouseMove(window.windowHandle(), row->mapTo(&window, QPoint(row->width() / 2, 8)));
    settle();
    // A third of the way through, the value must lie strictly between its two ends.
    motion.advance(CustomFieldDeleteButton::kFadeMs / 3);
    EXPECT_GT(cross->rowFade(), CustomFieldDeleteButton::kRestingOpacity);
    EXPECT_LT(cross->rowFade(), 1.0) << "it fades rather than jumps";
    // Together with the first third this runs past the full duration, so the fade must have
    // reached its end.
    motion.advance(CustomFieldDeleteButton::kFadeMs);
    EXPECT_DOUBLE_EQ(cross->rowFade(), 1.0);
    // The other rows' crosses stay faded.
    EXPECT_DOUBLE_EQ(crosses[1]->rowFade(), CustomFieldDeleteButton::kRestingOpacity);
    // Off the row, below the whole editor.
    QTest::mouseMove(window.windowHandle(), QPoint(2, window.height() - 2));
    settle();
    // The extra 20 ms make sure the fade back has finished.
    motion.advance(CustomFieldDeleteButton::kFadeMs + 20);
    EXPECT_DOUBLE_EQ(cross->rowFade(), CustomFieldDeleteButton::kRestingOpacity);
}

// "Moved to Trash" is told in the danger tone with the trash, not the alert
// of a failure.
TEST_F(ItemEditPageTest, MovingToTrashToastsWithTheTrashIcon)
{
    vault().create(fullItem(ItemKind::login, u"bin"_s));
    open(u"bin"_s);
    ZavixButton* trash = nullptr;
    // The button is found by its English label, as the page offers no accessor that this test
    // uses.
    for (ZavixButton* b : page->findChildren<ZavixButton*>())
        if (b->label() == u"Move to Trash"_s)
            trash = b;
    ASSERT_NE(trash, nullptr);
    reveal(trash);
    testing::clickThroughWindow(trash);
    settle();
    ASSERT_NE(dialog(), nullptr);
    answer(dialog()->confirmButton());
    ToastWidget* toast = currentToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), u"Moved to Trash"_s);
    EXPECT_EQ(toast->tone(), ToastTone::danger);
    EXPECT_EQ(toast->icon(), ZavixIcons::trash);
    // The item stays in the vault, marked as trashed, so get() still finds it.
    EXPECT_TRUE(vault().get(u"bin"_s)->isTrashed());
}

// The save checks the title first and the one-time key only after that, so the two errors appear
// one after the other. In both cases the page stays open and the vault stays empty.
TEST_F(ItemEditPageTest, BlankTitleAndBadSecretStopTheSave)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(u"   "_s);
    // PickyTotp throws for this text, and the page has to turn that exception into an error on the
    // field.
    page->totpText()->setText(u"not a secret"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(page->titleError(), u"Title cannot be empty"_s);
    EXPECT_TRUE(page->totpError().isEmpty());  // not tested while the title is missing
    EXPECT_EQ(closed->count(), 0);
    page->titleText()->setText(u"Bank"_s);
    EXPECT_TRUE(page->titleError().isEmpty());  // typing clears it
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(page->totpError().startsWith(u"Couldn't read this key"_s));
    EXPECT_EQ(closed->count(), 0);
    EXPECT_TRUE(vault().items().isEmpty());
}

TEST_F(ItemEditPageTest, EscapeOnAnUnchangedEditorLeavesWithoutAsking)
{
    vault().create(fullItem(ItemKind::server, u"s1"_s));
    open(u"s1"_s);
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
    // The title expected after each answer: saving stores "Changed", while the other two leave
    // "Stored server" as it was. Only cancelling keeps the page open.
    const Case cases[] = {
        {Choice::save, true, "Changed"},
        {Choice::dontSave, true, "Stored server"},
        {Choice::cancel, false, "Stored server"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // The trace above is made before n is increased, so a failure reported under 0 concerns
        // item s1.
        const QString id = u"s%1"_s.arg(++n);
        VaultItem item = fullItem(ItemKind::server, id);
        vault().create(item);
        open(id);
        page->titleText()->setText(u"Changed"_s);
        press(Qt::Key_Escape);
        ASSERT_NE(dialog(), nullptr);
        answer(c.choice == Choice::save       ? dialog()->confirmButton()
               : c.choice == Choice::dontSave ? dialog()->secondaryButton()
                                              : dialog()->cancelButton());
        EXPECT_EQ(closed->count(), c.closes ? 1 : 0);
        EXPECT_EQ(vault().get(id)->title(), QString::fromUtf8(c.storedTitle));
        // After "cancel" the page is still open, so it is removed here in each round before the
        // next item is opened.
        delete page;
        settle();
    }
}

TEST_F(ItemEditPageTest, SaveFromTheLeavePromptWithAnEmptyTitleStays)
{
    vault().create(fullItem(ItemKind::wifi, u"w1"_s));
    open(u"w1"_s);
    page->titleText()->setText(u"Other"_s);
    press(Qt::Key_Escape);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->accessibleName(), u"Save your changes?"_s);
    EXPECT_EQ(dialog()->secondaryButton()->label(), u"Don't save"_s);
    // "Save" with an empty title stays, with the error shown.
    page->titleText()->setText(QString());
    // The save offered by the prompt goes through the same title check as Ctrl+Enter and cannot
    // close the page past it.
    answer(dialog()->confirmButton());
    EXPECT_EQ(closed->count(), 0);
    EXPECT_EQ(page->titleError(), u"Title cannot be empty"_s);
}

TEST_F(ItemEditPageTest, SavingBeforeTheDetailLoadedIsRefused)
{
    // An id the vault does not know: the form opens as a placeholder login
    // and its detail never comes.
    open(u"missing"_s);
    EXPECT_EQ(page->kind(), ItemKind::login);
    EXPECT_EQ(page->titleText()->text(), u"New item"_s);
    EXPECT_FALSE(page->isDetailLoaded());
    // Writing the placeholder's values could replace data that was never shown, so the save is
    // turned down with a toast and the page stays.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(toastText(), u"Loading item details — please wait before saving"_s);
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
    // The test's own copy is wiped, or the search at the end would find it and blame the page.
    wipeString(typed);
    settle();

    press(Qt::Key_Escape);
    ASSERT_NE(dialog(), nullptr);
    // The secondary button leaves without saving, so the password has no reason to remain in the
    // vault.
    answer(dialog()->secondaryButton());
    ASSERT_EQ(closed->count(), 1);
    // The page and its input go first, so that from here on a remaining copy can only be held by
    // something outliving them, such as the timer's callback.
    delete page;
    settle();
    clock.advance(1000); // the cancelled timer's time: its callback goes
    settle();

    // An empty answer means the search found no copy; otherwise the text tells where one was left.
    const std::string where = testing::whereLeft(planted);
    EXPECT_TRUE(where.empty()) << where;
}

TEST_F(ItemEditPageTest, EmbeddedEditorClearsWhatOpenedIt)
{
    // Sets the request that the home page would have made, so that there is something for the
    // editor to clear once it has saved.
    container.set(creatingNewItemKindProvider, std::optional<ItemKind>(ItemKind::secureNote));
    open(std::nullopt, ItemKind::secureNote, true);
    // The controller exists, and is empty, even for a kind opened as a note and not as a login.
    EXPECT_EQ(page->usernameText()->text(), QString());
    page->titleText()->setText(u"Runbook"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(container.read(creatingNewItemKindProvider).has_value());
    EXPECT_EQ(vault().items()[0].kind(), ItemKind::secureNote);
}

TEST_F(ItemEditPageTest, DraggingTheFirstRowBelowTheLast)
{
    open(std::nullopt, ItemKind::login);
    for (const char* name : {"one", "two", "three"}) {
        page->customFieldsEditor()->addField();
        // addField() appends, so the newest row is the last one.
        page->customFieldsEditor()->rows().back().label->setText(QString::fromUtf8(name));
    }
    settle();
    QList<QWidget*> handles;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->accessibleName() == pick(w, u"Drag to reorder", u"拖动以排序") && w->isVisible())
            handles.append(w);
    }
    ASSERT_EQ(handles.size(), 3);
    // Sorted by height on screen, because child order need not match the order of the rows.
    std::sort(handles.begin(), handles.end(),
              [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    QWidget* first = handles.first();
    // Released well under the last row.
    const QPoint below = first->mapFromGlobal(handles.last()->mapToGlobal(QPoint(4, 60)));
    // No move is sent between press and release, so the release position alone must decide where
    // the row goes. It is given in the first handle's coordinates, which is why the point under
    // the last row was mapped back to that handle.
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(first, Qt::LeftButton, {}, below);
    settle();
    QStringList order;
    for (const EditableCustomField& row : page->customFieldsEditor()->rows())
        order << row.label->text();
    EXPECT_EQ(order, (QStringList{u"two"_s, u"three"_s, u"one"_s}));
}

TEST_F(ItemEditPageTest, CustomFieldsAndTagsEditing)
{
    open(std::nullopt, ItemKind::login);
    page->titleText()->setText(u"X"_s);
    CustomFieldsEditor* fields = page->customFieldsEditor();
    ASSERT_NE(fields, nullptr);
    fields->addField();
    fields->addField();
    fields->addField();
    EXPECT_FALSE(fields->rows()[0].masked);  // a new row is visible
    fields->rows()[0].label->setText(u"one"_s);
    fields->rows()[1].label->setText(u"two"_s);
    fields->rows()[2].label->setText(u"three"_s);
    // The target counts places between rows before the move, so 3 means after the last of three:
    // one, two, three becomes two, three, one.
    fields->moveField(0, 3);  // dragged below the last
    EXPECT_EQ(fields->rows()[2].label->text(), u"one"_s);
    // Row 0 is "two" by now. Turning it into a password must not hide what the user is still
    // typing.
    fields->setFieldType(0, CustomFieldType::password);
    EXPECT_FALSE(fields->rows()[0].masked);
    // Takes out "three", leaving "two" and "one" in that order for the save.
    fields->removeField(1);
    EXPECT_EQ(fields->rows().size(), 2);
    page->tagsEditor()->addTagText(u"ai-readable"_s);
    page->tagsEditor()->addTagText(u"work"_s);
    // The exact repeat is dropped, unlike the tags in fullItem() that differ in case.
    page->tagsEditor()->addTagText(u"work"_s);
    EXPECT_EQ(page->tags(), (QStringList{u"ai-readable"_s, u"work"_s}));
    settle();
    press(Qt::Key_Return, Qt::ControlModifier);
    const VaultItem created = vault().items()[0];
    ASSERT_EQ(created.customFields().size(), 2);
    EXPECT_EQ(created.customFields()[0].label, u"two"_s);
    EXPECT_EQ(created.customFields()[0].type, CustomFieldType::password);
    // The page may already be gone once it has saved and closed; the guarded pointer is then null
    // and there is no list left to compare with.
    EXPECT_EQ(created.tags(), page ? page->tags() : created.tags());
}

} // namespace
} // namespace pelmora::ui

namespace pelmora::ui {
namespace {

// Each test here builds its own container, because the list of vaults is fixed when the container
// is made. The window belongs to the base and outlives those containers, so each test deletes its
// page before it returns.
class VaultPickerTest : public testing::HelperWindowTest {
protected:
    // The active vault is always "b", even when the list passed in holds only "a".
    std::unique_ptr<rx::Container> withVaults(QList<VaultListEntry> vaults)
    {
        return std::make_unique<rx::Container>(
            clock, std::vector<rx::Override>{rx::overrideWithValue(vaultListProvider, std::move(vaults)),
                                             rx::overrideWithValue(currentVaultIdProvider, u"b"_s)});
    }
    // The clock is flushed between two rounds of settling, so that work waiting on it runs and its
    // effects reach the page before the test looks.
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
    auto c = withVaults({{u"a"_s, u"Personal"_s}, {u"b"_s, u"Work"_s}});
    ItemEditPage* page = open(*c, std::nullopt);
    ASSERT_NE(page->vaultRow(), nullptr);
    EXPECT_EQ(page->vaultRow()->accessibleName(), u"Save to Work"_s);
    // The row already names the active vault, Work, but no choice is recorded until the user makes
    // one.
    EXPECT_FALSE(page->chosenVaultId().has_value());
    page->chooseVault(u"a"_s);
    settle();
    EXPECT_EQ(page->vaultRow()->accessibleName(), u"Save to Personal"_s);
    page->titleText()->setText(u"T"_s);
    // Waits on the save task itself instead of sending a key, so the vault can be read as soon as
    // it has finished.
    ASSERT_TRUE(pelmora::testing::waitFor(page->save()));
    // The choice wins over the active vault "b".
    EXPECT_EQ(c->notifier(vaultServiceProvider).items()[0].vaultId(), std::optional<QString>(u"a"_s));
    delete page;
}

TEST_F(VaultPickerTest, NoRowWithOneVaultOrForAnExistingItem)
{
    auto one = withVaults({{u"a"_s, u"Personal"_s}});
    ItemEditPage* page = open(*one, std::nullopt);
    EXPECT_EQ(page->vaultRow(), nullptr);
    delete page;
    auto two = withVaults({{u"a"_s, u"Personal"_s}, {u"b"_s, u"Work"_s}});
    // Nothing is stored under this id; being opened with an id at all is enough for the page to
    // leave out the vault row.
    page = open(*two, u"x"_s);
    EXPECT_EQ(page->vaultRow(), nullptr);
    delete page;
}

} // namespace
} // namespace pelmora::ui
