/*
 * Maps typed settings onto text, bool and integer entries of one shared PreferenceStore. Getters
 * look the entry up at each call and put a fallback in place of a missing one; enums travel as
 * text through the functions of setting_values. Setters make one store call and finish without
 * suspending. As they are coroutines, an exception from the store is carried by the returned task,
 * so a caller that drops the task does not see the failure.
 */
#include "app_core/services/settings/preferences_service.h"

#include "app_core/services/favicon/favicon_service.h"

#include <QRegularExpression>

#include <limits>

namespace pelmora {

namespace {
QString key(const char* k) { return QString::fromLatin1(k); }
} // namespace

PreferencesService::PreferencesService(std::shared_ptr<PreferenceStore> store) : store_(std::move(store)) {}

std::shared_ptr<PreferencesService> PreferencesService::load()
{
    // Builds a new service at each call and keeps no instance here, so sharing one is up to the
    // caller.
    return std::make_shared<PreferencesService>(PreferenceStore::openDefault());
}

QString PreferencesService::activeVaultId() const
{
    // The fallback covers a missing entry only; a stored empty text would be returned as it is.
    return store_->getString(key(prefkeys::kActiveVaultId)).value_or(QStringLiteral("default"));
}

QCoro::Task<void> PreferencesService::setActiveVaultId(QString id)
{
    store_->setString(key(prefkeys::kActiveVaultId), id);
    co_return;
}

bool PreferencesService::getStartedDismissed() const
{
    return store_->getBool(key(prefkeys::kGetStartedDismissed)).value_or(false);
}

QCoro::Task<void> PreferencesService::setGetStartedDismissed()
{
    // Takes no value, so the flag can be raised here but not cleared. bindAutoPersist does not
    // watch this flag, nor introSeen or recoveryBackupDone, so changing their providers alone
    // stores nothing.
    store_->setBool(key(prefkeys::kGetStartedDismissed), true);
    co_return;
}

HotkeyChoice PreferencesService::hotkeyChoice() const
{
    // A missing entry becomes an empty text, which matches no code and so ends as automatic.
    return hotkeyChoiceFromCode(store_->getString(key(prefkeys::kHotkeyChoice)).value_or(QString()));
}

QCoro::Task<void> PreferencesService::setHotkeyChoice(HotkeyChoice choice)
{
    store_->setString(key(prefkeys::kHotkeyChoice), hotkeyChoiceCode(choice));
    co_return;
}

std::optional<QString> PreferencesService::hotkeyNoticeShownFor() const
{
    // Passes the missing case on instead of filling it in, so callers can tell that no label was
    // stored.
    return store_->getString(key(prefkeys::kHotkeyNoticeShownFor));
}

QCoro::Task<void> PreferencesService::setHotkeyNoticeShownFor(QString label)
{
    store_->setString(key(prefkeys::kHotkeyNoticeShownFor), label);
    co_return;
}

bool PreferencesService::hibpEnabled() const { return store_->getBool(key(prefkeys::kHibpEnabled)).value_or(false); }

QCoro::Task<void> PreferencesService::setHibpEnabled(bool value)
{
    store_->setBool(key(prefkeys::kHibpEnabled), value);
    co_return;
}

bool PreferencesService::hibpExplainerShown() const
{
    return store_->getBool(key(prefkeys::kHibpExplainerShown)).value_or(false);
}

QCoro::Task<void> PreferencesService::setHibpExplainerShown(bool value)
{
    store_->setBool(key(prefkeys::kHibpExplainerShown), value);
    co_return;
}

AppLocale PreferencesService::locale() const
{
    return appLocaleFromCode(store_->getString(key(prefkeys::kLocale)).value_or(QString()));
}

QCoro::Task<void> PreferencesService::setLocale(AppLocale locale)
{
    store_->setString(key(prefkeys::kLocale), appLocaleCode(locale));
    co_return;
}

int PreferencesService::clipboardClearSeconds() const
{
    const std::optional<qint64> v = store_->getInt(key(prefkeys::kClipboardClearSeconds));
    // The store holds 64-bit numbers, and a plain cast could turn a bad one into a plausible one:
    // 4294967386 would become 90, but here gives the default 30. The test is about fitting an int
    // only; 45, which is not an offered choice, is returned unchanged.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return kDefaultClipboardClearSeconds;
    return static_cast<int>(*v);
}

QCoro::Task<void> PreferencesService::setClipboardClearSeconds(int seconds)
{
    store_->setInt(key(prefkeys::kClipboardClearSeconds), seconds);
    co_return;
}

AutoLockTimeout PreferencesService::autoLockTimeout() const
{
    // Two steps lead to five minutes: a missing entry becomes an empty text, and that, like any
    // unknown name, yields no value. autoLockTimeoutProvider starts from the same default.
    return autoLockTimeoutFromName(store_->getString(key(prefkeys::kAutoLockTimeout)).value_or(QString()))
        .value_or(AutoLockTimeout::fiveMinutes);
}

QCoro::Task<void> PreferencesService::setAutoLockTimeout(AutoLockTimeout timeout)
{
    store_->setString(key(prefkeys::kAutoLockTimeout), autoLockTimeoutName(timeout));
    co_return;
}

ThemeMode PreferencesService::themeMode() const
{
    return themeModeFromName(store_->getString(key(prefkeys::kThemeMode)).value_or(QString()));
}

QCoro::Task<void> PreferencesService::setThemeMode(ThemeMode mode)
{
    store_->setString(key(prefkeys::kThemeMode), themeModeName(mode));
    co_return;
}

bool PreferencesService::recoveryBackupDone() const
{
    return store_->getBool(key(prefkeys::kRecoveryBackupDone)).value_or(false);
}

QCoro::Task<void> PreferencesService::setRecoveryBackupDone()
{
    store_->setBool(key(prefkeys::kRecoveryBackupDone), true);
    co_return;
}

bool PreferencesService::introSeen() const { return store_->getBool(key(prefkeys::kIntroSeen)).value_or(false); }

QCoro::Task<void> PreferencesService::setIntroSeen()
{
    store_->setBool(key(prefkeys::kIntroSeen), true);
    co_return;
}

namespace {
QStringList idList(const std::optional<QString>& text)
{
    // A run of blanks and commas counts as one separator, and the empty parts at the ends are
    // dropped: " abc, def " gives "abc" and "def". A missing entry gives an empty list. Repeated
    // ids stay, and their form is not checked.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.value_or(QString()).split(separators, Qt::SkipEmptyParts);
}
} // namespace

QString PreferencesService::iconServicePrefix() const
{
    // Trimmed before the test, so blanks around a pasted address neither fail it nor reach the
    // caller. A missing entry is tested as an empty text.
    const QString set = store_->getString(key(prefkeys::kIconServicePrefix)).value_or(QString()).trimmed();
    return isIconServicePrefix(set) ? set : QString::fromLatin1(kDefaultIconServicePrefix);
}

QStringList PreferencesService::chromeExtensionIds() const
{
    return idList(store_->getString(key(prefkeys::kChromeExtensionIds)));
}

QStringList PreferencesService::firefoxExtensionIds() const
{
    return idList(store_->getString(key(prefkeys::kFirefoxExtensionIds)));
}

} // namespace pelmora
