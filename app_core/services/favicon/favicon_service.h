#pragma once

// Site icons for login rows, details and the quick-access panel: fetched over
// HTTPS from the site, then from a public icon service, kept in a small
// memory cache per UI instance and a disk cache both instances share.
// Only public addresses are asked; each redirect is checked like the first
// request; misses are remembered for three days.

#include "platform/async/completer.h"
#include "platform/rx/rx.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

using FaviconBytes = std::optional<QByteArray>;

class FaviconService {
public:
    virtual ~FaviconService() = default;
    virtual QCoro::Task<FaviconBytes> fetch(QString url) = 0;
    // The memory cache only; the order is left alone.
    virtual FaviconBytes peek(const QString& url) const = 0;
};

// The host of an item's URL text (full URL, host with a path, or bare
// domain), lower case; none when it could not be a safe file name.
std::optional<QString> faviconHostOf(const QString& input);
// The last two labels, or three under the common two-level suffixes.
QString registrableDomain(const QString& host);
// PNG, ICO/CUR, GIF, JPEG, RIFF, SVG or BMP by the first bytes; never under 8 bytes.
bool looksLikeImage(const QByteArray& body);
// The addresses the icon fetch may connect to: none that is loopback,
// private, link-local, unspecified or multicast.
bool isPublicAddress(const QHostAddress& address);
// The requests of one look-up, in the order they are tried.
QStringList faviconRequestUrls(const QString& host, const QString& iconServicePrefix);

// The public icon service asked when a site has no icon of its own.
inline constexpr char kDefaultIconServicePrefix[] = "https://www.google.com/s2/favicons?sz=64&domain=";
// Whether text may serve as the icon service's address: an https address
// whose query ends in "sz=64&domain=", so the domain can be appended.
bool isIconServicePrefix(const QString& text);

struct FaviconConfig {
    // An HTTPS prefix ending in the query "sz=64&domain="; the domain is appended.
    QString iconServicePrefix = QString::fromLatin1(kDefaultIconServicePrefix);
    int requestTimeoutMs = 3000;
    int memoryCapacity = 100;
    qint64 missLifetimeSeconds = 259200;
    qint64 maxIconBytes = 307200;
    int maxRedirects = 3;
    // The folder of the disk cache; none: no disk cache. By default
    // "favicons/v2" in the data folder, so erasing local data removes it.
    std::function<std::optional<QString>()> cacheDirectory;
    // Where a host name leads; the system resolver by default.
    std::function<QCoro::Task<QList<QHostAddress>>(QString host)> resolve;
    // Which resolved addresses may be asked; every one must pass.
    std::function<bool(const QHostAddress&)> addressAllowed = isPublicAddress;
    // Tests: the port every request goes to, and certificates to trust in
    // place of the system's.
    int port = 443;
    QList<QSslCertificate> extraCaCertificates;
};

class HttpFaviconService final : public FaviconService {
public:
    explicit HttpFaviconService(FaviconConfig config = {});
    ~HttpFaviconService() override;

    QCoro::Task<FaviconBytes> fetch(QString url) override;
    FaviconBytes peek(const QString& url) const override;

    // How many requests went out (tests).
    int requestsMade() const { return requests_; }

private:
    QCoro::Task<FaviconBytes> lookUp(QString host);
    QCoro::Task<FaviconBytes> request(QString url);
    std::optional<QString> cacheFolder();
    void remember(const QString& host, const FaviconBytes& bytes);

    FaviconConfig config_;
    QStringList order_; // oldest first
    QHash<QString, FaviconBytes> memory_;
    QHash<QString, std::vector<async::Completer<FaviconBytes>>> inFlight_;
    std::optional<QString> folder_;
    int requests_ = 0;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// The icon service's address, a setting; the app reads it from its
// preferences at start-up.
inline const rx::Provider<QString> iconServicePrefixProvider{
    [](rx::Ref&) { return QString::fromLatin1(kDefaultIconServicePrefix); }, "iconServicePrefixProvider"};

inline const rx::Provider<std::shared_ptr<FaviconService>> faviconServiceProvider{
    [](rx::Ref& ref) -> std::shared_ptr<FaviconService> {
        FaviconConfig config;
        config.iconServicePrefix = ref.watch(iconServicePrefixProvider);
        return std::make_shared<HttpFaviconService>(std::move(config));
    },
    "faviconServiceProvider"};

// An item URL's icon: none for an empty text, else the service's fetch.
inline const rx::FutureProviderFamily<FaviconBytes, QString> faviconBytesProvider{
    [](rx::Ref& ref, const QString& url) -> QCoro::Task<FaviconBytes> {
        if (url.isEmpty())
            co_return std::nullopt;
        std::shared_ptr<FaviconService> service = ref.watch(faviconServiceProvider);
        QCoro::Task<FaviconBytes> fetching = service->fetch(url);
        FaviconBytes bytes = co_await fetching;
        co_return bytes;
    },
    rx::AutoDispose, "faviconBytesProvider"};

} // namespace pelmora
