/*
 * Runs the breach client against a local TLS server that plays the range service, and checks what
 * leaves the machine as well as what comes back. Each fixture test starts the server with a
 * handler, builds a config pointing at its address and certificate, and looks up SHA-1 digests.
 * Failed checks must throw rather than read as "not breached". The last two tests need no server:
 * they cover address validation and the reply parser.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "vault_core/tools/breach_client.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/tools/tests/tls_test_server.h"

namespace pelmora::core::tools {
namespace {

using pelmora::testing::HttpReply;
using pelmora::core::testing::TempDir;
using pelmora::testing::TlsTestServer;

// SHA-1 of "password": 5BAA6 1E4C9B93F3F0682250B6CF8331B7EE68FD8.
constexpr const char* kPasswordSha1 = "5B471832015FA1C0345C6DCA049587F81D97175B";

// Two well-formed suffixes with a count of 0, the filler a range service adds when asked for
// padding. They must never show up as results.
std::string padding() {
    return "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n"
           "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:0\r\n";
}

class BreachClientTest : public ::testing::Test {
protected:
    void startServer(TlsTestServer::Handler handler) {
        server = std::make_unique<TlsTestServer>(dir.path(), std::move(handler));
    }

    // Reads the address and certificate from the running server, so startServer has to come first.
    BreachServiceConfig config() const {
        BreachServiceConfig c;
        c.rangeUrl = server->baseUrl() + "/range/";
        c.caFile = server->caFile();
        c.connectTimeoutMs = 2000;
        c.requestTimeoutMs = 4000;
        return c;
    }

    static HttpReply rangeService(const std::string& path) {
        if (path == "/range/5BAA6") {
            return {200, "1D2DA4053E34E76F6576ED1DA63134B5E2A:2\r\n1E4C9B93F3F0682250B6CF8331B7EE68FD8:10434004\r\n" +
                             padding()};
        }
        // "/range/" is 7 characters and the prefix 5, hence 12. Any other well-formed prefix gets
        // padding only, which means not found.
        if (path.rfind("/range/", 0) == 0 && path.size() == 12) return {200, padding()};
        return {404, ""};
    }

    TempDir dir;
    std::unique_ptr<TlsTestServer> server;
};

TEST_F(BreachClientTest, FindsABreachedPasswordSendingOnlyThePrefix) {
    startServer(&BreachClientTest::rangeService);
    const std::string other = sha1Hex("a passphrase nobody has ever used 7f3c");
    // Three digests with one repeated: the duplicate must not cause a third request.
    const auto counts = BreachClient(config()).lookup({sha1Hex("password"), other, other});

    ASSERT_EQ(sha1Hex("password"), kPasswordSha1);
    EXPECT_EQ(counts.at(kPasswordSha1), 10434004u);
    // A digest missing from the reply is still in the result, with a count of 0.
    EXPECT_EQ(counts.at(other), 0u);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u) << "one request per distinct prefix";
    for (const auto& r : requests) {
        // Comparing lengths proves that exactly five characters follow "/range/", whatever they
        // are.
        EXPECT_EQ(r.requestLine.size(), std::string("GET /range/XXXXX HTTP/1.1").size()) << r.requestLine;
        EXPECT_TRUE(std::find(r.headers.begin(), r.headers.end(), "Add-Padding: true") != r.headers.end());
        // Nothing past the five-digit prefix, nor the password, leaves.
        for (const std::string& digest : {std::string(kPasswordSha1), other}) {
            EXPECT_EQ(r.raw.find(digest.substr(5)), std::string::npos);
            // Six digits would already be one more than the prefix, so this catches a leak too
            // short for the suffix check above.
            EXPECT_EQ(r.raw.find(digest.substr(0, 6)), std::string::npos);
        }
        EXPECT_EQ(r.raw.find("password"), std::string::npos);
    }
}

TEST_F(BreachClientTest, FailuresReadAsCouldNotCheck) {
    struct Case {
        const char* name;
        HttpReply reply;
    };
    // One case fails by status; the other three arrive with status 200 and must fail in parsing:
    // no range lines, a suffix of 8 digits instead of 35, and a count that isn't a number.
    const Case cases[] = {
        {"serverError", {503, "busy"}},
        {"garbage", {200, "<html>not a range</html>"}},
        {"shortSuffix", {200, "1E4C9B93:5\r\n"}},
        {"badCount", {200, "1E4C9B93F3F0682250B6CF8331B7EE68FD8:many\r\n"}},
    };
    for (const auto& c : cases) {
        // The old server goes first, so each case starts with its own server and handler.
        server.reset();
        startServer([&](const std::string&) { return c.reply; });
        try {
            BreachClient(config()).lookup({kPasswordSha1});
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const BreachCheckFailed& e) {
            EXPECT_NE(std::string(e.what()).find("could not check"), std::string::npos) << c.name;
        }
    }
}

TEST_F(BreachClientTest, AServerThatIsDownCouldNotBeChecked) {
    startServer(&BreachClientTest::rangeService);
    // Taken while the server is up, since config() reads from it; afterwards the address points at
    // a closed port.
    const auto cfg = config();
    server.reset();
    EXPECT_THROW(BreachClient(cfg).lookup({kPasswordSha1}), BreachCheckFailed);
}

TEST_F(BreachClientTest, AnUntrustedCertificateIsRefused) {
    startServer(&BreachClientTest::rangeService);
    auto cfg = config();
    cfg.caFile = (dir.path() / "empty.pem").string();
    // Opening for writing creates an empty file, so the client has no certificate to trust and the
    // server's own can't be verified.
    std::FILE* f = std::fopen(cfg.caFile->c_str(), "w");
    std::fclose(f);
    EXPECT_THROW(BreachClient(cfg).lookup({kPasswordSha1}), BreachCheckFailed);
    // The connection must break before any request is sent, so not even the prefix gets out.
    EXPECT_TRUE(server->requests().empty());
}

TEST(BreachServiceAddress, OnlyHttpsIsAccepted) {
    for (const char* bad : {"http://api.example.com/range/", "ftp://example.com/", "api.example.com/range/",
                            "https://example.com/range/?x=1", "file:///etc/passwd", ""}) {
        BreachServiceConfig c;
        c.rangeUrl = bad;
        try {
            // The address is checked on construction, before any lookup. An https address with a
            // query is refused too, because the prefix is appended to the end of the address.
            BreachClient client(c);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.kind(), ToolErrorKind::invalidInput) << bad;
        }
    }
    BreachServiceConfig ok;
    EXPECT_NO_THROW(BreachClient client(ok));
    EXPECT_EQ(ok.rangeUrl, "https://api.pwnedpasswords.com/range/");
}

TEST(BreachRangeReply, PaddingIsIgnoredAndSuffixesNormalised) {
    // Mixes a lower-case suffix, a bare newline, padding and a trailing blank line. One entry is
    // left, keyed in upper case.
    const auto parsed = parseRangeReply("1e4c9b93f3f0682250b6cf8331b7ee68fd8:3\n" + padding() + "\r\n");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed.at("1E4C9B93F3F0682250B6CF8331B7EE68FD8"), 3u);
    EXPECT_TRUE(parseRangeReply("").empty());
}

}  // namespace
}  // namespace pelmora::core::tools
