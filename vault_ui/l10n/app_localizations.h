#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace pelmora::ui {

// The interface language of the running application, one for all its
// windows and instances: they all follow the one language setting. Texts
// are picked from it rather than from a widget's window, so a page or
// dialog built before it has a parent gets the same language as the window
// it will join. It lives on the application object while someone holds it
// (AppLanguageHold); without a hold texts follow the widget's own locale.
class AppLanguage : public QObject {
    Q_OBJECT
public:
    // The language in force, or null when nobody holds one.
    static const AppLanguage* current();

    bool isZh() const { return zh_; }

signals:
    // After the language changed; windows then get their new locale too.
    void changed(bool zh);

private:
    friend class AppLanguageHold;
    explicit AppLanguage(bool zh, QObject* parent) : QObject(parent), zh_(zh) {}

    bool zh_ = false;
    int holds_ = 0;
};

// Sets the application's language while it lives, or joins the one in force;
// the last hold to go takes the language away again.
class AppLanguageHold {
public:
    explicit AppLanguageHold(bool zh);
    ~AppLanguageHold();
    AppLanguageHold(const AppLanguageHold&) = delete;
    AppLanguageHold& operator=(const AppLanguageHold&) = delete;

    // Emits AppLanguage::changed when the language differs.
    void set(bool zh);

private:
    QPointer<AppLanguage> language_;
};

// The language marker of an interface: no messages, only which language is
// active. Every text site holds both wordings and picks one with it.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The application's language (AppLanguage) wherever the widget sits;
    // without one, the widget's locale, which its window passes down.
    static const AppLocalizations& of(const QWidget* context);
    // The application's language alone; English without one.
    static const AppLocalizations& ofApp();

    bool isZh() const;

protected:
    AppLocalizations() = default;
};

class AppLocalizationsEn final : public AppLocalizations {};
class AppLocalizationsZh final : public AppLocalizations {};

// A page that picks its texts again by itself when the language changes
// (say, one that rebuilds from localeProvider); the router keeps it across a
// switch instead of building it anew.
void markFollowsLanguage(QWidget* page);
bool followsLanguage(const QWidget* page);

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
// For code that already knows the language (pure text rules tested without
// a widget): `zh` says Chinese.
QString pick(bool zh, const QString& en, const QString& zhText);
QString pick(bool zh, const char16_t* en, const char16_t* zhText);
QString pick(bool zh, const char* en, const char* zhText);

} // namespace pelmora::ui
