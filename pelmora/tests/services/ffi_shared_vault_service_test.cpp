// The shared-vault service and the screens' direct calls: what they send
// against a scripted core, what they make of its replies, and a whole
// sharing round with the real core through the real bridge.
#include "pelmora/services/ffi_shared_vault_service.h"
#include "pelmora/services/service_overrides.h"
#include "pelmora/tests/fake_core.h"

#include "pelmora/bridge_generated/api/sync.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

namespace pt = pelmora::testing;
namespace ops = pelmora::wire::ops;
using pelmora::wire::FfiError;

template<typename T>
T sharedRun(QCoro::Task<T> task)
{
    return pt::waitFor(std::move(task));
}

// Builds a string as it appears in a request: its byte count as four bytes, lowest first, then the
// bytes. "pw" becomes 2, 0, 0, 0, 'p', 'w'.
pelmora::wire::Bytes sharedStr(const std::string& s)
{
    const auto n = static_cast<std::uint32_t>(s.size());
    pelmora::wire::Bytes out{std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Joins the parts with no separator or total length, so the order of the arguments is the only
// structure a request has.
pelmora::wire::Bytes sharedCat(std::initializer_list<pelmora::wire::Bytes> parts)
{
    pelmora::wire::Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Returns the core error a task ends with, or nullopt if it succeeds, dropping the result. Other
// exception types are not caught and fail the test.
template<typename T>
std::optional<FfiError> sharedFailure(QCoro::Task<T> task)
{
    try {
        sharedRun(std::move(task));
    } catch (const FfiError& e) {
        return e;
    }
    return std::nullopt;
}

class SharedVaultServiceFake : public ::testing::Test {
protected:
    // The bridge must be initialised with the fake's library before the service or the direct
    // calls send anything.
    void SetUp() override { sharedRun(bridge.init(core.library())); }

    // Later matches overwrite earlier ones, so the newest request for the function wins. If there
    // was none the result is empty, which equals none of the expected requests below.
    pelmora::wire::Bytes lastRequestOf(std::int32_t funcId)
    {
        pelmora::wire::Bytes found;
        for (const auto& r : core.requests())
            if (r.funcId == funcId)
                found = r.bytes;
        return found;
    }

    // Members are destroyed in reverse order, so the services go first, then the bridge they refer
    // to, and the fake core last.
    pt::FakeCore core;
    pelmora::bridge::ZavixBridge bridge;
    pelmora::FfiSharedVaultService service{bridge};
    pelmora::FfiSharedVaultDirectCalls direct{bridge};
};

TEST_F(SharedVaultServiceFake, RepliesAreConvertedWithCountsClampedToSignedIntegers)
{
    // Counts are unsigned 64-bit on the wire and signed in the app. Both values of the second
    // vault exceed the signed range; a plain cast would turn 9223372036854775808 into a negative
    // number, and clamping gives 9223372036854775807.
    constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto kI64Max = std::numeric_limits<qint64>::max();
    core.answers.on<ops::ListMySharedVaults>([] {
        return std::vector<pelmora::wire::SharedVaultSummary>{
            {"sv_a", "Family", "owner", 3, 7},
            {"sv_b", "Huge", "member", kU64Max, std::uint64_t(kI64Max) + 1},
        };
    });
    const auto list = sharedRun(service.listMySharedVaults());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (pelmora::SharedVaultSummary{"sv_a", "Family", "owner", 3, 7}));
    EXPECT_EQ(list[1].memberCount, kI64Max);
    EXPECT_EQ(list[1].version, kI64Max);

    core.answers.on<ops::ListSharedMembers>([](std::string id) {
        EXPECT_EQ(id, "sv_a");
        // The app's member type keeps only the user, role and fingerprint; the two keys, the
        // number and the last string are dropped.
        return std::vector<pelmora::wire::MemberInfo>{{"ann@example.com", "admin", "K1", "K2", "11111 22222", 5, "x"}};
    });
    EXPECT_EQ(sharedRun(service.listSharedMembers(u"sv_a"_s)),
              (QList<pelmora::SharedMember>{{"ann@example.com", "admin", "11111 22222"}}));

    core.answers.on<ops::FetchRemoteIdentity>([](std::string id) {
        // Of the three optional strings the first becomes the display name and the last the pin
        // status, while "aux" has no place in the app's type.
        return pelmora::wire::IdentityInfo{id, "K1", "K2", "33333", std::string("Ann"), std::string("aux"),
                                           std::string("changed")};
    });
    EXPECT_EQ(sharedRun(service.fetchRemoteIdentity(u"ann@example.com"_s)),
              (pelmora::SharedIdentity{"ann@example.com", "K1", "K2", "33333", u"Ann"_s,
                                       u"changed"_s}));

    // Replaces the handler set above, whose check on the id would otherwise fail for this vault.
    core.answers.on<ops::ListSharedMembers>([](std::string) { return std::vector<pelmora::wire::MemberInfo>{}; });
    EXPECT_TRUE(sharedRun(service.listSharedMembers(u"sv_empty"_s)).isEmpty());
}

TEST_F(SharedVaultServiceFake, RequestsCarryTheirArgumentsInWireOrder)
{
    // These handlers return just enough for each call to finish; the arguments are checked in the
    // recorded bytes instead.
    core.answers.on<ops::AddSharedMember>([](std::string, std::string, std::string, std::string user, std::string,
                                             std::string, std::string role, bool) {
        return pelmora::wire::MemberInfo{user, role, "", "", "fp", 0, ""};
    });
    core.answers.on<ops::EnableSharing>(
        [](std::string user, std::string, pelmora::wire::OptString, pelmora::wire::Reserved) {
            return pelmora::wire::IdentityInfo{user, "", "", "fp", {}, {}, {}};
        });
    core.answers.on<ops::RemoveSharedMember>([](std::string, std::string, std::string, std::string, bool) {});
    core.answers.on<ops::PublishSelfIdentity>([](std::string) {});
    core.answers.on<ops::ClearIdentityPin>([](std::string) {});
    core.answers.on<ops::CreateSharedVault>([](std::string, std::string, std::string name) {
        return pelmora::wire::SharedVaultSummary{"sv_n", name, "owner", 1, 1};
    });

    struct Case {
        const char* name;
        std::int32_t funcId;
        std::function<void()> call;
        pelmora::wire::Bytes request;
    };
    // A bool takes one byte. The zero byte also stands for an absent optional and for the reserved
    // argument, hence the two zeros when sharing is enabled without a name.
    const pelmora::wire::Bytes one{1}, zero{0};
    const std::vector<Case> cases = {
        // The verified flag is always sent true.
        {"add member", ops::AddSharedMember::id,
         [&] {
             // The service takes the vault first and the role before the member, while the wire
             // wants user, password, vault, member, both keys, role and flag. A swap of two
             // strings would still compile, so only the bytes reveal it.
             sharedRun(service.addSharedMember("sv", "me@x", "pw", "admin", "ann@x", "K1", "K2", false));
         },
         sharedCat({sharedStr("me@x"), sharedStr("pw"), sharedStr("sv"), sharedStr("ann@x"), sharedStr("K1"),
                    sharedStr("K2"), sharedStr("admin"), one})},
        {"enable without a display name", ops::EnableSharing::id,
         [&] { sharedRun(service.enableSharing("me@x", "pw", std::nullopt)); },
         sharedCat({sharedStr("me@x"), sharedStr("pw"), zero, zero})},
        {"create", ops::CreateSharedVault::id, [&] { sharedRun(service.createSharedVault("Family", "me@x", "pw")); },
         sharedCat({sharedStr("me@x"), sharedStr("pw"), sharedStr("Family")})},
        {"revoke completely", ops::RemoveSharedMember::id,
         [&] { sharedRun(direct.removeSharedMember("me@x", "pw", "sv", "ann@x", true)); },
         sharedCat({sharedStr("me@x"), sharedStr("pw"), sharedStr("sv"), sharedStr("ann@x"), one})},
        {"stop sharing", ops::RemoveSharedMember::id,
         [&] { sharedRun(direct.removeSharedMember("me@x", "pw", "sv", "ann@x", false)); },
         sharedCat({sharedStr("me@x"), sharedStr("pw"), sharedStr("sv"), sharedStr("ann@x"), zero})},
        {"publish", ops::PublishSelfIdentity::id, [&] { sharedRun(direct.publishSelfIdentity("pw")); },
         sharedStr("pw")},
        {"clear pin", ops::ClearIdentityPin::id, [&] { sharedRun(direct.clearIdentityPin("ann@x")); },
         sharedStr("ann@x")},
    };
    // Each request is compared right after its call, because two cases use the same function and
    // the second would hide the first.
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(lastRequestOf(c.funcId), c.request) << c.name;
    }
}

TEST_F(SharedVaultServiceFake, CoreFailuresReachTheCallerUnchanged)
{
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void; the publish handler really does return nothing.
    core.answers.on<ops::RotateSelfIdentity>(
        [](std::string) -> pelmora::wire::IdentityInfo { throw FfiError::invalidCredentials(); });
    core.answers.on<ops::PublishSelfIdentity>(
        [](std::string) { throw FfiError::invalidInput("sync not configured"); });
    core.answers.on<ops::FetchRemoteIdentity>(
        [](std::string) -> pelmora::wire::IdentityInfo { throw FfiError::notFound(); });
    // A call that wrongly succeeded would give nullopt, which equals no error, so these lines
    // check both that it failed and how.
    EXPECT_EQ(sharedFailure(service.rotateSelfIdentity("pw")), FfiError::invalidCredentials());
    EXPECT_EQ(sharedFailure(direct.publishSelfIdentity("pw")), FfiError::invalidInput("sync not configured"));
    EXPECT_EQ(sharedFailure(service.fetchRemoteIdentity("ann@x")), FfiError::notFound());
}

// The real core behind the real bridge, with the services the entry point installs.
class SharedVaultServiceCore : public pelmora::testing::RealCoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A fatal assertion in the base set-up only returns from that function; the wrapper makes
        // this one stop too, instead of going on with a bridge that is not ready.
        ASSERT_NO_FATAL_FAILURE(RealCoreTest::SetUp());
        // Sharing calls in the test must give this same master password.
        sharedRun(pelmora::bridge::createVault(bridge, "master password"));
        startServices(pelmora::applicationServiceOverrides(serviceContext()));
    }

    // Serves as the sync target in the test and is deleted from disk along with the fixture.
    QTemporaryDir folder;
};

TEST_F(SharedVaultServiceCore, SharingRoundThroughTheInstalledServices)
{
    auto service = container->read(pelmora::sharedVaultServiceProvider);
    auto direct = container->read(pelmora::sharedVaultDirectCallsProvider);
    // Shows that the providers hand out the bridge-backed classes, so the rest of the round really
    // reaches the core.
    ASSERT_TRUE(std::dynamic_pointer_cast<pelmora::FfiSharedVaultService>(service));
    ASSERT_TRUE(std::dynamic_pointer_cast<pelmora::FfiSharedVaultDirectCalls>(direct));

    // An identity has to exist before it can be published or own a vault; its fingerprint is
    // compared with the member list at the end.
    const pelmora::SharedIdentity me =
        sharedRun(service->enableSharing(u"me@example.com"_s, u"master password"_s,
                                         u"Me"_s));
    EXPECT_EQ(me.displayName, u"Me"_s);
    EXPECT_EQ(me.fingerprint.size(), 71);
    // Without sync nothing can be published: the dialog reports it.
    const auto unpublished = sharedFailure(direct->publishSelfIdentity(u"master password"_s));
    ASSERT_TRUE(unpublished);
    EXPECT_EQ(unpublished->kind(), FfiError::Kind::invalidInput);
    EXPECT_TRUE(sharedRun(container->future(pelmora::mySharedVaultsProvider)).isEmpty());

    // From here on the same publish call that was refused above succeeds; sharedRun would rethrow
    // if it did not.
    sharedRun(pelmora::bridge::configureLocalSync(bridge, folder.path().toStdString(), std::string("lww")));
    sharedRun(direct->publishSelfIdentity(u"master password"_s));
    // The spaces around the address are deliberate: the lookup must still find the identity just
    // published. Its pin counts as new on this first fetch.
    EXPECT_EQ(sharedRun(service->fetchRemoteIdentity(u" me@example.com "_s)).pinStatus,
              u"new"_s);

    const pelmora::SharedVaultSummary made = sharedRun(
        service->createSharedVault(u"Family"_s, u"me@example.com"_s,
                                   u"master password"_s));
    // The provider was already read while there were no vaults; without this the next read could
    // return that empty list again.
    container->invalidate(pelmora::mySharedVaultsProvider);
    const auto vaults = sharedRun(container->future(pelmora::mySharedVaultsProvider));
    // Fatal, because calling front() on an empty list is undefined.
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_EQ(vaults.front(), (pelmora::SharedVaultSummary{made.id, "Family", "owner", 1, 1}));
    // The creator is the only member and has the owner role, with the fingerprint that enabling
    // sharing returned.
    EXPECT_EQ(sharedRun(container->future(pelmora::sharedVaultMembersProvider(made.id))),
              (QList<pelmora::SharedMember>{{"me@example.com", "owner", me.fingerprint}}));
    // Password, vault and member are all valid here, so the refusal concerns removing the owner,
    // even with the complete-revocation flag set.
    const auto ownerRemoved = sharedFailure(direct->removeSharedMember(
        u"me@example.com"_s, u"master password"_s, made.id,
        u"me@example.com"_s, true));
    // Must stop the test when there was no failure, since the next line dereferences the optional.
    ASSERT_TRUE(ownerRemoved);
    EXPECT_EQ(ownerRemoved->kind(), FfiError::Kind::invalidInput);
}

} // namespace
