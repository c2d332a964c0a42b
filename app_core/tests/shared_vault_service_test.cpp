/*
 * Checks the shared-vault providers through a container, and the function that turns unsigned
 * counts into signed ones. Without an override a read throws; with one, the lists come from a
 * scripted service that records what it was asked. The test keeps its own pointer to that script,
 * so once a future has been waited for it can read the call counter and the requested ids.
 */
#include "app_core/services/sharing/shared_vault_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

template<typename T>
T sharedVaultRun(QCoro::Task<T> task)
{
    // The task can only be moved, not copied. An exception stored in it comes out here, which the
    // test of the failing vault relies on.
    return pelmora::testing::waitFor(std::move(task));
}

// Answers the two lists and counts the calls; fails the members of "sv_bad".
class SharedVaultServiceScript final : public pelmora::SharedVaultService {
public:
    QCoro::Task<QList<pelmora::SharedVaultSummary>> listMySharedVaults() override
    {
        ++listCalls;
        co_return QList<pelmora::SharedVaultSummary>{{"sv_a", "Family", "owner", 2, 3}};
    }
    QCoro::Task<QList<pelmora::SharedMember>> listSharedMembers(QString id) override
    {
        // Recorded before the id is checked, so a request that fails is listed too.
        requested.append(id);
        if (id == u"sv_bad"_s)
            throw std::runtime_error("no such shared vault");
        // The id becomes part of the user id, so "sv_b" yields "ann@sv_b" and an answer for the
        // wrong vault would show.
        co_return QList<pelmora::SharedMember>{{"ann@" + id, "owner", "12345"}};
    }
    QCoro::Task<pelmora::SharedVaultSummary> createSharedVault(QString, QString, QString) override { co_return {}; }
    QCoro::Task<pelmora::SharedMember> addSharedMember(QString, QString, QString, QString, QString, QString, QString,
                                                       bool) override
    {
        co_return {};
    }
    QCoro::Task<pelmora::SharedIdentity> fetchRemoteIdentity(QString) override { co_return {}; }
    QCoro::Task<pelmora::SharedIdentity> enableSharing(QString, QString, std::optional<QString>) override
    {
        co_return {};
    }
    QCoro::Task<pelmora::SharedIdentity> rotateSelfIdentity(QString) override { co_return {}; }

    int listCalls = 0;
    QStringList requested;
};

} // namespace

TEST(SharedVaultProviders, DefaultsFailUntilTheEntryPointInstallsTheService)
{
    pelmora::platform::VirtualScheduler scheduler;
    pelmora::rx::Container c(scheduler);
    // Generic because the two providers differ in type. Another kind of exception is not caught
    // and fails the test by itself.
    const auto message = [&](const auto& provider) -> std::string {
        try {
            c.read(provider);
        } catch (const pelmora::NotOverriddenError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(message(pelmora::sharedVaultServiceProvider),
              "sharedVaultServiceProvider must be overridden by host app");
    EXPECT_EQ(message(pelmora::sharedVaultDirectCallsProvider),
              "sharedVaultDirectCallsProvider must be overridden by host app");
}

TEST(SharedVaultProviders, ListsComeFromTheServiceKeyedByVaultAndReloadOnInvalidation)
{
    pelmora::platform::VirtualScheduler scheduler;
    auto script = std::make_shared<SharedVaultServiceScript>();
    // The pointer is converted to the base type the provider holds; it still shares the object
    // with script.
    pelmora::rx::Container c(scheduler, {pelmora::rx::overrideWithValue(
                                            pelmora::sharedVaultServiceProvider,
                                            std::shared_ptr<pelmora::SharedVaultService>(script))});
    EXPECT_EQ(sharedVaultRun(c.future(pelmora::mySharedVaultsProvider)).front().name, u"Family"_s);
    // Drops the loaded list, so the next future has to ask the service again: one call before, one
    // after, listCalls 2.
    c.invalidate(pelmora::mySharedVaultsProvider);
    sharedVaultRun(c.future(pelmora::mySharedVaultsProvider));
    EXPECT_EQ(script->listCalls, 2);

    EXPECT_EQ(sharedVaultRun(c.future(pelmora::sharedVaultMembersProvider(u"sv_a"_s))).front().userId,
              u"ann@sv_a"_s);
    EXPECT_EQ(sharedVaultRun(c.future(pelmora::sharedVaultMembersProvider(u"sv_b"_s))).front().userId,
              u"ann@sv_b"_s);
    EXPECT_THROW(sharedVaultRun(c.future(pelmora::sharedVaultMembersProvider(u"sv_bad"_s))),
                 std::runtime_error);
    // One request per vault, in the order of the reads, with the failed one included.
    EXPECT_EQ(script->requested, (QStringList{"sv_a", "sv_b", "sv_bad"}));
}

TEST(SharedVaultProviders, CountsAboveTheSignedRangeAreClamped)
{
    constexpr auto kMax = std::numeric_limits<qint64>::max();
    // The largest signed value maps to itself. One more, 2^63, would turn negative in a plain
    // cast, so it has to stay at kMax.
    const std::pair<std::uint64_t, qint64> cases[] = {
        {0, 0},
        {42, 42},
        {std::uint64_t(kMax), kMax},
        {std::uint64_t(kMax) + 1, kMax},
        {std::numeric_limits<std::uint64_t>::max(), kMax},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(pelmora::sharedVaultCount(in), out) << in;
}
