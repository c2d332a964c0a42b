/*
 * Syncs two devices through a WebDAV server on this machine and checks both what each device sees
 * and what lies in the server's folder. The fixture shares one server among its tests and empties
 * it before each, then a test configures both devices and alternates edits and sync runs, whose
 * returned counts show what moved. Since the server's root is a local directory, the tests also
 * list, compare and block files there directly. Two further groups need no such server: one checks
 * which addresses are accepted, the other meets replies too large to take with a small socket
 * server of its own.
 */
#include "vault_core/tests/sync/dav_server.h"
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <map>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::OptString;
using Body = wire::ItemBodyDto;

namespace {

// Holds no value. It goes into the item calls as their last argument, so no test here names a
// vault.
const OptString kWebdavActive;

// The password is derived from the title, so two edits with different titles differ in their
// bodies too: "A's edit" gets "pw-A's edit".
wire::ItemInput webdavTitled(const std::string& title)
{
    wire::ItemInput in;
    in.title = title;
    in.body = Body::Password{"pw-" + title, "n"};
    return in;
}

// One server process serves the whole suite through a static pointer, while the base class sets up
// devices a and b for each test. Tests therefore share the server's folder and depend on SetUp to
// empty it.
class WebDavPair : public SyncPair {
protected:
    static void SetUpTestSuite()
    {
        // Without the server's prerequisites the pointer stays null. SetUp asks the same question
        // and skips before it touches the pointer.
        if (DavServer::unavailable().empty())
            server = new DavServer();
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the suite was skipped.
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the dereferences
        // below are reached only when SetUpTestSuite had what it needs to make a server.
        const std::string why = DavServer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << "WebDAV tests skipped: " << why;
        ASSERT_TRUE(server->up()) << server->log();
        // Every test starts from an empty server: one vault there.
        for (const auto& e : std::filesystem::directory_iterator(server->root()))
            std::filesystem::remove_all(e.path());
        // Comes after the wipe, so the devices of this test start against a server folder with
        // nothing left from the one before.
        SyncPair::SetUp();
    }
    // The tests pass "ask", which leaves a conflict pending until a decision is given, or "lww",
    // which settles it during the run. Every other setting is the same for both devices, so they
    // meet in one place on the server.
    void configureDav(Device& d, const std::string& policy, const std::string& password = DavServer::kPassword)
    {
        d.call<ops::ConfigureWebdavSync>(server->url(), std::string(DavServer::kUser), OptString(password),
                                         OptString(policy), wire::Reserved{});
    }
    static DavServer* server;
};

DavServer* WebDavPair::server = nullptr;

std::string title(Device& d, const std::string& id) { return d.call<ops::GetItem>(id, kWebdavActive).summary.title; }

wire::SyncLogDto webdavSyncNow(Device& d) { return d.call<ops::SyncNow>(wire::Reserved{}); }

// The server-side folder of the one vault synced there (in its account's folder).
std::filesystem::path webdavVaultFolder(const DavServer& server)
{
    // Walks two levels, account and then vault, and keeps the last directory found, which is the
    // right one only while a single vault exists. The path stays empty if there is none, so
    // callers check it. The directory iterator throws if nothing was ever synced, so a sync must
    // come first.
    std::filesystem::path found;
    for (const auto& account : std::filesystem::directory_iterator(server.root() / "pelmora-sync"))
        if (account.is_directory())
            for (const auto& e : std::filesystem::directory_iterator(account.path()))
                if (e.is_directory())
                    found = e.path();
    return found;
}

std::map<std::string, std::string> webdavFilesUnder(const std::filesystem::path& folder)
{
    // Maps each relative path to the file's bytes, so comparing two such maps reveals added,
    // removed and rewritten files alike. A folder that does not exist gives an empty map.
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[std::filesystem::relative(e.path(), folder).string()] = *files::readFile(e.path());
    return out;
}

} // namespace

TEST_F(WebDavPair, ItemsAndConflictsTravelThroughTheServer)
{
    configureDav(*a, "ask");
    configureDav(*b, "ask");
    const std::string id = a->call<ops::CreateItem>(webdavTitled("from A"), kWebdavActive).id;
    EXPECT_EQ(webdavSyncNow(*a).uploaded, 1u);
    EXPECT_EQ(webdavSyncNow(*b).downloaded, 1u);
    EXPECT_EQ(title(*b, id), "from A");

    // Both updates pass 1u, the state the two devices share after the first exchange, so neither
    // knows of the other's edit and the next two runs must collide.
    a->clock += 100;
    a->call<ops::UpdateItem>(id, 1u, webdavTitled("A's edit"), kWebdavActive);
    b->clock += 200;
    b->call<ops::UpdateItem>(id, 1u, webdavTitled("B's edit"), kWebdavActive);
    // B goes first and meets no conflict. A then finds B's edit on the server beside its own
    // unsent one, and under "ask" the run reports it as pending.
    EXPECT_EQ(webdavSyncNow(*b).uploaded, 1u);
    auto log = webdavSyncNow(*a);
    ASSERT_EQ(log.pendingCount, 1u);
    // The decision is keyed by item id. "remote" takes B's edit, counted as one download, and A's
    // own edit survives as a conflict copy, which the next lines read back.
    log = a->call<ops::SyncNowWithDecisions>(wire::Reserved{}, wire::SyncDecisions{{id, "remote"}});
    EXPECT_EQ(log.downloaded, 1u);
    EXPECT_EQ(title(*a, id), "B's edit");
    const auto copies = a->call<ops::ListItemConflicts>(id, kWebdavActive);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a->call<ops::GetItemConflict>(id, copies[0], kWebdavActive).summary.title, "A's edit");

    // A move to the trash on B reaches A.
    webdavSyncNow(*b);
    // The same deletion is counted by direction: remoteTrashed on the device that sends it,
    // localTrashed on the one that receives it.
    b->call<ops::DeleteItem>(id, kWebdavActive);
    EXPECT_EQ(webdavSyncNow(*b).remoteTrashed, 1u);
    EXPECT_EQ(webdavSyncNow(*a).localTrashed, 1u);

    // Settled: runs on both sides change and write nothing.
    webdavSyncNow(*b);
    // Write times are compared rather than contents, because rewriting a file with the same bytes
    // would pass a content check. Directories are in the map as well, so an entry created or
    // removed inside one shows up too.
    std::map<std::string, std::filesystem::file_time_type> before;
    for (const auto& e : std::filesystem::recursive_directory_iterator(server->root()))
        before[e.path().string()] = e.last_write_time();
    ASSERT_GE(before.size(), 5u); // two versions, two manifests, keyrings: all on the server
    EXPECT_TRUE(webdavSyncNow(*a).noChanges);
    EXPECT_TRUE(webdavSyncNow(*b).noChanges);
    std::map<std::string, std::filesystem::file_time_type> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(server->root()))
        after[e.path().string()] = e.last_write_time();
    EXPECT_EQ(before, after);

    // The password rests sealed: not in the account record nor the status.
    const std::string record = *files::readFile(dirA.path() / "account.json");
    EXPECT_EQ(record.find(DavServer::kPassword), std::string::npos);
    const auto status = a->call<ops::GetSyncStatus>(wire::Reserved{});
    EXPECT_EQ(status.provider, OptString("webdav"));
    EXPECT_EQ(status.webdavUrl, OptString(server->url()));
    EXPECT_EQ(status.webdavUser, OptString(DavServer::kUser));
    // Sealed does not mean lost: the set-up payload still hands the password back whole.
    EXPECT_EQ(a->call<ops::ExportBootstrapPayload>(wire::Reserved{}).webdavPassword, OptString(DavServer::kPassword));
}

TEST_F(WebDavPair, LastWriterWinsAndTheLosingEditIsKeptAsACopy)
{
    configureDav(*a, "lww");
    configureDav(*b, "lww");
    const std::string id = a->call<ops::CreateItem>(webdavTitled("base"), kWebdavActive).id;
    webdavSyncNow(*a);
    EXPECT_EQ(webdavSyncNow(*b).downloaded, 1u);

    // B's clock moves further than A's, so B's edit is meant to be the later one. A syncs second
    // and still has to give way, which shows that the time of the edit decides and not the order
    // of the runs.
    a->clock += 100;
    a->call<ops::UpdateItem>(id, 1u, webdavTitled("A's edit"), kWebdavActive);
    b->clock += 200;
    b->call<ops::UpdateItem>(id, 1u, webdavTitled("B's edit"), kWebdavActive);
    EXPECT_EQ(webdavSyncNow(*b).uploaded, 1u);
    const auto log = webdavSyncNow(*a);
    EXPECT_EQ(log.autoResolved, 1u);
    EXPECT_EQ(log.pendingCount, 0u);
    EXPECT_EQ(title(*a, id), "B's edit");
    const auto copies = a->call<ops::ListItemConflicts>(id, kWebdavActive);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a->call<ops::GetItemConflict>(id, copies[0], kWebdavActive).summary.title, "A's edit");
    webdavSyncNow(*b);
    EXPECT_EQ(title(*b, id), "B's edit");
    // The losing edit kept on A is not itself something to upload, so a further run finds nothing
    // to do.
    EXPECT_TRUE(webdavSyncNow(*a).noChanges);
}

TEST_F(WebDavPair, CredentialsAndAddressesAreChecked)
{
    struct Case {
        const char* name;
        std::string url;
        std::string password;
        bool connects;
    };
    // Only the first row can connect. The second reaches the real server with a bad password; the
    // other four carry the right password, so the address alone must be the cause of the refusal.
    const std::vector<Case> cases{
        {"right credentials", server->url(), DavServer::kPassword, true},
        {"wrong password", server->url(), "wrong", false},
        {"plain http to another computer", "http://192.0.2.1/dav/", DavServer::kPassword, false},
        {"not a url", "dav folder", DavServer::kPassword, false},
        {"credentials inside the url", "https://u:p@127.0.0.1/dav/", DavServer::kPassword, false},
        {"other scheme", "ftp://127.0.0.1/dav/", DavServer::kPassword, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call reports refusal by throwing, so success is assumed until an exception clears
        // the flag.
        bool connected = true;
        try {
            a->call<ops::TestWebdavConnection>(c.url, std::string(DavServer::kUser), c.password);
        } catch (const wire::FfiError&) {
            connected = false;
        }
        EXPECT_EQ(connected, c.connects);
        if (!c.connects) {
            // Saving the same settings must fail as well and leave sync off. The accepted row is
            // only tested, never saved, so an enabled status here could come only from a refused
            // configuration.
            a->failure<ops::ConfigureWebdavSync>(c.url, std::string(DavServer::kUser), OptString(c.password),
                                                 OptString(), wire::Reserved{});
            EXPECT_FALSE(a->call<ops::GetSyncStatus>(wire::Reserved{}).enabled);
        }
    }
    // The refusal has to name its cause, not merely happen.
    const auto refused = a->failure<ops::ConfigureWebdavSync>(std::string("http://192.0.2.1/dav/"),
                                                              std::string(DavServer::kUser), OptString("x"),
                                                              OptString(), wire::Reserved{});
    EXPECT_NE(refused.toString().find("plain http"), std::string::npos) << refused.toString();
}

// Plain http carries the password in clear: only to an address that cannot
// leave this computer, never to a name that merely looks like one.
TEST(ServerAddress, PlainHttpOnlyToLiteralLoopbackOrLocalhost)
{
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/dav/", true},
        {"http://127.255.255.254/dav/", true},
        {"http://[::1]:8080/dav/", true},
        {"http://localhost:8080/dav/", true},
        {"https://127.attacker.example/dav/", true},
        {"http://127.attacker.example/dav/", false},
        {"http://127.0.0.1.attacker.example/dav/", false},
        {"http://localhost.attacker.example/dav/", false},
        {"http://notlocalhost/dav/", false},
        {"http://128.0.0.1/dav/", false},
        {"http://[::2]/dav/", false},
        {"http://192.0.2.1/dav/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        bool accepted = true;
        try {
            sync::checkServerUrl(c.url, "url");
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::InvalidInput);
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST_F(WebDavPair, AFailedUploadAmongManyFailsThePushAndWritesNoManifest)
{
    configureDav(*a, "lww");
    configureDav(*b, "lww");
    a->call<ops::CreateItem>(webdavTitled("first"), kWebdavActive);
    // This first run leaves one manifest on the server, the state that the failed push further
    // down must not alter.
    ASSERT_EQ(webdavSyncNow(*a).uploaded, 1u);
    const std::filesystem::path vault = webdavVaultFolder(*server);
    ASSERT_FALSE(vault.empty());
    const auto manifests = webdavFilesUnder(vault / "manifests");
    ASSERT_EQ(manifests.size(), 1u);

    // Twenty new items go out several at a time; the middle one's folder is
    // there but the server may not write in it, so that one upload fails.
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(a->call<ops::CreateItem>(webdavTitled("item " + std::to_string(i)), kWebdavActive).id);
    // After sorting, index 10 of 0 to 19 has ten ids before it and nine after it.
    std::sort(ids.begin(), ids.end());
    const std::filesystem::path blocker = vault / "items" / ids[10];
    // create_directory returns true only if it made the directory, so this also confirms that the
    // item has no folder on the server yet.
    ASSERT_TRUE(std::filesystem::create_directory(blocker));
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it, which the server answers with a 500.
    std::filesystem::permissions(blocker, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                              std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read | std::filesystem::perms::others_exec);

    const auto failed = a->failure<ops::SyncNow>(wire::Reserved{});
    EXPECT_NE(failed.toString().find("WebDAV PUT failed: HTTP 500"), std::string::npos) << failed.toString();
    EXPECT_TRUE(webdavFilesUnder(vault / "manifests") == manifests) << "the manifest changed";
    // B still receives just the first item. Blobs the failed run may have uploaded are not in any
    // manifest, so they stay invisible to other devices.
    EXPECT_EQ(webdavSyncNow(*b).downloaded, 1u);

    // Nothing counted as pushed: the next run sends all twenty, and what the
    // failed run left behind is cleared away.
    std::filesystem::permissions(blocker, std::filesystem::perms::owner_all);
    // Removing a directory this way throws if it is not empty, so this step also shows that
    // nothing was written into it.
    std::filesystem::remove(blocker);
    EXPECT_EQ(webdavSyncNow(*a).uploaded, 20u);
    EXPECT_EQ(webdavSyncNow(*b).downloaded, 20u);
    // rfind with position 0 can match only at the very start, so a result of 0 means the title
    // begins with "item ".
    for (const auto& id : ids)
        EXPECT_EQ(title(*b, id).rfind("item ", 0), 0u);
    std::size_t blobs = 0;
    for (const auto& [path, bytes] : webdavFilesUnder(vault / "items"))
        blobs += path.ends_with(".blob") ? 1 : 0;
    // One blob from the first item plus twenty from the retry. Leftovers of the failed run would
    // push the count above 21.
    EXPECT_EQ(blobs, 21u);
    EXPECT_TRUE(webdavSyncNow(*a).noChanges);
}

namespace {

// A server on loopback that answers every request with a body that never
// ends (or announces one far too large), until the client hangs up.
class EndlessServer {
public:
    explicit EndlessServer(bool announceLength)
    {
        // The port in the address is left at zero, so the system picks a free one and getsockname
        // reads it back for url().
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because the thread uses the listening socket at once.
        thread_ = std::thread([this, announceLength] { serve(announceLength); });
    }
    ~EndlessServer()
    {
        // The order matters: the flag ends the send loop, the shutdown wakes a thread still
        // waiting in accept, and the socket is closed only after the join, when nothing uses it
        // any more.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav/"; }
    std::uint64_t sent() const { return sent_; }

private:
    void serve(bool announceLength)
    {
        // One connection is served and then the thread ends. A negative result is what the
        // destructor's shutdown causes when no client ever came.
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[4096];
        std::string request;
        // Searches everything received so far, so a blank line split across two reads is still
        // found.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // The announced length is 10 GiB (10 × 2^30), which a client can refuse from the header
        // alone. Without a length the body lasts until the connection closes, so the client has to
        // count as it reads.
        const std::string head = announceLength
                                     ? "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n"
                                     : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk(1 << 20, 'x');
        // Bounded, so that a client that never stops reading still ends the test.
        while (!stop_ && sent_ < (std::uint64_t{2} << 30)) {
            // MSG_NOSIGNAL turns a client's hang-up into an error return; otherwise SIGPIPE could
            // end the whole test process.
            const ssize_t n = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent_ += static_cast<std::uint64_t>(n);
        }
        ::close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    // This flag and the byte count are atomic because the test's thread and the serving thread use
    // them at the same time.
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

} // namespace

// A reply that grows without end, or announces more than any object, is cut
// off with an io error long before it could fill memory.
TEST(HostileServer, OversizedReplyIsRefusedWithAnIoError)
{
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "announced length" : "endless body");
        EndlessServer server(announced);
        const auto dest = sync::makeWebDav(server.url(), "user", SecretBytes(std::string("pw")));
        try {
            dest->get("pelmora-sync/v1/manifests/d_a.sync.manifest");
            ADD_FAILURE() << "the reply was taken";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::Io) << e.what();
            EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
        }
        // The server would send up to 2 GiB, so staying under 1 GiB proves that the client hung up
        // and did not read to the end.
        EXPECT_LT(server.sent(), std::uint64_t{1} << 30);
    }
}
