#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QWidget;

namespace pelmora::ui {

// The language marker of an interface: no messages, only which language is
// active. Every text site holds both wordings and picks one with it.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The marker of the widget's window: the top-level view sets the locale
    // ("en" or "zh") on its root widget and Qt passes it down to every child.
    static const AppLocalizations& of(const QWidget* context);

    bool isZh() const;

protected:
    AppLocalizations() = default;
};

class AppLocalizationsEn final : public AppLocalizations {};
class AppLocalizationsZh final : public AppLocalizations {};

// English or Chinese, any script or region; deprecated codes are mapped first.
bool isSupportedLocale(const QLocale& locale);
// Throws std::invalid_argument naming the locale for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// The one text-pair helper: the Chinese wording under a Chinese marker, else English.
inline QString pick(const AppLocalizations& marker, const QString& en, const QString& zh)
{
    return marker.isZh() ? zh : en;
}
QString pick(const QWidget* context, const QString& en, const QString& zh);
// The same for the literal pairs written at a text site (u"…", u"…").
QString pick(const QWidget* context, const char16_t* en, const char16_t* zh);
QString pick(const AppLocalizations& marker, const char16_t* en, const char16_t* zh);
QString pick(const QWidget* context, const char* en, const char* zh);
// For code that already knows the language.
QString pickLang(bool zh, const char16_t* en, const char16_t* zhText);
QString pickLang(bool zh, const char* en, const char* zhText);

} // namespace pelmora::ui
