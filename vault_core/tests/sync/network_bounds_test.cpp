// The network destinations against servers that lie, drip or never end, and
// a lock that arrives while a transfer is held open.
#include "vault_core/tests/sync/scripted_server.h"
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/core_error.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/shared_vault/shared_vaults.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/sync_engine.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
using Request = ScriptedServer::Request;

namespace {

std::unique_ptr<sync::Destination> openAt(const std::string& provider, const ScriptedServer& server,
                                          const sync::NetworkBounds& bounds = {})
{
    if (provider == "webdav")
        return sync::makeWebDav(server.url("/dav/"), "user", SecretBytes(std::string("pw")), bounds);
    return sync::makeS3("bucket", "us-east-1", server.url("/"), "AKID", SecretBytes(std::string("secret")), bounds);
}

// The error a call ends with; fails the test when it succeeds.
std::optional<CoreError> failureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CoreError& e) {
        return e;
    }
    return std::nullopt;
}

const std::string kVault = "pelmora-sync/v_1/";

} // namespace

// A read of an object asks for no more than the core ever writes of its
// kind; whether the server announces the length or just keeps sending.
TEST(NetworkReplyCaps, EachObjectKindIsCappedAtWhatTheCoreWritesThere)
{
    constexpr std::size_t MiB = 1024 * 1024;
    const struct {
        std::string path;
        std::size_t size;
        bool taken;
    } cases[] = {
        {kVault + "keyrings/d_a.keyring", MiB, true},
        {kVault + "keyrings/d_a.keyring", MiB + 1, false},
        {kVault + "items/i_1/d_a_r1.blob", 2 * MiB, true},
    };
    for (const std::string provider : {"webdav", "s3"})
        for (const bool announced : {true, false})
            for (const auto& c : cases) {
                SCOPED_TRACE(provider + (announced ? " announced " : " unannounced ") + c.path + " " +
                             std::to_string(c.size));
                ScriptedServer server([&](int fd, const Request&, const std::atomic<bool>&) {
                    const std::string body(c.size, 'x');
                    if (announced)
                        ScriptedServer::sendAll(fd, ScriptedServer::reply(200, body, "ETag: \"e\"\r\n"));
                    else
                        ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
                    return false;
                });
                const auto dest = openAt(provider, server);
                if (c.taken) {
                    const auto obj = dest->get(c.path);
                    ASSERT_TRUE(obj);
                    EXPECT_EQ(obj->bytes.size(), c.size);
                } else {
                    const auto e = failureOf([&] { dest->get(c.path); });
                    ASSERT_TRUE(e);
                    EXPECT_EQ(e->kind(), CoreError::Kind::Io) << e->what();
                    EXPECT_NE(std::string(e->what()).find("larger than"), std::string::npos) << e->what();
                }
            }
}

// A server that sends a byte at a time keeps no run alive: below the low
// speed for its span, the transfer is given up with a clear io error.
TEST(NetworkReplyCaps, ADrippingServerIsAbandoned)
{
    sync::NetworkBounds quick;
    quick.lowSpeedBytes = 1000;
    quick.lowSpeedSeconds = 1;
    for (const std::string provider : {"webdav", "s3"}) {
        SCOPED_TRACE(provider);
        std::atomic<bool> drained{false};
        ScriptedServer server([&](int fd, const Request&, const std::atomic<bool>& stopping) {
            ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // Ten bytes a second, for at most a minute.
            for (int i = 0; i < 600; ++i)
                if (!ScriptedServer::pause(stopping, std::chrono::milliseconds(100)) ||
                    !ScriptedServer::sendAll(fd, "x"))
                    return false;
            drained = true;
            return false;
        });
        const auto dest = openAt(provider, server, quick);
        const auto e = failureOf([&] { dest->get(kVault + "items/i_1/d_a_r1.blob"); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), CoreError::Kind::Io) << e->what();
        EXPECT_NE(std::string(e->what()).find("too slowly"), std::string::npos) << e->what();
        EXPECT_FALSE(drained) << "the transfer lasted as long as the server dripped";
    }
}

namespace {

// Large enough that the upload is still going when the answer comes.
const std::string kLargeUpload(std::size_t{16} << 20, 'u');

// Answers before reading the body and resets the connection partway
// through the answer's own body (as a server closing with unread bytes may),
// so the client's transfer fails after the status arrived. The answer goes
// out once the client is blocked on the full connection, and the reset a
// moment later: the client reads what came before the reset, every time.
bool refuseAndReset(int fd, int status)
{
    int queued = -1;
    for (int i = 0, last = -1; i < 100 && queued != last; ++i) {
        last = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::ioctl(fd, FIONREAD, &queued);
    }
    if (status != 0) {
        ScriptedServer::sendAll(fd, "HTTP/1.1 " + std::to_string(status) +
                                        " Refused\r\nContent-Length: 1000\r\n\r\n<html>the folder is missing");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return false;
}

bool announcesBody(const Request& r) { return r.head.find("Content-Length: 0\r\n") == std::string::npos; }

} // namespace

// A server may refuse an upload as soon as it has read the headers and hang
// up on the rest of the body. The refusal is the answer, whether the request
// went alone or alongside others; a hang-up with no answer stays an io error.
TEST(EarlyRefusal, AnAnswerBeforeTheBodyIsReadIsTheResponse)
{
    struct Case {
        const char* name;
        bool started; // start()/finish() rather than send()
        int status;   // 0: no answer at all
    };
    for (const Case c : {Case{"409 to send", false, 409}, Case{"409 to start", true, 409},
                         Case{"413 to send", false, 413}, Case{"413 to start", true, 413},
                         Case{"no answer to send", false, 0}, Case{"no answer to start", true, 0}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> sawBody{false};
        ScriptedServer server([&](int fd, const Request&, const std::atomic<bool>&) { return refuseAndReset(fd, c.status); },
                              [&](const Request& r) {
                                  sawBody = sawBody || announcesBody(r);
                                  return true;
                              });
        sync::Http http(sync::Http::Auth{"user", SecretBytes(std::string("pw")), std::nullopt});
        long status = -1;
        const auto e = failureOf([&] {
            if (!c.started) {
                status = http.send("PUT", server.url("/dav/missing/object"), kLargeUpload).status;
                return;
            }
            http.start("PUT", server.url("/dav/missing/object"), std::make_shared<const std::string>(kLargeUpload),
                       {}, [&](sync::HttpResponse& r) { status = r.status; });
            http.finish();
        });
        ASSERT_TRUE(sawBody) << "the request went out without its body";
        if (c.status == 0) {
            ASSERT_TRUE(e) << "a hang-up was taken for an answer";
            EXPECT_EQ(e->kind(), CoreError::Kind::Io) << e->what();
        } else {
            EXPECT_FALSE(e) << e->what();
            EXPECT_EQ(status, c.status);
        }
    }
}

// The WebDAV destination's upload into a missing folder, refused early as
// Apache does: the folders are made and the object sent again, whole.
TEST(EarlyRefusal, AnUploadIntoAMissingFolderMakesItAfterAnEarlyRefusal)
{
    std::atomic<int> puts{0};
    std::atomic<int> folders{0};
    std::atomic<std::size_t> stored{0};
    ScriptedServer server(
        [&](int fd, const Request& r, const std::atomic<bool>&) {
            if (r.early)
                return refuseAndReset(fd, 409);
            if (r.method == "MKCOL") {
                ++folders;
                return ScriptedServer::sendAll(fd, ScriptedServer::reply(201, ""));
            }
            if (r.method == "PUT") {
                stored = r.body.size();
                return ScriptedServer::sendAll(fd, ScriptedServer::reply(201, "", "ETag: \"e1\"\r\n"));
            }
            return ScriptedServer::sendAll(fd, ScriptedServer::reply(500, ""));
        },
        [&](const Request& r) { return r.method == "PUT" && announcesBody(r) && puts++ == 0; });
    const auto dest = openAt("webdav", server);
    const auto e = failureOf([&] { dest->put(kVault + "items/i_1/d_a_r1.blob", kLargeUpload); });
    ASSERT_FALSE(e) << e->what();
    EXPECT_EQ(puts, 2);
    EXPECT_GT(folders, 0);
    EXPECT_EQ(stored, kLargeUpload.size());
}

namespace {

std::string davEntry(const std::string& href, bool folder)
{
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
           (folder ? "<d:collection/>" : "") + "</d:resourcetype><d:getetag>\"e\"</d:getetag></d:prop>" +
           "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

std::string davListing(const std::string& entries)
{
    return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + entries + "</d:multistatus>";
}

std::string s3Page(const std::string& keys, const std::string& next)
{
    return "<?xml version=\"1.0\"?><ListBucketResult>" + keys + "<IsTruncated>" + (next.empty() ? "false" : "true") +
           "</IsTruncated>" + (next.empty() ? "" : "<NextContinuationToken>" + next + "</NextContinuationToken>") +
           "</ListBucketResult>";
}

std::string s3Key(const std::string& key) { return "<Contents><Key>" + key + "</Key><ETag>\"e\"</ETag></Contents>"; }

// A listing answer for the request, and the request's number (from 1).
using Listing = std::function<std::string(const Request&, int)>;

} // namespace

// Listings a server could keep up for ever: deeper and deeper folders, more
// entries or bytes than any vault's, continuations that never stop or come
// back. Each ends, with what the layout can hold or with an io error; the
// scripts give up after a few hundred requests so that an unbounded client
// fails the test rather than hanging it.
TEST(NetworkListingBounds, HostileListingsEnd)
{
    sync::NetworkBounds fewEntries, fewBytes, fewPages;
    fewEntries.listEntries = 500;
    fewBytes.listBytes = 64 * 1024;
    fewPages.listPages = 20;
    const auto pad = [](std::size_t n) { return "<!--" + std::string(n, 'p') + "-->"; };
    const struct {
        const char* name;
        std::string provider;
        sync::NetworkBounds bounds;
        Listing listing;
        const char* error;  // empty: the listing ends with `found` objects
        std::size_t found;
        int requests;       // made before it ended
    } cases[] = {
        {"folders nested without end stop at the layout's depth", "webdav", {},
         [](const Request& r, int n) {
             const std::string self = r.target;
             if (n > 200)
                 return davListing(davEntry(self, true));
             return davListing(davEntry(self, true) + davEntry(self + "d/", true) + davEntry(self + "x.blob", false));
         },
         "", 8, 8},
        {"more entries than any vault", "webdav", fewEntries,
         [](const Request& r, int) {
             std::string entries = davEntry(r.target, true);
             for (int i = 0; i < 1000; ++i)
                 entries += davEntry(r.target + "o" + std::to_string(i) + ".blob", false);
             return davListing(entries);
         },
         "more entries", 0, 1},
        {"more bytes than any vault, over several folders", "webdav", fewBytes,
         [pad](const Request& r, int n) {
             if (n == 1) {
                 std::string entries = davEntry(r.target, true);
                 for (int i = 0; i < 50; ++i)
                     entries += davEntry(r.target + "f" + std::to_string(i) + "/", true);
                 return davListing(entries);
             }
             return davListing(davEntry(r.target, true) + pad(20 * 1024));
         },
         "larger than", 0, 4},
        {"a new continuation every time", "s3", fewPages,
         [](const Request&, int n) {
             return s3Page(s3Key("k" + std::to_string(n)), n > 200 ? "" : "t" + std::to_string(n));
         },
         "does not end", 0, 20},
        {"a continuation that comes back", "s3", {},
         [](const Request&, int n) { return s3Page(s3Key("k" + std::to_string(n)), n > 200 ? "" : "same"); },
         "does not end", 0, 2},
        {"more keys than any vault", "s3", fewEntries,
         [](const Request&, int) {
             std::string keys;
             for (int i = 0; i < 1000; ++i)
                 keys += s3Key("k" + std::to_string(i));
             return s3Page(keys, "");
         },
         "more keys", 0, 1},
        {"more bytes than any vault, over several pages", "s3", fewBytes,
         [pad](const Request&, int n) {
             return s3Page(s3Key("k" + std::to_string(n)) + pad(20 * 1024), n > 200 ? "" : "t" + std::to_string(n));
         },
         "larger than", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> n{0};
        ScriptedServer server([&](int fd, const Request& r, const std::atomic<bool>&) {
            const std::string body = c.listing(r, ++n);
            return ScriptedServer::sendAll(fd, ScriptedServer::reply(c.provider == "webdav" ? 207 : 200, body));
        });
        const auto dest = openAt(c.provider, server, c.bounds);
        std::vector<sync::ObjectInfo> listed;
        const auto e = failureOf([&] { listed = dest->list(""); });
        if (*c.error) {
            ASSERT_TRUE(e) << "the listing ended with " << listed.size() << " objects";
            EXPECT_EQ(e->kind(), CoreError::Kind::Io) << e->what();
            EXPECT_NE(std::string(e->what()).find(c.error), std::string::npos) << e->what();
        } else {
            ASSERT_FALSE(e) << e->what();
            EXPECT_EQ(listed.size(), c.found);
        }
        EXPECT_EQ(server.requests(), c.requests);
    }
}

namespace {

// A folder destination whose every item blob read first waits on a network
// read from a server that holds it open: a download in flight.
class HeldDownload : public sync::Destination {
public:
    HeldDownload(std::unique_ptr<sync::Destination> folder, std::unique_ptr<sync::Destination> remote, int& writes)
        : folder_(std::move(folder)), remote_(std::move(remote)), writes_(writes)
    {
    }
    std::vector<sync::ObjectInfo> list(const std::string& p) override { return folder_->list(p); }
    std::optional<sync::Object> get(const std::string& p) override
    {
        if (p.ends_with(".blob"))
            remote_->get(p);
        return folder_->get(p);
    }
    std::string put(const std::string& p, std::string_view b) override
    {
        ++writes_;
        return folder_->put(p, b);
    }
    void remove(const std::string& p) override
    {
        ++writes_;
        folder_->remove(p);
    }
    void probe() override { folder_->probe(); }
    void flush() override { folder_->flush(); }
    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { remote_->stopWhen(std::move(stop)); }

private:
    std::unique_ptr<sync::Destination> folder_;
    std::unique_ptr<sync::Destination> remote_;
    int& writes_;
};

} // namespace

// The vault locks while the run waits on a download the server holds open:
// the transfer is aborted at once, the run ends cancelled and nothing is
// written on either side.
TEST_F(SyncPair, LockAbortsADownloadInFlightAndTheRunEndsCancelled)
{
    configureBoth("lww");
    const std::string id =
        b->call<wire::ops::CreateItem>(
              [] {
                  wire::ItemInput in;
                  in.title = "from B";
                  in.body = wire::ItemBodyDto::Password{"pw", "n"};
                  return in;
              }(),
              wire::OptString())
            .id;
    b->call<wire::ops::SyncNow>(wire::Reserved{});
    const auto before = snapshot();

    std::atomic<bool> held{false};
    std::atomic<bool> serverGaveUp{false};
    ScriptedServer server([&](int fd, const Request&, const std::atomic<bool>& stopping) {
        ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx");
        held = true;
        // Held for at most a minute; only the lock may end it sooner.
        if (ScriptedServer::pause(stopping, std::chrono::seconds(60)))
            serverGaveUp = true;
        return false;
    });
    sync::NetworkBounds patient;
    patient.lowSpeedSeconds = 600;
    int writes = 0;
    sync::SyncEngine engine(*a->core, [&](const sync::Config& c, const std::optional<SecretBytes>&) {
        return std::make_unique<HeldDownload>(
            sync::makeLocalFolder(*c.folder),
            sync::makeWebDav(server.url("/dav/"), "user", SecretBytes(std::string("pw")), patient), writes);
    });
    std::thread locker([&] {
        for (int i = 0; i < 3000 && !held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a->core->lockVault();
        engine.wipeKeys();
    });
    const auto e = failureOf([&] { engine.run({}, a->core->session().lockEpoch()); });
    locker.join();
    ASSERT_TRUE(held) << "the run never reached the held download";
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), CoreError::Kind::NotUnlocked) << e->what();
    EXPECT_NE(std::string(e->what()).find("cancelled"), std::string::npos) << e->what();
    EXPECT_FALSE(serverGaveUp) << "the download ran until the server closed it";
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(snapshot(), before);

    // Unlocked again, the next run brings the item.
    a->call<wire::ops::Unlock>(std::string(kPassword), wire::Reserved{});
    EXPECT_THROW(a->call<wire::ops::GetItem>(id, wire::OptString()), wire::FfiError);
    EXPECT_EQ(a->call<wire::ops::SyncNow>(wire::Reserved{}).downloaded, 1u);
}

// Shared vaults open destinations of their own: a lock ends their transfers
// too, while a transfer begun after it is unaffected.
TEST_F(SyncPair, LockAbortsASharedVaultTransferInFlight)
{
    configureBoth("lww");
    std::atomic<int> asked{0};
    std::atomic<bool> held{false};
    std::atomic<bool> serverGaveUp{false};
    std::atomic<bool> released{false};
    ScriptedServer server([&](int fd, const Request&, const std::atomic<bool>& stopping) {
        if (++asked > 1) {
            ScriptedServer::sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return false;
        }
        ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx");
        held = true;
        // Held for at most a minute; only the lock may end it sooner.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stopping && !released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        serverGaveUp = !released && !stopping;
        return false;
    });
    sync::NetworkBounds patient;
    patient.lowSpeedSeconds = 600;
    shared::SharedVaults sharing(*a->core, [&](const sync::Config&, const std::optional<SecretBytes>&) {
        return sync::makeWebDav(server.url("/dav/"), "user", SecretBytes(std::string("pw")), patient);
    });
    std::thread locker([&] {
        for (int i = 0; i < 3000 && !held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sharing.stopTransfers();
    });
    const auto e = failureOf([&] { sharing.fetchRemoteIdentity("friend@example.com"); });
    locker.join();
    ASSERT_TRUE(held) << "the call never reached the held download";
    ASSERT_TRUE(e);
    EXPECT_NE(std::string(e->what()).find("cancelled"), std::string::npos) << e->what();
    EXPECT_FALSE(serverGaveUp) << "the download ran until the server closed it";
    released = true;

    // The next call is not stopped by the earlier lock.
    const auto next = failureOf([&] { sharing.fetchRemoteIdentity("friend@example.com"); });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind(), CoreError::Kind::NotFound) << next->what();
}
