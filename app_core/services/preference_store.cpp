/*
 * Keeps typed values in an INI file through one QSettings object. The three setters meet in
 * write(), which syncs and checks the status, so a failed save reaches the caller as an exception.
 * The boolean and integer getters accept both the value's own type and its text form, because a
 * value may have been set in this run or loaded from the file.
 */
#include "app_core/services/preference_store.h"

#include <QSettings>

namespace pelmora {

PreferenceStore::PreferenceStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
PreferenceStore::~PreferenceStore() = default;

std::shared_ptr<PreferenceStore> PreferenceStore::openDefault()
{
    return std::make_shared<PreferenceStore>(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("pelmora"), QStringLiteral("pelmora")));
}

std::shared_ptr<PreferenceStore> PreferenceStore::openFile(const QString& path)
{
    return std::make_shared<PreferenceStore>(std::make_unique<QSettings>(path, QSettings::IniFormat));
}

std::optional<QString> PreferenceStore::getString(const QString& key) const
{
    const QVariant v = settings_->value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const
{
    const QVariant v = settings_->value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Read back from the file, every value is text.
    if (v.typeId() == QMetaType::QString) {
        // The match is exact and case-sensitive: "True" or "1" gives none.
        if (v.toString() == QLatin1String("true"))
            return true;
        if (v.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const
{
    const QVariant v = settings_->value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // The whole text must be a decimal number that fits 64 bits: "12" gives 12, "12a" gives
        // none.
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool PreferenceStore::contains(const QString& key) const { return settings_->contains(key); }

void PreferenceStore::setString(const QString& key, const QString& value) { write(key, value); }

void PreferenceStore::setBool(const QString& key, bool value) { write(key, value); }

void PreferenceStore::setInt(const QString& key, qint64 value) { write(key, QVariant::fromValue<qint64>(value)); }

void PreferenceStore::remove(const QString& key)
{
    settings_->remove(key);
    settings_->sync();
}

QString PreferenceStore::fileName() const { return settings_->fileName(); }

void PreferenceStore::write(const QString& key, const QVariant& value)
{
    settings_->setValue(key, value);
    // Syncing now, not at QSettings' own later time, lets the status check below cover this write.
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw PreferenceWriteError("the preference store could not save " + key.toStdString());
}

} // namespace pelmora
