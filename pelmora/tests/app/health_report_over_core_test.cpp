// One password-health report over the real vault core: one scan after an
// unlock, at its time and after the list's answer; every count of a category
// and every breach mark read from that report as it stands for the current
// list, also after a write reloads the rows; one strength table for the
// badge's score and the scan's "weak".
#include "pelmora/tests/app/coord_fixture.h"

#include "pelmora/bridge_generated/api/generator.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/services/ffi_watchtower_service.h"

#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/fast_config.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pelmora;
using namespace pelmora::testing;

namespace {

constexpr char kHealthMaster[] = "correct horse battery staple";

// The core's own scan, counted.
class CountedScan : public WatchtowerService {
public:
    explicit CountedScan(bridge::ZavixBridge& bridge) : real_(bridge) {}
    int scans = 0;
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override
    {
        ++scans;
        QCoro::Task<WatchtowerReport> call = real_.scan(checkBreaches);
        co_return co_await call;
    }

private:
    FfiWatchtowerService real_;
};

// The coordinator and the vault service over the real core, unlocked, with
// the core's scan counted.
class HealthOverCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        core::processCore().reconfigure(core::testing::fastConfig(data.path().toStdString()));
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
        pelmora::testing::waitFor(bridge::createVault(bridge, kHealthMaster));
        scans = std::make_shared<CountedScan>(bridge);
        f = std::make_unique<CoordFixture>(std::vector<rx::Override>{
            rx::overrideWith(vaultServiceProvider,
                             [this](rx::Ref& ref) {
                                 return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {},
                                                                          log::Logger());
                             }),
            rx::overrideWithValue(watchtowerServiceProvider, std::shared_ptr<WatchtowerService>(scans)),
        });
        f->container->set(autoLockTimeoutProvider, AutoLockTimeout::never);
        f->start();
    }
    void TearDown() override
    {
        f.reset();
        core::processCore().reconfigure(core::testing::fastConfig(data.path().toStdString()));
    }

    VaultService& vault() { return f->container->notifier(vaultServiceProvider); }
    // Every load, derived pass and write ended, and what they posted run.
    void idle()
    {
        for (int i = 0; i < 3; ++i) {
            pelmora::testing::waitFor(vault().whenIdle(), 30000);
            f->settle();
        }
    }
    QString addLogin(const QString& title, const QString& password, bool twoFactorSite = false)
    {
        VaultItemFields l;
        l.kind = ItemKind::login;
        l.title = title;
        l.username = u"mei"_s;
        l.password = password;
        l.urls = {twoFactorSite ? u"https://github.com"_s : u"https://%1.example"_s.arg(title.toLower())};
        l.createdAt = l.updatedAt = QDateTime::currentDateTimeUtc();
        vault().create(VaultItem(std::move(l)));
        idle();
        for (const VaultItem& item : vault().items())
            if (item.title() == title)
                return item.id();
        return {};
    }
    // Waits for the scan's report; none when it failed or never came.
    std::optional<WatchtowerReport> reported()
    {
        std::optional<WatchtowerReport> out;
        (void)QTest::qWaitFor(
            [&] {
                f->settle();
                const rx::AsyncValue<WatchtowerReport>& state = f->container->read(watchtowerReportProvider);
                if (state.hasValue() && !state.isLoading())
                    out = state.value();
                return out.has_value();
            },
            20000);
        idle();
        return out;
    }

    QTemporaryDir data;
    bridge::ZavixBridge bridge;
    std::shared_ptr<CountedScan> scans;
    std::unique_ptr<CoordFixture> f;
};

// One scan per unlock, at 5 s, and only once the list has answered; the
// next one half an hour later.
TEST_F(HealthOverCore, OneScanAtFiveSecondsAfterTheListHasAnswered)
{
    f->setUnlocked(true);
    idle();
    ASSERT_TRUE(vault().hasLoaded());
    EXPECT_EQ(scans->scans, 0) << "a scan before its 5 s";
    f->advance(LifecycleCoordinator::kWatchtowerFirstScanMs - 1);
    EXPECT_EQ(scans->scans, 0);
    f->advance(1);
    idle();
    EXPECT_EQ(scans->scans, 1);
    f->advance(60'000);
    idle();
    EXPECT_EQ(scans->scans, 1) << "the first scan ran twice";
    f->advance(LifecycleCoordinator::kWatchtowerPeriodMs);
    idle();
    EXPECT_EQ(scans->scans, 2);

    // A screen that asked for the report before the 5 s had its scan: the
    // schedule does not scan again.
    f->setUnlocked(false);
    f->setUnlocked(true);
    idle();
    const int before = scans->scans;
    rx::Subscription screen = f->container->listen(watchtowerReportProvider, [](const auto*, const auto&) {});
    idle();
    EXPECT_EQ(scans->scans, before + 1);
    f->advance(LifecycleCoordinator::kWatchtowerFirstScanMs);
    idle();
    EXPECT_EQ(scans->scans, before + 1);
}

// The report is read on a worker. A lock while the scan is out or its reply
// is being read leaves the vault service without a report, and so does the
// next unlock until its own scan; that scan's report still arrives.
TEST_F(HealthOverCore, AReportReadAcrossALockIsNotApplied)
{
    f->setUnlocked(true);
    addLogin(u"Weak"_s, u"abc"_s);
    f->advance(LifecycleCoordinator::kWatchtowerFirstScanMs);
    ASSERT_EQ(scans->scans, 1);
    f->setUnlocked(false);
    for (int turn = 0; turn < 5; ++turn) {
        QTest::qWait(20);
        f->settle();
        EXPECT_FALSE(vault().healthReport()) << "turn " << turn;
    }
    f->setUnlocked(true);
    idle();
    EXPECT_FALSE(vault().healthReport()) << "a report before this unlock's scan";
    f->advance(LifecycleCoordinator::kWatchtowerFirstScanMs);
    const std::optional<WatchtowerReport> report = reported();
    ASSERT_TRUE(report);
    ASSERT_TRUE(vault().healthReport());
    EXPECT_GE(vault().weakCount(), 1);
}

// The sidebar's counts, the list's filters and the report's screens count
// the same items, from the one report, as it stands for each new list.
TEST_F(HealthOverCore, EveryCountOfACategoryComesFromTheOneReport)
{
    f->setUnlocked(true);
    idle();
    // 16 characters zxcvbn calls weak; 11 random ones; one strong, twice.
    const QString guessable = addLogin(u"Guessable"_s, u"passwordpassword"_s);
    const QString shortOne = addLogin(u"Short"_s, u"kV9#qX2pL!z"_s);
    const QString strongA = addLogin(u"StrongA"_s, u"kV9#q-unseen-7f3c-Pelmora"_s, true);
    addLogin(u"StrongB"_s, u"kV9#q-unseen-7f3c-Pelmora"_s);
    f->advance(LifecycleCoordinator::kWatchtowerFirstScanMs);
    idle();
    ASSERT_EQ(scans->scans, 1);
    const std::optional<WatchtowerReport> report = reported();
    ASSERT_TRUE(report.has_value());

    // The sidebar's counts (the service's), its slices' filters and the report.
    const struct {
        WatchtowerFindingKind kind;
        int (VaultService::*count)() const;
    } categories[] = {
        {WatchtowerFindingKind::weakPassword, &VaultService::weakCount},
        {WatchtowerFindingKind::reusedPassword, &VaultService::reusedCount},
        {WatchtowerFindingKind::missingTotp, &VaultService::noTwoFactorCount},
        {WatchtowerFindingKind::expiringSoon, &VaultService::expiringCount},
    };
    for (const auto& c : categories) {
        SCOPED_TRACE(watchtowerFindingKindCode(c.kind).toStdString());
        EXPECT_EQ((vault().*c.count)(), report->countOf(c.kind));
    }
    EXPECT_EQ(report->countOf(WatchtowerFindingKind::weakPassword), 2) << "the guessable and the short one";
    EXPECT_EQ(report->countOf(WatchtowerFindingKind::reusedPassword), 2);
    EXPECT_TRUE(vault().isWeak(*vault().get(guessable))) << "the weak slice leaves out what the report lists";
    EXPECT_TRUE(vault().isWeak(*vault().get(shortOne)));
    EXPECT_FALSE(vault().isWeak(*vault().get(strongA)));

    // A write reloads the rows: the counts follow the new list at once,
    // without a scan.
    vault().deleteItem(guessable);
    idle();
    EXPECT_EQ(vault().weakCount(), 1);
    vault().setWatchtowerIgnored(shortOne, true);
    idle();
    EXPECT_EQ(vault().weakCount(), 0);
    EXPECT_EQ(vault().reusedCount(), 2);
    EXPECT_EQ(scans->scans, 1);
}

// The last report's breach marks stay on every list a write or reload
// brings, until the next report or a lock.
TEST_F(HealthOverCore, BreachMarksSurviveEveryReload)
{
    f->setUnlocked(true);
    idle();
    const QString forum = addLogin(u"Forum"_s, u"kV9#q-unseen-7f3c-Forum"_s);
    const QString shop = addLogin(u"Shop"_s, u"kV9#q-unseen-7f3c-Shop"_s);
    // What the report provider does with a scan's breach findings.
    vault().setPwnedFlags({forum});
    idle();
    ASSERT_TRUE(vault().get(forum)->flags().pwned);

    const struct {
        const char* write;
        std::function<void()> run;
    } writes[] = {
        {"favourite", [&] { vault().toggleFavorite(forum); }},
        {"tag", [&] { vault().addTag(shop, u"work"_s); }},
        {"reload", [&] { pelmora::testing::waitFor(vault().refresh()); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.write);
        w.run();
        idle();
        ASSERT_TRUE(vault().get(forum).has_value());
        EXPECT_TRUE(vault().get(forum)->flags().pwned);
        EXPECT_FALSE(vault().get(shop)->flags().pwned);
        EXPECT_EQ(vault().pwnedCount(), 1);
    }

    // A lock forgets the report: the next unlock lists the rows unmarked.
    f->setUnlocked(false);
    f->setUnlocked(true);
    idle();
    ASSERT_TRUE(vault().get(forum).has_value());
    EXPECT_FALSE(vault().get(forum)->flags().pwned);
}

// The badge's score and the scan's "weak" come from one table: a password
// the scan lists as weak is never rated strong, and a short one never
// better than its length allows.
TEST_F(HealthOverCore, TheBadgeAndTheScanShareOneStrengthTable)
{
    const struct {
        const char* password;
        int atMost;
        bool weak;
    } cases[] = {
        {"kV9#", 1, true},            // too short
        {"kV9#qX2", 1, true},         // 7: too short
        {"kV9#qX2p", 2, true},        // 8: short
        {"kV9#qX2pL!z", 2, true},     // 11: short
        {"passwordpassword", 2, true}, // long, guessable
        {"kV9#q-unseen-7f3c-Pelmora", 4, false},
    };
    f->setUnlocked(true);
    idle();
    std::vector<QString> ids;
    for (const auto& c : cases)
        ids.push_back(addLogin(u"Item %1"_s.arg(ids.size()), QString::fromLatin1(c.password)));
    f->advance(LifecycleCoordinator::kWatchtowerFirstScanMs);
    idle();
    const std::optional<WatchtowerReport> report = reported();
    ASSERT_TRUE(report.has_value());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.password);
        const wire::PasswordStrengthResult rated =
            pelmora::testing::waitFor(bridge::evaluatePassword(bridge, c.password));
        EXPECT_LE(int(rated.score), c.atMost);
        const QString id = ids[i];
        ASSERT_FALSE(id.isEmpty());
        const bool listedWeak = std::any_of(report->findings.begin(), report->findings.end(), [&](const auto& x) {
            return x.itemId == id && x.kind == WatchtowerFindingKind::weakPassword;
        });
        EXPECT_EQ(listedWeak, c.weak);
        // Weak in the scan is at most "fair" on the badge, and the reverse.
        EXPECT_EQ(listedWeak, rated.score <= 2);
    }
}

} // namespace
