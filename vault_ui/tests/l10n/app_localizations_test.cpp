#include "vault_ui/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <stdexcept>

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
    EXPECT_EQ(pick(child, QStringLiteral("Allow"), QStringLiteral("允许")), QStringLiteral("允许"));
    root.setLocale(QLocale(QLocale::English));
    EXPECT_FALSE(AppLocalizations::of(child).isZh());
    EXPECT_EQ(pick(child, QStringLiteral("Allow"), QStringLiteral("允许")), QStringLiteral("Allow"));
}

} // namespace
} // namespace pelmora::ui
