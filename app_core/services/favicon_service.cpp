/*
 * Finds the icon for a site by its host name, trying the cheapest source first. A fetch reduces
 * the URL to a host, answers from memory or joins a look-up already running for that host, and
 * otherwise reads the disk cache and then sends the network requests in order, stopping at the
 * first usable image. The outcome, found or not, goes back into the caches before the waiting
 * callers are answered. The state has no lock, so one thread must make the calls. Coroutines can
 * outlive the service, so each holds a weak reference to alive_ and tests it after a wait before
 * touching members.
 */
#include "app_core/services/favicon_service.h"

#include "app_core/services/data_directory.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <array>

namespace pelmora {

namespace {

constexpr std::array kTwoLevelSuffixes{"com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn",
                                       "co.uk",  "org.uk", "com.au", "com.hk", "com.tw", "co.jp"};

// Wraps the callback look-up in a completer that the coroutine awaits. A failed look-up gives an
// empty list, which request() treats as no icon.
QCoro::Task<QList<QHostAddress>> systemResolve(QString host)
{
    async::Completer<QList<QHostAddress>> done;
    QHostInfo::lookupHost(host, qApp, [done](const QHostInfo& info) {
        done.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
    QList<QHostAddress> addresses = co_await done;
    co_return addresses;
}

// The hash gives 64 hex characters whatever the host holds, so no separator or overlong name
// reaches the file system. Changing it would orphan the files already stored.
QString fileNameOf(const QString& host)
{
    return QString::fromLatin1(QCryptographicHash::hash(host.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Gives the key that both caches and the in-flight table use. "Example.com/login" has no scheme,
// so https is put in front and the result is "example.com"; port and path are dropped. Strict
// parsing turns malformed text away instead of repairing it.
std::optional<QString> faviconHostOf(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1String("..")) ||
        host.contains(QLatin1Char('\\')))
        return std::nullopt;
    return host;
}

// "mail.example.com" gives "example.com", while "mail.example.co.uk" ends in a listed suffix and
// gives "example.co.uk". With fewer than three labels the host comes back unchanged, which also
// keeps the three-label cut within the list.
QString registrableDomain(const QString& host)
{
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 3)
        return host;
    const QString lastTwo = labels.mid(labels.size() - 2).join(QLatin1Char('.'));
    for (const char* suffix : kTwoLevelSuffixes) {
        if (lastTwo == QLatin1String(suffix))
            return labels.mid(labels.size() - 3).join(QLatin1Char('.'));
    }
    return lastTwo;
}

bool looksLikeImage(const QByteArray& body)
{
    // This minimum also keeps the signature tests below within the body, as the longest compares
    // four bytes.
    if (body.size() < 8)
        return false;
    const auto starts = [&body](std::initializer_list<unsigned char> bytes) {
        qsizetype i = 0;
        for (const unsigned char b : bytes) {
            if (static_cast<unsigned char>(body[i++]) != b)
                return false;
        }
        return true;
    };
    if (starts({0x89, 0x50, 0x4E, 0x47}) || starts({0x00, 0x00, 0x01}) || starts({0x00, 0x00, 0x02}) ||
        starts({0x47, 0x49, 0x46}) || starts({0xFF, 0xD8}) || starts({0x52, 0x49, 0x46, 0x46}))
        return true;
    // SVG is text, so leading white space and letter case are ignored; an XML declaration is
    // accepted without looking at the root element.
    const QString head = QString::fromLatin1(body.left(64)).trimmed().toLower();
    if (head.startsWith(QLatin1String("<svg")) || head.startsWith(QLatin1String("<?xml")))
        return true;
    return starts({0x42, 0x4D});
}

bool isPublicAddress(const QHostAddress& address)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
        address.isUniqueLocalUnicast() || address.isMulticast() || address.isBroadcast())
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4)
        return address != QHostAddress(QHostAddress::AnyIPv6);
    struct Range {
        quint32 base;
        int bits;
    };
    // This network, private, carrier-grade NAT, loopback, link-local, benchmarking, reserved.
    static constexpr Range kRefused[] = {{0x00000000u, 8},  {0x0A000000u, 8},  {0x64400000u, 10}, {0x7F000000u, 8},
                                         {0xA9FE0000u, 16}, {0xAC100000u, 12}, {0xC0A80000u, 16}, {0xC6120000u, 15},
                                         {0xF0000000u, 4}};
    for (const Range& r : kRefused) {
        const quint32 mask = ~quint32{0} << (32 - r.bits);
        if ((v4 & mask) == r.base)
            return false;
    }
    return true;
}

QStringList faviconRequestUrls(const QString& host, const QString& iconServicePrefix)
{
    const QString root = registrableDomain(host);
    const auto icon = [](const QString& h) { return QStringLiteral("https://") + h + QStringLiteral("/favicon.ico"); };
    QStringList out{icon(host)};
    if (root != host)
        out << icon(QStringLiteral("www.") + root) << icon(root);
    out << iconServicePrefix + host;
    if (root != host)
        out << iconServicePrefix + root;
    return out;
}

HttpFaviconService::HttpFaviconService(FaviconConfig config)
    : config_(std::move(config)), network_(std::make_unique<QNetworkAccessManager>())
{
    if (!config_.resolve)
        config_.resolve = systemResolve;
    if (!config_.cacheDirectory)
        config_.cacheDirectory = [] { return std::optional<QString>(dataDirectory() + QStringLiteral("/favicons/v2")); };
}

// alive_ is still held while this body runs and expires only as the members are destroyed. The
// fetch that leads a look-up is not among the waiters; it ends through its own alive check.
HttpFaviconService::~HttpFaviconService()
{
    // Callers still waiting get no icon rather than hanging.
    for (auto& waiters : inFlight_) {
        for (auto& w : waiters)
            w.complete(std::nullopt);
    }
}

QCoro::Task<FaviconBytes> HttpFaviconService::fetch(QString url)
{
    const std::optional<QString> host = faviconHostOf(url);
    if (!host)
        co_return std::nullopt;
    if (const auto it = memory_.constFind(*host); it != memory_.constEnd()) {
        // Moving the host to the end marks it as most recently used, so it is dropped last.
        // Remembered misses are answered here too.
        order_.removeOne(*host);
        order_ << *host;
        co_return *it;
    }
    if (const auto it = inFlight_.find(*host); it != inFlight_.end()) {
        // Copies of a completer share one state, so completing the stored copy wakes this caller.
        // The iterator must not be used after the wait, because the table may have changed by
        // then.
        async::Completer<FaviconBytes> waiter;
        it->push_back(waiter);
        FaviconBytes shared = co_await waiter;
        co_return shared;
    }
    // The entry has to exist before the first wait below; otherwise a second caller for the same
    // host would start its own look-up.
    inFlight_.insert(*host, {});
    const std::weak_ptr<const int> alive = alive_;
    std::exception_ptr failure;
    FaviconBytes result;
    try {
        QCoro::Task<FaviconBytes> looking = lookUp(*host);
        result = co_await looking;
    } catch (...) {
        failure = std::current_exception();
    }
    // The service is gone and its destructor has already answered the waiters, so only locals may
    // be used from here.
    if (alive.expired())
        co_return result;
    // Taking the entry out first means a waiter that calls fetch again on waking does not join a
    // finished look-up. An exception reaches every waiter and this caller but is not remembered,
    // so the next fetch tries afresh.
    const std::vector<async::Completer<FaviconBytes>> waiters = inFlight_.take(*host);
    if (failure) {
        for (const auto& w : waiters)
            w.fail(failure);
        std::rethrow_exception(failure);
    }
    remember(*host, result);
    for (const auto& w : waiters)
        w.complete(result);
    co_return result;
}

// None means either a remembered miss or a host not in memory; the caller cannot tell which.
FaviconBytes HttpFaviconService::peek(const QString& url) const
{
    const std::optional<QString> host = faviconHostOf(url);
    if (!host)
        return std::nullopt;
    return memory_.value(*host, std::nullopt);
}

// order_ and memory_ must hold the same hosts, each once. Removing the host before appending it
// prevents a duplicate, which would later evict a live entry early. With a capacity of 100, the
// 101st host pushes out the first in the list.
void HttpFaviconService::remember(const QString& host, const FaviconBytes& bytes)
{
    order_.removeOne(host);
    order_ << host;
    memory_.insert(host, bytes);
    while (order_.size() > config_.memoryCapacity)
        memory_.remove(order_.takeFirst());
}

// Only a success is kept, so a folder that could not be made is tried again at the next look-up,
// which meanwhile goes on without a disk cache.
std::optional<QString> HttpFaviconService::cacheFolder()
{
    if (folder_)
        return folder_;
    const std::optional<QString> dir = config_.cacheDirectory();
    if (!dir || !QDir().mkpath(*dir))
        return std::nullopt;
    folder_ = dir;
    return folder_;
}

QCoro::Task<FaviconBytes> HttpFaviconService::lookUp(QString host)
{
    const std::optional<QString> folder = cacheFolder();
    const QString name = fileNameOf(host);
    // A stored icon is used whatever its age and wins over a miss marker; only the marker has a
    // lifetime.
    if (folder) {
        QFile stored(*folder + QLatin1Char('/') + name);
        if (stored.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = stored.readAll();
            if (stored.error() == QFileDevice::NoError)
                co_return bytes;
        }
        const QFileInfo miss(*folder + QLatin1Char('/') + name + QStringLiteral(".miss"));
        if (miss.exists() &&
            miss.lastModified().secsTo(QDateTime::currentDateTime()) < config_.missLifetimeSeconds)
            co_return std::nullopt;
    }

    const std::weak_ptr<const int> alive = alive_;
    FaviconBytes found;
    for (const QString& url : faviconRequestUrls(host, config_.iconServicePrefix)) {
        QCoro::Task<FaviconBytes> asking = request(url);
        found = co_await asking;
        if (alive.expired())
            co_return found;
        if (found)
            break;
    }

    if (folder) {
        const QString missPath = *folder + QLatin1Char('/') + name + QStringLiteral(".miss");
        if (found) {
            // The save file replaces the old one only on commit, so the other instance sharing
            // this folder cannot read a half-written icon. After a failed write the icon is still
            // returned, just not stored.
            QSaveFile file(*folder + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly) && file.write(*found) == found->size())
                file.commit();
            QFile::remove(missPath);
        } else {
            QFile miss(missPath);
            if (miss.open(QIODevice::WriteOnly | QIODevice::Truncate))
                miss.close();
            // Refreshes the time even when the file was there.
            miss.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        }
    }
    co_return found;
}

QCoro::Task<FaviconBytes> HttpFaviconService::request(QString url)
{
    const std::weak_ptr<const int> alive = alive_;
    // One deadline covers all hops: with 3000 ms, a first hop that takes 2000 leaves 1000 for the
    // rest. Each URL of a look-up gets its own deadline.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(config_.requestTimeoutMs);
    QUrl next(url);
    // With maxRedirects at 3, up to four requests go out; a redirect on the fourth ends the loop
    // without an icon.
    for (int hop = 0; hop <= config_.maxRedirects; ++hop) {
        if (next.scheme() != QLatin1String("https") || next.host().isEmpty())
            co_return std::nullopt;
        const QString host = next.host();
        QCoro::Task<QList<QHostAddress>> resolving = config_.resolve(host);
        const QList<QHostAddress> addresses = co_await resolving;
        if (alive.expired() || addresses.isEmpty())
            co_return std::nullopt;
        for (const QHostAddress& a : addresses) {
            if (!config_.addressAllowed(a))
                co_return std::nullopt;
        }
        // Resolving used up part of the time. Zero must not get through, because Qt reads a
        // transfer timeout of 0 as no timeout.
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(deadline);
        if (left <= 0)
            co_return std::nullopt;

        // Connect to the address just checked, so a second lookup cannot
        // lead elsewhere; the name is still what TLS verifies.
        QUrl target = next;
        target.setHost(addresses.first().toString());
        const int port = next.port() == -1 ? config_.port : next.port();
        target.setPort(port == 443 ? -1 : port);
        QNetworkRequest req(target);
        req.setPeerVerifyName(host);
        req.setRawHeader("Host", (port == 443 ? host : host + QLatin1Char(':') + QString::number(port)).toUtf8());
        req.setRawHeader("User-Agent",
                         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Safari/537.36");
        req.setRawHeader("Accept", "image/*,*/*;q=0.8");
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setTransferTimeout(static_cast<int>(left));
        if (!config_.extraCaCertificates.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(config_.extraCaCertificates);
            req.setSslConfiguration(ssl);
        }
        ++requests_;
        // The reply belongs to the network manager and is destroyed with it, so it may be null
        // after the wait.
        QPointer<QNetworkReply> reply = network_->get(req);
        const qint64 cap = config_.maxIconBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64) {
            if (received > cap && reply)
                reply->abort();
        });
        // The transfer timeout only catches a stalled connection; this timer also ends one that
        // keeps trickling bytes.
        QTimer::singleShot(static_cast<int>(left), reply, [reply] {
            if (reply)
                reply->abort();
        });
        co_await qCoro(reply.data()).waitForFinished();
        if (!reply)
            co_return std::nullopt;
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                      [](QNetworkReply* r) { r->deleteLater(); });
        if (alive.expired())
            co_return std::nullopt;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            if (!location.isValid())
                co_return std::nullopt;
            // Resolved against the named URL, not the one holding the address, so a relative
            // "/icon.png" stays on the host name and passes the checks again.
            next = next.resolved(location);
            continue;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200)
            co_return std::nullopt;
        const QByteArray body = reply->readAll();
        if (body.isEmpty() || body.size() > cap || !looksLikeImage(body))
            co_return std::nullopt;
        co_return body;
    }
    co_return std::nullopt;
}

} // namespace pelmora
