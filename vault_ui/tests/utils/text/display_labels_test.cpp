/*
 * Checks the small rules that turn vault data into what the screen shows: sync and strength texts
 * in two languages, whether an item raises an alert, how a search match splits a title, and which
 * icon belongs to a kind. Most tests run a table of cases through one function, with a trace
 * naming the case that failed. The alert tests use two services: a scripted one that records which
 * checks were asked, and the plain memory service, where a real weak password supplies the
 * finding.
 */
#include "vault_ui/utils/display_labels.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/detail/detail_rules.h"

#include "app_core/services/vault/impl/memory_vault_service.h"
#include "design_system/icons/category_icon.h"
#include "design_system/tokens/tones.h"
#include "platform/clock/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pelmora::ui {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// TextSpan and not in the unnamed one below. A failed comparison then reads like (my )[mail](),
// where square brackets mark highlighted text and the empty pair is an empty span.
void PrintTo(const TextSpan& span, std::ostream* os)
{
    *os << (span.highlighted ? "[" : "(") << span.text.toStdString() << (span.highlighted ? "]" : ")");
}

namespace {

// Constructed directly and not looked up by locale, so the language cannot change with the
// system's settings.
const AppLocalizations& english()
{
    static const AppLocalizationsEn marker;
    return marker;
}

const AppLocalizations& chinese()
{
    static const AppLocalizationsZh marker;
    return marker;
}

TEST(UiLabelsTest, SyncBadgeLabelsInBothLanguages)
{
    struct Case {
        SyncState state;
        const char16_t* en;
        const char16_t* zh;
    };
    const Case cases[] = {
        {SyncState::synced, u"Synced", u"已同步"},         {SyncState::syncing, u"Syncing", u"正在同步"},
        {SyncState::offline, u"Offline", u"离线模式"},     {SyncState::failed, u"Sync failed", u"同步失败"},
        {SyncState::localOnly, u"This device only", u"仅本机"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(syncBadgeLabel(english(), c.state), QString::fromUtf16(c.en));
        EXPECT_EQ(syncBadgeLabel(chinese(), c.state), QString::fromUtf16(c.zh));
    }
}

TEST(UiLabelsTest, StrengthHintClampsTheScore)
{
    struct Case {
        int score;
        const char16_t* en;
        const char16_t* zh;
    };
    // Scores run from 0 to 4. Those outside are pulled to the nearer end: -1 reads like 0, and 7
    // reads like 4.
    const Case cases[] = {
        {-1, u"Very weak — a dictionary attack cracks this in under a second", u"极弱 — 字典攻击 1 秒内破解"},
        {0, u"Very weak — a dictionary attack cracks this in under a second", u"极弱 — 字典攻击 1 秒内破解"},
        {1, u"Weak — falls to dictionary or credential-stuffing attacks within minutes",
         u"弱 — 数分钟内可被字典 / 撞库攻破"},
        {2, u"Fair — fine for low-risk logins, not for a master password or high-value account",
         u"一般 — 受限场景安全,主密码 / 高价值账号不够"},
        {3, u"Strong — an offline attack would take months", u"强 — 离线攻击需数月"},
        {4, u"Very strong — not crackable offline in any reasonable time", u"极强 — 离线攻击在合理时间内不可破"},
        {7, u"Very strong — not crackable offline in any reasonable time", u"极强 — 离线攻击在合理时间内不可破"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        EXPECT_EQ(strengthHint(english(), c.score), QString::fromUtf16(c.en));
        EXPECT_EQ(strengthHint(chinese(), c.score), QString::fromUtf16(c.zh));
    }
}

// Answers each check from a table and records which were asked, in order.
class ScriptedChecks final : public MemoryVaultService {
public:
    explicit ScriptedChecks(platform::Scheduler& scheduler) : MemoryVaultService(scheduler) {}

    // The item is ignored in these overrides; the answer comes from the field of the same name,
    // whatever password the item has.
    bool isPwned(const VaultItem&) const override { return ask("pwned", pwned); }
    bool isWeak(const VaultItem&) const override { return ask("weak", weak); }
    bool isReused(const VaultItem&) const override { return ask("reused", reused); }
    bool hasNoTwoFactor(const VaultItem&) const override { return ask("noTwoFactor", noTwoFactor); }
    bool isExpiring(const VaultItem&) const override { return ask("expiring", expiring); }

    bool pwned = false, weak = false, reused = false, noTwoFactor = false, expiring = false;
    // Mutable because the checks are const in the base class, yet each call has to be noted down.
    mutable QStringList asked;

private:
    bool ask(const char* name, bool answer) const
    {
        asked << QString::fromLatin1(name);
        return answer;
    }
};

// The creation and update times are the same fixed moment, so no result depends on the day the
// tests run.
VaultItem loginWithPassword(const QString& password)
{
    VaultItemFields fields;
    fields.id = u"i1"_s;
    fields.title = u"Mail"_s;
    fields.password = password;
    fields.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    fields.updatedAt = fields.createdAt;
    return VaultItem(fields);
}

TEST(UiLabelsTest, AWatchtowerAlertAsksTheChecksInOrderAndStopsAtTheFirstFinding)
{
    struct Case {
        const char* name;
        std::array<bool, 5> answers; // pwned, weak, reused, noTwoFactor, expiring
        bool alert;
        QStringList asked;
    };
    const QStringList all{u"pwned"_s, u"weak"_s, u"reused"_s,
                          u"noTwoFactor"_s, u"expiring"_s};
    // The expected calls are a prefix of the full order. With all five answers true only "pwned"
    // is asked; with reused alone true the list ends at the third name. "none" and "expiring only"
    // both ask all five and differ in the result.
    const Case cases[] = {
        {"none", {false, false, false, false, false}, false, all},
        {"pwned", {true, true, true, true, true}, true, all.mid(0, 1)},
        {"reused", {false, false, true, false, false}, true, all.mid(0, 3)},
        {"expiring only", {false, false, false, false, true}, true, all},
    };
    platform::VirtualScheduler scheduler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so the record of asked checks starts empty.
        ScriptedChecks service(scheduler);
        // The order of the tied fields has to match the order of the answers array; swapping two
        // of them would still compile.
        std::tie(service.pwned, service.weak, service.reused, service.noTwoFactor, service.expiring) =
            std::tuple(c.answers[0], c.answers[1], c.answers[2], c.answers[3], c.answers[4]);
        EXPECT_EQ(hasWatchtowerAlert(service, loginWithPassword(u"pw"_s)), c.alert);
        EXPECT_EQ(service.asked, c.asked);
    }
}

TEST(UiLabelsTest, ATrashedOrIgnoredItemNeverHasAnAlert)
{
    platform::VirtualScheduler scheduler;
    MemoryVaultService service(scheduler);
    const VaultItem weak = loginWithPassword(u"short"_s);
    // The starting point: this item does raise an alert. Each refusal below changes one field of a
    // copy, so that field alone accounts for the different result.
    EXPECT_TRUE(hasWatchtowerAlert(service, weak));

    VaultItemFields trashed = weak.fields();
    trashed.deletedAt = weak.createdAt();
    EXPECT_FALSE(hasWatchtowerAlert(service, VaultItem(trashed)));

    VaultItemFields ignored = weak.fields();
    ignored.watchtowerIgnored = true;
    EXPECT_FALSE(hasWatchtowerAlert(service, VaultItem(ignored)));
}

TEST(UiLabelsTest, HighlightSpansKeepTheTextsOwnCharacters)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        QList<TextSpan> spans;
    };
    // A match is followed by the rest of the text even when nothing is left, which is why a match
    // at the end leaves an empty plain span. A match at the start has no empty span before it. In
    // "aaa" the search goes on behind the first "aa", at index 2, and leaves a single plain "a".
    const Case cases[] = {
        {"empty query", u"GitHub"_s, QString(), {{u"GitHub"_s, false}}},
        {"no occurrence", u"GitHub"_s, u"lab"_s, {{u"GitHub"_s, false}}},
        {"twice, once in capitals",
         u"Bank of bank"_s,
         u"bank"_s,
         {{u"Bank"_s, true}, {u" of "_s, false}, {u"bank"_s, true},
          {QString(), false}}},
        {"query in capitals", u"my mail"_s, u"MAIL"_s,
         {{u"my "_s, false}, {u"mail"_s, true}, {QString(), false}}},
        {"occurrences do not overlap", u"aaa"_s, u"aa"_s,
         {{u"aa"_s, true}, {u"a"_s, false}}},
        // "İ" lower-cases to two units as a whole string; unit by unit the
        // positions stay those of the given text.
        {"dotted capital I before the match", u"İstanbul Bank"_s, u"bank"_s,
         {{u"İstanbul "_s, false}, {u"Bank"_s, true}, {QString(), false}}},
        // A unit whose lower case is longer than one unit stays as it is.
        {"dotted capital I in the match", u"xİY"_s, u"İy"_s,
         {{u"x"_s, false}, {u"İY"_s, true}, {QString(), false}}},
        {"outside the BMP", u"😀 Note"_s, u"note"_s,
         {{u"😀 "_s, false}, {u"Note"_s, true}, {QString(), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TextSpan> spans = highlightSpan(c.text, c.query);
        EXPECT_EQ(spans, c.spans);
        // Joined again, the spans must give the text exactly, with its own capitals: nothing is
        // lost, doubled or lower-cased on the way.
        QString joined;
        for (const TextSpan& span : spans)
            joined += span.text;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(UiLabelsTest, EveryKindHasItsOwnCategoryIconKey)
{
    // A key the design system does not know falls back to the login tile,
    // so a kind drawn with its own glyph proves its key is known.
    QSet<QString> keys;
    for (const ItemKind kind : allItemKinds()) {
        const QString key = categoryKeyOf(kind);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(CategoryIcon::resolve(key).icon, kindGlyph(kind));
        keys.insert(key);
    }
    // Keys shared by two kinds would fall together in the set and make it smaller than the list of
    // kinds.
    EXPECT_EQ(keys.size(), qsizetype(allItemKinds().size()));
}

} // namespace
} // namespace pelmora::ui
