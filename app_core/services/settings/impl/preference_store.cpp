#include "app_core/services/settings/impl/preference_store.h"

#include "platform/async/completer.h"

#include <QCoreApplication>
#include <QHash>
#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <QSettings>
#include <QThreadPool>

#include <mutex>
#include <vector>

namespace pelmora {

namespace {

// What the store holds (usage ids and times, choices) is the user's alone:
// the file is written anew on each save, with the process's umask.
bool keepPrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), st.st_mode & 0700) == 0;
}

} // namespace

PreferenceStore::PreferenceStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

PreferenceStore::~PreferenceStore()
{
    if (writer_)
        writer_->waitForDone();
}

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

// Background writes not yet taken up by the writer, by key: a later write of
// a key joins the one still waiting and replaces its value, so a burst of
// writes costs one disk write, and each caller hears of a write at least as
// new as its own.
struct PreferenceStore::Pending {
    std::mutex mutex;
    struct Write {
        QString value;
        std::vector<async::Completer<void>> waiters;
    };
    QHash<QString, Write> byKey;
};

QCoro::Task<void> PreferenceStore::setStringInBackground(QString key, QString value)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        setString(key, value);  // no event loop to come back through
        co_return;
    }
    if (!writer_) {
        writer_ = std::make_unique<QThreadPool>();
        writer_->setMaxThreadCount(1);
        pending_ = std::make_shared<Pending>();
    }
    async::Completer<void> written;
    bool joined = false;
    {
        std::lock_guard lock(pending_->mutex);
        auto it = pending_->byKey.find(key);
        joined = it != pending_->byKey.end();
        if (!joined)
            it = pending_->byKey.insert(key, {});
        it->value = std::move(value);
        it->waiters.push_back(written);
    }
    if (!joined) {
        // The writer opens the same file through a QSettings of its own:
        // distinct QSettings objects on one file may be used from different
        // threads, and this process's readers see the new value at once.
        writer_->start([path = settings_->fileName(), format = settings_->format(), key, pending = pending_, app] {
            Pending::Write write;
            {
                std::lock_guard lock(pending->mutex);
                write = pending->byKey.take(key);
            }
            bool ok = false;
            {
                QSettings file(path, format);
                file.setValue(key, write.value);
                file.sync();
                ok = file.status() == QSettings::NoError && keepPrivate(path);
            }
            QMetaObject::invokeMethod(
                app,
                [waiters = std::move(write.waiters), ok, key] {
                    for (const async::Completer<void>& waiter : waiters) {
                        if (ok)
                            waiter.complete();
                        else
                            waiter.failWith(
                                PreferenceWriteError("the preference store could not save " + key.toStdString()));
                    }
                },
                Qt::QueuedConnection);
        });
    }
    co_await written;
}

void PreferenceStore::remove(const QString& key)
{
    settings_->remove(key);
    settings_->sync();
    keepPrivate(settings_->fileName());
}

QString PreferenceStore::fileName() const { return settings_->fileName(); }

void PreferenceStore::write(const QString& key, const QVariant& value)
{
    settings_->setValue(key, value);
    settings_->sync();
    if (settings_->status() != QSettings::NoError || !keepPrivate(settings_->fileName()))
        throw PreferenceWriteError("the preference store could not save " + key.toStdString());
}

} // namespace pelmora
