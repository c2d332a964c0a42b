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

class S3Pair : public SyncPair {
protected:
    void SetUp() override
    {
        const std::string why = S3Server::unavailable();
        if (!why.empty())
            GTEST_SKIP() << "S3 tests skipped: " << why;
        server = std::make_unique<S3Server>(S3_SERVER_SCRIPT);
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
    for (int i = 0; i < 20; ++i)
        ids.push_back(a->call<ops::CreateItem>(s3Titled("item " + std::to_string(i)), kS3Active).id);
    EXPECT_EQ(s3SyncNow(*a).uploaded, 20u);
    EXPECT_EQ(s3SyncNow(*b).downloaded, 20u);
    for (const auto& id : ids)
        EXPECT_EQ(b->call<ops::GetItem>(id, kS3Active).summary.title.rfind("item ", 0), 0u);

    b->call<ops::DeleteItem>(ids[0], kS3Active);
    EXPECT_EQ(s3SyncNow(*b).remoteTrashed, 1u);
    EXPECT_EQ(s3SyncNow(*a).localTrashed, 1u);
    EXPECT_TRUE(s3SyncNow(*a).noChanges);
    EXPECT_TRUE(s3SyncNow(*b).noChanges);
    EXPECT_EQ(files::readFile(dirA.path() / "account.json")->find(kSecret), std::string::npos);
}

TEST_F(S3Pair, EditsOnBothSidesWaitForAChoiceAndTheOtherIsKeptAsACopy)
{
    configureS3(*a, kSecret, "ask");
    configureS3(*b, kSecret, "ask");
    const std::string id = a->call<ops::CreateItem>(s3Titled("base"), kS3Active).id;
    s3SyncNow(*a);
    EXPECT_EQ(s3SyncNow(*b).downloaded, 1u);

    a->clock += 100;
    a->call<ops::UpdateItem>(id, 1u, s3Titled("A's edit"), kS3Active);
    b->clock += 200;
    b->call<ops::UpdateItem>(id, 1u, s3Titled("B's edit"), kS3Active);
    EXPECT_EQ(s3SyncNow(*b).uploaded, 1u);
    EXPECT_EQ(s3SyncNow(*a).pendingCount, 1u);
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
    EXPECT_TRUE(wrong.is<wire::FfiError::InvalidCredentials>()) << wrong.toString();
    struct Case {
        const char* name;
        std::string bucket, region, endpoint;
        const char* text;
    };
    const std::vector<Case> cases{
        {"plain http elsewhere", kBucket, "us-east-1", "http://192.0.2.1:9000/", "plain http"},
        {"bad bucket", "Bad_Bucket", "us-east-1", server->endpoint(), "bucket"},
        {"bad region", kBucket, "us east", server->endpoint(), "region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = a->failure<ops::ConfigureS3>(c.bucket, c.region, std::string(kKeyId), std::string(kSecret),
                                                    OptString(c.endpoint), OptString(), wire::Reserved{});
        EXPECT_NE(e.toString().find(c.text), std::string::npos) << e.toString();
    }
    EXPECT_FALSE(a->call<ops::GetSyncStatus>(wire::Reserved{}).enabled);
}

// One encoder serves signed S3 queries and OAuth forms: only RFC 3986's
// unreserved characters stay, everything else is %XX in upper case, byte by byte.
// A conditional PUT (If-None-Match: *) makes an object only where none is.
TEST_F(S3Pair, CreateMakesAnObjectOnlyWhereNoneIs)
{
    configureS3(*a);
    expectOnlyTheFirstCreateWins(*configuredDestination(*a->core));
}

TEST(SyncPercentEncoding, KeepsOnlyUnreservedCharacters)
{
    struct Case {
        const char* name;
        std::string in, out;
    };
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
        EXPECT_EQ(sync::percentDecode(sync::percentEncode(c.in)), c.in);
    }
}
