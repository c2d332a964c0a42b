// The active item's pane: open and fill, codes, reveal, notes and site icons.

#include "vault_ui/tests/quick_access/qa_dialog_fixture.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/vault/detail/totp_field.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::QuickAccessDialogTest;
using testing::qaWheelDown;
using testing::solidPng;

// One row of the table for "Open and fill": the item's addresses, how the queue and the browser
// behave, and what must be seen afterwards.
struct FillCase {
    const char* label;
    QStringList urls;
    bool queueFails;
    bool launcherOpens;
    QStringList queued; // addresses handed to the fill queue
    // Addresses the browser was asked to open, including one it then refused.
    QStringList launched;
    const char* toast; // exact text, "*" for any failure text, "" for none asked
    bool closes;
};

// Each case clicks twice, before and after the full item has loaded, and compares the queue, the
// browser, the toast and the dialog. The order matters: an address is queued before it is
// launched, so a refusing queue leaves nothing launched, while a refusing browser leaves the
// address queued.
TEST_F(QuickAccessDialogTest, OpenAndFillQueuesOnlyAddressesThatWillOpen)
{
    const FillCase cases[] = {
        {"web address", {u"https://a.example/login"_s}, false, true,
         {u"https://a.example/login"_s}, {u"https://a.example/login"_s}, "", true},
        {"no scheme is taken as https", {u"a.example"_s}, false, true, {u"https://a.example"_s},
         {u"https://a.example"_s}, "", true},
        {"script address", {u"javascript:alert(1)"_s}, false, true, {}, {},
         "Invalid website address: javascript:alert(1)", false},
        {"local file", {u"file:///etc/passwd"_s}, false, true, {}, {},
         "Invalid website address: file:///etc/passwd", false},
        {"no website", {}, false, true, {}, {}, "This item has no website to open", false},
        {"queue refuses", {u"https://a.example"_s}, true, true, {}, {}, "*", false},
        {"browser refuses", {u"https://a.example"_s}, false, false, {u"https://a.example"_s},
         {u"https://a.example"_s}, "Could not open your default browser", false},
    };
    VaultService& vault = container.notifier(vaultServiceProvider);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.label);
        // One item per case; the one before goes to the trash.
        const int index = int(&c - cases);
        if (index > 0)
            vault.deleteItem(u"f%1"_s.arg(index - 1));
        const QString id = u"f%1"_s.arg(index);
        add(id, u"Alpha"_s, u"pw"_s, c.urls);
        clock.advance(10000); // the last case's toast has gone
        autofill->fail = c.queueFails;
        // The recorders are shared by all cases, so they are emptied here; otherwise one case's
        // addresses would be compared with the next one's.
        autofill->queued.clear();
        launched.clear();
        launcherAnswer = c.launcherOpens;
        open();
        click(named<ZavixButton>("qaOpenAndFill")); // the full item is not there yet: nothing
        EXPECT_TRUE(isOpen());
        EXPECT_TRUE(autofill->queued.isEmpty());
        loadDetail();
        click(named<ZavixButton>("qaOpenAndFill"));
        QStringList queued;
        for (const QString& address : c.queued)
            queued.append(id + QLatin1Char(' ') + address);
        EXPECT_EQ(autofill->queued, queued);
        EXPECT_EQ(launched, c.launched);
        if (QLatin1String(c.toast) == QLatin1String("*")) {
            EXPECT_FALSE(toastText().isEmpty());
        } else if (*c.toast) {
            EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        }
        EXPECT_EQ(!isOpen(), c.closes);
        // Cases that end in a toast leave the dialog open, so it is closed here in any event and
        // the next case opens a new one.
        QuickAccessDialog::close(&window);
        settle();
    }
}

// An item without a title keeps its header and "Open and fill".
TEST_F(QuickAccessDialogTest, AnUntitledItemKeepsItsHeaderAndOpenAndFill)
{
    add(u"u"_s, QString(), u"pw"_s, {u"https://untitled.example"_s});
    open();
    loadDetail();
    auto* fill = named<ZavixButton>("qaOpenAndFill");
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(fill->isVisible());
    click(fill);
    EXPECT_EQ(autofill->queued, QStringList{u"u https://untitled.example"_s});
    EXPECT_EQ(launched, QStringList{u"https://untitled.example"_s});
}

// Pairs the seconds a code says it has left with the delay after which the dialog must ask for the
// next one.
struct CodeTimerCase {
    int remaining;
    qint64 refreshAfterMs;
};

TEST_F(QuickAccessDialogTest, TheCodeShowsUnderItsBannerAndRefreshesWhenItRunsOut)
{
    add(u"a"_s, u"Alpha"_s, u"pw"_s, {}, 0, u"JBSWY3DPEHPK3PXP"_s);
    // The delay is kept between 1 and 60 seconds: 30 gives 30000 ms, 0 and -4 are raised to 1000
    // ms, and 90 is cut to 60000 ms. Without the lower limit a code with no time left would be
    // asked for again at once.
    const CodeTimerCase cases[] = {{30, 30000}, {0, 1000}, {-4, 1000}, {90, 60000}};
    for (const CodeTimerCase& c : cases) {
        SCOPED_TRACE(c.remaining);
        totp->calls = 0;
        // Starts the sequence of answers afresh, so that every case sees 123 456 first and 123 457
        // after the refresh.
        totp->answered = 0;
        totp->remaining = c.remaining;
        open();
        EXPECT_EQ(named<QWidget>("qaCodeBanner"), nullptr) << "not before the full item";
        loadDetail();
        ASSERT_NE(named<QWidget>("qaCodeBanner"), nullptr);
        QWidget* card = named<QWidget>("qaCodeCard");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleDescription(), u"123 456"_s);
        EXPECT_EQ(totp->calls, 1);
        // The code arrived 120 to 150 ms in; allow for that much.
        clock.advance(c.refreshAfterMs - 200);
        settle();
        EXPECT_EQ(totp->calls, 1);
        // Together the two steps pass the due time by 100 ms. For a delay of 1000 ms the checks
        // fall at 800 ms, still one call, and at 1100 ms, two calls.
        clock.advance(300);
        settle();
        EXPECT_EQ(totp->calls, 2);
        EXPECT_EQ(named<QWidget>("qaCodeCard")->accessibleDescription(), u"123 457"_s);
        QuickAccessDialog::close(&window);
        settle();
    }
    // Closed: no timer keeps asking.
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->calls, 2);
}

// A secret the core rejects will not become valid by waiting, so two minutes must pass without a
// second request. The banner stays because the item does have a secret.
TEST_F(QuickAccessDialogTest, ARefusedSecretLeavesTheBannerWithoutACardAndIsNotAskedAgain)
{
    add(u"a"_s, u"Alpha"_s, u"pw"_s, {}, 0, u"not base32"_s);
    totp->fail = true;
    open();
    loadDetail();
    EXPECT_NE(named<QWidget>("qaCodeBanner"), nullptr);
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->secrets.size(), 1) << "the core refused the secret itself";
}

// The counterpart of the refused secret: a passing failure is tried again every kRetryMs until a
// code arrives.
TEST_F(QuickAccessDialogTest, ACodeThatFailsForAnyOtherReasonIsAskedAgainAfterAPause)
{
    add(u"a"_s, u"Alpha"_s, u"pw"_s, {}, 0, u"JBSWY3DPEHPK3PXP"_s);
    // The first two requests fail and the third succeeds, so the card may appear only after the
    // second pause.
    totp->transientFailures = 2;
    open();
    loadDetail();
    EXPECT_EQ(totp->secrets.size(), 1);
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(TotpField::kRetryMs);
    settle();
    EXPECT_EQ(totp->secrets.size(), 2) << "asked again after the pause";
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(TotpField::kRetryMs);
    settle();
    ASSERT_EQ(totp->secrets.size(), 3);
    ASSERT_NE(named<QWidget>("qaCodeCard"), nullptr);
    EXPECT_EQ(named<QWidget>("qaCodeCard")->accessibleDescription(), u"123 456"_s);

    // Gone with the dialog: a pending retry asks nothing.
    totp->transientFailures = 1;
    // With one more failure armed, this moves the clock on far enough for the shown code to be
    // renewed, so that closing the dialog can meet a retry that is still waiting.
    clock.advance(30000);
    settle();
    QuickAccessDialog::close(&window);
    settle();
    // Counted after closing, so that the minute that follows has to add nothing at all.
    const qsizetype asked = totp->secrets.size();
    clock.advance(60000);
    settle();
    EXPECT_EQ(totp->secrets.size(), asked);
}

// The dots do not give away the length at either end: 5 characters show as 8 dots and 40
// characters as 16. Revealing belongs to the active row, so moving on must hide the next password
// even though the eye was not pressed again.
TEST_F(QuickAccessDialogTest, RevealShowsThePasswordUntilTheActiveRowChanges)
{
    add(u"a"_s, u"Alpha"_s, u"12345"_s, {}, 0);
    add(u"b"_s, u"Beta"_s, u"forty-chars-forty-chars-forty-chars-four"_s, {},
        1000);
    open();
    loadDetail();
    QWidget* card = named<QWidget>("qaPasswordCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleDescription(), QString(8, QChar(0x2022))) << "short passwords still show 8 dots";
    click(named<ZavixIconButton>("qaReveal"));
    // The card is looked up again after the click, since revealing may replace the widget.
    EXPECT_EQ(named<QWidget>("qaPasswordCard")->accessibleDescription(), u"12345"_s);
    EXPECT_TRUE(isOpen()) << "the eye does not copy";
    EXPECT_EQ(clipboardText(), QString());

    press(search(), Qt::Key_Down);
    loadDetail();
    EXPECT_EQ(named<QWidget>("qaPasswordCard")->accessibleDescription(), QString(16, QChar(0x2022)));
}

// Reads the icon from the painted list, since the rows' marks are checked by colour here and not
// as widgets.
TEST_F(QuickAccessDialogTest, RowsShowTheSiteIconOnceItArrivesAndLetterTilesMeanwhile)
{
    favicons->icons.insert(u"https://red.example"_s, solidPng(Qt::red));
    add(u"red"_s, u"Red"_s, u"pw"_s, {u"https://red.example"_s}, 0);
    add(u"plain"_s, u"Plain"_s, u"pw"_s, {u"https://plain.example"_s},
        1000);
    open();
    QWidget* list = window.findChild<QWidget*>(u"qaList"_s);
    ASSERT_NE(list, nullptr);
    settle();
    const QImage shot = list->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The first row's 28 px mark starts 18 px in; its centre is the icon.
    const auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
    EXPECT_EQ(at(32, 28), QColor(Qt::red));
    // The second row lies 48 px lower; its site has no icon, so its letter tile must not have the
    // red of the first.
    EXPECT_NE(at(32, 28 + 48), QColor(Qt::red));
    EXPECT_EQ(favicons->asked.count(u"https://red.example"_s), 0) << "the memory cache answered";
    EXPECT_EQ(favicons->asked.count(u"https://plain.example"_s), 1);
    type(search(), u"p"_s);
    EXPECT_EQ(favicons->asked.count(u"https://plain.example"_s), 1) << "asked once per dialog";
}

// Five steps of 50 ms pass over the rows without resting on any. Just one secret may be requested,
// that of row 5, so neither the starting row nor those in between cost a request.
TEST_F(QuickAccessDialogTest, PassingOverRowsFetchesOnlyWhereThePointerRests)
{
    for (int i = 0; i < 6; ++i)
        add(u"i%1"_s.arg(i), u"Item %1"_s.arg(i), u"pw%1"_s.arg(i), {}, i * 1000,
            u"SECRET%1"_s.arg(i));
    open();
    for (int i = 0; i < 5; ++i) {
        press(search(), Qt::Key_Down);
        clock.advance(50);
        settle();
    }
    loadDetail();
    EXPECT_EQ(totp->secrets, QStringList{u"SECRET5"_s});
}

TEST_F(QuickAccessDialogTest, ALongNoteIsShownWholeWrappedAndThePaneScrollsToItsEnd)
{
    // Twelve short lines, then a token with no break that is wider than the pane.
    QString note;
    for (int i = 1; i <= 12; ++i)
        note += u"line %1\n"_s.arg(i);
    // With no place to break, the token widens the card past the pane unless the text may also
    // wrap inside a word.
    const QString token(160, QLatin1Char('k'));
    note += token + u" end"_s;
    VaultItemFields v;
    v.id = u"n"_s;
    v.title = u"Noted"_s;
    v.username = u"ann"_s;
    v.password = u"pw-noted"_s;
    v.urls = {u"https://noted.example"_s};
    v.totp = u"JBSWY3DPEHPK3PXP"_s;
    v.notes = note;
    v.createdAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    v.updatedAt = v.createdAt;
    container.notifier(vaultServiceProvider).create(VaultItem(v));
    add(u"b"_s, u"Beta"_s, u"pw-beta"_s, {}, 1000);
    open();
    loadDetail();

    QWidget* card = named<QWidget>("qaNotesCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleDescription(), note);
    auto* scroll = named<QScrollArea>("qaDetailScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    // Wrapped inside the pane, the long token over several lines: the card
    // is as tall as every line it holds.
    EXPECT_LE(card->mapTo(viewport, QPoint(card->width(), 0)).x(), viewport->width());
    const QFontMetricsF fm(ZavixTextStyles::body().font());
    // Estimates the lines the token needs. If it measured 1200 px and the card left 400 px for
    // text, it would take 3 lines, and with the twelve short ones the card must be at least 15
    // lines high.
    const int tokenLines = int(std::ceil(fm.horizontalAdvance(token) / qreal(card->width() - 64)));
    // Makes sure the token really wraps with the current font; on a single line the height check
    // would prove little.
    ASSERT_GE(tokenLines, 2);
    EXPECT_GE(card->height(), (12 + tokenLines) * fm.height());

    // The end of the note is below the pane; the wheel brings it into view.
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_GT(card->mapTo(viewport, QPoint(0, card->height())).y(), viewport->height());
    // The limit of 40 turns ends the loop if the wheel does not move the bar; the comparison after
    // it then fails instead of the test hanging.
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
        qaWheelDown(viewport);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(card->mapTo(viewport, QPoint(0, card->height())).y(), viewport->height());
    EXPECT_TRUE(isOpen()) << "scrolling copies nothing";
    EXPECT_EQ(clipboardText(), QString());

    // The next item starts at the top of the pane, without a scroll bar.
    press(search(), Qt::Key_Down);
    loadDetail();
    EXPECT_EQ(named<QWidget>("qaNotesCard"), nullptr);
    // The same scroll bar serves the next item, so a position kept from the long note would show
    // here.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

} // namespace
} // namespace pelmora::ui
