/*
 * Drives sync between two devices through an S3 bucket served on loopback by a Python process,
 * from configuring the bucket to items, deletions and conflicts crossing it. The fixture starts
 * that server before the base sets up its devices, and each test then configures the devices it
 * needs, because nothing is configured for S3 beforehand. After that a change made on one device
 * reaches the other only through two syncs, first the maker's and then the receiver's, so the
 * order of the sync calls is part of what is asserted. The tests at the end that use no fixture
 * check the address and percent-encoding helpers without a server.
 */
#include "vault_core/tests/sync/create_check.h"
#include "vault_core/tests/sync/s3_server.h"
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/storage/files.h"
#include "vault_core/sync/http.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::OptString;
using Body = wire::ItemBodyDto;

namespace {

const OptString kS3Active;
constexpr const char* kBucket = S3Server::kBucket;
constexpr const char* kKeyId = S3Server::kKeyId;
constexpr const char* kSecret = S3Server::kSecret;

// Derived members are destroyed before the base, so the server process is stopped before anything
// SyncPair itself owns goes away.
class S3Pair : public SyncPair {
protected:
    void SetUp() override
    {
        // The skip returns from here, so without python3 no process is forked and the base is
        // never set up.
        const std::string why = S3Server::unavailable();
        if (!why.empty())
            GTEST_SKIP() << "S3 tests skipped: " << why;
        server = std::make_unique<S3Server>(S3_SERVER_SCRIPT);
        // The constructor returns after its 15 second wait even if the port never answered, so a
        // server that failed to start is caught here and not as a puzzling sync error later.
        ASSERT_TRUE(server->up());
        SyncPair::SetUp();
    }
    void configureS3(Device& d, const std::string& secret = kSecret, const std::string& policy = "lww")
    {
        d.call<ops::ConfigureS3>(std::string(kBucket), std::string("us-east-1"), std::string(kKeyId), secret,
                                 OptString(server->endpoint()), OptString(policy), wire::Reserved{});
    }
    std::unique_ptr<S3Server> server;
};

wire::SyncLogDto s3SyncNow(Device& d) { return d.call<ops::SyncNow>(wire::Reserved{}); }

// The title also goes into the password, so items with different titles differ in their bodies
// too.
wire::ItemInput s3Titled(const std::string& title)
{
    wire::ItemInput in;
    in.title = title;
    in.body = Body::Password{"pw-" + title, "n"};
    return in;
}

} // namespace

TEST_F(S3Pair, ItemsTravelThroughASignedBucket)
{
    configureS3(*a);
    configureS3(*b);
    // More objects than one listing page holds, and than go out at once.
    std::vector<std::string> ids;
    // At three keys a page, twenty objects need seven pages, so a client that dropped the
    // continuation would miss items.
    for (int i = 0; i < 20; ++i)
        ids.push_back(a->call<ops::CreateItem>(s3Titled("item " + std::to_string(i)), kS3Active).id);
    EXPECT_EQ(s3SyncNow(*a).uploaded, 20u);
    EXPECT_EQ(s3SyncNow(*b).downloaded, 20u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // title begins with the prefix.
    for (const auto& id : ids)
        EXPECT_EQ(b->call<ops::GetItem>(id, kS3Active).summary.title.rfind("item ", 0), 0u);

    b->call<ops::DeleteItem>(ids[0], kS3Active);
    // The deletion travels as a move to the trash: B's sync trashes the remote object, then A's
    // sync trashes its local item. The two idle syncs that follow show that neither side brings
    // the item back or repeats the move.
    EXPECT_EQ(s3SyncNow(*b).remoteTrashed, 1u);
    EXPECT_EQ(s3SyncNow(*a).localTrashed, 1u);
    EXPECT_TRUE(s3SyncNow(*a).noChanges);
    EXPECT_TRUE(s3SyncNow(*b).noChanges);
    // The secret must not be readable as plain text in A's account file.
    EXPECT_EQ(files::readFile(dirA.path() / "account.json")->find(kSecret), std::string::npos);
}

TEST_F(S3Pair, EditsOnBothSidesWaitForAChoiceAndTheOtherIsKeptAsACopy)
{
    // Under "ask" the later clock does not settle a conflict; it stays pending until a decision
    // names a side.
    configureS3(*a, kSecret, "ask");
    configureS3(*b, kSecret, "ask");
    const std::string id = a->call<ops::CreateItem>(s3Titled("base"), kS3Active).id;
    s3SyncNow(*a);
    EXPECT_EQ(s3SyncNow(*b).downloaded, 1u);

    a->clock += 100;
    a->call<ops::UpdateItem>(id, 1u, s3Titled("A's edit"), kS3Active);
    b->clock += 200;
    b->call<ops::UpdateItem>(id, 1u, s3Titled("B's edit"), kS3Active);
    // B syncs first, so its edit is the one in the bucket when A syncs and finds its own edit in
    // conflict.
    EXPECT_EQ(s3SyncNow(*b).uploaded, 1u);
    EXPECT_EQ(s3SyncNow(*a).pendingCount, 1u);
    // Here "remote" means the bucket's version, B's edit. A's losing edit is then kept as the
    // item's single conflict copy.
    const auto log = a->call<ops::SyncNowWithDecisions>(wire::Reserved{}, wire::SyncDecisions{{id, "remote"}});
    EXPECT_EQ(log.pendingCount, 0u);
    EXPECT_EQ(a->call<ops::GetItem>(id, kS3Active).summary.title, "B's edit");
    const auto copies = a->call<ops::ListItemConflicts>(id, kS3Active);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a->call<ops::GetItemConflict>(id, copies[0], kS3Active).summary.title, "A's edit");
    s3SyncNow(*b);
    EXPECT_EQ(b->call<ops::GetItem>(id, kS3Active).summary.title, "B's edit");
    EXPECT_TRUE(s3SyncNow(*a).noChanges);
}

TEST_F(S3Pair, WrongSecretOrPlainRemoteAddressIsRefused)
{
    const auto wrong = a->failure<ops::ConfigureS3>(std::string(kBucket), std::string("us-east-1"),
                                                    std::string(kKeyId), std::string("not the secret"),
                                                    OptString(server->endpoint()), OptString(), wire::Reserved{});
    // The wrong secret is reported by the configure call itself, with no sync run in between.
    EXPECT_TRUE(wrong.is<wire::FfiError::InvalidCredentials>()) << wrong.toString();
    struct Case {
        const char* name;
        std::string bucket, region, endpoint;
        const char* text;
    };
    // The test server is itself plain http, but on loopback, so the first case shows that the
    // refusal depends on where the host is. Each other case spoils one part and keeps the rest
    // valid.
    const std::vector<Case> cases{
        {"plain http elsewhere", kBucket, "us-east-1", "http://192.0.2.1:9000/", "plain http"},
        {"bad bucket", "Bad_Bucket", "us-east-1", server->endpoint(), "bucket"},
        {"bad region", kBucket, "us east", server->endpoint(), "region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = a->failure<ops::ConfigureS3>(c.bucket, c.region, std::string(kKeyId), std::string(kSecret),
                                                    OptString(c.endpoint), OptString(), wire::Reserved{});
        // The text must name the spoiled part, otherwise a refusal for some unrelated reason would
        // pass.
        EXPECT_NE(e.toString().find(c.text), std::string::npos) << e.toString();
    }
    // Checked after all the failed attempts: none of them may leave sync switched on.
    EXPECT_FALSE(a->call<ops::GetSyncStatus>(wire::Reserved{}).enabled);
}

// A set-up code of a device syncing through S3 carries the bucket as a
// WebDAV server's is carried (the bucket as the folder, the endpoint with its
// region as the address, the key id as the user, the secret as the password),
// and a new device joins from it alone; a code missing any part, or naming a
// remote server over plain http, is refused for it and sets nothing up.
TEST_F(S3Pair, ANewDeviceJoinsFromTheSetUpCode)
{
    configureS3(*a);
    const std::string fromA = a->call<ops::CreateItem>(s3Titled("from A"), kS3Active).id;
    s3SyncNow(*a);

    const auto code = a->call<ops::ExportBootstrapPayload>(wire::Reserved{});
    EXPECT_EQ(code.kind, "s3");
    EXPECT_EQ(code.folder, OptString(kBucket));
    ASSERT_TRUE(code.webdavUrl);
    EXPECT_TRUE(code.webdavUrl->starts_with(server->endpoint())) << *code.webdavUrl;
    EXPECT_TRUE(code.webdavUrl->ends_with("?region=us-east-1")) << *code.webdavUrl;
    EXPECT_EQ(code.webdavUser, OptString(kKeyId));
    EXPECT_EQ(code.webdavPassword, OptString(kSecret));
    EXPECT_EQ(code.vaultId, OptString(a->call<ops::CurrentVaultId>()));

    // Joins using only what the code carries plus the vault password. The S3 secret travels in the
    // WebDAV password slot, and the optional arguments that S3 does not use stay unset.
    const auto join = [&](Device& d, const wire::BootstrapPayloadDto& given) {
        wire::SyncSecrets secrets;
        secrets.webdavPassword = given.webdavPassword;
        d.call<ops::BootstrapVaultFromSync>(given.kind, given.folder, given.webdavUrl, given.webdavUser, OptString(),
                                            wire::OptU16(), OptString(), OptString(), secrets,
                                            std::string(kPassword), wire::Reserved{}, given.vaultId);
    };
    // The pointer to member lets one loop replace exactly one field of an otherwise good code.
    struct Flaw {
        const char* name;
        OptString wire::BootstrapPayloadDto::*field;
        OptString value;
        const char* text;
    };
    // The region travels inside the address, so a code with no address at all is also refused for
    // its region.
    const Flaw flaws[] = {
        {"no bucket", &wire::BootstrapPayloadDto::folder, OptString(), "bucket"},
        {"no address", &wire::BootstrapPayloadDto::webdavUrl, OptString(), "region"},
        {"no region", &wire::BootstrapPayloadDto::webdavUrl, OptString(server->endpoint()), "region"},
        {"a bad region", &wire::BootstrapPayloadDto::webdavUrl, OptString(server->endpoint() + "?region=us east"),
         "region"},
        {"plain http elsewhere", &wire::BootstrapPayloadDto::webdavUrl,
         OptString("http://192.0.2.1:9000/?region=us-east-1"), "plain http"},
        {"no key id", &wire::BootstrapPayloadDto::webdavUser, OptString(), "accessKeyId"},
        {"no secret", &wire::BootstrapPayloadDto::webdavPassword, OptString(), "secretAccessKey"},
    };
    for (const Flaw& f : flaws) {
        SCOPED_TRACE(f.name);
        // A new directory and device for every flaw, so that no attempt can see what an earlier
        // one left behind.
        TempDir dir;
        Device d(dir.path());
        wire::BootstrapPayloadDto flawed = code;
        flawed.*f.field = f.value;
        try {
            join(d, flawed);
            ADD_FAILURE() << "joined with " << f.name;
        } catch (const wire::FfiError& e) {
            EXPECT_NE(e.toString().find(f.text), std::string::npos) << e.toString();
        }
        // A refused join must not leave an account behind.
        EXPECT_FALSE(d.call<ops::AccountExists>());
    }

    TempDir dirC;
    Device c(dirC.path());
    join(c, code);
    // C has not synced yet, so the join itself must have brought A's item.
    EXPECT_EQ(c.call<ops::GetItem>(fromA, kS3Active).summary.title, "from A");
    EXPECT_EQ(c.call<ops::GetSyncStatus>(wire::Reserved{}).provider, OptString("s3"));
    const std::string fromC = c.call<ops::CreateItem>(s3Titled("from C"), kS3Active).id;
    EXPECT_EQ(s3SyncNow(c).uploaded, 1u);
    EXPECT_EQ(s3SyncNow(*a).downloaded, 1u);
    EXPECT_EQ(a->call<ops::GetItem>(fromC, kS3Active).summary.title, "from C");
    // The new device's code names the same bucket the same way.
    const auto again = c.call<ops::ExportBootstrapPayload>(wire::Reserved{});
    EXPECT_EQ(again.webdavUrl, code.webdavUrl);
    EXPECT_EQ(again.folder, code.folder);
}

// Without an endpoint of its own a bucket is AWS's of its region, and its
// code says so; read back, it is again no endpoint of its own.
TEST(S3Location, AwsRegionsAndOwnEndpointsTravelAsOneAddress)
{
    const std::string aws = sync::s3Location(std::nullopt, "eu-west-1");
    EXPECT_EQ(aws, "https://s3.eu-west-1.amazonaws.com/?region=eu-west-1");
    const sync::S3Location back = sync::parseS3Location(aws);
    EXPECT_EQ(back.region, "eu-west-1");
    // The AWS host was derived from the region, so it must not come back as a custom endpoint.
    EXPECT_FALSE(back.endpoint);
    const sync::S3Location own = sync::parseS3Location("https://minio.example:9000/?region=us-east-1");
    EXPECT_EQ(own.region, "us-east-1");
    EXPECT_TRUE(own.endpoint && own.endpoint->starts_with("https://minio.example:9000"));
}

// One encoder serves signed S3 queries and OAuth forms: only RFC 3986's
// unreserved characters stay, everything else is %XX in upper case, byte by byte.
// A conditional PUT (If-None-Match: *) makes an object only where none is.
TEST_F(S3Pair, CreateMakesAnObjectOnlyWhereNoneIs)
{
    configureS3(*a);
    // The destination is built from A's core, so the bucket has to be configured first.
    expectOnlyTheFirstCreateWins(*configuredDestination(*a->core));
}

TEST(SyncPercentEncoding, KeepsOnlyUnreservedCharacters)
{
    struct Case {
        const char* name;
        std::string in, out;
    };
    // A space becomes %20 and a plus %2B, so the two stay distinct. The two-byte character gives
    // two escapes, and the control bytes need an explicit length because a plain literal would end
    // at the NUL.
    const std::vector<Case> cases{
        {"unreserved", "AZaz09-_.~", "AZaz09-_.~"},
        {"path and query", "pelmora-sync/v1/items/?a=b&c", "pelmora-sync%2Fv1%2Fitems%2F%3Fa%3Db%26c"},
        {"space and plus", "a b+c", "a%20b%2Bc"},
        {"percent", "100%", "100%25"},
        {"utf-8", "\xC3\xA9", "%C3%A9"},
        {"control bytes", std::string("\0\n", 2), "%00%0A"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sync::percentEncode(c.in), c.out);
        // Decoding must restore the exact input, including the NUL byte and the empty string.
        EXPECT_EQ(sync::percentDecode(sync::percentEncode(c.in)), c.in);
    }
}
