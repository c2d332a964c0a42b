/*
 * Finds a site's icon by host, asking memory first, then the disk cache, then the network. fetch
 * reduces the input to a host and lets concurrent callers share one search; lookUp reads and
 * writes the disk cache and tries candidate URLs in order; request follows redirects itself,
 * checking the addresses of each hop before a worker thread runs the transfer. Coroutines may
 * outlive the service, so after a suspension they test a weak copy of alive_ before touching
 * members again. Most failures along the way simply mean no icon.
 */
#include "app_core/services/favicon/favicon_service.h"

#include "app_core/services/common/data_directory.h"
#include "platform/async/failure_of.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHostInfo>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace pelmora {

namespace {

// Endings under which a registrable domain takes three labels instead of two.
constexpr std::array kTwoLevelSuffixes{"com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn",
                                       "co.uk",  "org.uk", "com.au", "com.hk", "com.tw", "co.jp"};

QCoro::Task<QList<QHostAddress>> systemResolve(QString host)
{
    async::Completer<QList<QHostAddress>> done;
    // With qApp as context the callback runs in the application's thread. A failed lookup gives an
    // empty list, which request treats as no icon.
    QHostInfo::lookupHost(host, qApp, [done](const QHostInfo& info) {
        done.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
    QList<QHostAddress> addresses = co_await done;
    co_return addresses;
}

// One request as the worker thread performs it.
struct IconRequest {
    QByteArray url;   // with the host's name
    QByteArray pin;   // "host:port:address": the only address it may reach
    qint64 timeoutMs = 0;
    qint64 maxBytes = 0;
    QByteArray trustedPem; // tests: certificates to trust instead of the system's
};

struct IconResponse {
    // Also true for an error status or a redirect; the caller judges the status. It stays false on
    // a timeout, a connection error or a body over the cap, when body may hold a partial answer.
    bool completed = false; // a whole answer arrived
    long status = 0;
    QByteArray body;
    QString redirect; // the Location of a redirect, made absolute
};

struct BodySink {
    QByteArray* body;
    qint64 cap;
};

// libcurl takes a return value other than the chunk's length as an error and aborts. With a cap of
// 100 and 90 bytes held, a chunk of 10 is stored, while one of 20 returns 0 and fails the
// transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const size_t length = size * count;
    // Past the cap: the transfer ends as a failure.
    if (sink->body->size() + qint64(length) > sink->cap)
        return 0;
    sink->body->append(data, qsizetype(length));
    return length;
}

// Runs on a worker thread: HTTP/2 when the server offers it, else HTTP/1.1;
// no redirect is followed and no proxy used.
IconResponse performIconRequest(IconRequest request)
{
    static std::once_flag curlReady;
    // Several workers may get here at once, and the global setup must run once before any handle
    // is made.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    IconResponse out;
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return out;
    CURL* h = curl.get();
    // The pin and header lists are only referenced by the handle, so they must live until the
    // transfer is over; being declared after it, they are also freed before it.
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> pins(curl_slist_append(nullptr, request.pin.constData()),
                                                                 curl_slist_free_all);
    curl_slist* headerList = curl_slist_append(nullptr,
                                               "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                                               "AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36");
    headerList = curl_slist_append(headerList, "Accept: image/*,*/*;q=0.8");
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(headerList, curl_slist_free_all);
    if (!pins || !headers)
        return out;
    BodySink sink{&out.body, request.maxBytes};
    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    // Makes libcurl use the pinned address for this host and port instead of looking the name up.
    curl_easy_setopt(h, CURLOPT_RESOLVE, pins.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty text also switches off proxies set in the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for timeouts, which does not work in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // NOCOPY leaves the certificates in request, which is a by-value parameter and so outlives the
    // transfer.
    curl_blob trusted{request.trustedPem.data(), size_t(request.trustedPem.size()), CURL_BLOB_NOCOPY};
    if (!request.trustedPem.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &trusted);
    if (curl_easy_perform(h) != CURLE_OK)
        return out;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
    char* redirect = nullptr;
    // The text belongs to the handle, so it is copied before the handle is cleaned up.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        out.redirect = QString::fromUtf8(redirect);
    out.completed = true;
    return out;
}

// The hash gives a fixed 64 hex digits, so no character of the host reaches the file path and a
// name never clashes with a ".miss" marker.
QString fileNameOf(const QString& host)
{
    return QString::fromLatin1(QCryptographicHash::hash(host.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// The host is the key for memory, disk and shared searches, so different pages of a site must
// reduce to one text: " Example.com/login " becomes "example.com". Scheme, port and path are
// dropped.
std::optional<QString> faviconHostOf(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Without a scheme QUrl would read "example.com" as a relative path and report no host.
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

// "login.example.com" gives "example.com", and "a.example.co.uk" gives "example.co.uk" because its
// last two labels are in the suffix list. Hosts of one or two labels come back unchanged.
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
    // Also the bounds check for starts, which indexes the body directly: a prefix passed to it may
    // hold at most 8 bytes.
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
    // Text formats are recognised after leading blanks and in either letter case, but only within
    // the first 64 bytes.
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
    // An IPv4 address mapped into IPv6 converts here too, so it goes through the same table
    // instead of passing as IPv6.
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
        // For bits = 10 the shift is 22 and the mask 0xFFC00000, so 0x64640001 becomes 0x64400000
        // and is refused. An entry of 0 bits would shift by the full width, which is undefined.
        const quint32 mask = ~quint32{0} << (32 - r.bits);
        if ((v4 & mask) == r.base)
            return false;
    }
    return true;
}

// faviconRequestUrls appends the host straight to this text, so it has to end exactly where the
// domain's value begins.
bool isIconServicePrefix(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           text.endsWith(QLatin1String("sz=64&domain=")) && text.contains(QLatin1Char('?'));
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

// Fills in the resolver and cache folder only where the caller left them empty, so later code can
// call both without checking.
HttpFaviconService::HttpFaviconService(FaviconConfig config) : config_(std::move(config))
{
    if (!config_.resolve)
        config_.resolve = systemResolve;
    if (!config_.cacheDirectory)
        config_.cacheDirectory = [] { return std::optional<QString>(dataDirectory() + QStringLiteral("/favicons/v2")); };
}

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
    // A remembered "no icon" is a hit as well: the entry exists and holds nullopt, so the host is
    // not searched again while it stays in memory.
    if (const auto it = memory_.constFind(*host); it != memory_.constEnd()) {
        // Moving the host to the end marks it as most recently used, as remember evicts from the
        // front.
        order_.removeOne(*host);
        order_ << *host;
        co_return *it;
    }
    // Another call is already searching for this host. After resuming, this branch touches only
    // locals, so it needs no alive_ test even when the destructor is what completes it.
    if (const auto it = inFlight_.find(*host); it != inFlight_.end()) {
        async::Completer<FaviconBytes> waiter;
        it->push_back(waiter);
        FaviconBytes shared = co_await waiter;
        co_return shared;
    }
    // Entered before the first suspension, so a second fetch of the same host finds it and waits
    // instead of starting its own search.
    inFlight_.insert(*host, {});
    const std::weak_ptr<const int> alive = alive_;
    FaviconBytes result;
    const std::exception_ptr failure = co_await async::failureOf([&] { return lookUp(*host); }, result);
    // The service is gone and its destructor has already answered the waiters, so no member may be
    // used from here on.
    if (alive.expired())
        co_return result;
    // The entry is taken out before anyone is answered. After a failure nothing is remembered, so
    // the next fetch searches again, and a waiter that does so at once does not join a finished
    // search.
    const std::vector<async::Completer<FaviconBytes>> waiters = inFlight_.take(*host);
    if (failure) {
        for (const auto& w : waiters)
            w.fail(failure);
        std::rethrow_exception(failure);
    }
    // Comes before the waiters are answered, so one that calls peek or fetch again finds the
    // result.
    remember(*host, result);
    for (const auto& w : waiters)
        w.complete(result);
    co_return result;
}

// nullopt means either "not known yet" or "known to have none". A look here does not count as use
// for eviction.
FaviconBytes HttpFaviconService::peek(const QString& url) const
{
    const std::optional<QString> host = faviconHostOf(url);
    if (!host)
        return std::nullopt;
    return memory_.value(*host, std::nullopt);
}

// Removing the host first keeps it in order_ only once. With a capacity of 2 and a, b held, adding
// c drops a.
void HttpFaviconService::remember(const QString& host, const FaviconBytes& bytes)
{
    order_.removeOne(host);
    order_ << host;
    memory_.insert(host, bytes);
    while (order_.size() > config_.memoryCapacity)
        memory_.remove(order_.takeFirst());
}

std::optional<QString> HttpFaviconService::cacheFolder()
{
    // Only a folder that could be created is kept; after a failure the next search tries again,
    // and until then works without the disk.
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
    if (folder) {
        QFile stored(*folder + QLatin1Char('/') + name);
        if (stored.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = stored.readAll();
            // An icon on disk is returned whatever its age. A read error falls through to the
            // network instead of returning a cut-off image.
            if (stored.error() == QFileDevice::NoError)
                co_return bytes;
        }
        const QFileInfo miss(*folder + QLatin1Char('/') + name + QStringLiteral(".miss"));
        // With a lifetime of 3600, a marker 600 seconds old ends the search here, while one 4000
        // seconds old lets the network be asked again.
        if (miss.exists() &&
            miss.lastModified().secsTo(QDateTime::currentDateTime()) < config_.missLifetimeSeconds)
            co_return std::nullopt;
    }

    const std::weak_ptr<const int> alive = alive_;
    FaviconBytes found;
    for (const QString& url : faviconRequestUrls(host, config_.iconServicePrefix)) {
        QCoro::Task<FaviconBytes> asking = request(url);
        found = co_await asking;
        // Stops before the next request or any write to the cache, since request uses members.
        if (alive.expired())
            co_return found;
        if (found)
            break;
    }

    if (folder) {
        const QString missPath = *folder + QLatin1Char('/') + name + QStringLiteral(".miss");
        if (found) {
            // QSaveFile replaces the target only on commit, so a short write leaves no broken icon
            // for later reads.
            QSaveFile file(*folder + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly) && file.write(*found) == found->size())
                file.commit();
            QFile::remove(missPath);
        } else {
            // Any search without an icon gets the marker, whether the cause was a timeout, a
            // refused address or an error status. Readers look at its existence and age, not its
            // content.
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
    // One deadline covers all hops, name lookups included: with 5000 ms, a first hop of 3000
    // leaves at most 2000 for the second.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(config_.requestTimeoutMs);
    QByteArray trusted;
    for (const QSslCertificate& certificate : config_.extraCaCertificates)
        trusted += certificate.toPem();
    QUrl next(url);
    // A limit of 3 redirects allows 4 requests; a redirect in the fourth answer ends the loop
    // without an icon.
    for (int hop = 0; hop <= config_.maxRedirects; ++hop) {
        // Tested on every hop, so a redirect to plain http ends the search of this URL.
        if (next.scheme() != QLatin1String("https") || next.host().isEmpty())
            co_return std::nullopt;
        const QString host = next.host();
        QCoro::Task<QList<QHostAddress>> resolving = config_.resolve(host);
        const QList<QHostAddress> addresses = co_await resolving;
        if (alive.expired() || addresses.isEmpty())
            co_return std::nullopt;
        // One address that is not allowed refuses the whole host, even if the first, which is the
        // one used, would pass.
        for (const QHostAddress& a : addresses) {
            if (!config_.addressAllowed(a))
                co_return std::nullopt;
        }
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(deadline);
        if (left <= 0)
            co_return std::nullopt;

        // The request names the host (TLS name, SNI, Host or :authority over
        // HTTP/2) but connects only to the address just checked, so a second
        // lookup cannot lead elsewhere.
        IconRequest call;
        QUrl target = next;
        // The pin must carry the same port as the URL or libcurl would not apply it. Port 443 is
        // left out of the URL as the https default; 8443 stays in both.
        const int port = next.port() == -1 ? config_.port : next.port();
        target.setPort(port == 443 ? -1 : port);
        call.url = target.toEncoded();
        const QHostAddress& address = addresses.first();
        // The pin's fields are separated by colons, so an IPv6 address needs brackets.
        const QString pinned =
            address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[") + address.toString() + QStringLiteral("]") : address.toString();
        call.pin = (host + u':' + QString::number(port) + u':' + pinned).toUtf8();
        call.timeoutMs = left;
        call.maxBytes = config_.maxIconBytes;
        call.trustedPem = trusted;
        ++requests_;
        // The worker gets its own copy of the request and touches nothing of the service, which
        // may be destroyed while the transfer runs.
        QFuture<IconResponse> running = QtConcurrent::run(&performIconRequest, call);
        const IconResponse reply = co_await running;
        if (alive.expired() || !reply.completed)
            co_return std::nullopt;
        // A 3xx answer without a usable target, such as 304, yields no icon; otherwise the new URL
        // goes through every check again as the next hop.
        if (reply.status >= 300 && reply.status < 400) {
            const QUrl location(reply.redirect);
            if (reply.redirect.isEmpty() || !location.isValid())
                co_return std::nullopt;
            next = location;
            continue;
        }
        if (reply.status != 200)
            co_return std::nullopt;
        // A 200 may still carry an HTML page, so the content itself has to look like an image.
        if (reply.body.isEmpty() || reply.body.size() > config_.maxIconBytes || !looksLikeImage(reply.body))
            co_return std::nullopt;
        co_return reply.body;
    }
    co_return std::nullopt;
}

} // namespace pelmora
