/*
 * Tests how an item's URL becomes an icon, first through tables for the separate rule functions,
 * then through HttpFaviconService against a real TLS server on loopback. The fixture's
 * configuration replaces DNS, trusts the server's self-signed certificate and keeps the disk cache
 * in a temporary directory. A test sets `handler` to script the answers by host and path, then
 * compares the bytes it gets, requestsMade() and the server's own request list. The server must
 * run before config() is called, because config() copies its port and certificate. Services built
 * in one test share the disk cache unless that test switches it off.
 */
#include "app_core/services/favicon/favicon_service.h"

#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

const QByteArray kPng = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");

TEST(FaviconRulesTest, HostsOfItemUrls)
{
    const std::vector<std::pair<const char*, std::optional<QString>>> cases = {
        {"https://Example.COM/login?x=1", u"example.com"_s},
        {"example.com", u"example.com"_s},
        {"  example.com/path  ", u"example.com"_s},
        {"http://sub.Example.com:8080/", u"sub.example.com"_s},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://a..b/x", std::nullopt},
        {"a\\b.com", std::nullopt},
        {"https:///nohost", std::nullopt},
    };
    for (const auto& [input, host] : cases)
        EXPECT_EQ(faviconHostOf(QString::fromUtf8(input)), host) << input;
}

TEST(FaviconRulesTest, RequestOrderFollowsTheRegistrableDomain)
{
    const QString svc = u"https://icons/s?sz=64&domain="_s;
    EXPECT_EQ(faviconRequestUrls(u"a.shop.example.co.uk"_s, svc),
              (QStringList{u"https://a.shop.example.co.uk/favicon.ico"_s,
                           u"https://www.example.co.uk/favicon.ico"_s,
                           u"https://example.co.uk/favicon.ico"_s, svc + u"a.shop.example.co.uk"_s,
                           svc + u"example.co.uk"_s}));
    EXPECT_EQ(faviconRequestUrls(u"example.com"_s, svc),
              (QStringList{u"https://example.com/favicon.ico"_s, svc + u"example.com"_s}));
    // com.cn counts as a two-label suffix, so three labels are kept. github.io counts as an
    // ordinary domain under io, so a.b.github.io shrinks to two labels.
    EXPECT_EQ(registrableDomain(u"mail.qq.com.cn"_s), u"qq.com.cn"_s);
    EXPECT_EQ(registrableDomain(u"a.b.github.io"_s), u"github.io"_s);
}

TEST(FaviconRulesTest, ImageSniffing)
{
    // Bodies with zero bytes need an explicit length, because QByteArray would otherwise stop at
    // the first zero. The SVG rows allow leading white space and upper case; the seven-byte row
    // shows that a cut-off signature is not enough.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {kPng, true},
        {QByteArray::fromHex("0000010001001010"), true},             // ICO
        {QByteArray("GIF89a\x01\x00", 8), true},
        {QByteArray::fromHex("FFD8FFE000104A46"), true},             // JPEG
        {QByteArray("RIFF\x10\x00\x00\x00WEBP", 12), true},
        {QByteArray("  \n<SVG xmlns=\"x\">"), true},
        {QByteArray("<?xml version=\"1.0\"?><svg/>"), true},
        {QByteArray("BM\x00\x00\x00\x00\x00\x00", 8), true},
        {QByteArray("<!doctype html><html>"), false},
        {kPng.left(7), false},
        {QByteArray(), false},
    };
    for (const auto& [body, image] : cases)
        EXPECT_EQ(looksLikeImage(body), image) << body.toHex().toStdString();
}

TEST(FaviconRulesTest, OnlyPublicAddressesMayBeAsked)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"93.184.216.34", true}, {"2606:2800:220:1::1", true}, {"127.0.0.1", false}, {"10.1.2.3", false},
        {"172.16.0.1", false},   {"172.32.0.1", true},         {"192.168.1.1", false}, {"169.254.1.1", false},
        {"100.64.0.1", false},   {"0.0.0.0", false},           {"::1", false},        {"fe80::1", false},
        {"fd00::1", false},      {"::ffff:10.0.0.1", false},   {"224.0.0.1", false},  {"::", false},
    };
    for (const auto& [text, allowed] : cases)
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(text))), allowed) << text;
}

// A loopback HTTPS server for every test host; answers by path.
class IconServer {
public:
    struct Response {
        int status = 404;
        QByteArray body;
        QByteArray location;
    };
    using Handler = std::function<Response(const QString& host, const QString& path)>;

    // Creates a key and a self-signed certificate in `dir`, then listens on a loopback port picked
    // by the system. Returns false when openssl is absent, fails or needs more than 30 s, when a
    // file cannot be opened, or when listening fails. The two files stay in `dir` for the HTTP/2
    // test.
    bool start(const QString& dir, Handler handler)
    {
        handler_ = std::move(handler);
        const QString key = dir + u"/key.pem"_s;
        const QString cert = dir + u"/cert.pem"_s;
        QProcess openssl;
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s,
                       u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s,
                       u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=site.test"_s,
                       u"-addext"_s,
                       u"subjectAltName=DNS:site.test,DNS:www.site.test,DNS:*.www.site.test,DNS:shop.site.test,DNS:icons.test,"
                                      "DNS:cdn.test,DNS:evil.test"_s,
                       u"-keyout"_s, key, u"-out"_s, cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile certFile(cert), keyFile(key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(certFile.readAll());
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(certificate);
        ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        server_.setSslConfiguration(ssl);
        // This signal comes when a connection enters the pending queue, which QSslServer does
        // after the TLS handshake, so accept() gets sockets that are already encrypted.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        return server_.listen(QHostAddress::LocalHost);
    }
    int port() const { return server_.serverPort(); }

    QSslCertificate certificate;
    QStringList requests; // "host path"

private:
    void accept()
    {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            auto* socket = static_cast<QSslSocket*>(s);
            // A request may arrive in several pieces, so the pieces are gathered here until the
            // blank line that ends the headers is seen.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
                // The port is cut off, so "site.test:40123" is recorded as "site.test" and the
                // expected lists do not depend on the port of the run. trimmed() also drops the
                // carriage return left by splitting at line feeds.
                QString host;
                for (const QByteArray& l : lines)
                    if (l.toLower().startsWith("host:"))
                        host = QString::fromLatin1(l.mid(5).trimmed()).section(QLatin1Char(':'), 0, 0);
                requests << host + QLatin1Char(' ') + path;
                const Response r = handler_(host, path);
                QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                                 QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n";
                if (!r.location.isEmpty())
                    out += "Location: " + r.location + "\r\n";
                out += "\r\n" + r.body;
                socket->write(out);
                socket->disconnectFromHost();
            });
        }
    }

    QSslServer server_;
    Handler handler_;
};

struct FaviconFixture : ::testing::Test {
    void SetUp() override
    {
        // The lambda looks up `handler` at each request instead of copying it, so a test can
        // replace it after the server has started.
        ASSERT_TRUE(server.start(dir.path(), [this](const QString& host, const QString& path) {
            return handler(host, path);
        })) << "openssl or the TLS server failed";
    }
    FaviconConfig config()
    {
        FaviconConfig c;
        c.iconServicePrefix = u"https://icons.test/s2?sz=64&domain="_s;
        c.port = server.port();
        c.extraCaCertificates = {server.certificate};
        // Services made from this configuration in one test use the same directory, so a second
        // one finds what the first stored, as after a restart.
        c.cacheDirectory = [this] { return std::optional<QString>(dir.path() + u"/favicons/v2"_s); };
        // Host names are answered here without real DNS. evil.test gets a private address, which
        // fails the loopback rule below; other names lead to the test server.
        c.resolve = [](QString host) -> QCoro::Task<QList<QHostAddress>> {
            co_return QList<QHostAddress>{host == QLatin1String("evil.test") ? QHostAddress(u"10.0.0.7"_s)
                                                                             : QHostAddress(QHostAddress::LocalHost)};
        };
        // The test server is on loopback; everything else stays refused.
        c.addressAllowed = [](const QHostAddress& a) { return a.isLoopback(); };
        return c;
    }
    FaviconBytes fetch(HttpFaviconService& s, const QString& url) { return pelmora::testing::waitFor(s.fetch(url)); }

    QTemporaryDir dir;
    IconServer server;
    // By default each candidate gets status 200 with a page, so a miss comes from the body check,
    // not from the status.
    std::function<IconServer::Response(const QString&, const QString&)> handler = [](const QString&, const QString&) {
        return IconServer::Response{200, "<html>no icon here</html>", {}};
    };
};

} // namespace

TEST_F(FaviconFixture, OneHostOneEntryWhateverTheSpelling)
{
    handler = [](const QString& host, const QString& path) {
        return host == QLatin1String("site.test") && path == QLatin1String("/favicon.ico")
                   ? IconServer::Response{200, kPng, {}}
                   : IconServer::Response{};
    };
    HttpFaviconService service(config());
    EXPECT_EQ(fetch(service, u"https://SITE.test/account/login"_s), kPng);
    EXPECT_EQ(fetch(service, u"site.test"_s), kPng);
    EXPECT_EQ(service.requestsMade(), 1);
    EXPECT_EQ(service.peek(u"Site.Test/x"_s), kPng);
    // The disk cache names files by a hash of the host, never the host itself.
    const QStringList files = QDir(dir.path() + u"/favicons/v2"_s).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().size(), 64);
}

TEST_F(FaviconFixture, AMissIsRememberedForThreeDays)
{
    {
        HttpFaviconService service(config());
        EXPECT_EQ(fetch(service, u"shop.site.test"_s), std::nullopt);
        // The site, www. and the registrable domain, then the icon service twice.
        EXPECT_EQ(server.requests,
                  (QStringList{u"shop.site.test /favicon.ico"_s, u"www.site.test /favicon.ico"_s,
                               u"site.test /favicon.ico"_s,
                               u"icons.test /s2?sz=64&domain=shop.site.test"_s,
                               u"icons.test /s2?sz=64&domain=site.test"_s}));
        EXPECT_EQ(fetch(service, u"shop.site.test"_s), std::nullopt);
        EXPECT_EQ(service.requestsMade(), 5);
    }
    {
        // A new service has nothing in memory, so zero requests show that the miss was read from
        // disk.
        HttpFaviconService restarted(config());
        EXPECT_EQ(fetch(restarted, u"shop.site.test"_s), std::nullopt);
        EXPECT_EQ(restarted.requestsMade(), 0);
    }
    for (const QFileInfo& miss : QDir(dir.path() + u"/favicons/v2"_s).entryInfoList({u"*.miss"_s})) {
        QFile f(miss.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The age of a miss is taken from its file's modification time, and five seconds beyond
        // three days puts it just past the limit. setFileTime() needs the file to be open.
        f.setFileTime(QDateTime::currentDateTime().addDays(-3).addSecs(-5), QFileDevice::FileModificationTime);
    }
    HttpFaviconService later(config());
    fetch(later, u"shop.site.test"_s);
    EXPECT_EQ(later.requestsMade(), 5);
}

TEST_F(FaviconFixture, BodiesThatAreNotASmallImageAreNoIcon)
{
    struct Case {
        const char* name;
        IconServer::Response response;
        bool icon;
    };
    // The limit of 307200 bytes is inclusive: 16 header bytes plus 307184 of filler pass, and one
    // more byte is refused. The 404 row carries a valid image to show that the status counts as
    // well as the body.
    const std::vector<Case> cases = {
        {"html", {200, "<html><body>hello</body></html>", {}}, false},
        {"seven_bytes", {200, kPng.left(7), {}}, false},
        {"too_big", {200, kPng + QByteArray(307201 - kPng.size(), 'x'), {}}, false},
        {"at_the_cap", {200, kPng + QByteArray(307200 - kPng.size(), 'x'), {}}, true},
        {"not_found", {404, kPng, {}}, false},
    };
    for (const Case& c : cases) {
        handler = [&c](const QString&, const QString&) { return c.response; };
        FaviconConfig cfg = config();
        // No directory means no disk cache. With one, the miss stored by the first case would
        // answer the later cases, which ask for the same host.
        cfg.cacheDirectory = [] { return std::optional<QString>(); };
        HttpFaviconService service(cfg);
        EXPECT_EQ(fetch(service, u"site.test"_s).has_value(), c.icon) << c.name;
    }
}

TEST_F(FaviconFixture, RedirectsAreCheckedHopByHopAndPrivateAddressesNeverAsked)
{
    handler = [](const QString& host, const QString& path) -> IconServer::Response {
        if (host == QLatin1String("site.test") && path == QLatin1String("/favicon.ico"))
            return {302, {}, "https://cdn.test/i.png"};
        if (host == QLatin1String("cdn.test"))
            return {200, kPng, {}};
        if (host == QLatin1String("www.site.test"))
            return {301, {}, "https://evil.test/i.png"};
        return {};
    };
    FaviconConfig cfg = config();
    cfg.cacheDirectory = [] { return std::optional<QString>(); };
    {
        HttpFaviconService service(cfg);
        EXPECT_EQ(fetch(service, u"site.test"_s), kPng) << server.requests.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(server.requests, (QStringList{u"site.test /favicon.ico"_s, u"cdn.test /i.png"_s}));
    }
    server.requests.clear();
    {
        // A redirect to a private address ends that request before any
        // connection; the next candidate is tried.
        HttpFaviconService service(cfg);
        EXPECT_EQ(fetch(service, u"a.www.site.test"_s), kPng);
        EXPECT_EQ(server.requests,
                  (QStringList{u"a.www.site.test /favicon.ico"_s, u"www.site.test /favicon.ico"_s,
                               u"site.test /favicon.ico"_s, u"cdn.test /i.png"_s}));
    }
    {
        // Default policy: the loopback test server is never asked.
        FaviconConfig strict = cfg;
        strict.addressAllowed = isPublicAddress;
        HttpFaviconService service(strict);
        server.requests.clear();
        // Each candidate, the icon service included, resolves to loopback and is refused. The
        // count below stays at zero, so a refused address is not counted as a request.
        EXPECT_EQ(fetch(service, u"site.test"_s), std::nullopt);
        EXPECT_EQ(service.requestsMade(), 0);
        EXPECT_TRUE(server.requests.isEmpty());
    }
}

TEST_F(FaviconFixture, TheLeastRecentlyUsedHostLeavesAFullMemoryCache)
{
    handler = [](const QString&, const QString&) { return IconServer::Response{200, kPng, {}}; };
    FaviconConfig cfg = config();
    cfg.memoryCapacity = 2;
    HttpFaviconService service(cfg);
    // With room for two, site.test and cdn.test fill the cache, the second site.test makes
    // cdn.test the least recently used, and icons.test pushes it out. Eviction by order of
    // insertion would drop site.test instead.
    for (const char* host : {"site.test", "cdn.test", "site.test", "icons.test"})
        fetch(service, QString::fromLatin1(host));
    EXPECT_TRUE(service.peek(u"site.test"_s));
    EXPECT_TRUE(service.peek(u"icons.test"_s));
    EXPECT_FALSE(service.peek(u"cdn.test"_s));
}

TEST_F(FaviconFixture, ConcurrentFetchesOfOneHostShareOneLookUp)
{
    handler = [](const QString&, const QString&) { return IconServer::Response{200, kPng, {}}; };
    HttpFaviconService service(config());
    // QCoro tasks start when called, so both look-ups are under way before either is awaited. The
    // first has not filled the cache yet, so the single request below must come from sharing it.
    QCoro::Task<FaviconBytes> a = service.fetch(u"site.test"_s);
    QCoro::Task<FaviconBytes> b = service.fetch(u"https://site.test/other"_s);
    EXPECT_EQ(pelmora::testing::waitFor(std::move(a)), kPng);
    EXPECT_EQ(pelmora::testing::waitFor(std::move(b)), kPng);
    EXPECT_EQ(service.requestsMade(), 1);
}

// A server that speaks only HTTP/2 (nghttpd of nghttp2-server): the request
// connects to the checked loopback address yet names the site, in SNI (the
// certificate is checked against the name) and as :authority.
TEST_F(FaviconFixture, AnHttp2ServerIsToldTheSitesNameWhileTheCheckedAddressIsReached)
{
    const QString nghttpd = QStandardPaths::findExecutable(u"nghttpd"_s);
    if (nghttpd.isEmpty())
        GTEST_SKIP() << "nghttpd is not installed (scripts/install-deps.sh installs nghttp2-server)";
    const QString docs = dir.path() + u"/h2"_s;
    ASSERT_TRUE(QDir().mkpath(docs));
    QFile icon(docs + u"/favicon.ico"_s);
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.write(kPng);
    icon.close();
    // A free loopback port for the server.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    // This local `server` hides the fixture's one, whose port config() still reads; that is why
    // c.port is replaced below.
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // -v prints the received headers, which the test later searches for in the output. Key and
    // certificate are those made in SetUp(), so the certificate that config() trusts is the one
    // presented here.
    server.start(nghttpd, {u"-v"_s, u"-a"_s, u"127.0.0.1"_s, u"-d"_s,
                           docs, QString::number(port), dir.path() + u"/key.pem"_s,
                           dir.path() + u"/cert.pem"_s});
    ASSERT_TRUE(server.waitForStarted(10'000)) << "nghttpd did not start";
    bool listening = false;
    // A started process may not be listening yet. Each round takes at most about 100 ms (50 to
    // connect, 50 to pause), so 200 rounds give the 20 s named in the message.
    for (int i = 0; i < 200 && !listening; ++i) {
        QTcpSocket knock;
        knock.connectToHost(QHostAddress::LocalHost, port);
        listening = knock.waitForConnected(50);
        if (!listening)
            QTest::qWait(50);
    }
    ASSERT_TRUE(listening) << "nghttpd did not listen on port " << port << " within 20 s";

    FaviconConfig c = config();
    c.port = port;
    c.requestTimeoutMs = 15'000; // a loaded machine; the server is local
    HttpFaviconService service(c);
    EXPECT_EQ(fetch(service, u"https://site.test/login"_s), kPng);

    QByteArray log;
    const QByteArray authority = ":authority: site.test:" + QByteArray::number(port);
    // The header lines may arrive after the fetch has finished, so the output is polled up to 100
    // times for 100 ms, about 10 s.
    for (int i = 0; i < 100 && !log.contains(authority); ++i) {
        server.waitForReadyRead(100);
        log += server.readAll();
    }
    server.terminate();
    server.waitForFinished(10'000);
    // The rest is read after the process has ended, so the check for a numeric authority covers
    // the late output too.
    log += server.readAll();
    EXPECT_TRUE(log.contains(authority)) << log.toStdString();
    EXPECT_FALSE(log.contains(":authority: 127.0.0.1")) << log.toStdString();
}
