// The settings pickers: sheets, keys, stored values.
#include "vault_ui/tests/settings/settings_page_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::SettingsPageTest;

// Each picker, driven by real clicks: the current value is marked, the chosen
// one reaches the provider, the row and the stored preferences.
TEST_F(SettingsPageTest, PickersWriteTheChosenValueAndItIsStored)
{
    struct Case {
        QString row;
        QString marked;
        QString choice;
        std::function<void(SettingsPageTest&)> check;
    };
    container->set(clipboardClearSecondsProvider, 90);
    settleRows();
    const Case cases[] = {
        {"theme", "Follow system", "Dark",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(themeModeProvider), ThemeMode::dark);
             EXPECT_EQ(t.prefs->themeMode(), ThemeMode::dark);
         }},
        {"autoLock", "5 minutes", "1 minute",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);
             EXPECT_EQ(t.prefs->autoLockTimeout(), AutoLockTimeout::oneMinute);
         }},
        {"clipboard", "90 sec", "Off (don't auto-clear)",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(clipboardClearSecondsProvider), 0);
             EXPECT_EQ(t.prefs->clipboardClearSeconds(), 0);
         }},
        {"hotkey", "Automatic (fallback on conflict)", "Ctrl+Alt+Super+O",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(hotkeyChoiceProvider), HotkeyChoice::ctrlOptCmdO);
             EXPECT_EQ(t.prefs->hotkeyChoice(), HotkeyChoice::ctrlOptCmdO);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        tap(row(c.row));
        ASSERT_TRUE(QTest::qWaitFor([this] { return sheet() != nullptr; }, 5000));
        EXPECT_EQ(checkedEntries(), QList<QString>{c.marked});
        choose(c.choice);
        EXPECT_EQ(sheet(), nullptr);
        c.check(*this);
    }
    // The rows show the new values.
    EXPECT_EQ(trailing(u"theme"_s), u"Dark"_s);
    EXPECT_EQ(trailing(u"autoLock"_s), u"1 minute"_s);
    EXPECT_EQ(trailing(u"clipboard"_s), u"Off"_s);
    EXPECT_EQ(trailing(u"hotkey"_s), u"Ctrl+Alt+Super+O"_s);
}

TEST_F(SettingsPageTest, LanguageSwitchIsStoredAndAClipboardValueOffTheListMarksNothing)
{
    tap(row(u"language"_s));
    choose(u"English"_s);
    EXPECT_EQ(container->read(localeProvider), AppLocale::en);
    EXPECT_EQ(prefs->locale(), AppLocale::en);

    container->set(clipboardClearSecondsProvider, 45);
    settleRows();
    EXPECT_EQ(trailing(u"clipboard"_s), u"45 sec"_s);
    tap(row(u"clipboard"_s));
    ASSERT_TRUE(QTest::qWaitFor([this] { return sheet() != nullptr; }, 5000));
    EXPECT_EQ(pickerRows().size(), 6);
    EXPECT_TRUE(checkedEntries().isEmpty());
}

// Every picker is a bottom sheet with its handle, on the desktop layout and
// the phone's alike, never taller than 0.7 of the window: a list longer than
// that scrolls inside it. The hotkey values carry their second lines.
TEST_F(SettingsPageTest, PickersAreSheetsAtMostSevenTenthsOfTheWindow)
{
    struct Case {
        const char* name;
        QSize size;
        LayoutMode layout;
        bool mustScroll; // the nine hotkey rows cannot fit
    };
    const Case cases[] = {
        {"desktop", QSize(1100, 820), LayoutMode::desktop, false},
        {"short desktop", QSize(1100, 420), LayoutMode::desktop, true},
        {"phone", QSize(390, 700), LayoutMode::mobile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.size);
        page->setGeometry(window.rect());
        settleRows();
        ASSERT_EQ(layoutModeOf(page), c.layout);
        page->pickHotkey();
        settleRows();
        ASSERT_NE(sheet(), nullptr);
        const QRect box = sheet()->geometry();
        EXPECT_LE(box.height(), int(0.7 * window.height()));
        EXPECT_EQ(box.bottom(), window.height() - 1) << "the sheet stands on the window's lower edge";
        EXPECT_FALSE(sheet()->title().has_value()) << "a handle, then the rows";
        EXPECT_GT(sheet()->headerHeight(), 0);

        const QList<SettingsPickerRow*> rows = pickerRows();
        ASSERT_EQ(rows.size(), 9);
        EXPECT_EQ(rows.first()->choice().secondLine,
                  std::optional<QString>(u"Falls back to the next candidate when another app has taken it"_s));
        for (SettingsPickerRow* r : rows.mid(1))
            EXPECT_EQ(r->choice().secondLine,
                      std::optional<QString>(
                          u"Always use this hotkey (still falls back if it cannot be registered)"_s));
        auto* scroll = sheet()->findChild<QScrollArea*>(u"pickerScroll"_s);
        ASSERT_NE(scroll, nullptr);
        if (c.mustScroll) {
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        }

        // The last value is reached from the keyboard, scrolled into view.
        for (int i = 0; i < 12; ++i)
            testing::pressKey(&window, Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), rows.last());
        const QRect shown(rows.last()->mapTo(scroll->viewport(), QPoint(0, 0)), rows.last()->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));

        testing::pressKey(&window, Qt::Key_Escape);
        settleRows();
        EXPECT_EQ(sheet(), nullptr);
        EXPECT_EQ(container->read(hotkeyChoiceProvider), HotkeyChoice::automatic) << "Esc writes nothing";
    }
}

// Relative luminance contrast of two opaque colours.
double contrastOf(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto lin = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

// In both themes the sheet is one surface, from under the handle through the
// rows to its lower edge, and its handle stands out from it.
TEST_F(SettingsPageTest, APickerSheetIsOneSurfaceWithAHandleThatShows)
{
    for (const ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        SCOPED_TRACE(brightness == ZavixBrightness::dark ? "dark" : "light");
        theme.setBrightness(brightness);
        settleRows();
        page->pickTheme();
        settleRows();
        MobileSheet* body = sheet();
        ASSERT_NE(body, nullptr);
        const QImage shot = window.grab().toImage();
        const auto at = [&](const QWidget* w, QPoint p) { return shot.pixel(w->mapTo(&window, p)); };
        const QRgb surface = theme.scheme().surfaceRaised.rgb();
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 3;
        };
        EXPECT_TRUE(near(at(body, QPoint(body->width() / 4, kMobileSheetMetrics.handleTop + 2)), surface))
            << "beside the handle";
        SettingsPickerRow* plain = nullptr;
        for (SettingsPickerRow* r : pickerRows())
            if (!r->isSelected())
                plain = plain ? plain : r;
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(near(at(plain, QPoint(plain->width() - 4, plain->height() / 2)), surface)) << "behind a row";
        SettingsPickerRow* last = pickerRows().last();
        const QPoint under = last->mapTo(body, QPoint(last->width() - 4, last->height() + 2));
        ASSERT_LT(under.y(), body->height());
        EXPECT_TRUE(near(at(body, under), surface)) << "under the last row";

        const QRgb handle = at(body, QPoint(body->width() / 2, kMobileSheetMetrics.handleTop +
                                                                   kMobileSheetMetrics.handleHeight / 2));
        EXPECT_GE(contrastOf(handle, surface), 1.4) << "the handle hardly shows";

        testing::pressKey(&window, Qt::Key_Escape);
        settleRows();
        ASSERT_EQ(sheet(), nullptr);
    }
}

// The handle pulled down a little springs back; pulled down far, the sheet
// goes, writing nothing.
TEST_F(SettingsPageTest, APickerSheetIsSwipedAwayByItsHandle)
{
    page->pickTheme();
    settleRows();
    ASSERT_NE(sheet(), nullptr);
    const QPoint rest = sheet()->pos();
    const QPoint handle = sheet()->mapTo(&window, QPoint(sheet()->width() / 2, 10));
    QWindow* w = window.windowHandle();
    const auto drag = [&](int dy) {
        QTest::mousePress(w, Qt::LeftButton, {}, handle);
        for (int y = 8; y <= dy; y += 8)
            QTest::mouseMove(w, handle + QPoint(0, y));
        QTest::mouseRelease(w, Qt::LeftButton, {}, handle + QPoint(0, dy));
        settleRows();
    };
    drag(24);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->pos(), rest);
    drag(120);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(container->read(themeModeProvider), ThemeMode::system);
}

// From the keyboard: Enter on the row opens the sheet with the current value
// focused, the arrows walk the values and Enter writes one; a click outside
// closes it writing nothing. The sheet moves on the virtual clock, and keys
// pressed while it rises are not lost.
TEST_F(SettingsPageTest, APickerIsWorkedWithTheKeys)
{
    host->setAnimationsEnabled(true);
    pelmora::testing::VirtualAnimations motion(clock);
    QWidget* autoLock = row(u"autoLock"_s);
    for (int i = 0; i < 80 && QApplication::focusWidget() != autoLock; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), autoLock);
    testing::pressKey(&window, Qt::Key_Return);
    ASSERT_NE(sheet(), nullptr);
    auto* layer = qobject_cast<OverlayLayer*>(sheet()->parentWidget());
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->isSettled());
    testing::pressKey(&window, Qt::Key_Down);
    ASSERT_TRUE(motion.advanceUntil([&] { return layer->isSettled(); }, 1000));
    ASSERT_NE(pickerRow(u"15 minutes"_s), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), pickerRow(u"15 minutes"_s))
        << "from the current value (5 minutes) one down";
    EXPECT_TRUE(pickerRow(u"15 minutes"_s)->hasFocusRing());
    testing::pressKey(&window, Qt::Key_Up);
    testing::pressKey(&window, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), pickerRow(u"1 minute"_s));
    testing::pressKey(&window, Qt::Key_Return);
    EXPECT_EQ(container->read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);
    ASSERT_TRUE(motion.advanceUntil([&] { settle(); return sheet() == nullptr; }, 1000));
    EXPECT_EQ(prefs->autoLockTimeout(), AutoLockTimeout::oneMinute);

    // A click beside the sheet dismisses it.
    page->pickTheme();
    ASSERT_TRUE(motion.advanceUntil([&] { return sheet() && qobject_cast<OverlayLayer*>(sheet()->parentWidget())->isSettled(); }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), pickerRow(u"Follow system"_s));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(window.width() / 2, 10));
    ASSERT_TRUE(motion.advanceUntil([&] { settle(); return sheet() == nullptr; }, 1000));
    EXPECT_EQ(container->read(themeModeProvider), ThemeMode::system);
}

// A rebuild (here a language switch) keeps the page where it was scrolled,
// even when a layout pass runs before the next turn shows the new rows.
TEST_F(SettingsPageTest, ARebuildKeepsWhereThePageWasScrolled)
{
    window.resize(520, 420);
    page->setGeometry(window.rect());
    settleRows();
    auto* scroll = page->findChild<QScrollArea*>(u"settingsScroll"_s);
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the page should be taller than its window";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    for (AppLocale locale : {AppLocale::zh, AppLocale::en}) {
        SCOPED_TRACE(int(locale));
        container->set(localeProvider, locale);
        clock.flush(); // the rebuild
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(bar->value(), scrolled);
        settleRows();
        EXPECT_EQ(bar->value(), scrolled);
    }
}


} // namespace
} // namespace pelmora::ui
