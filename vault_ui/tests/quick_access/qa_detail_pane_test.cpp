// The active item's pane: open and fill, codes, reveal, notes and site icons.

#include "qa_dialog_fixture.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/vault/detail/totp_field.h"

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace pelmora::ui {
namespace {

using testing::QuickAccessDialogTest;
using testing::qaWheelDown;
using testing::solidPng;

struct FillCase {
    const char* label;
    QStringList urls;
    bool queueFails;
    bool launcherOpens;
    QStringList queued; // addresses handed to the fill queue
    QStringList launched;
    const char* toast; // exact text, "*" for any failure text, "" for none asked
    bool closes;
};

TEST_F(QuickAccessDialogTest, OpenAndFillQueuesOnlyAddressesThatWillOpen)
{
    const FillCase cases[] = {
        {"web address", {QStringLiteral("https://a.example/login")}, false, true,
         {QStringLiteral("https://a.example/login")}, {QStringLiteral("https://a.example/login")}, "", true},
        {"no scheme is taken as https", {QStringLiteral("a.example")}, false, true, {QStringLiteral("https://a.example")},
         {QStringLiteral("https://a.example")}, "", true},
        {"script address", {QStringLiteral("javascript:alert(1)")}, false, true, {}, {},
         "Invalid website address: javascript:alert(1)", false},
        {"local file", {QStringLiteral("file:///etc/passwd")}, false, true, {}, {},
         "Invalid website address: file:///etc/passwd", false},
        {"no website", {}, false, true, {}, {}, "This item has no website to open", false},
        {"queue refuses", {QStringLiteral("https://a.example")}, true, true, {}, {}, "*", false},
        {"browser refuses", {QStringLiteral("https://a.example")}, false, false, {QStringLiteral("https://a.example")},
         {QStringLiteral("https://a.example")}, "Could not open your default browser", false},
    };
    VaultService& vault = container.notifier(vaultServiceProvider);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.label);
        // One item per case; the one before goes to the trash.
        const int index = int(&c - cases);
        if (index > 0)
            vault.deleteItem(QStringLiteral("f%1").arg(index - 1));
        const QString id = QStringLiteral("f%1").arg(index);
        add(id, QStringLiteral("Alpha"), QStringLiteral("pw"), c.urls);
        clock.advance(10000); // the last case's toast has gone
        autofill->fail = c.queueFails;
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
        QuickAccessDialog::close(&window);
        settle();
    }
}

struct CodeTimerCase {
    int remaining;
    qint64 refreshAfterMs;
};

TEST_F(QuickAccessDialogTest, TheCodeShowsUnderItsBannerAndRefreshesWhenItRunsOut)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"), {}, 0, QStringLiteral("JBSWY3DPEHPK3PXP"));
    const CodeTimerCase cases[] = {{30, 30000}, {0, 1000}, {-4, 1000}, {90, 60000}};
    for (const CodeTimerCase& c : cases) {
        SCOPED_TRACE(c.remaining);
        totp->calls = 0;
        totp->remaining = c.remaining;
        open();
        EXPECT_EQ(named<QWidget>("qaCodeBanner"), nullptr) << "not before the full item";
        loadDetail();
        ASSERT_NE(named<QWidget>("qaCodeBanner"), nullptr);
        QWidget* card = named<QWidget>("qaCodeCard");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleDescription(), QStringLiteral("123 456"));
        EXPECT_EQ(totp->calls, 1);
        // The code arrived 120 to 150 ms in; allow for that much.
        clock.advance(c.refreshAfterMs - 200);
        settle();
        EXPECT_EQ(totp->calls, 1);
        clock.advance(300);
        settle();
        EXPECT_EQ(totp->calls, 2);
        EXPECT_EQ(named<QWidget>("qaCodeCard")->accessibleDescription(), QStringLiteral("123 457"));
        QuickAccessDialog::close(&window);
        settle();
    }
    // Closed: no timer keeps asking.
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->calls, 2);
}

TEST_F(QuickAccessDialogTest, ARefusedSecretLeavesTheBannerWithoutACardAndIsNotAskedAgain)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"), {}, 0, QStringLiteral("not base32"));
    totp->fail = true;
    open();
    loadDetail();
    EXPECT_NE(named<QWidget>("qaCodeBanner"), nullptr);
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->secrets.size(), 1) << "the core refused the secret itself";
}

TEST_F(QuickAccessDialogTest, ACodeThatFailsForAnyOtherReasonIsAskedAgainAfterAPause)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"), {}, 0, QStringLiteral("JBSWY3DPEHPK3PXP"));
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
    EXPECT_EQ(named<QWidget>("qaCodeCard")->accessibleDescription(), QStringLiteral("123 456"));

    // Gone with the dialog: a pending retry asks nothing.
    totp->transientFailures = 1;
    clock.advance(30000);
    settle();
    QuickAccessDialog::close(&window);
    settle();
    const qsizetype asked = totp->secrets.size();
    clock.advance(60000);
    settle();
    EXPECT_EQ(totp->secrets.size(), asked);
}

TEST_F(QuickAccessDialogTest, RevealShowsThePasswordUntilTheActiveRowChanges)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("12345"), {}, 0);
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("forty-chars-forty-chars-forty-chars-four"), {},
        1000);
    open();
    loadDetail();
    QWidget* card = named<QWidget>("qaPasswordCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleDescription(), QString(8, QChar(0x2022))) << "short passwords still show 8 dots";
    click(named<ZavixIconButton>("qaReveal"));
    EXPECT_EQ(named<QWidget>("qaPasswordCard")->accessibleDescription(), QStringLiteral("12345"));
    EXPECT_TRUE(isOpen()) << "the eye does not copy";
    EXPECT_EQ(clipboardText(), QString());

    press(search(), Qt::Key_Down);
    loadDetail();
    EXPECT_EQ(named<QWidget>("qaPasswordCard")->accessibleDescription(), QString(16, QChar(0x2022)));
}

TEST_F(QuickAccessDialogTest, RowsShowTheSiteIconOnceItArrivesAndLetterTilesMeanwhile)
{
    favicons->icons.insert(QStringLiteral("https://red.example"), solidPng(Qt::red));
    add(QStringLiteral("red"), QStringLiteral("Red"), QStringLiteral("pw"), {QStringLiteral("https://red.example")}, 0);
    add(QStringLiteral("plain"), QStringLiteral("Plain"), QStringLiteral("pw"), {QStringLiteral("https://plain.example")},
        1000);
    open();
    QWidget* list = window.findChild<QWidget*>(QStringLiteral("qaList"));
    ASSERT_NE(list, nullptr);
    settle();
    const QImage shot = list->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The first row's 28 px mark starts 18 px in; its centre is the icon.
    const auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
    EXPECT_EQ(at(32, 28), QColor(Qt::red));
    EXPECT_NE(at(32, 28 + 48), QColor(Qt::red));
    EXPECT_EQ(favicons->asked.count(QStringLiteral("https://red.example")), 0) << "the memory cache answered";
    EXPECT_EQ(favicons->asked.count(QStringLiteral("https://plain.example")), 1);
    type(search(), QStringLiteral("p"));
    EXPECT_EQ(favicons->asked.count(QStringLiteral("https://plain.example")), 1) << "asked once per dialog";
}

TEST_F(QuickAccessDialogTest, PassingOverRowsFetchesOnlyWhereThePointerRests)
{
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("i%1").arg(i), QStringLiteral("Item %1").arg(i), QStringLiteral("pw%1").arg(i), {}, i * 1000,
            QStringLiteral("SECRET%1").arg(i));
    open();
    for (int i = 0; i < 5; ++i) {
        press(search(), Qt::Key_Down);
        clock.advance(50);
        settle();
    }
    loadDetail();
    EXPECT_EQ(totp->secrets, QStringList{QStringLiteral("SECRET5")});
}

TEST_F(QuickAccessDialogTest, ALongNoteIsShownWholeWrappedAndThePaneScrollsToItsEnd)
{
    // Twelve short lines, then a token with no break that is wider than the pane.
    QString note;
    for (int i = 1; i <= 12; ++i)
        note += QStringLiteral("line %1\n").arg(i);
    const QString token(160, QLatin1Char('k'));
    note += token + QStringLiteral(" end");
    VaultItemFields v;
    v.id = QStringLiteral("n");
    v.title = QStringLiteral("Noted");
    v.username = QStringLiteral("ann");
    v.password = QStringLiteral("pw-noted");
    v.urls = {QStringLiteral("https://noted.example")};
    v.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    v.notes = note;
    v.createdAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    v.updatedAt = v.createdAt;
    container.notifier(vaultServiceProvider).create(VaultItem(v));
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("pw-beta"), {}, 1000);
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
    const int tokenLines = int(std::ceil(fm.horizontalAdvance(token) / qreal(card->width() - 64)));
    ASSERT_GE(tokenLines, 2);
    EXPECT_GE(card->height(), (12 + tokenLines) * fm.height());

    // The end of the note is below the pane; the wheel brings it into view.
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_GT(card->mapTo(viewport, QPoint(0, card->height())).y(), viewport->height());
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
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

} // namespace
} // namespace pelmora::ui
