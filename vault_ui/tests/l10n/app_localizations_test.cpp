#include "vault_ui/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

struct LocaleCase {
    const char* name;
    bool zh;
};

TEST(AppLocalizationsTest, LoadsTheMarkerOfEnglishAndChineseWhateverTheRegionOrScript)
{
    const LocaleCase cases[] = {{"en", false}, {"en_GB", false}, {"en_US", false}, {"zh", true},
                                {"zh_CN", true}, {"zh_TW", true}, {"zh_Hant_HK", true}};
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QLocale locale(QString::fromLatin1(c.name));
        EXPECT_TRUE(isSupportedLocale(locale));
        EXPECT_EQ(lookupAppLocalizations(locale)->isZh(), c.zh);
    }
}

TEST(AppLocalizationsTest, RefusesEveryOtherLanguage)
{
    for (const char* name : {"fr_FR", "ja", "he"}) {
        SCOPED_TRACE(name);
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_FALSE(isSupportedLocale(locale));
        EXPECT_THROW(lookupAppLocalizations(locale), std::invalid_argument);
    }
}

TEST(AppLocalizationsTest, AChildWidgetReadsTheLanguageItsWindowWasGiven)
{
    QWidget root;
    auto* child = new QWidget(&root);
    root.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_TRUE(AppLocalizations::of(child).isZh());
    EXPECT_EQ(pick(child, u"Allow"_s, u"允许"_s), u"允许"_s);
    root.setLocale(QLocale(QLocale::English));
    EXPECT_FALSE(AppLocalizations::of(child).isZh());
    EXPECT_EQ(pick(child, u"Allow"_s, u"允许"_s), u"Allow"_s);
}

// The widget a page or dialog is before it joins a window: Qt gives it the
// desktop's locale, which must not decide its texts.
TEST(AppLocalizationsTest, AWidgetWithoutAParentReadsTheApplicationsLanguageNotTheDesktops)
{
    const QLocale desktop;
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "app Chinese on an English desktop" : "app English on a Chinese desktop");
        QLocale::setDefault(zh ? QLocale(QLocale::English) : QLocale(QLocale::Chinese, QLocale::China));
        AppLanguageHold language(zh);
        QWidget loose;
        EXPECT_EQ(AppLocalizations::of(&loose).isZh(), zh);
        EXPECT_EQ(AppLocalizations::ofApp().isZh(), zh);
        EXPECT_EQ(pick(&loose, u"Copy", u"复制"), zh ? u"复制"_s : u"Copy"_s);
    }
    QLocale::setDefault(desktop);
}

TEST(AppLocalizationsTest, TheLanguageLastsWhileHeldAndReportsEachChangeOnce)
{
    ASSERT_EQ(AppLanguage::current(), nullptr);
    {
        AppLanguageHold first(true);
        ASSERT_NE(AppLanguage::current(), nullptr);
        QSignalSpy changed(AppLanguage::current(), &AppLanguage::changed);
        {
            // A second instance of the app's interface joins the language in force.
            AppLanguageHold second(false);
            EXPECT_EQ(changed.count(), 0);
            EXPECT_TRUE(AppLocalizations::ofApp().isZh());
            second.set(false);
            second.set(false);
        }
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toBool(), false);
        EXPECT_FALSE(AppLocalizations::ofApp().isZh());
        first.set(true);
        EXPECT_EQ(changed.count(), 2);
        EXPECT_TRUE(AppLocalizations::ofApp().isZh());
    }
    EXPECT_EQ(AppLanguage::current(), nullptr);
    // Without a language the window decides again.
    QWidget root;
    root.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_TRUE(AppLocalizations::of(&root).isZh());
}

} // namespace
} // namespace pelmora::ui
