#include "vault_ui/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QWidget>

#include <stdexcept>

namespace pelmora::ui {

namespace {

const AppLocalizationsEn kEnglish;
const AppLocalizationsZh kChinese;

const QString kLanguageObjectName = QStringLiteral("pelmora-app-language");

} // namespace

const AppLanguage* AppLanguage::current()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return nullptr;
    return app->findChild<AppLanguage*>(kLanguageObjectName, Qt::FindDirectChildrenOnly);
}

AppLanguageHold::AppLanguageHold(bool zh)
{
    // A second holder (the other UI instance) joins the language in force:
    // its own copy of the setting may be older than a switch made since.
    auto* existing = const_cast<AppLanguage*>(AppLanguage::current());
    if (existing == nullptr) {
        existing = new AppLanguage(zh, QCoreApplication::instance());
        existing->setObjectName(kLanguageObjectName);
    }
    language_ = existing;
    ++language_->holds_;
}

AppLanguageHold::~AppLanguageHold()
{
    if (language_ && --language_->holds_ == 0)
        delete language_.data();
}

void AppLanguageHold::set(bool zh)
{
    if (!language_ || language_->zh_ == zh)
        return;
    language_->zh_ = zh;
    emit language_->changed(zh);
}

bool AppLocalizations::isZh() const
{
    return dynamic_cast<const AppLocalizationsZh*>(this) != nullptr;
}

const AppLocalizations& AppLocalizations::of(const QWidget* context)
{
    if (const AppLanguage* app = AppLanguage::current())
        return app->isZh() ? static_cast<const AppLocalizations&>(kChinese) : kEnglish;
    if (context != nullptr && context->locale().language() == QLocale::Chinese)
        return kChinese;
    return kEnglish;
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
    return page->property(kFollowsLanguage).toBool();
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
