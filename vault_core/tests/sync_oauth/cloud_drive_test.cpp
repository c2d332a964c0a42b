#include "vault_core/tests/sync/create_check.h"
#include "vault_core/tests/sync/dav_server.h"
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/oauth/cloud_drives.h"
#include "vault_core/sync/oauth/cloud_operations.h"
#include "vault_core/sync/oauth/loopback_listener.h"
#include "vault_core/sync/oauth/oauth_flows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <future>
#include <optional>

namespace {

namespace ops = pelmora::wire::ops;
namespace oauth = pelmora::core::sync::oauth;
using pelmora::core::testing::Device;
using pelmora::wire::FfiError;
using pelmora::wire::OptString;
using pelmora::wire::Reserved;

constexpr char kDriveClientId[] = "pelmora-test-client";

// drive_server.py on a free loopback port.
class DriveServer {
public:
    static std::string unavailable()
    {
        if (pelmora::core::testing::run("command -v python3 > /dev/null") != 0)
            return "python3 is not installed";
        return {};
    }
    // lifetime: seconds an access token lasts.
    explicit DriveServer(int lifetime = 14400) : port_(pelmora::core::testing::freeLoopbackPort())
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            const std::string seconds = std::to_string(lifetime);
            ::execlp("python3", "python3", DRIVE_SERVER_SCRIPT, port.c_str(), kDriveClientId, seconds.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!pelmora::core::testing::portAnswers(port_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~DriveServer()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool up() const { return pelmora::core::testing::portAnswers(port_); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int port_;
    pid_t pid_ = -1;
};

std::string driveEnv(const std::string& drive, const char* name)
{
    return (drive == "dropbox" ? "PELMORA_DROPBOX_" : "PELMORA_ONEDRIVE_") + std::string(name);
}

oauth::ProviderSettings driveSettings(const DriveServer& server, const std::string& drive)
{
    oauth::ProviderSettings s;
    s.provider = drive;
    s.clientId = kDriveClientId;
    s.authorizeUrl = server.base() + drive + "/oauth2/authorize";
    s.tokenUrl = server.base() + drive + "/oauth2/token";
    s.apiUrl = server.base() + (drive == "dropbox" ? "dropbox/2/" : "graph/v1.0/");
    s.contentUrl = s.apiUrl;
    s.scope = drive == "onedrive" ? "Files.ReadWrite.AppFolder offline_access" : "";
    return s;
}

// A browser that does what the user's would: follows the authorisation
// address to the redirect the drive answers with.
pelmora::core::sync::HttpResponse driveBrowse(const std::string& url)
{
    pelmora::core::sync::Http browser(pelmora::core::sync::Http::Auth{});
    return browser.send("GET", url);
}

std::string driveRedirectOf(const std::string& authorizeUrl)
{
    auto r = driveBrowse(authorizeUrl);
    EXPECT_EQ(r.status, 302) << r.body;
    return r.headers["location"];
}

// A query value of an address, decoded.
std::string driveQuery(const std::string& url, const std::string& key)
{
    const auto at = url.find('?');
    return oauth::queryValue(at == std::string::npos ? url : url.substr(at), key).value_or("");
}

std::string withQuery(const std::string& url, const std::string& key, const std::string& value)
{
    const auto q = url.find('?');
    std::string out = url.substr(0, q) + "?";
    std::string_view rest = q == std::string::npos ? "" : std::string_view(url).substr(q + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (!pair.starts_with(key + "="))
            out += std::string(pair) + "&";
        rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
    }
    return out + key + "=" + value;
}

FfiError driveFailure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const FfiError& e) {
        return e;
    }
    ADD_FAILURE() << "the call did not fail";
    return FfiError::internal("no failure");
}

pelmora::wire::ItemInput driveItem(const std::string& title)
{
    pelmora::wire::ItemInput in;
    in.title = title;
    in.body = pelmora::wire::ItemBodyDto::Password{"pw-" + title, "n"};
    return in;
}

// Both drives through one set of calls: the fixture's parameter names the drive.
class CloudDriveSync : public pelmora::core::testing::SyncPair, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        const std::string why = DriveServer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << "cloud drive tests skipped: " << why;
        server = std::make_unique<DriveServer>(tokenLifetime);
        ASSERT_TRUE(server->up());
        for (const std::string drive : {"dropbox", "onedrive"}) {
            const oauth::ProviderSettings s = driveSettings(*server, drive);
            setEnv(driveEnv(drive, "CLIENT_ID"), s.clientId);
            setEnv(driveEnv(drive, "AUTHORIZE_URL"), s.authorizeUrl);
            setEnv(driveEnv(drive, "TOKEN_URL"), s.tokenUrl);
            setEnv(driveEnv(drive, "API_URL"), s.apiUrl);
            setEnv(driveEnv(drive, "CONTENT_URL"), s.contentUrl);
            ::unsetenv(driveEnv(drive, "REDIRECT_URI").c_str());
        }
        SyncPair::SetUp();
    }
    void TearDown() override
    {
        for (const auto& name : set_)
            ::unsetenv(name.c_str());
    }
    void setEnv(const std::string& name, const std::string& value)
    {
        ::setenv(name.c_str(), value.c_str(), 1);
        set_.push_back(name);
    }

    const std::string& drive() const { return GetParam(); }
    bool dropbox() const { return drive() == "dropbox"; }

    std::string start(Device& d) { return dropbox() ? d.call<ops::DropboxOauthStart>() : d.call<ops::OnedriveOauthStart>(); }
    std::string wait(Device& d)
    {
        if (dropbox())
            return d.call<ops::DropboxOauthWait>();
        const auto pair = d.call<ops::OnedriveOauthWait>();
        EXPECT_EQ(pair.second, "");
        return pair.first;
    }
    // A link callback as the application passes it on.
    std::string submit(Device& d, const OptString& code, const std::string& state, const OptString& error = {})
    {
        return dropbox() ? d.call<ops::DropboxOauthSubmitCode>(code, error, state)
                         : d.call<ops::OnedriveOauthSubmitCode>(code, error, state).first;
    }
    void cancel(Device& d) { dropbox() ? d.call<ops::DropboxOauthCancel>() : d.call<ops::OnedriveOauthCancel>(); }
    void configure(Device& d, const std::string& grant)
    {
        if (dropbox())
            d.call<ops::ConfigureDropbox>(grant, OptString("/Pelmora"), OptString("lww"), Reserved{});
        else
            d.call<ops::ConfigureOnedrive>(grant, OptString(), OptString("lww"), Reserved{});
    }
    // Signs in through the loopback redirect, as the browser would end it.
    std::string signInLoopback(Device& d)
    {
        const std::string redirect = driveRedirectOf(start(d));
        EXPECT_EQ(driveBrowse(redirect).status, 200);
        return wait(d);
    }

    // A POST to one of the stand-in's controls.
    void control(const std::string& what)
    {
        pelmora::core::sync::Http http(pelmora::core::sync::Http::Auth{});
        ASSERT_EQ(http.send("POST", server->base() + "control/" + what).status, 200) << what;
    }
    nlohmann::json serverStats()
    {
        pelmora::core::sync::Http http(pelmora::core::sync::Http::Auth{});
        return nlohmann::json::parse(http.send("GET", server->base() + "control/stats").body);
    }

    int tokenLifetime = 14400;
    std::unique_ptr<DriveServer> server;

private:
    std::vector<std::string> set_;
};

INSTANTIATE_TEST_SUITE_P(Drives, CloudDriveSync, ::testing::Values("dropbox", "onedrive"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST_P(CloudDriveSync, StartAddressCarriesS256ChallengeAndAFreshState)
{
    const std::string first = start(*a);
    const std::string second = start(*a);
    for (const std::string& url : {first, second}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(url.starts_with(server->base() + drive() + "/oauth2/authorize?"));
        EXPECT_EQ(driveQuery(url, "response_type"), "code");
        EXPECT_EQ(driveQuery(url, "client_id"), kDriveClientId);
        EXPECT_EQ(driveQuery(url, "code_challenge_method"), "S256");
        EXPECT_EQ(driveQuery(url, "code_challenge").size(), 43u);
        EXPECT_GE(driveQuery(url, "state").size(), 32u);
        EXPECT_TRUE(driveQuery(url, "redirect_uri").starts_with("http://127.0.0.1:"));
        EXPECT_TRUE(driveQuery(url, "redirect_uri").ends_with("/oauth/" + drive()));
        // Offline access, or no refresh token comes back.
        if (dropbox())
            EXPECT_EQ(driveQuery(url, "token_access_type"), "offline");
        else
            EXPECT_NE((" " + driveQuery(url, "scope") + " ").find(" offline_access "), std::string::npos);
    }
    EXPECT_NE(driveQuery(first, "state"), driveQuery(second, "state"));
    EXPECT_NE(driveQuery(first, "code_challenge"), driveQuery(second, "code_challenge"));
    cancel(*a);
}

TEST_P(CloudDriveSync, LoopbackSignInSyncsTwoDevicesThroughTheDrive)
{
    const std::string grantA = signInLoopback(*a);
    const std::string grantB = signInLoopback(*b);
    // What the application holds is sealed: no token in it.
    EXPECT_EQ(grantA.find("-token-"), std::string::npos);
    configure(*a, grantA);
    configure(*b, grantB);
    const auto status = a->call<ops::GetSyncStatus>(Reserved{});
    EXPECT_EQ(status.provider, OptString(drive()));
    EXPECT_EQ(status.folder, dropbox() ? OptString("/Pelmora") : OptString());

    // More objects than one listing page holds.
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(a->call<ops::CreateItem>(driveItem("item " + std::to_string(i)), OptString()).id);
    EXPECT_EQ(a->call<ops::SyncNow>(Reserved{}).uploaded, 4u);
    EXPECT_EQ(b->call<ops::SyncNow>(Reserved{}).downloaded, 4u);
    EXPECT_EQ(b->call<ops::GetItem>(ids[2], OptString()).summary.title, "item 2");

    b->call<ops::DeleteItem>(ids[0], OptString());
    EXPECT_EQ(b->call<ops::SyncNow>(Reserved{}).remoteTrashed, 1u);
    EXPECT_EQ(a->call<ops::SyncNow>(Reserved{}).localTrashed, 1u);
    EXPECT_TRUE(a->call<ops::SyncNow>(Reserved{}).noChanges);

    // The token rests sealed.
    EXPECT_EQ(pelmora::core::files::readFile(dirA.path() / "account.json")->find("-token-"), std::string::npos);
}

// The drives' add-only uploads: Dropbox's mode "add", OneDrive's
// conflictBehavior=fail.
TEST_P(CloudDriveSync, CreateMakesAFileOnlyWhereNoneIs)
{
    configure(*a, signInLoopback(*a));
    const auto drives = oauth::withCloudDrives(pelmora::core::sync::openDestination, [&] { return a->clock.load(); });
    pelmora::core::testing::expectOnlyTheFirstCreateWins(
        *pelmora::core::testing::configuredDestination(*a->core, drives));
}

// A drive's paged listing keeps to the bounds every destination has.
TEST_P(CloudDriveSync, ListingsKeepToThePageAndEntryBounds)
{
    configure(*a, signInLoopback(*a));
    const auto drives = oauth::withCloudDrives(pelmora::core::sync::openDestination, [&] { return a->clock.load(); });
    auto dest = pelmora::core::testing::configuredDestination(*a->core, drives);
    for (int i = 0; i < 10; ++i)
        dest->put("bounded/o" + std::to_string(i) + ".blob", "x");
    ASSERT_EQ(dest->list("bounded/").size(), 10u);

    // The same destination under tighter bounds, through the configuration's token.
    const auto tight = [&](pelmora::core::sync::NetworkBounds b) {
        return pelmora::core::testing::configuredDestination(
            *a->core, [&](const pelmora::core::sync::Config& c, const std::optional<pelmora::core::SecretBytes>& secret) {
                oauth::Token t = *oauth::decodeToken(secret->str());
                const oauth::ProviderSettings s = oauth::settingsFromEnvironment(c.provider);
                if (dropbox())
                    return oauth::makeDropbox(s, c.folder.value_or(""), std::move(t), [&] { return a->clock.load(); }, b);
                return oauth::makeOneDrive(s, std::move(t), [&] { return a->clock.load(); }, b);
            });
    };
    pelmora::core::sync::NetworkBounds fewPages;
    fewPages.listPages = 2;
    pelmora::core::sync::NetworkBounds fewEntries;
    fewEntries.listEntries = 5;
    for (const auto& bounds : {fewPages, fewEntries}) {
        try {
            tight(bounds)->list("bounded/");
            ADD_FAILURE() << "the listing went past its bounds";
        } catch (const pelmora::core::CoreError& e) {
            EXPECT_EQ(e.kind(), pelmora::core::CoreError::Kind::Io) << e.what();
        }
    }
}

TEST_P(CloudDriveSync, DeepLinkCodeCompletesThePendingWaitAndSyncs)
{
    setEnv(driveEnv(drive(), "REDIRECT_URI"), "pelmora://oauth/" + drive());
    std::map<Device*, std::string> grants;
    for (Device* d : {a.get(), b.get()}) {
        const std::string url = start(*d);
        EXPECT_EQ(driveQuery(url, "redirect_uri"), "pelmora://oauth/" + drive());
        // The wait is pending when the deep link arrives.
        std::future<std::string> waiting = std::async(std::launch::async, [&] { return wait(*d); });
        const std::string link = driveRedirectOf(url);
        ASSERT_TRUE(link.starts_with("pelmora://oauth/" + drive() + "?")) << link;
        const std::string grant = submit(*d, driveQuery(link, "code"), driveQuery(link, "state"));
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), grant);
        grants[d] = grant;
    }
    configure(*a, grants[a.get()]);
    configure(*b, grants[b.get()]);
    const std::string id = b->call<ops::CreateItem>(driveItem("from b"), OptString()).id;
    EXPECT_EQ(b->call<ops::SyncNow>(Reserved{}).uploaded, 1u);
    EXPECT_EQ(a->call<ops::SyncNow>(Reserved{}).downloaded, 1u);
    EXPECT_EQ(a->call<ops::GetItem>(id, OptString()).summary.title, "from b");
}

// A link anyone can open: it completes or cancels a sign-in only with the
// pending flow's own state. A refused link leaves the flow pending, so its
// real code still completes it.
TEST_P(CloudDriveSync, LinkCallbacksNeedThePendingFlowsState)
{
    setEnv(driveEnv(drive(), "REDIRECT_URI"), "pelmora://oauth/" + drive());
    struct Case {
        const char* name;
        const char* state; // "none", "wrong" or "right"
        bool error;        // an error link instead of a code
    };
    const Case cases[] = {
        {"code without state", "none", false}, {"code with another state", "wrong", false},
        {"code with its state", "right", false}, {"error without state", "none", true},
        {"error with another state", "wrong", true}, {"error with its state", "right", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = driveRedirectOf(start(*a));
        ASSERT_TRUE(link.starts_with("pelmora://oauth/" + drive() + "?")) << link;
        std::future<std::string> waiting = std::async(std::launch::async, [&] {
            try {
                return wait(*a);
            } catch (const FfiError& e) {
                return "failed: " + e.toString();
            }
        });
        const std::string own = driveQuery(link, "state");
        const std::string state = c.state == std::string("right") ? own : c.state == std::string("wrong") ? "forged-state" : "";
        const OptString code = c.error ? OptString() : OptString(driveQuery(link, "code"));
        const OptString error = c.error ? OptString("access_denied") : OptString();
        std::string grant;
        std::optional<FfiError> refused;
        try {
            grant = submit(*a, code, state, error);
        } catch (const FfiError& e) {
            refused = e;
        }
        if (c.state != std::string("right")) {
            ASSERT_TRUE(refused) << "a link without the flow's state was taken";
            EXPECT_TRUE(refused->is<FfiError::InvalidInput>()) << refused->toString();
            // Still pending: the real code completes it.
            grant = submit(*a, driveQuery(link, "code"), own);
        } else if (c.error) {
            ASSERT_TRUE(refused);
            EXPECT_NE(refused->toString().find("cancelled in the browser"), std::string::npos) << refused->toString();
        } else {
            ASSERT_FALSE(refused) << refused->toString();
        }
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const std::string waited = waiting.get();
        if (c.error && c.state == std::string("right"))
            EXPECT_NE(waited.find("cancelled in the browser"), std::string::npos) << waited;
        else
            EXPECT_EQ(waited, grant);
    }

    // A code issued to an earlier flow, sent with the current flow's state:
    // this flow's verifier does not match its challenge and the drive refuses it.
    const std::string stale = driveQuery(driveRedirectOf(start(*a)), "code");
    const std::string current = driveRedirectOf(start(*a));
    const FfiError wrongVerifier = driveFailure([&] { submit(*a, stale, driveQuery(current, "state")); });
    EXPECT_TRUE(wrongVerifier.is<FfiError::InvalidCredentials>()) << wrongVerifier.toString();
    cancel(*a);
}

TEST_P(CloudDriveSync, RegisteredLoopbackAddressKeepsItsPortAcrossFlows)
{
    const std::string registered =
        "http://127.0.0.1:" + std::to_string(pelmora::core::testing::freeLoopbackPort()) + "/signed-in";
    setEnv(driveEnv(drive(), "REDIRECT_URI"), registered);
    // A second start replaces the first on the same port.
    start(*a);
    const std::string url = start(*a);
    EXPECT_EQ(driveQuery(url, "redirect_uri"), registered);
    const std::string redirect = driveRedirectOf(url);
    EXPECT_EQ(driveBrowse(withQuery(redirect, "state", "forged-state")).status, 400);
    EXPECT_EQ(driveBrowse(redirect).status, 200);
    configure(*a, wait(*a));
    EXPECT_TRUE(a->call<ops::GetSyncStatus>(Reserved{}).enabled);
}

TEST_P(CloudDriveSync, CodesStatesAndGrantsFromElsewhereAreRefused)
{
    // A code with no flow pending.
    const FfiError none = driveFailure([&] { submit(*a, "code-from-nowhere", "some-state"); });
    EXPECT_NE(none.toString().find("no " + drive() + " sign-in is pending"), std::string::npos) << none.toString();

    // One registered address for every flow, so that only the verifier tells
    // them apart: a code issued to an earlier flow carries that flow's
    // challenge, and with this flow's verifier the drive refuses it.
    setEnv(driveEnv(drive(), "REDIRECT_URI"),
           "http://127.0.0.1:" + std::to_string(pelmora::core::testing::freeLoopbackPort()) + "/oauth");
    const std::string stale = driveQuery(driveRedirectOf(start(*a)), "code");
    const std::string redirect = driveRedirectOf(start(*a));
    // A flow that redirects to its listener takes no code from a link, even
    // with its own state.
    const FfiError notALink = driveFailure([&] { submit(*a, stale, driveQuery(redirect, "state")); });
    EXPECT_TRUE(notALink.is<FfiError::InvalidInput>()) << notALink.toString();

    // A redirect with another state is refused and changes nothing.
    EXPECT_EQ(driveBrowse(withQuery(redirect, "state", "forged-state")).status, 400);
    EXPECT_EQ(driveBrowse(withQuery(redirect, "state", "")).status, 400);
    // The flow is still pending: its own redirect completes it.
    EXPECT_EQ(driveBrowse(redirect).status, 200);
    const std::string grant = wait(*a);
    // Completed: the listener is gone, and a code finds nothing pending.
    EXPECT_THROW(driveBrowse(redirect), pelmora::core::CoreError);
    const FfiError after = driveFailure([&] { submit(*a, "another-code", driveQuery(redirect, "state")); });
    EXPECT_TRUE(after.is<FfiError::InvalidInput>()) << after.toString();

    // Another device's grant opens only where it was made.
    const FfiError foreign = driveFailure([&] { configure(*b, grant); });
    EXPECT_NE(foreign.toString().find("sync_credentials_missing:" + drive()), std::string::npos)
        << foreign.toString();
    const FfiError tampered = driveFailure([&] { configure(*a, grant.substr(0, grant.size() - 2) + "AA"); });
    EXPECT_NE(tampered.toString().find("sync_credentials_missing:" + drive()), std::string::npos);
    EXPECT_FALSE(b->call<ops::GetSyncStatus>(Reserved{}).enabled);
}

TEST_P(CloudDriveSync, CancelEndsThePendingWait)
{
    std::string redirect;
    std::string ended;
    // A cancel that lands before the wait began makes the wait find nothing
    // pending instead: then the round is run again.
    for (int round = 0; round < 5 && ended.find("cancelled") == std::string::npos; ++round) {
        redirect = driveRedirectOf(start(*a));
        std::future<FfiError> waiting =
            std::async(std::launch::async, [&] { return driveFailure([&] { wait(*a); }); });
        while (waiting.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            cancel(*a);
        ended = waiting.get().toString();
    }
    EXPECT_NE(ended.find("cancelled"), std::string::npos) << ended;
    // The listener is gone with the flow; a late code finds nothing pending.
    EXPECT_THROW(driveBrowse(redirect), pelmora::core::CoreError);
    EXPECT_TRUE(driveFailure([&] { submit(*a, driveQuery(redirect, "code"), driveQuery(redirect, "state")); })
                    .is<FfiError::InvalidInput>());
    // Nothing pending: cancelling again succeeds.
    cancel(*a);

    // A lock ends a pending sign-in as well.
    start(*a);
    a->call<ops::LockVault>();
    EXPECT_NE(driveFailure([&] { wait(*a); }).toString().find("sign-in is pending"), std::string::npos);
}

// Tokens that lapse within seconds: each device keeps syncing across several
// renewals, by its clock before a token lapses and when the drive refuses one
// early; a rotated refresh token replaces the old one. Only a withdrawn grant
// asks to sign in again.
class CloudDriveRenewal : public CloudDriveSync {
protected:
    CloudDriveRenewal() { tokenLifetime = 2; }
};
INSTANTIATE_TEST_SUITE_P(Drives, CloudDriveRenewal, ::testing::Values("dropbox", "onedrive"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST_P(CloudDriveRenewal, SyncKeepsWorkingAcrossRenewalsUntilTheGrantIsRevoked)
{
    configure(*a, signInLoopback(*a));
    configure(*b, signInLoopback(*b));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string id = a->call<ops::CreateItem>(driveItem("round " + std::to_string(round)), OptString()).id;
        // Past the token's lifetime by the device's clock: renewed before use.
        a->clock += 3000;
        EXPECT_EQ(a->call<ops::SyncNow>(Reserved{}).uploaded, 1u);
        // Refused by the drive before the device thinks it lapsed: renewed on the 401.
        control("expire");
        EXPECT_EQ(b->call<ops::SyncNow>(Reserved{}).downloaded, 1u);
        EXPECT_EQ(b->call<ops::GetItem>(id, OptString()).summary.title, "round " + std::to_string(round));
    }
    const nlohmann::json stats = serverStats();
    EXPECT_GE(stats.value("renewals", 0), 6);
    // Each renewal used the refresh token the one before it handed out.
    EXPECT_EQ(stats.value("stale_refreshes", -1), 0);
    // The refresh token rests sealed with the rest.
    const std::string record = *pelmora::core::files::readFile(dirA.path() / "account.json");
    EXPECT_EQ(record.find("-refresh-"), std::string::npos);
    EXPECT_EQ(record.find("-token-"), std::string::npos);

    // A run after a lock and unlock still holds the renewed grant.
    a->call<ops::LockVault>();
    a->call<ops::Unlock>(std::string(pelmora::core::testing::kPassword), Reserved{});
    a->clock += 3000;
    EXPECT_TRUE(a->call<ops::SyncNow>(Reserved{}).noChanges);

    control("revoke");
    a->clock += 3000;
    const FfiError revoked = driveFailure([&] { a->call<ops::SyncNow>(Reserved{}); });
    EXPECT_NE(revoked.toString().find("sync_credentials_missing:" + drive()), std::string::npos) << revoked.toString();
    EXPECT_NE(revoked.toString().find("revoked"), std::string::npos) << revoked.toString();
}

TEST_P(CloudDriveSync, SignInWithoutAClientIdSaysWhatIsMissing)
{
    ::unsetenv(driveEnv(drive(), "CLIENT_ID").c_str());
    const FfiError e = driveFailure([&] { start(*a); });
    EXPECT_TRUE(e.is<FfiError::InvalidInput>()) << e.toString();
    EXPECT_NE(e.toString().find(driveEnv(drive(), "CLIENT_ID")), std::string::npos) << e.toString();
}

TEST(CloudDriveSignIn, RedirectQueryValuesAreDecodedWhole)
{
    struct Case {
        const char* target;
        const char* key;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases{
        {"/oauth/dropbox?code=abc&state=s1", "state", "s1"},
        {"/oauth/dropbox?code=a%2Bb%3D&state=s1", "code", "a+b="},
        {"/oauth/dropbox?code=a+b", "code", "a b"},
        {"/oauth/dropbox?xstate=s1&statex=s2", "state", std::nullopt},
        {"/oauth/dropbox?state=", "state", ""},
        {"/oauth/dropbox?state", "state", ""},
        {"/oauth/dropbox", "state", std::nullopt},
        {"/oauth/dropbox?error=access_denied&state=s1", "error", "access_denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(oauth::queryValue(c.target, c.key), c.value);
    }
    EXPECT_EQ(oauth::targetPath("/oauth/dropbox?code=1"), "/oauth/dropbox");
}

TEST(CloudDriveSignIn, OnlyLoopbackAddressesGetAListener)
{
    struct Case {
        const char* uri;
        int port; // 0: no listener
        const char* path;
    };
    const std::vector<Case> cases{
        {"http://127.0.0.1:53682/", 53682, "/"},
        {"http://127.0.0.1:8080/cb/dropbox", 8080, "/cb/dropbox"},
        {"http://127.0.0.1:8080", 8080, "/"},
        {"pelmora://oauth/dropbox", 0, ""},
        {"http://localhost:8080/", 0, ""},
        {"https://127.0.0.1:8080/", 0, ""},
        {"http://127.0.0.1:0/", 0, ""},
        {"http://127.0.0.1:70000/", 0, ""},
        {"http://127.0.0.1:80x/", 0, ""},
        {"http://127.0.0.1:8080/cb?x=1", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto got = oauth::loopbackAddress(c.uri);
        ASSERT_EQ(got.has_value(), c.port != 0);
        if (got) {
            EXPECT_EQ(got->port, c.port);
            EXPECT_EQ(got->path, c.path);
        }
    }
}

TEST(CloudDriveSignIn, DropboxFolderIsNormalised)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/Pelmora", "/Pelmora"}, {"Pelmora/", "/Pelmora"}, {"", ""},         {"/", ""},
        {"a//b/", "/a/b"},        {"/My Vault", "/My Vault"},
    };
    for (const auto& [given, kept] : cases)
        EXPECT_EQ(oauth::dropboxFolder(given), kept) << given;
    for (const char* bad : {"..", "/a/../b", "./a"})
        EXPECT_THROW(oauth::dropboxFolder(bad), pelmora::core::CoreError) << bad;
}

// A new device joins from the drive with a token of its own sign-in.
class CloudDriveJoin : public CloudDriveSync {
protected:
    // Dropbox's folder as configured; OneDrive keeps to its app folder.
    OptString folder() const { return dropbox() ? OptString("/Pelmora") : OptString(); }
};
INSTANTIATE_TEST_SUITE_P(Drives, CloudDriveJoin, ::testing::Values("dropbox", "onedrive"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST_P(CloudDriveJoin, NewDeviceJoinsThroughTheDrive)
{
    configure(*a, signInLoopback(*a));
    const std::string id = a->call<ops::CreateItem>(driveItem("joined"), OptString()).id;
    a->call<ops::SyncNow>(Reserved{});

    pelmora::core::testing::TempDir dirC;
    Device c(dirC.path());
    const auto join = [&](const std::string& token) {
        pelmora::wire::SyncSecrets secrets;
        secrets.dropboxToken = token;
        c.call<ops::BootstrapVaultFromSync>(drive(), folder(), OptString(), OptString(), OptString(),
                                            pelmora::wire::OptU16(), OptString(), OptString(), secrets,
                                            std::string(pelmora::core::testing::kPassword), Reserved{}, OptString());
    };
    // A grant made by another device's sign-in does not open here.
    const FfiError foreign = driveFailure([&] { join(signInLoopback(*b)); });
    EXPECT_NE(foreign.toString().find("sync_credentials_missing:" + drive()), std::string::npos) << foreign.toString();

    join(signInLoopback(c));
    EXPECT_TRUE(c.call<ops::IsUnlocked>());
    EXPECT_EQ(c.call<ops::GetItem>(id, OptString()).summary.title, "joined");
    EXPECT_EQ(c.call<ops::GetSyncStatus>(Reserved{}).provider, OptString(drive()));
}

// A set-up code of a device syncing through a drive sets up another: it
// carries the drive's renewable sign-in as it carries a WebDAV password, and
// the two devices then sync both ways. An access token that lapsed is renewed
// before it goes into a code, never handed on.
TEST_P(CloudDriveJoin, SetUpCodeCarriesTheDriveTokenToANewDevice)
{
    configure(*a, signInLoopback(*a));
    const std::string fromA = a->call<ops::CreateItem>(driveItem("from A"), OptString()).id;
    a->call<ops::SyncNow>(Reserved{});

    struct Moment {
        const char* name;
        std::int64_t later;
    };
    pelmora::wire::BootstrapPayloadDto code;
    std::string first;
    for (const Moment& m : {Moment{"fresh", 0}, Moment{"lapsed", 5 * 3600 * 1000}}) {
        SCOPED_TRACE(m.name);
        a->clock += m.later;
        code = a->call<ops::ExportBootstrapPayload>(Reserved{});
        EXPECT_EQ(code.kind, drive());
        EXPECT_EQ(code.folder, folder());
        ASSERT_TRUE(code.dropboxToken);
        // The token itself (a grant opens only in the process that made it),
        // renewable, with an expiry still ahead.
        EXPECT_FALSE(code.dropboxToken->starts_with("pmgrant"));
        const nlohmann::json carried = nlohmann::json::parse(*code.dropboxToken);
        EXPECT_FALSE(carried.value("refreshToken", std::string()).empty());
        EXPECT_GT(carried.value("expiresAt", std::int64_t{0}), a->clock.load());
        if (first.empty())
            first = carried.value("accessToken", std::string());
        else
            EXPECT_NE(carried.value("accessToken", std::string()), first);
    }
    // The device that renewed for the code keeps syncing.
    EXPECT_TRUE(a->call<ops::SyncNow>(Reserved{}).noChanges);

    pelmora::core::testing::TempDir dirC;
    Device c(dirC.path());
    c.clock = a->clock.load();
    pelmora::wire::SyncSecrets secrets;
    secrets.dropboxToken = code.dropboxToken;
    c.call<ops::BootstrapVaultFromSync>(code.kind, code.folder, code.webdavUrl, code.webdavUser, OptString(),
                                        pelmora::wire::OptU16(), OptString(), OptString(), secrets,
                                        std::string(pelmora::core::testing::kPassword), Reserved{}, code.vaultId);
    EXPECT_EQ(c.call<ops::GetItem>(fromA, OptString()).summary.title, "from A");
    const std::string fromC = c.call<ops::CreateItem>(driveItem("from C"), OptString()).id;
    EXPECT_EQ(c.call<ops::SyncNow>(Reserved{}).uploaded, 1u);
    EXPECT_EQ(a->call<ops::SyncNow>(Reserved{}).downloaded, 1u);
    EXPECT_EQ(a->call<ops::GetItem>(fromC, OptString()).summary.title, "from C");

    // The new device renews the carried sign-in once it lapses.
    c.clock += 5 * 3600 * 1000;
    c.call<ops::CreateItem>(driveItem("later from C"), OptString());
    EXPECT_EQ(c.call<ops::SyncNow>(Reserved{}).uploaded, 1u);

    // Locked, the code is not given out.
    a->call<ops::LockVault>();
    EXPECT_THROW(a->call<ops::ExportBootstrapPayload>(Reserved{}), FfiError);
}

// Another local user holding connections to the listener open, silent or
// dripping, does not hold up the browser's redirect; the listener drops them.
TEST(CloudDriveSignIn, SilentConnectionsDoNotHoldUpTheRedirect)
{
    const std::string why = DriveServer::unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    DriveServer server;
    ASSERT_TRUE(server.up());
    oauth::OauthFlows flows([&](const std::string& p) { return driveSettings(server, p); },
                            [] { return std::int64_t{1'700'000'000'000}; });
    const std::string redirect = driveRedirectOf(flows.start("dropbox"));
    const int port = std::stoi(redirect.substr(std::string("http://127.0.0.1:").size()));
    std::vector<int> held;
    for (int i = 0; i < 13; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        held.push_back(fd);
    }
    // One begins a request line and never ends it.
    ASSERT_GT(::send(held.back(), "GET /oauth/dro", 14, MSG_NOSIGNAL), 0);

    std::future<long> browsing = std::async(std::launch::async, [&] { return driveBrowse(redirect).status; });
    ASSERT_EQ(browsing.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the redirect waited behind the held connections";
    EXPECT_EQ(browsing.get(), 200);
    EXPECT_FALSE(flows.wait("dropbox").empty());
    // The held connections were closed by the listener, not left to hang.
    for (const int fd : held) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30'000), 1);
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
}

// The wait's bound, shortened: the flow is given up and says so.
TEST(CloudDriveSignIn, WaitGivesUpAfterItsBound)
{
    const std::string why = DriveServer::unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    DriveServer server;
    ASSERT_TRUE(server.up());
    oauth::OauthFlows flows([&](const std::string& p) { return driveSettings(server, p); },
                            [] { return std::int64_t{1'700'000'000'000}; }, std::chrono::milliseconds(150));
    const std::string redirect = driveRedirectOf(flows.start("dropbox"));
    const auto began = std::chrono::steady_clock::now();
    try {
        flows.wait("dropbox");
        ADD_FAILURE() << "the wait did not end";
    } catch (const pelmora::core::CoreError& e) {
        EXPECT_EQ(e.kind(), pelmora::core::CoreError::Kind::InvalidInput);
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(150));
    // Given up: its code no longer completes anything.
    EXPECT_THROW(flows.submitCode("dropbox", driveQuery(redirect, "code"), driveQuery(redirect, "state")),
                 pelmora::core::CoreError);
    EXPECT_THROW(flows.wait("dropbox"), pelmora::core::CoreError);
}

} // namespace
