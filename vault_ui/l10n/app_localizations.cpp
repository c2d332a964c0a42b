/*
 * Keeps the interface language in force and picks English or Chinese texts by it. AppLanguageHold
 * objects share one AppLanguage through a guarded pointer and a count: the first creates it, later
 * ones join it, and the last to go removes it. Every switch also updates the design system's
 * language and the toolkit translations. The pick() overloads with a widget or a localization
 * object reduce it to a flag and end in the overloads taking a bool.
 */
#include "vault_ui/l10n/app_localizations.h"

#include "vault_ui/l10n/toolkit_translations.h"

#include "design_system/theme/interface_language.h"

#include <QCoreApplication>
#include <QWidget>

#include <stdexcept>

namespace pelmora::ui {

namespace {

const AppLocalizationsEn kEnglish;
const AppLocalizationsZh kChinese;

// The language in force: kept here by the holds, so a text pick never
// searches the application object.
QPointer<AppLanguage> gLanguage;

} // namespace

const AppLanguage* AppLanguage::current()
{
    return gLanguage.data();
}

AppLanguageHold::AppLanguageHold(bool zh)
{
    // A second holder (the other UI instance) joins the language in force:
    // its own copy of the setting may be older than a switch made since.
    if (gLanguage.isNull()) {
        // The application object is the parent and may delete this first; the guarded pointers
        // then turn null instead of dangling.
        gLanguage = new AppLanguage(zh, QCoreApplication::instance());
        gLanguage->setObjectName(QStringLiteral("pelmora-app-language"));
        setInterfaceLanguage(zh ? InterfaceLanguage::zh : InterfaceLanguage::en);
        ToolkitTranslations::apply(zh);
    }
    language_ = gLanguage;
    ++language_->holds_;
}

AppLanguageHold::~AppLanguageHold()
{
    // With two holders, the first to go takes the count from 2 to 1 and returns; the second
    // reaches 0 and tears down. If the application already deleted the object, the delete below
    // does nothing and the resets still run.
    if (language_ && --language_->holds_ > 0)
        return;
    delete language_.data();
    setInterfaceLanguage(InterfaceLanguage::unset);
    ToolkitTranslations::clear();
}

void AppLanguageHold::set(bool zh)
{
    if (!language_ || language_->zh_ == zh)
        return;
    language_->zh_ = zh;
    setInterfaceLanguage(zh ? InterfaceLanguage::zh : InterfaceLanguage::en);
    ToolkitTranslations::apply(zh);
    // Emitted last, so a slot that fetches its texts again already finds the new language
    // everywhere.
    emit language_->changed(zh);
}

bool AppLocalizations::isZh() const
{
    // Judged by the object's class, so it also holds for objects made by lookupAppLocalizations().
    return dynamic_cast<const AppLocalizationsZh*>(this) != nullptr;
}

const AppLocalizations& AppLocalizations::of(const QWidget* context)
{
    // The cast gives both branches a common type. The reference is to a file-level constant, so
    // callers may keep it, but a kept one does not follow a later switch.
    return interfaceIsZh(context) ? static_cast<const AppLocalizations&>(kChinese) : kEnglish;
}

const AppLocalizations& AppLocalizations::ofApp()
{
    return of(nullptr);
}

namespace {
constexpr char kFollowsLanguage[] = "pelmora.followsLanguage";
}

void markFollowsLanguage(QWidget* page)
{
    page->setProperty(kFollowsLanguage, true);
}

bool followsLanguage(const QWidget* page)
{
    // A page never marked has no such property; the invalid QVariant converts to false.
    return page->property(kFollowsLanguage).toBool();
}

bool isSupportedLocale(const QLocale& locale)
{
    // QLocale already maps deprecated codes ("iw" → Hebrew, "in" → Indonesian).
    return locale.language() == QLocale::English || locale.language() == QLocale::Chinese;
}

// Accepts the same two languages as isSupportedLocale(), so a new one has to be added to both.
// Only the language counts: en_GB and en_US give the same class.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    if (locale.language() == QLocale::English)
        return std::make_unique<AppLocalizationsEn>();
    if (locale.language() == QLocale::Chinese)
        return std::make_unique<AppLocalizationsZh>();
    throw std::invalid_argument("AppLocalizations.delegate failed to load unsupported locale \""
                                + locale.name().toStdString() + "\"");
}

QString pick(const QWidget* context, const QString& en, const QString& zh)
{
    return pick(AppLocalizations::of(context), en, zh);
}

QString pick(const QWidget* context, const char16_t* en, const char16_t* zh)
{
    return pick(AppLocalizations::of(context).isZh(), en, zh);
}

QString pick(const AppLocalizations& marker, const char16_t* en, const char16_t* zh)
{
    return pick(marker.isZh(), en, zh);
}

QString pick(const QWidget* context, const char* en, const char* zh)
{
    return pick(AppLocalizations::of(context).isZh(), en, zh);
}

QString pick(bool zh, const QString& en, const QString& zhText)
{
    return zh ? zhText : en;
}

QString pick(bool zh, const char16_t* en, const char16_t* zhText)
{
    // Only the chosen text is converted; it has to be null-terminated, as no length is passed.
    return QString::fromUtf16(zh ? zhText : en);
}

QString pick(bool zh, const char* en, const char* zhText)
{
    return QString::fromUtf8(zh ? zhText : en);
}

} // namespace pelmora::ui
