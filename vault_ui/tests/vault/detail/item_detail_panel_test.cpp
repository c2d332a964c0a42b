/*
 * Drives the item detail panel in a test window: field rows, one-time codes, site icon, notes,
 * passkey block, conflict cards, and the pane that follows the selected item. A test first sets up
 * the fixture's services (vault, totp, siteIcons, biometrics), then shows an item through
 * showPanel, or through an ItemDetailPane fed by selectedItemIdProvider. Deferred work is run by
 * settle() before results are read, and time moves through clock.advance. Several tests hold or
 * fail a service reply so that the state between request and answer can be checked.
 */
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/vault/detail/conflict_section.h"
#include "vault_ui/vault/detail/detail_rules.h"
#include "vault_ui/vault/detail/notes_view.h"
#include "vault_ui/vault/detail/passkey_fields.h"
#include "vault_ui/vault/detail/totp_field.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/brand_favicon.h"

#include "vault_ui/tests/utils/ui/real_input.h"
#include "vault_ui/tests/vault/detail/detail_fixture.h"

#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_icon_button.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::detailItem;

// Adds nothing to the shared fixture; TEST_F takes the suite name from the class, so the subclass
// groups these tests under a name of their own.
class ItemDetailPanelTest : public testing::DetailWindowTest {};

// The rows on screen are the rows of the tables, for every kind.
TEST_F(ItemDetailPanelTest, FieldRowsFollowTheTablesForEveryKind)
{
    for (const ItemKind kind : allItemKinds()) {
        SCOPED_TRACE(itemKindName(kind).toStdString());
        VaultItemFields f = detailItem(u"k"_s, kind).fields();
        f.username = u"mei"_s;
        f.password = u"correct-horse"_s;
        // Order matters here: username and password take rows 0 and 1, so the fixed indexes
        // further down find the number at row 2 and the pin at row 3.
        f.extra = {{u"number"_s, u"4242424242424242"_s},
                   {u"pin"_s, u"1234"_s},
                   {u"token"_s, u"sk-abcdefghijkl"_s},
                   {u"host"_s, u"db.internal"_s},
                   {u"owner"_s, u"Mei"_s}};
        const VaultItem item{f};
        showPanel(item);
        // The expectation comes from the same detailRows table and the panel's own language, so
        // this checks that the panel follows the table, not what the table says.
        const std::vector<DetailRow> expected = detailRows(AppLocalizations::of(panel), item);
        // Must stop the test on a mismatch, because the loop indexes both lists and the checks
        // after it read rows 2 and 3.
        ASSERT_EQ(panel->fieldRows().size(), qsizetype(expected.size()));
        for (qsizetype i = 0; i < panel->fieldRows().size(); ++i) {
            const SecureFieldOptions& o = panel->fieldRows()[i]->options();
            EXPECT_EQ(o.label, expected[i].label);
            EXPECT_EQ(o.mask, expected[i].mask);
            EXPECT_EQ(o.monospace, expected[i].monospace);
            EXPECT_EQ(o.secret, expected[i].secret);
        }
        // Masked values never reach the screen in the clear.
        const SecureField* number = panel->fieldRows()[2];
        // A card number keeps its last four digits readable: 4242424242424242 ends in 4242 on
        // screen, but no run of eight digits may appear. The pin gets no such tail, so 1234 must
        // not show at all.
        EXPECT_EQ(number->displayedText().right(4), u"4242"_s);
        EXPECT_FALSE(number->displayedText().contains(u"42424242"_s));
        EXPECT_FALSE(panel->fieldRows()[3]->displayedText().contains(u"1234"_s));
    }
}

TEST_F(ItemDetailPanelTest, OneTimeCodeShowsGroupsCopiesDigitsAndRefreshesOnVirtualTime)
{
    showPanel(detailItem(u"a"_s, ItemKind::login,
                         [](VaultItemFields& f) { f.totp = u"JBSWY3DPEHPK3PXP"_s; }));
    ASSERT_EQ(panel->oneTimeCodeRows().size(), 1);
    TotpField* row = panel->oneTimeCodeRows().first();
    // The header's "2FA enabled" check asks once too.
    const int asked = totp->calls;
    EXPECT_EQ(row->state(), TotpField::State::showing);
    EXPECT_EQ(row->field()->displayedText(), u"123 456"_s);
    EXPECT_EQ(row->field()->options().label, u"One-Time Password"_s);

    // Copying takes the code without its display gap, "123456" for "123 456", and marks the
    // clipboard entry as concealed, unlike copied notes.
    row->field()->copy();
    settle();
    EXPECT_EQ(clipboard->text(), std::optional<QString>(u"123456"_s));
    EXPECT_TRUE(clipboard->concealed());

    ASSERT_NE(row->countdown(), nullptr);
    // The countdown runs by itself between codes: 25 seconds less 5000 ms gives 20, and the
    // service is not asked again meanwhile.
    EXPECT_EQ(row->countdown()->remaining(), 25);
    clock.advance(5000);
    settle();
    EXPECT_EQ(row->countdown()->remaining(), 20);
    EXPECT_EQ(totp->calls, asked);
    // The next code is asked for when this one runs out, and shown.
    totp->next = TotpResult{u"87654321"_s, 30, 30, 8};
    // Together with the 5000 ms above this uses up exactly the 25 seconds that were left, so the
    // code expires here and one further request is made. Its eight digits are grouped four and
    // four, where six were grouped three and three.
    clock.advance(20000);
    settle();
    EXPECT_EQ(totp->calls, asked + 1);
    EXPECT_EQ(row->field()->displayedText(), u"8765 4321"_s);

    // Gone with the panel: nothing more is asked.
    delete panel;
    // The pointer belongs to the fixture, so it is cleared along with the delete; otherwise it
    // would be left dangling.
    panel = nullptr;
    // Two virtual minutes give a timer that outlived the row ample time to fire; the unchanged
    // call count shows that none did.
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->calls, asked + 1);
}

TEST_F(ItemDetailPanelTest, RejectedSecretFailsForGoodOtherFailuresAreRetried)
{
    // A rejected secret is a final state: the row explains the problem, offers no copy and has no
    // countdown.
    showPanel(detailItem(u"a"_s, ItemKind::login, [](VaultItemFields& f) { f.totp = u"BAD"_s; }));
    TotpField* row = panel->oneTimeCodeRows().first();
    EXPECT_EQ(row->state(), TotpField::State::failed);
    EXPECT_EQ(row->field()->displayedText(), u"Invalid key — rescan or paste it again"_s);
    EXPECT_FALSE(row->field()->options().copyable);
    EXPECT_EQ(row->countdown(), nullptr);
    const int asked = totp->calls;
    // Waits far past the moment a code would normally be renewed; asking again about a key that
    // was rejected would only fail again.
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->calls, asked);

    totp->calls = 0;
    // Just one request fails, so the count of 2 below is the failed first request plus one
    // successful retry. The counter is reset above to leave out the calls made for the rejected
    // key.
    totp->transientFailures = 1;
    showPanel(detailItem(u"b"_s, ItemKind::login, [](VaultItemFields& f) {
        f.customFields = {{u"Backup code"_s, CustomFieldType::otp, u"JBSW"_s, 1}};
    }));
    row = panel->oneTimeCodeRows().first();
    // While waiting, the row shows dashes and cannot be copied, so the placeholder never lands on
    // the clipboard as if it were a code.
    EXPECT_EQ(row->state(), TotpField::State::waiting);
    EXPECT_EQ(row->field()->displayedText(), u"——————"_s);
    EXPECT_FALSE(row->field()->options().copyable);
    // The retry is driven by the row's own constant, so changing the delay does not break the
    // test.
    clock.advance(TotpField::kRetryMs);
    settle();
    EXPECT_EQ(totp->calls, 2);
    EXPECT_EQ(row->state(), TotpField::State::showing);
    // A code held in a custom field is labelled with that field's name, where the item's main
    // secret gets "One-Time Password".
    EXPECT_EQ(row->field()->options().label, u"Backup code"_s);
}

// One header situation: the addresses the item has, where the icon can be found, and what the
// header should then ask for and show.
struct HeaderIconCase {
    const char* label;
    QStringList urls;
    std::optional<QString> host;
    bool inMemory; // the icon service's memory already holds it
    // The key the service must have been asked for. Empty means it must not have been asked at
    // all, either because memory already answered or because the item has no address.
    QString expectedKey;
    bool showsImage;
};

// The header's site icon comes from the same service as the list rows'.
TEST_F(ItemDetailPanelTest, LoginHeaderShowsTheSiteIconOfItsFirstUrlElseItsHost)
{
    const QByteArray png = testing::solidPngBytes(Qt::red);
    const HeaderIconCase cases[] = {
        {"first URL, in memory", {u"https://a.example/login"_s, u"https://b.example"_s},
         u"a.example"_s, true, QString(), true},
        {"first URL, fetched", {u"https://a.example/login"_s}, u"a.example"_s, false,
         u"https://a.example/login"_s, true},
        {"host without URL", {}, u"host.example"_s, false, u"host.example"_s, true},
        {"neither: letter tile, nothing asked", {}, std::nullopt, false, QString(), false},
    };
    for (const HeaderIconCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The service is shared by all cases, so its state is wiped each time. The first two cases
        // use the same URL; an icon left in memory by the first would hide whether the second
        // really fetches.
        siteIcons->asked.clear();
        siteIcons->cached.clear();
        siteIcons->fetched.clear();
        const QString key = c.urls.isEmpty() ? c.host.value_or(QString()) : c.urls.first();
        (c.inMemory ? siteIcons->cached : siteIcons->fetched).insert(key, png);
        VaultItemFields f;
        f.id = u"login"_s;
        f.kind = ItemKind::login;
        f.title = u"Sample"_s;
        f.urls = c.urls;
        f.host = c.host;
        f.vaultId = u"default"_s;
        showPanel(VaultItem(f));
        BrandFavicon* mark = nullptr;
        // More than one widget may carry this object name, so hidden ones are passed over and the
        // check is made on the mark the user sees.
        for (BrandFavicon* m : panel->findChildren<BrandFavicon*>(u"detailSiteIcon"_s))
            if (m->isVisible())
                mark = m;
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->showsImage(), c.showsImage);
        if (c.expectedKey.isEmpty())
            EXPECT_TRUE(siteIcons->asked.isEmpty());
        else
            EXPECT_TRUE(siteIcons->asked.contains(c.expectedKey)) << siteIcons->asked.join(' ').toStdString();
    }
}

TEST_F(ItemDetailPanelTest, AnIconArrivingAfterThePanelHasGoneChangesNothing)
{
    // Keeps the reply back until the gate is completed, which lets the panel be deleted while its
    // request is still open.
    siteIcons->hold = true;
    siteIcons->fetched.insert(u"https://slow.example"_s, testing::solidPngBytes(Qt::blue));
    showPanel(detailItem(u"s"_s, ItemKind::login,
                         [](VaultItemFields& f) { f.urls = {u"https://slow.example"_s}; }));
    BrandFavicon* mark = panel->findChild<BrandFavicon*>(u"detailSiteIcon"_s);
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->showsImage()) << "the letter tile while the icon is on its way";
    delete panel;
    panel = nullptr;
    // The answer now arrives for a header that no longer exists; touching the deleted widget would
    // crash here or in settle().
    siteIcons->gate.complete();
    settle();
    // Shows that a request was really made; without it the test would also pass if the header
    // never asked for an icon.
    EXPECT_FALSE(siteIcons->asked.isEmpty());
}

TEST_F(ItemDetailPanelTest, NoteLinksOpenOnlyWebAndMailAndImagesStayText)
{
    QList<QUrl> launched;
    // Takes the place of the system's link opening, so a launch is recorded instead of starting a
    // browser or mail program.
    installLinkLauncher(&window, [&launched](const QUrl& url) {
        launched.append(url);
        return true;
    });
    showPanel(detailItem(u"n"_s, ItemKind::secureNote, [](VaultItemFields& f) {
        // Five links and one image. The image is not a link target, and the link without an
        // address still takes an index, hence the count of 5 below.
        f.notes = u"[run](javascript:alert(1)) [disk](file:///etc/passwd) [site](https://ok.example/a) "
                                 "[mail](mailto:mei@example.com) [empty]() ![tracker](https://evil.example/p.png)"_s;
    }));
    NotesView* notes = panel->notesView();
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->linkTargets().size(), 5);

    struct Case {
        int index;
        const char* opens; // null: nothing launched
    };
    // Indexes follow the order in the text: 0 is javascript, 1 file, 2 https, 3 mailto, 4 the
    // empty link. Only 2 and 3 may reach the launcher.
    const Case cases[] = {{0, nullptr}, {1, nullptr}, {2, "https://ok.example/a"}, {3, "mailto:mei@example.com"},
                          {4, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Emptied for each link, so a recorded launch can only come from the index under test.
        launched.clear();
        notes->openLink(c.index);
        settle();
        if (c.opens) {
            ASSERT_EQ(launched.size(), 1);
            EXPECT_EQ(launched.first(), QUrl(QString::fromUtf8(c.opens)));
        } else {
            EXPECT_TRUE(launched.isEmpty());
        }
    }
    // The loop ended on the empty link, so the javascript link is opened once more to tie the
    // message to a refused scheme: the reader is told, not left with a dead click.
    notes->openLink(0);
    settle();
    EXPECT_TRUE(toastText().startsWith(u"Could not open"_s));

    // The image is its alternative text; the document holds no image to load.
    EXPECT_TRUE(notes->document()->toPlainText().contains(u"tracker"_s));
    // In a QTextDocument an inline image is a fragment whose character format is an image format,
    // so walking every fragment of every block would find one wherever it stood.
    for (QTextBlock b = notes->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
    // Second barrier: even when asked directly for the image, the view returns an invalid variant
    // and so supplies no picture for that address.
    EXPECT_FALSE(notes->loadResource(QTextDocument::ImageResource, QUrl(u"https://evil.example/p.png"_s))
                     .isValid());
}

TEST_F(ItemDetailPanelTest, NotesPresenceAndCopy)
{
    showPanel(detailItem(u"x"_s, ItemKind::login));
    EXPECT_EQ(panel->notesView(), nullptr);
    // Being set is what counts, not having text: notes assigned a null QString still get a view,
    // while the item above, whose notes were left alone, gets none.
    showPanel(detailItem(u"y"_s, ItemKind::login, [](VaultItemFields& f) { f.notes = QString(); }));
    ASSERT_NE(panel->notesView(), nullptr);
    showPanel(detailItem(u"z"_s, ItemKind::login,
                         [](VaultItemFields& f) { f.notes = u"**door** code 42"_s; }));
    panel->copyNotes();
    settle();
    // The copy is the Markdown source as typed, asterisks included, not the rendered text. Notes
    // go to the clipboard unconcealed.
    EXPECT_EQ(clipboard->text(), std::optional<QString>(u"**door** code 42"_s));
    EXPECT_FALSE(clipboard->concealed());
    EXPECT_EQ(toastText(), u"Copied"_s);
}

// Recovery codes typed one per line are shown one per line, and wrap as
// many lines as they have.
TEST_F(ItemDetailPanelTest, NotesKeepTheirSingleLineBreaks)
{
    showPanel(detailItem(u"r"_s, ItemKind::secureNote,
                         [](VaultItemFields& f) { f.notes = u"1111-2222\n3333-4444\n5555-6666"_s; }));
    // Markdown normally treats a single line break as a space, which would run the three codes
    // together into one line; the view has to keep the breaks.
    NotesView* notes = panel->notesView();
    ASSERT_NE(notes, nullptr);
    const QString text = notes->document()->toPlainText();
    EXPECT_EQ(text.split(u'\n'), QStringList({u"1111-2222"_s, u"3333-4444"_s, u"5555-6666"_s}))
        << text.toStdString();
    const QFontMetrics metrics(notes->document()->defaultFont());
    // Only a lower bound, since margins may add to the height. A width of 400 leaves room for each
    // short code on its own line, so fewer than three line heights would mean that lines were
    // joined or cut off.
    EXPECT_GE(notes->heightForWidth(400), 3 * metrics.lineSpacing());
}

// The verdict judges a password; a summary being read, or a read that
// failed, has none to judge.
TEST_F(ItemDetailPanelTest, VerdictOnlyForAFullyReadItem)
{
    // The same item, password included, is shown in all three states, so the read state alone
    // decides whether a verdict appears.
    const VaultItem item = detailItem(u"s"_s, ItemKind::login,
                                      [](VaultItemFields& f) { f.password = u"correct-horse-battery"_s; });
    // During loading a placeholder stands in for the rows, and no hint of any kind is shown yet.
    showPanel(item, {.readState = DetailReadState::loading});
    EXPECT_EQ(panel->securityCard(), nullptr);
    EXPECT_NE(panel->loadingPlaceholder(), nullptr);
    EXPECT_TRUE(panel->findChildren<HintCard*>().isEmpty());
    EXPECT_TRUE(panel->fieldRows().isEmpty());

    showPanel(item, {.readState = DetailReadState::failed, .readError = u"The disk failed"_s});
    EXPECT_EQ(panel->securityCard(), nullptr);
    ASSERT_NE(panel->readErrorCard(), nullptr);
    // One hint card in total, so the read error is not accompanied by advice on a password that
    // could not be read.
    EXPECT_EQ(panel->findChildren<HintCard*>().size(), 1);

    showPanel(item);
    ASSERT_NE(panel->securityCard(), nullptr);
}

// The home pane: placeholders while the full read runs, the verdict after it,
// the error when it fails.
TEST_F(ItemDetailPanelTest, HomePaneWaitsForTheFullRead)
{
    vault->create(detailItem(u"s"_s, ItemKind::login,
                             [](VaultItemFields& f) { f.password = u"correct-horse-battery"_s; }));
    // Set before the item is selected, because selecting it starts the read that has to stay
    // pending.
    vault->holdReads = true;
    container.set(selectedItemIdProvider, std::optional<QString>(u"s"_s));
    auto* pane = new ItemDetailPane(container, &window);
    pane->setGeometry(window.rect());
    pane->show();
    settle();
    ASSERT_NE(pane->panel(), nullptr);
    EXPECT_EQ(pane->panel()->readState(), DetailReadState::loading);
    EXPECT_EQ(pane->panel()->securityCard(), nullptr);

    // Releases the held read; the pane moves from loading to read without a new selection.
    vault->gate.complete();
    settle();
    ASSERT_NE(pane->panel(), nullptr);
    EXPECT_EQ(pane->panel()->readState(), DetailReadState::read);
    ASSERT_NE(pane->panel()->securityCard(), nullptr);

    // Holding is switched off first so that the next read can finish, this time with a failure.
    vault->holdReads = false;
    vault->failReads = true;
    vault->create(detailItem(u"t"_s, ItemKind::login));
    container.set(selectedItemIdProvider, std::optional<QString>(u"t"_s));
    settle();
    ASSERT_NE(pane->panel(), nullptr);
    // Makes sure the failed state belongs to the newly selected item and not to a panel left over
    // from the previous one.
    EXPECT_EQ(pane->panel()->item().id(), u"t"_s);
    EXPECT_EQ(pane->panel()->readState(), DetailReadState::failed);
    EXPECT_EQ(pane->panel()->securityCard(), nullptr);
    ASSERT_NE(pane->panel()->readErrorCard(), nullptr);
    // The window is its parent and would delete it later; deleting it here ends the pane while the
    // container it was given is still alive.
    delete pane;
}

// A favourite, a tag or an attachment changes the shown item: the reader
// keeps the place they scrolled to, the scored password, the running codes
// and the passkey they unlocked; the header says what changed.
TEST_F(ItemDetailPanelTest, AChangeOfTheShownItemKeepsWhatTheReaderHasOpen)
{
    // Low enough that the thirty lines of notes overflow, which gives the scroll bar somewhere to
    // go.
    window.resize(900, 360);
    // Needed only for the passkey at the end: this capability puts the details behind a gate, and
    // the answer below lets the unlock succeed.
    biometrics->cap = BiometricCapability{true, true, true};
    biometrics->verifyAnswer = true;
    vault->create(detailItem(u"s"_s, ItemKind::login, [](VaultItemFields& f) {
        f.username = u"mei"_s;
        f.password = u"correct-horse-battery"_s;
        f.totp = u"JBSWY3DPEHPK3PXP"_s;
        f.notes = u"line\n"_s.repeated(30);
    }));
    vault->create(detailItem(u"p"_s, ItemKind::customItem, [](VaultItemFields& f) {
        f.tags = {u"passkey"_s};
        f.extra = {{u"passkey_rp_id"_s, u"example.com"_s},
                   {u"passkey_algorithm"_s, u"-7"_s},
                   {u"passkey_credential_id"_s, u"cred-0123456789"_s}};
    }));
    container.set(selectedItemIdProvider, std::optional<QString>(u"s"_s));
    auto* pane = new ItemDetailPane(container, &window);
    pane->setGeometry(window.rect());
    pane->show();
    settle();
    // QPointer turns null when its widget is destroyed, which is how the checks below tell a
    // panel, row or code that was kept from one that was rebuilt.
    const QPointer<ItemDetailPanel> shown = pane->panel();
    ASSERT_FALSE(shown.isNull());
    ASSERT_EQ(shown->readState(), DetailReadState::read);
    ASSERT_EQ(shown->oneTimeCodeRows().size(), 1);
    const QPointer<TotpField> code = shown->oneTimeCodeRows().first();
    QList<QPointer<SecureField>> rows;
    for (SecureField* r : shown->fieldRows())
        rows.append(r);
    // Taken after the first display has settled; any later increase means that a code was
    // requested again.
    const int codeReads = totp->calls;

    QScrollBar* bar = shown->scrollArea()->verticalScrollBar();
    QWidget* viewport = shown->scrollArea()->viewport();
    const QPointF at = viewport->rect().center();
    // Qt counts 120 units to a usual wheel notch, so -240 is two notches down. The event goes to
    // the viewport, the way a reader would scroll.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    settle();
    const int scrolled = bar->value();
    // A position of zero would make the later comparison worthless, as a panel that jumped back to
    // the top would pass it too.
    ASSERT_GT(scrolled, 0);

    // Pairs an action with the test that its effect is visible, so a panel that kept its widgets
    // by ignoring the change would fail.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<bool()> shows;
    };
    // Searches the panel anew on every call, so a badge created after the change is found as well.
    const auto badgeNamed = [&shown](const QString& text) {
        const QList<ZavixBadge*> badges = shown->findChildren<ZavixBadge*>();
        return std::any_of(badges.begin(), badges.end(), [&](const ZavixBadge* b) { return b->isVisible() && b->accessibleName() == text; });
    };
    const Change changes[] = {
        {"favourite", [&] { testing::clickThroughWindow(shown->favoriteButton()); },
         [&] { return shown->favoriteButton()->isActive() && shown->item().favorite(); }},
        {"tag", [&] { vault->addTag(u"s"_s, u"work"_s); },
         [&] { return badgeNamed(u"work"_s); }},
        {"attachment",
         [&] {
             // The store of this fixture keeps attachments as item data.
             VaultItemFields withFile = vault->get(u"s"_s)->fields();
             // This goes through update() with the whole item, so the panel itself has to notice
             // that its fields are the same and leave the rows standing.
             withFile.attachments = {AttachmentMeta{u"f1"_s, u"a.txt"_s,
                                                    u"text/plain"_s, 5}};
             (void)vault->update(VaultItem(withFile));
         },
         [&] { return shown->item().attachments().size() == 1; }},
    };
    // The changes build on each other: the same panel, rows and code must survive all three in
    // turn, not just one from a fresh start.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        settle();
        ASSERT_FALSE(shown.isNull());
        // Being alive is not enough; the old panel must also still be the one the pane shows.
        EXPECT_EQ(pane->panel(), shown.data());
        EXPECT_TRUE(c.shows());
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_FALSE(code.isNull());
        EXPECT_EQ(totp->calls, codeReads);
        for (const QPointer<SecureField>& r : rows)
            EXPECT_FALSE(r.isNull());
    }
    // A change of the fields themselves shows the new values.
    VaultItemFields edited = vault->get(u"s"_s)->fields();
    edited.username = u"amy"_s;
    (void)vault->update(VaultItem(edited));
    settle();
    ASSERT_NE(pane->panel(), nullptr);
    // Read again from the pane, since a changed field value may replace the panel or its rows and
    // the earlier pointers cannot be relied on.
    const QList<SecureField*> now = pane->panel()->fieldRows();
    EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                            [](const SecureField* r) { return r->options().value == QLatin1String("amy"); }));

    // An unlocked passkey stays unlocked when the item is starred.
    container.set(selectedItemIdProvider, std::optional<QString>(u"p"_s));
    settle();
    const QPointer<ItemDetailPanel> passkeyPanel = pane->panel();
    ASSERT_FALSE(passkeyPanel.isNull());
    const QPointer<PasskeyFields> passkey = passkeyPanel->passkeyFields();
    ASSERT_FALSE(passkey.isNull());
    passkey->unlock();
    settle();
    // Confirms the starting point; if the unlock had not worked, the check after starring would
    // say nothing about keeping it.
    ASSERT_TRUE(passkey->isUnlocked());
    testing::clickThroughWindow(passkeyPanel->favoriteButton());
    settle();
    ASSERT_FALSE(passkeyPanel.isNull());
    EXPECT_TRUE(passkeyPanel->item().favorite());
    ASSERT_FALSE(passkey.isNull());
    EXPECT_TRUE(passkey->isUnlocked());
    delete pane;
}

TEST_F(ItemDetailPanelTest, PasskeyDetailsWaitBehindTheGateAndNeverShowThePrivateKey)
{
    // Shared by both items below, so the gated and the ungated block are compared on the same
    // data, private key included.
    auto passkey = [](VaultItemFields& f) {
        f.tags = {u"passkey"_s};
        f.extra = {{u"passkey_rp_id"_s, u"google.com"_s},
                   {u"passkey_algorithm"_s, u"-7"_s},
                   {u"passkey_credential_id"_s, u"cred-0123456789"_s},
                   {u"passkey_private_key"_s, u"PRIVATE-KEY-MATERIAL"_s}};
    };
    biometrics->cap = BiometricCapability{true, true, true};
    showPanel(detailItem(u"p"_s, ItemKind::customItem, passkey));
    PasskeyFields* block = panel->passkeyFields();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->isGated());
    ASSERT_NE(block->unlockButton(), nullptr);
    // While gated, the block contains no field widgets at all: the values are absent rather than
    // merely covered.
    EXPECT_TRUE(block->findChildren<SecureField*>().isEmpty());

    // A refused check leaves the block locked and tells the user, but it is not final; the next
    // unlock on the same block goes through.
    biometrics->verifyAnswer = false;
    block->unlock();
    settle();
    EXPECT_FALSE(block->isUnlocked());
    EXPECT_EQ(toastText(), u"Authentication cancelled — action not performed"_s);

    biometrics->verifyAnswer = true;
    block->unlock();
    settle();
    EXPECT_TRUE(block->isUnlocked());
    const QList<SecureField*> rows = block->findChildren<SecureField*>();
    ASSERT_EQ(rows.size(), 3); // no user handle
    QStringList values;
    for (const SecureField* r : rows)
        values << r->options().value;
    // The rows come as site, algorithm, credential, and the stored number -7 is shown as its
    // readable name.
    EXPECT_EQ(values, QStringList({u"google.com"_s, u"ES256(ECDSA P-256)"_s,
                                   u"cred-0123456789"_s}));
    // Searches the whole panel, not just the block, in case the key turns up among the ordinary
    // rows. It compares the underlying value, so even a masked private key would fail.
    for (const SecureField* r : panel->findChildren<SecureField*>())
        EXPECT_FALSE(r->options().value.contains(u"PRIVATE-KEY"_s));

    // Without biometric unlock the rows show at once.
    biometrics->cap = BiometricCapability{true, true, false};
    // The provider has already been read for the first panel; invalidating it makes the next panel
    // see the new capability instead of the earlier one.
    container.invalidate(biometricCapabilityProvider);
    showPanel(detailItem(u"q"_s, ItemKind::customItem, passkey));
    EXPECT_FALSE(panel->passkeyFields()->isGated());
    EXPECT_EQ(panel->passkeyFields()->findChildren<SecureField*>().size(), 3);
}

TEST_F(ItemDetailPanelTest, ConflictCardsListAndAdoptReloads)
{
    const VaultItem current = detailItem(u"c"_s, ItemKind::login);
    vault->create(current);
    showPanel(*vault->get(u"c"_s));
    // The section exists even without conflicts and is only hidden, so callers get a valid pointer
    // either way.
    EXPECT_FALSE(panel->conflictSection()->isVisible());

    VaultItemFields other = current.fields();
    other.password = u"abc"_s;
    // Version 3 carries a readable item, while version 4 has none, which stands for content that
    // could not be read.
    vault->conflicts = {{3, VaultItem(other)}, {4, std::nullopt}};
    showPanel(*vault->get(u"c"_s));
    ConflictSection* section = panel->conflictSection();
    // The buttons below are addressed by position in this list, whereas adopt() and discard() take
    // the version number: position 0 is version 3, position 1 is version 4.
    ASSERT_EQ(section->versions(), (std::vector<qint64>{3, 4}));
    EXPECT_TRUE(section->isVisible());
    EXPECT_TRUE(section->adoptButton(0)->isInteractive());
    // A version that could not be read can be discarded but not adopted.
    EXPECT_FALSE(section->adoptButton(1)->isInteractive());
    EXPECT_TRUE(section->discardButton(1)->isInteractive());
    EXPECT_TRUE(section->findChildren<ZavixLabel*>().size() > 0);

    section->adopt(3);
    settle();
    EXPECT_EQ(vault->adopted, std::vector<qint64>{3});
    EXPECT_EQ(toastText(), u"Switched to that version; the previous content moved to history"_s);
    // The list is reloaded after adopting: version 3 is gone and the unread version 4 still waits
    // for a decision.
    EXPECT_EQ(section->versions(), std::vector<qint64>{4});
    EXPECT_FALSE(section->isBusy());
}

// Discarding asks first, in the interface's language; a dismissed question
// changes nothing.
TEST_F(ItemDetailPanelTest, DiscardAsksFirstAndADismissalChangesNothing)
{
    // Set before the panel is shown, so that the dialog's buttons and the toast can be checked in
    // a language other than the default.
    window.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    const VaultItem current = detailItem(u"c"_s, ItemKind::login);
    vault->create(current);
    vault->conflicts = {{4, std::nullopt}};
    showPanel(*vault->get(u"c"_s));
    ConflictSection* section = panel->conflictSection();
    ASSERT_EQ(section->versions(), std::vector<qint64>{4});

    section->discard(4);
    settle();
    auto* dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->cancelButton()->label(), u"取消"_s);
    EXPECT_EQ(dialog->confirmButton()->label(), u"丢弃"_s);
    EXPECT_FALSE(section->isBusy()); // not busy while asking
    dialog->dismiss();
    settle();
    // Nothing reaches the vault on a dismissal, and version 4 stays listed, so the same question
    // can be asked again below.
    EXPECT_TRUE(vault->discarded.empty());
    EXPECT_FALSE(section->isBusy());
    EXPECT_EQ(section->versions(), std::vector<qint64>{4});

    section->discard(4);
    settle();
    // Looked up afresh, because the pointer from the first question refers to a dialog that has
    // been dismissed.
    dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    // A real click on the button rather than a direct call, so the link from button to discard is
    // tested too.
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton, {}, dialog->confirmButton()->rect().center());
    settle();
    EXPECT_EQ(vault->discarded, std::vector<qint64>{4});
    EXPECT_EQ(toastText(), u"已丢弃该冲突版本"_s);
    // Once the last version is gone the section hides itself, just as for an item that never had a
    // conflict.
    EXPECT_TRUE(section->versions().empty());
    EXPECT_FALSE(section->isVisible());
}

} // namespace
} // namespace pelmora::ui
