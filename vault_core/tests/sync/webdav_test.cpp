#include "dav_server.h"
#include "sync_pair.h"

#include "vault_core/storage/files.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::OptString;
using Body = wire::ItemBodyDto;

namespace {

const OptString kWebdavActive;

wire::ItemInput webdavTitled(const std::string& title)
{
    wire::ItemInput in;
    in.title = title;
    in.body = Body::Password{"pw-" + title, "n"};
    return in;
}

class WebDavPair : public SyncPair {
protected:
    static void SetUpTestSuite()
    {
        if (DavServer::unavailable().empty())
            server = new DavServer();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        const std::string why = DavServer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << "WebDAV tests skipped: " << why;
        ASSERT_TRUE(server->up()) << server->log();
        SyncPair::SetUp();
    }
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

} // namespace

TEST_F(WebDavPair, ItemsAndConflictsTravelThroughTheServer)
{
    configureDav(*a, "ask");
    configureDav(*b, "ask");
    const std::string id = a->call<ops::CreateItem>(webdavTitled("from A"), kWebdavActive).id;
    EXPECT_EQ(webdavSyncNow(*a).uploaded, 1u);
    EXPECT_EQ(webdavSyncNow(*b).downloaded, 1u);
    EXPECT_EQ(title(*b, id), "from A");

    a->clock += 100;
    a->call<ops::UpdateItem>(id, 1u, webdavTitled("A's edit"), kWebdavActive);
    b->clock += 200;
    b->call<ops::UpdateItem>(id, 1u, webdavTitled("B's edit"), kWebdavActive);
    EXPECT_EQ(webdavSyncNow(*b).uploaded, 1u);
    auto log = webdavSyncNow(*a);
    ASSERT_EQ(log.pendingCount, 1u);
    log = a->call<ops::SyncNowWithDecisions>(wire::Reserved{}, wire::SyncDecisions{{id, "remote"}});
    EXPECT_EQ(log.downloaded, 1u);
    EXPECT_EQ(title(*a, id), "B's edit");
    const auto copies = a->call<ops::ListItemConflicts>(id, kWebdavActive);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a->call<ops::GetItemConflict>(id, copies[0], kWebdavActive).summary.title, "A's edit");

    // Settled: runs on both sides change and write nothing.
    webdavSyncNow(*b);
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
    EXPECT_EQ(a->call<ops::ExportBootstrapPayload>(wire::Reserved{}).webdavPassword, OptString(DavServer::kPassword));
}

TEST_F(WebDavPair, CredentialsAndAddressesAreChecked)
{
    struct Case {
        const char* name;
        std::string url;
        std::string password;
        bool connects;
    };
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
        bool connected = true;
        try {
            a->call<ops::TestWebdavConnection>(c.url, std::string(DavServer::kUser), c.password);
        } catch (const wire::FfiError&) {
            connected = false;
        }
        EXPECT_EQ(connected, c.connects);
        if (!c.connects) {
            a->failure<ops::ConfigureWebdavSync>(c.url, std::string(DavServer::kUser), OptString(c.password),
                                                 OptString(), wire::Reserved{});
            EXPECT_FALSE(a->call<ops::GetSyncStatus>(wire::Reserved{}).enabled);
        }
    }
    const auto refused = a->failure<ops::ConfigureWebdavSync>(std::string("http://192.0.2.1/dav/"),
                                                              std::string(DavServer::kUser), OptString("x"),
                                                              OptString(), wire::Reserved{});
    EXPECT_NE(refused.toString().find("plain http"), std::string::npos) << refused.toString();
}
