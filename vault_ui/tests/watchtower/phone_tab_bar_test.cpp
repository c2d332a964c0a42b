// The phone layout's tab bar: the badge, the selected look and the taps.
#include "vault_ui/shell/phone_tab_bar.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

namespace ui = pelmora::ui;

// Checks the phone tab bar in two parts: the pure function that turns a count into badge text, and
// a live bar driven by real mouse and key events. The bar hands each tap to the callback it was
// built with and leaves its own selection alone; the selection moves through setCurrent and the
// badge through setSecurityCount. Checks within the widget test build on one another, so their
// order matters.
TEST(PhoneTabBarBadge, CountsAboveNinetyNineAreCut)
{
    const std::pair<int, const char*> cases[] = {{-3, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(ui::mobileTabBadgeText(count), QString::fromLatin1(text)) << count;
}

class PhoneTabBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setLocale(QLocale(QLocale::English));
        window.resize(390, 120);
    }
    QWidget window;
};

TEST_F(PhoneTabBarTest, OnlySecurityShowsTheCountAndAddNeverLooksSelected)
{
    std::vector<ui::MobileTab> taps;
    // Starts with the add tab as current and a count of 100. The callback holds taps by reference,
    // so no tap may be delivered once the test body has returned.
    auto* bar = new ui::ZavixMobileTabBar(ui::MobileTab::add, [&taps](ui::MobileTab t) { taps.push_back(t); }, 100,
                                          &window);
    bar->setGeometry(0, 40, 390, ui::ZavixMobileTabBar::kHeight);
    window.show();
    const ui::MobileTab all[] = {ui::MobileTab::home, ui::MobileTab::search, ui::MobileTab::add,
                                 ui::MobileTab::security, ui::MobileTab::settings};
    // Runs parallel to all: labels[i] names all[i], so both arrays must change together.
    const char* labels[] = {"Home", "Search", "Add", "Security", "Settings"};
    for (size_t i = 0; i < 5; ++i) {
        ui::MobileTabEntry* e = bar->entry(all[i]);
        EXPECT_EQ(e->label(), QString::fromLatin1(labels[i]));
        EXPECT_FALSE(e->looksSelected()) << labels[i];
        EXPECT_EQ(e->badgeText(), all[i] == ui::MobileTab::security ? u"99+"_s : QString()) << labels[i];
    }
    // Entries sit left to right in their order, equally wide.
    EXPECT_LT(bar->entry(ui::MobileTab::home)->x(), bar->entry(ui::MobileTab::search)->x());
    EXPECT_EQ(bar->entry(ui::MobileTab::home)->width(), bar->entry(ui::MobileTab::settings)->width());

    bar->setCurrent(ui::MobileTab::security);
    EXPECT_TRUE(bar->entry(ui::MobileTab::security)->looksSelected());
    EXPECT_FALSE(bar->entry(ui::MobileTab::home)->looksSelected());

    // A tap on any entry, the call-to-action included, reports its tab and changes nothing itself.
    for (ui::MobileTab t : {ui::MobileTab::add, ui::MobileTab::settings}) {
        ui::MobileTabEntry* e = bar->entry(t);
        QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
    }
    // From the keyboard as well.
    bar->entry(ui::MobileTab::search)->setFocus();
    QTest::keyClick(bar->entry(ui::MobileTab::search), Qt::Key_Space);
    // The order proves that mouse and keyboard share one callback. The current tab is still
    // security from setCurrent, although three other tabs were reported.
    EXPECT_EQ(taps, (std::vector<ui::MobileTab>{ui::MobileTab::add, ui::MobileTab::settings, ui::MobileTab::search}));
    EXPECT_EQ(bar->current(), ui::MobileTab::security);

    bar->setSecurityCount(1);
    EXPECT_EQ(bar->entry(ui::MobileTab::security)->badgeText(), u"1"_s);
    bar->setSecurityCount(0);
    EXPECT_EQ(bar->entry(ui::MobileTab::security)->badgeText(), QString());
}

} // namespace
