#include "vault_ui/l10n/app_localizations.h"

#include <QWidget>

#include <stdexcept>

namespace pelmora::ui {

namespace {

const AppLocalizationsEn kEnglish;
const AppLocalizationsZh kChinese;

} // namespace

bool AppLocalizations::isZh() const
{
    return dynamic_cast<const AppLocalizationsZh*>(this) != nullptr;
}

const AppLocalizations& AppLocalizations::of(const QWidget* context)
{
    if (context != nullptr && context->locale().language() == QLocale::Chinese)
        return kChinese;
    return kEnglish;
}

bool isSupportedLocale(const QLocale& locale)
{
    // QLocale already maps deprecated codes ("iw" → Hebrew, "in" → Indonesian).
    return locale.language() == QLocale::English || locale.language() == QLocale::Chinese;
}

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
    return pickLang(AppLocalizations::of(context).isZh(), en, zh);
}

QString pick(const AppLocalizations& marker, const char16_t* en, const char16_t* zh)
{
    return pickLang(marker.isZh(), en, zh);
}

QString pick(const QWidget* context, const char* en, const char* zh)
{
    return pickLang(AppLocalizations::of(context).isZh(), en, zh);
}

QString pickLang(bool zh, const char16_t* en, const char16_t* zhText)
{
    return QString::fromUtf16(zh ? zhText : en);
}

QString pickLang(bool zh, const char* en, const char* zhText)
{
    return QString::fromUtf8(zh ? zhText : en);
}

} // namespace pelmora::ui
