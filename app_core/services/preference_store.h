#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace pelmora {

// The store refused or could not keep a value.
class PreferenceWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key-value preference store (texts, integers, booleans) over QSettings.
// Reads come from the in-memory copy; a write is flushed to disk at once and
// fails when the file cannot be written.
class PreferenceStore {
public:
    explicit PreferenceStore(std::unique_ptr<QSettings> settings);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // The per-user settings file of the application.
    static std::shared_ptr<PreferenceStore> openDefault();
    // A settings file at `path` (tests, tools).
    static std::shared_ptr<PreferenceStore> openFile(const QString& path);

    // None when the key is absent or holds a value of another type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    bool contains(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void remove(const QString& key);

    QString fileName() const;

private:
    void write(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

} // namespace pelmora
