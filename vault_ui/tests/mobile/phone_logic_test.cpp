/*
 * Checks the rules behind the phone pages without building a page: greeting, code grouping,
 * masking, address handling, score texts, search and dashboard. The plain tests run tables of
 * inputs through free functions, with values placed on both sides of most limits. The search tests
 * need a vault, so their fixture seeds seven items whose ages fix the expected order and whose
 * archived and trashed members must stay out of the results.
 */
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"

#include "app_core/services/vault/vault_service.h"

#include "vault_ui/tests/mobile/phone_fixture.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::phoneItem;
using testing::phoneNow;

// Each part of the day is tested at its first and last hour, so a limit moved by one hour fails:
// 11 is still morning and 12 is afternoon, 17 is afternoon and 18 is evening.
TEST(PhoneLogic, GreetingTurnsAtNoonAndSix)
{
    struct Case {
        int hour;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {0, "Good morning", "早上好"},    {11, "Good morning", "早上好"},
        {12, "Good afternoon", "下午好"}, {17, "Good afternoon", "下午好"},
        {18, "Good evening", "晚上好"},   {23, "Good evening", "晚上好"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mobileGreeting(false, c.hour), QString::fromUtf8(c.en)) << c.hour;
        EXPECT_EQ(mobileGreeting(true, c.hour), QString::fromUtf8(c.zh)) << c.hour;
    }
}

// With an odd length the home page puts the longer group first and the item view puts it last:
// five digits give "123 45" against "12 345". Four digits stay whole on the home page. A missing
// code and an empty one look the same.
TEST(PhoneLogic, HomeAndDetailSplitCodesDifferently)
{
    struct Case {
        std::optional<QString> code;
        const char* home;
        const char* detail;
    };
    const Case cases[] = {
        {std::nullopt, "••• •••", "—"},
        {QString(), "••• •••", "—"},
        {u"1234"_s, "1234", "12 34"},
        {u"12345"_s, "123 45", "12 345"},
        {u"123456"_s, "123 456", "123 456"},
        {u"1234567"_s, "1234 567", "123 4567"},
        {u"12345678"_s, "1234 5678", "1234 5678"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(homeCodeText(c.code), QString::fromUtf8(c.home)) << c.home;
        EXPECT_EQ(detailCodeText(c.code), QString::fromUtf8(c.detail)) << c.detail;
    }
}

TEST(PhoneLogic, PasswordBulletsAddressesAndHealthHint)
{
    // The mask has one bullet per character up to 24, and an empty password still shows one
    // bullet.
    EXPECT_EQ(maskedPassword(QString(30, 'x')).size(), 24);
    EXPECT_EQ(maskedPassword(u"abcde"_s), QString(5, QChar(0x2022)));
    EXPECT_EQ(maskedPassword(QString()), QString(1, QChar(0x2022)));

    EXPECT_EQ(websiteRowText(u"https://mail.example"_s), u"mail.example"_s);
    EXPECT_EQ(websiteRowText(u"http://mail.example"_s), u"mail.example"_s);
    // Only a lower-case http or https prefix is cut from the row text, so this address keeps its
    // scheme.
    EXPECT_EQ(websiteRowText(u"HTTPS://mail.example"_s), u"HTTPS://mail.example"_s);
    // Opening trims the spaces and puts https in front when there is no scheme. An address with a
    // scheme is left as it is, and blank input gives an empty string.
    EXPECT_EQ(mobileUrlToOpen(u"  mail.example "_s), u"https://mail.example"_s);
    EXPECT_EQ(mobileUrlToOpen(u"ftp://files.example"_s), u"ftp://files.example"_s);
    EXPECT_EQ(mobileUrlToOpen(u"   "_s), QString());

    struct Case {
        const char* name;
        ItemKind kind;
        int length;
        bool code;
        bool pwned;
        bool hint;
    };
    // Fields that are not named are false. The first row meets all the conditions for the hint at
    // the shortest length, 16, and each later row breaks exactly one: length, code, breach or
    // kind.
    const Case cases[] = {
        {.name = "16 and a code", .kind = ItemKind::login, .length = 16, .code = true, .hint = true},
        {.name = "15 long", .kind = ItemKind::login, .length = 15, .code = true},
        {.name = "no code", .kind = ItemKind::login, .length = 20},
        {.name = "breached", .kind = ItemKind::login, .length = 20, .code = true, .pwned = true},
        {.name = "a server", .kind = ItemKind::server, .length = 20, .code = true},
    };
    for (const Case& c : cases) {
        const VaultItem item = phoneItem("i", "Item", c.kind, 0, [&](VaultItemFields& f) {
            f.password = QString(c.length, 'p');
            if (c.code)
                f.totp = u"JBSWY3DPEHPK3PXP"_s;
            f.flags.pwned = c.pwned;
        });
        EXPECT_EQ(showsHealthHint(item), c.hint) << c.name;
    }
}

TEST(PhoneLogic, ScoreSummaryAndDetail)
{
    struct Case {
        int score;
        int issues;
        const char* summary;
    };
    // The pairs 70 and 69, and 50 and 49, sit on either side of a limit. The last row shows that
    // having no issues wins over the score: 10 still reads "All clear".
    const Case cases[] = {
        {90, 1, "Excellent"},       {70, 1, "Looking good"}, {69, 1, "Needs attention"},
        {50, 1, "Needs attention"}, {49, 1, "High risk"},    {10, 0, "All clear"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mobileScoreSummary(false, c.score, c.issues), QString::fromUtf8(c.summary)) << c.score;
    EXPECT_EQ(mobileScoreSummary(true, 49, 2), u"风险较高"_s);
    EXPECT_EQ(mobileScoreDetail(false, 0), u"No pending issues right now."_s);
    EXPECT_EQ(mobileScoreDetail(false, 3), u"Resolving 3 pending issues will raise the score."_s);
    EXPECT_EQ(mobileScoreDetail(true, 3), u"修复 3 个待处理问题可让评分更高。"_s);
}

class PhoneSearchLogic : public testing::PhoneTest {
protected:
    void SetUp() override
    {
        // The base has to run first, since seeding needs the container it builds.
        PhoneTest::SetUp();
        const auto code = [](VaultItemFields& f) { f.totp = u"JBSWY3DPEHPK3PXP"_s; };
        // The ages are out of order on purpose for sorting: 10, 20, 30, 40 and 50 minutes give
        // bank, note, visa, srv, mail. The archived and the binned item are newer than those five,
        // so either would come first if it leaked in.
        seed({
            phoneItem("mail", "Mail", ItemKind::login, 50, code),
            phoneItem("bank", "招商银行", ItemKind::login, 10, [](VaultItemFields& f) { f.username = "mei"; }),
            phoneItem("visa", "Visa", ItemKind::creditCard, 30),
            phoneItem("note", "Recipes", ItemKind::secureNote, 20),
            phoneItem("srv", "Build box", ItemKind::server, 40, code),
            phoneItem("old", "Old bank", ItemKind::login, 5, [](VaultItemFields& f) { f.archivedAt = phoneNow(); }),
            phoneItem("bin", "Binned bank", ItemKind::login, 1, [](VaultItemFields& f) { f.deletedAt = phoneNow(); }),
        });
    }
    // Reduces the results to their ids in order, so that one comparison checks both the content
    // and the sorting.
    QStringList ids(std::optional<ItemKind> kind, bool codes, const QString& query)
    {
        QStringList out;
        for (const VaultItem& item : mobileSearchResults(vault(), kind, codes, query))
            out << item.id();
        return out;
    }
};

TEST_F(PhoneSearchLogic, ChipsKindsAndCodesNewestFirst)
{
    struct Case {
        const char* name;
        std::optional<ItemKind> kind;
        bool codes;
        QStringList expected;
    };
    const Case cases[] = {
        {"all", std::nullopt, false, {"bank", "note", "visa", "srv", "mail"}},
        {"logins", ItemKind::login, false, {"bank", "mail"}},
        {"cards", ItemKind::creditCard, false, {"visa"}},
        {"notes", ItemKind::secureNote, false, {"note"}},
        {"servers", ItemKind::server, false, {"srv"}},
        {"codes only", std::nullopt, true, {"srv", "mail"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(c.kind, c.codes, QString()), c.expected) << c.name;
}

TEST_F(PhoneSearchLogic, QueryMatchesTextAndPinyinButNeverTrashOrArchive)
{
    // A query of spaces counts as no query.
    EXPECT_EQ(ids(std::nullopt, false, u"   "_s), ids(std::nullopt, false, QString()));
    // The title ends in 银行, read yin hang, so both the initials "yh" and the full "yinhang" match
    // it, and the match may begin in the middle of a title.
    EXPECT_EQ(ids(std::nullopt, false, u"yh"_s), QStringList{"bank"});
    EXPECT_EQ(ids(std::nullopt, false, u"yinhang"_s), QStringList{"bank"});
    EXPECT_EQ(ids(std::nullopt, false, u"银行"_s), QStringList{"bank"});
    // The user name is stored as "mei", so this covers a second field and ignoring case at once.
    EXPECT_EQ(ids(std::nullopt, false, u"MEI"_s), QStringList{"bank"});
    // Only a trashed and an archived item say "bank" in their titles.
    EXPECT_EQ(ids(std::nullopt, false, u"bank"_s), QStringList());
}

TEST_F(PhoneSearchLogic, DashboardCountsCodesInTheTrashButShowsNoneFromIt)
{
    // Age 0 makes this the newest item with a code, so it would be the likely pick if the trash
    // were not left out.
    seed({phoneItem("bincode", "Binned code", ItemKind::login, 0, [](VaultItemFields& f) {
        f.deletedAt = phoneNow();
        f.totp = u"JBSWY3DPEHPK3PXP"_s;
    })});
    const MobileDashboard d = mobileDashboard(vault());
    // The three are mail, srv and the trashed bincode. The count and the item on show follow
    // different rules, so filtering the trash for both would break the count.
    EXPECT_EQ(d.codesCount, 3);
    ASSERT_TRUE(d.codesItem.has_value());
    EXPECT_NE(d.codesItem->id(), u"bincode"_s);
    EXPECT_EQ(int(d.recent.size()), 5);
    for (const VaultItem& item : d.recent)
        EXPECT_FALSE(item.isTrashed()) << item.id().toStdString();
}

} // namespace
} // namespace pelmora::ui
