// The health verdicts the core keeps per item version, over a whole core:
// a scan that takes them finds what a scan reading every item finds, and
// the file holds no password nor any unkeyed digest of one.
#include "vault_core/tests/ops_support.h"
#include "vault_core/tools/breach_client.h"
#include "vault_core/tools/ops/scan_items.h"
#include "vault_core/tools/watchtower.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/sqlite.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using Body = wire::ItemBodyDto;

namespace {

const std::string kMaster = "master password 1";
const std::string kWeak = "password";
const std::string kShared = "Tr0ub4dor&3-shared!";
const std::string kStrong = "vK9#xq2!Lm8@pR4z";

using Finding = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>>;
struct Outcome {
    std::uint32_t score = 0;
    std::vector<std::pair<std::string, std::uint32_t>> counts;
    std::vector<Finding> findings; // sorted
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    out << "score " << o.score << ";";
    for (const auto& [id, kind, severity, title, detail] : o.findings)
        out << " " << title << ":" << kind << "(" << detail.value_or("") << ")";
    return out;
}

// Public: the table's cases change and look at it.
class HealthVerdicts : public CoreFixture {
public:
    using CoreFixture::call;

    void SetUp() override
    {
        createVault(kMaster);
        weak = create("Weak", Body::Login{"u", kWeak, {{"https://weak.example", {}}}, std::nullopt, std::nullopt});
        strong = create("Strong", Body::Login{"u", kStrong, {{"https://strong.example", {}}}, std::nullopt, std::nullopt});
        sharedA = create("Shared A", Body::Login{"u", kShared, {{"http://plain.example", {}}}, std::nullopt, std::nullopt});
        sharedB = create("Shared B", Body::Password{kShared, std::nullopt});
        create("Card", Body::CreditCard{"A B", "4111111111111111", std::uint8_t{12}, std::uint16_t{2023}, "123",
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    }

    wire::ItemSummary create(const std::string& title, Body body)
    {
        wire::ItemInput in;
        in.title = title;
        in.body = std::move(body);
        return call<ops::CreateItem>(in, wire::OptString());
    }

    void update(const wire::ItemSummary& item, Body body)
    {
        wire::ItemInput in;
        in.title = item.title;
        in.body = std::move(body);
        const auto current = call<ops::GetItem>(item.id, wire::OptString()).summary.version;
        call<ops::UpdateItem>(item.id, current, in, wire::OptString());
    }

    // A new master password, then unlocked with it again where it locked.
    void changeMasterPassword()
    {
        call<ops::ChangeMasterPassword>(kMaster, std::string("master password 2"), wire::Reserved{});
        if (!call<ops::IsUnlocked>())
            call<ops::Unlock>(std::string("master password 2"), wire::Reserved{});
    }

    static Outcome outcomeOf(std::uint32_t score, std::vector<std::pair<std::string, std::uint32_t>> counts,
                             std::vector<Finding> findings)
    {
        std::sort(findings.begin(), findings.end());
        return {score, std::move(counts), std::move(findings)};
    }

    // The core's scan, from its kept verdicts where it has them.
    Outcome scan()
    {
        const auto r = call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false));
        std::vector<Finding> findings;
        for (const auto& f : r.findings)
            findings.emplace_back(f.itemId, f.kindCode, f.severity, f.title, f.detail);
        return outcomeOf(r.score, r.counts, std::move(findings));
    }

    // A fresh scan of every item read in full, as nothing were kept.
    Outcome fullScan()
    {
        std::vector<tools::ScanItem> items;
        for (const auto& s : call<ops::ListItemsAll>(wire::ItemFilter{}))
            items.push_back(tools::scanItemFrom(call<ops::GetItem>(s.id, wire::OptString())));
        tools::ScanOptions options;
        options.nowMs = clock.load();
        const auto r = tools::watchtowerScan(items, options);
        for (auto& item : items)
            tools::wipeScanItem(item);
        std::vector<Finding> findings;
        for (const auto& f : r.findings)
            findings.emplace_back(f.itemId, f.kindCode, f.severity, f.title, f.detail);
        return outcomeOf(r.score, r.counts, std::move(findings));
    }

    std::set<std::string> kindsOf(const Outcome& o, const std::string& id)
    {
        std::set<std::string> kinds;
        for (const auto& f : o.findings)
            if (std::get<0>(f) == id)
                kinds.insert(std::get<1>(f));
        return kinds;
    }

    std::filesystem::path vaultFile() const { return dir.path() / "vaults" / "default.db"; }

    // The kept verdicts as stored: item id -> sealed body.
    std::map<std::string, std::string> storedVerdicts()
    {
        sql::Database raw(vaultFile(), false);
        auto s = raw.prepare("SELECT item_id, body FROM verdicts");
        std::map<std::string, std::string> out;
        while (s.step())
            out.emplace(s.text(0), std::string(s.blob(1)));
        return out;
    }

    // The items' health data as the application reads it, by item id.
    std::map<std::string, wire::ItemHealthDto> health()
    {
        std::map<std::string, wire::ItemHealthDto> out;
        for (auto& h : call<ops::ListItemHealth>())
            out.emplace(h.itemId, std::move(h));
        return out;
    }

    // The same with nothing kept: every item judged from its content.
    std::map<std::string, wire::ItemHealthDto> freshHealth()
    {
        {
            sql::Database raw(vaultFile(), false);
            raw.exec("DELETE FROM verdicts");
        }
        return health();
    }

    wire::ItemSummary weak, strong, sharedA, sharedB;
};

struct VerdictCase {
    const char* name;
    std::function<void(HealthVerdicts&)> change;
    std::function<void(HealthVerdicts&, const Outcome&)> check;
};

class HealthVerdictCases : public HealthVerdicts, public ::testing::WithParamInterface<VerdictCase> {};

// Scanned once (every verdict kept), changed, scanned again: the same report
// as a scan reading every item, and the same again from what it kept.
TEST_P(HealthVerdictCases, AScanFromKeptVerdictsFindsWhatAFullScanFinds)
{
    const VerdictCase& c = GetParam();
    const Outcome first = scan();
    ASSERT_EQ(first, fullScan());
    ASSERT_EQ(storedVerdicts().size(), 5u) << "every live item's verdict is kept";
    c.change(*this);
    // The items' health data first: it judges what changed and keeps it.
    const auto kept = health();
    const Outcome after = scan();
    EXPECT_EQ(after, fullScan());
    c.check(*this, after);
    EXPECT_EQ(scan(), after);
    EXPECT_EQ(kept, freshHealth());
}

std::vector<VerdictCase> verdictCases()
{
    return {
        VerdictCase{"NothingChanged", [](HealthVerdicts&) {},
                    [](HealthVerdicts& fx, const Outcome& o) {
                        EXPECT_TRUE(fx.kindsOf(o, fx.weak.id).contains("weak_password"));
                        EXPECT_TRUE(fx.kindsOf(o, fx.sharedA.id).contains("reused_password"));
                        EXPECT_TRUE(fx.kindsOf(o, fx.sharedB.id).contains("reused_password"));
                        EXPECT_TRUE(fx.kindsOf(o, fx.sharedA.id).contains("insecure_website"));
                        EXPECT_TRUE(fx.kindsOf(o, fx.strong.id).empty());
                    }},
        VerdictCase{"ChangedItemsAreJudgedAgain",
                    [](HealthVerdicts& fx) {
                        fx.update(fx.strong, Body::Login{"u", kShared, {}, std::nullopt, std::nullopt});
                        fx.update(fx.weak, Body::Login{"u", kStrong + "-now", {}, std::nullopt, std::nullopt});
                    },
                    [](HealthVerdicts& fx, const Outcome& o) {
                        EXPECT_TRUE(fx.kindsOf(o, fx.strong.id).contains("reused_password"));
                        EXPECT_TRUE(fx.kindsOf(o, fx.weak.id).empty());
                    }},
        VerdictCase{"ADeletedItemIsGone",
                    [](HealthVerdicts& fx) { fx.call<ops::PermanentlyDeleteItem>(fx.sharedB.id, wire::OptString()); },
                    [](HealthVerdicts& fx, const Outcome& o) {
                        EXPECT_TRUE(fx.kindsOf(o, fx.sharedB.id).empty());
                        EXPECT_FALSE(fx.kindsOf(o, fx.sharedA.id).contains("reused_password"));
                        EXPECT_FALSE(fx.storedVerdicts().contains(fx.sharedB.id));
                    }},
        VerdictCase{"ATrashedItemCountsNoMore",
                    [](HealthVerdicts& fx) { fx.call<ops::DeleteItem>(fx.sharedB.id, wire::OptString()); },
                    [](HealthVerdicts& fx, const Outcome& o) {
                        EXPECT_FALSE(fx.kindsOf(o, fx.sharedA.id).contains("reused_password"));
                    }},
        VerdictCase{"AfterANewMasterPassword",
                    [](HealthVerdicts& fx) {
                        fx.changeMasterPassword();
                    },
                    [](HealthVerdicts& fx, const Outcome& o) {
                        EXPECT_TRUE(fx.kindsOf(o, fx.sharedA.id).contains("reused_password"));
                        EXPECT_TRUE(fx.kindsOf(o, fx.weak.id).contains("weak_password"));
                    }}};
}

std::string caseName(const ::testing::TestParamInfo<VerdictCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Changes, HealthVerdictCases, ::testing::ValuesIn(verdictCases()), caseName);

// The reuse digests change with the account key: after a new master password
// every verdict is sealed anew and no digest of the old key is left.
TEST_F(HealthVerdicts, ANewMasterPasswordReplacesEveryKeptVerdict)
{
    scan();
    const auto before = storedVerdicts();
    const auto healthBefore = call<ops::ListItemHealth>();
    changeMasterPassword();
    scan();
    const auto after = storedVerdicts();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, body] : after)
        EXPECT_NE(body, before.at(id)) << id;
    const auto healthAfter = call<ops::ListItemHealth>();
    const auto digestOf = [](const std::vector<wire::ItemHealthDto>& all, const std::string& id) {
        for (const auto& h : all)
            if (h.itemId == id)
                return h.passwordDigest;
        return std::string("none");
    };
    EXPECT_NE(digestOf(healthBefore, sharedA.id), digestOf(healthAfter, sharedA.id));
    EXPECT_EQ(digestOf(healthAfter, sharedA.id), digestOf(healthAfter, sharedB.id));
}

// What the application's health checks read: lengths, set-ups, expiries and
// keyed digests, equal exactly where the passwords are.
TEST_F(HealthVerdicts, ItemHealthTellsLengthsAndKeyedDigestsNotPasswords)
{
    const auto totp = create("With code", Body::Login{"u", "密码password", {}, "JBSWY3DPEHPK3PXP", std::nullopt});
    const auto trashed = create("Trashed", Body::Password{kWeak, std::nullopt});
    call<ops::DeleteItem>(trashed.id, wire::OptString());
    std::map<std::string, wire::ItemHealthDto> health;
    for (auto& h : call<ops::ListItemHealth>())
        health.emplace(h.itemId, h);
    EXPECT_FALSE(health.contains(trashed.id));
    ASSERT_EQ(health.size(), 6u);
    EXPECT_EQ(health[weak.id].passwordLength, kWeak.size());
    EXPECT_EQ(health[totp.id].passwordLength, 10u) << "UTF-16 units";
    EXPECT_TRUE(health[totp.id].hasTotp);
    EXPECT_FALSE(health[weak.id].hasTotp);
    EXPECT_EQ(health[sharedA.id].passwordDigest, health[sharedB.id].passwordDigest);
    EXPECT_NE(health[sharedA.id].passwordDigest, health[strong.id].passwordDigest);
    EXPECT_EQ(health[sharedA.id].passwordDigest.size(), 32u);
    // Not the plain SHA-256 of the password, which anyone could compute.
    unsigned char plain[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(plain, reinterpret_cast<const unsigned char*>(kShared.data()), kShared.size());
    EXPECT_NE(health[sharedA.id].passwordDigest, files::toHex(std::string_view(reinterpret_cast<char*>(plain), 16)));
    for (const auto& [id, h] : health) {
        const bool card = h.expiresAtMs.has_value();
        EXPECT_EQ(h.passwordDigest.empty(), card) << id;
        EXPECT_EQ(h.vaultId, "default");
    }
    // Asked again, from the verdicts just kept: the same answer.
    std::map<std::string, wire::ItemHealthDto> again;
    for (auto& h : call<ops::ListItemHealth>())
        again.emplace(h.itemId, h);
    EXPECT_EQ(again, health);
}

// More items than are read one by one: those without a verdict are judged
// in one pass over the rows, and a damaged one is left out of it.
TEST_F(HealthVerdicts, ManyItemsWithoutAVerdictAreJudgedInOnePass)
{
    std::map<std::string, std::size_t> lengths;
    for (std::size_t i = 0; i < 80; ++i) {
        const std::string password = "pw-" + std::string(i, 'x');
        lengths[create("Many " + std::to_string(i), Body::Password{password, std::nullopt}).id] = password.size();
    }
    // Its content swapped for another item's: it no longer opens.
    const auto damaged = create("Damaged", Body::Password{"damaged", std::nullopt});
    {
        sql::Database raw(vaultFile(), false);
        auto write = raw.prepare("UPDATE items SET content = (SELECT content FROM items WHERE id = ?) WHERE id = ?");
        write.bind(1, std::string_view(weak.id)).bind(2, std::string_view(damaged.id)).run();
    }
    const auto all = health();
    EXPECT_FALSE(all.contains(damaged.id));
    EXPECT_EQ(all.size(), lengths.size() + 5);
    for (const auto& [id, length] : lengths)
        EXPECT_EQ(all.at(id).passwordLength, length) << id;
    EXPECT_EQ(storedVerdicts().size(), lengths.size() + 5);
    EXPECT_EQ(health(), all) << "the second time from the verdicts kept";
    bool listed = false;
    for (const auto& d : call<ops::ListDamagedItems>(true))
        listed = listed || d.itemId == damaged.id;
    EXPECT_TRUE(listed);
}

// An import keeps each new item's verdict as it writes the item, so the
// health data after it reads none of them back: the verdicts are there at
// once, equal to those judged afresh from the items, and a password the
// import shares with an item already here reads as the same digest.
TEST_F(HealthVerdicts, AnImportKeepsTheVerdictsOfItsItems)
{
    health();
    const auto import = call<ops::ImportBrowserCsv>(std::string("name,url,username,password,note\n"
                                                                "Imported weak,https://a.example,ann," + kWeak + ",\n"
                                                                "Imported shared,https://b.example,bob," + kShared + ",\n"
                                                                "Imported strong,https://c.example,cid," + kStrong + ",\n"));
    ASSERT_EQ(import.imported, 3u);
    std::map<std::string, std::string> imported; // title -> id
    for (const auto& s : call<ops::ListItemsAll>(wire::ItemFilter{}))
        if (s.title.starts_with("Imported "))
            imported[s.title] = s.id;
    ASSERT_EQ(imported.size(), 3u);
    const auto kept = storedVerdicts();
    for (const auto& [title, id] : imported)
        EXPECT_TRUE(kept.contains(id)) << title << " has no verdict kept by its import";

    const auto fromImport = health();
    EXPECT_EQ(fromImport.size(), 8u);
    EXPECT_EQ(fromImport.at(imported["Imported weak"]).passwordLength, kWeak.size());
    EXPECT_NE(fromImport.at(imported["Imported strong"]).passwordDigest, fromImport.at(sharedA.id).passwordDigest);
    EXPECT_EQ(fromImport.at(imported["Imported shared"]).passwordDigest, fromImport.at(sharedA.id).passwordDigest);
    const Outcome report = scan();
    EXPECT_TRUE(kindsOf(report, imported["Imported weak"]).contains("weak_password")) << report;
    EXPECT_EQ(report, fullScan());
    EXPECT_EQ(freshHealth(), fromImport);
}

std::string fileBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Neither the passwords nor a digest anyone could compute from a guess (the
// SHA-256 the application used to keep, the SHA-1 a breach list is keyed by)
// are anywhere in the vault's files once the verdicts are kept.
TEST_F(HealthVerdicts, TheKeptVerdictsHoldNoPasswordNorAnUnkeyedDigest)
{
    scan();
    ASSERT_EQ(storedVerdicts().size(), 5u);
    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "vaults"))
        bytes += fileBytes(entry.path());
    for (const std::string& password : {kWeak, kShared, kStrong}) {
        SCOPED_TRACE(password);
        unsigned char sha256[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(sha256, reinterpret_cast<const unsigned char*>(password.data()), password.size());
        const std::string sha256Raw(reinterpret_cast<char*>(sha256), sizeof sha256);
        const std::string sha1 = tools::sha1Hex(password);
        std::string sha1Lower = sha1;
        std::transform(sha1Lower.begin(), sha1Lower.end(), sha1Lower.begin(), ::tolower);
        std::string sha1Raw;
        for (std::size_t i = 0; i + 1 < sha1.size(); i += 2)
            sha1Raw.push_back(static_cast<char>(std::stoi(sha1.substr(i, 2), nullptr, 16)));
        for (const std::string& needle : {password, sha256Raw.substr(0, 16), files::toHex(sha256Raw.substr(0, 16)),
                                          sha1, sha1Lower, sha1Raw.substr(0, 16)})
            EXPECT_EQ(bytes.find(needle), std::string::npos) << files::toHex(needle);
    }
}

} // namespace
