#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;
class QThreadPool;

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
    // The same write done on the store's writer thread, so the caller never
    // waits on the disk; completes on the caller's thread (through the event
    // loop) once the value is kept, or fails with PreferenceWriteError. Writes
    // made this way reach the disk in the order they were asked.
    QCoro::Task<void> setStringInBackground(QString key, QString value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void remove(const QString& key);

    QString fileName() const;

private:
    void write(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
    struct Pending;
    // One thread, so background writes keep their order; waited for when the store goes.
    std::unique_ptr<QThreadPool> writer_;
    std::shared_ptr<Pending> pending_;
};

} // namespace pelmora
