/*
 * Checks which language the interface texts use. A widget inside a window follows the window's
 * locale, while a held AppLanguageHold decides for widgets without a parent and for Qt's own
 * texts. Holds share one AppLanguage object, which lives as long as any of them and signals each
 * real change. That object and the default locale belong to the whole process, so a test must
 * leave both as it found them.
 */
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/toolkit_translations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>

#include <algorithm>
#include <memory>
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

// The lookup throws instead of falling back to English, so a caller with an arbitrary locale has
// to ask isSupportedLocale first.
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
    // The child has no locale of its own, so Qt hands it the root's, and does so again at the
    // later change.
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
    // Copies the default locale in force now, to put it back at the end.
    const QLocale desktop;
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "app Chinese on an English desktop" : "app English on a Chinese desktop");
        // Set to the opposite of the held language and before the widget is built, so the right
        // answer can come only from the hold.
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
    // A hold left over from an earlier test would make the one below join its language instead of
    // bringing in Chinese.
    ASSERT_EQ(AppLanguage::current(), nullptr);
    {
        AppLanguageHold first(true);
        ASSERT_NE(AppLanguage::current(), nullptr);
        QSignalSpy changed(AppLanguage::current(), &AppLanguage::changed);
        {
            // A second instance of the app's interface joins the language in force.
            AppLanguageHold second(false);
            // The second hold asks for English but finds Chinese in force, so its argument is
            // ignored and nothing is signalled.
            EXPECT_EQ(changed.count(), 0);
            EXPECT_TRUE(AppLocalizations::ofApp().isZh());
            // Only the first call changes anything; the repeat must stay silent, which leaves the
            // count at 1.
            second.set(false);
            second.set(false);
        }
        // The second hold is gone, yet the English it set stays in force because the first one
        // still holds the shared object.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toBool(), false);
        EXPECT_FALSE(AppLocalizations::ofApp().isZh());
        first.set(true);
        EXPECT_EQ(changed.count(), 2);
        EXPECT_TRUE(AppLocalizations::ofApp().isZh());
    }
    // The last hold takes the shared object with it.
    EXPECT_EQ(AppLanguage::current(), nullptr);
    // Without a language the window decides again.
    QWidget root;
    root.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_TRUE(AppLocalizations::of(&root).isZh());
}

bool hasCjk(const QString& text)
{
    // The range of the common Chinese characters, both ends included. Full-width punctuation lies
    // outside it, so a text needs at least one real character to count.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// The menu a text field opens on a right click, as Qt builds it.
QStringList contextMenuTexts()
{
    QLineEdit field;
    // The caller owns this menu. Declared after the field, it is destroyed before it.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0); // without the shortcut
    return texts;
}

// Qt's own texts follow the held language, switched live: menus built after
// the switch, and a dialog already open.
TEST(AppLocalizationsTest, TheToolkitsOwnTextsFollowTheHeldLanguageLive)
{
    // Taken before any hold exists, as the wording that both English and the end of the hold must
    // bring back exactly.
    const QStringList english = contextMenuTexts();
    ASSERT_TRUE(english.contains(u"&Paste"_s)) << english.join(u' ').toStdString();
    QFileDialog dialog;
    // A native dialog would not have the label that is looked up next, nor take its texts from
    // Qt's translations.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = dialog.findChild<QLabel*>(u"lookInLabel"_s);
    ASSERT_NE(lookIn, nullptr);
    const QString englishLookIn = lookIn->text();
    ASSERT_FALSE(hasCjk(englishLookIn));
    {
        AppLanguageHold language(true);
        // Qt passes a language change to open windows through the event queue, so the dialog's
        // label changes only once events have run.
        QApplication::processEvents();
        const QStringList chinese = contextMenuTexts();
        ASSERT_EQ(chinese.size(), english.size());
        for (const QString& text : chinese)
            EXPECT_TRUE(hasCjk(text)) << text.toStdString();
        EXPECT_TRUE(hasCjk(lookIn->text())) << lookIn->text().toStdString();

        language.set(false);
        QApplication::processEvents();
        EXPECT_EQ(contextMenuTexts(), english);
        EXPECT_EQ(lookIn->text(), englishLookIn);

        // A second switch to Chinese shows that going back to English did not use up the
        // translations.
        language.set(true);
        QApplication::processEvents();
        EXPECT_EQ(contextMenuTexts(), chinese);
        EXPECT_TRUE(hasCjk(lookIn->text()));
    }
    // No language held any more: Qt's own wording again.
    QApplication::processEvents();
    EXPECT_EQ(contextMenuTexts(), english);
}

} // namespace
} // namespace pelmora::ui
