#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"

#include "app_core/services/contracts/vault_service.h"

#include "phone_fixture.h"

namespace pelmora::ui {
namespace {

using testing::phoneItem;
using testing::phoneNow;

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
        {QStringLiteral("1234"), "1234", "12 34"},
        {QStringLiteral("12345"), "123 45", "12 345"},
        {QStringLiteral("123456"), "123 456", "123 456"},
        {QStringLiteral("1234567"), "1234 567", "123 4567"},
        {QStringLiteral("12345678"), "1234 5678", "1234 5678"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(homeCodeText(c.code), QString::fromUtf8(c.home)) << c.home;
        EXPECT_EQ(detailCodeText(c.code), QString::fromUtf8(c.detail)) << c.detail;
    }
}

TEST(PhoneLogic, PasswordBulletsAddressesAndHealthHint)
{
    EXPECT_EQ(maskedPassword(QString(30, 'x')).size(), 24);
    EXPECT_EQ(maskedPassword(QStringLiteral("abcde")), QString(5, QChar(0x2022)));
    EXPECT_EQ(maskedPassword(QString()), QString(1, QChar(0x2022)));

    EXPECT_EQ(websiteRowText(QStringLiteral("https://mail.example")), QStringLiteral("mail.example"));
    EXPECT_EQ(websiteRowText(QStringLiteral("http://mail.example")), QStringLiteral("mail.example"));
    EXPECT_EQ(websiteRowText(QStringLiteral("HTTPS://mail.example")), QStringLiteral("HTTPS://mail.example"));
    EXPECT_EQ(mobileUrlToOpen(QStringLiteral("  mail.example ")), QStringLiteral("https://mail.example"));
    EXPECT_EQ(mobileUrlToOpen(QStringLiteral("ftp://files.example")), QStringLiteral("ftp://files.example"));
    EXPECT_EQ(mobileUrlToOpen(QStringLiteral("   ")), QString());

    struct Case {
        const char* name;
        ItemKind kind;
        int length;
        bool code;
        bool pwned;
        bool hint;
    };
    const Case cases[] = {
        {"16 and a code", ItemKind::login, 16, true, false, true},
        {"15 long", ItemKind::login, 15, true, false, false},
        {"no code", ItemKind::login, 20, false, false, false},
        {"breached", ItemKind::login, 20, true, true, false},
        {"a server", ItemKind::server, 20, true, false, false},
    };
    for (const Case& c : cases) {
        const VaultItem item = phoneItem("i", "Item", c.kind, 0, [&](VaultItemFields& f) {
            f.password = QString(c.length, 'p');
            if (c.code)
                f.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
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
    const Case cases[] = {
        {90, 1, "Excellent"},       {70, 1, "Looking good"}, {69, 1, "Needs attention"},
        {50, 1, "Needs attention"}, {49, 1, "High risk"},    {10, 0, "All clear"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mobileScoreSummary(false, c.score, c.issues), QString::fromUtf8(c.summary)) << c.score;
    EXPECT_EQ(mobileScoreSummary(true, 49, 2), QStringLiteral("风险较高"));
    EXPECT_EQ(mobileScoreDetail(false, 0), QStringLiteral("No pending issues right now."));
    EXPECT_EQ(mobileScoreDetail(false, 3), QStringLiteral("Resolving 3 pending issues will raise the score."));
    EXPECT_EQ(mobileScoreDetail(true, 3), QStringLiteral("修复 3 个待处理问题可让评分更高。"));
}

class PhoneSearchLogic : public testing::PhoneTest {
protected:
    void SetUp() override
    {
        PhoneTest::SetUp();
        const auto code = [](VaultItemFields& f) { f.totp = QStringLiteral("JBSWY3DPEHPK3PXP"); };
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
    EXPECT_EQ(ids(std::nullopt, false, QStringLiteral("   ")), ids(std::nullopt, false, QString()));
    EXPECT_EQ(ids(std::nullopt, false, QStringLiteral("yh")), QStringList{"bank"});
    EXPECT_EQ(ids(std::nullopt, false, QStringLiteral("yinhang")), QStringList{"bank"});
    EXPECT_EQ(ids(std::nullopt, false, QStringLiteral("银行")), QStringList{"bank"});
    EXPECT_EQ(ids(std::nullopt, false, QStringLiteral("MEI")), QStringList{"bank"});
    // Only a trashed and an archived item say "bank" in their titles.
    EXPECT_EQ(ids(std::nullopt, false, QStringLiteral("bank")), QStringList());
}

TEST_F(PhoneSearchLogic, DashboardCountsCodesInTheTrashButShowsNoneFromIt)
{
    seed({phoneItem("bincode", "Binned code", ItemKind::login, 0, [](VaultItemFields& f) {
        f.deletedAt = phoneNow();
        f.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    })});
    const MobileDashboard d = mobileDashboard(vault());
    EXPECT_EQ(d.codesCount, 3);
    ASSERT_TRUE(d.codesItem.has_value());
    EXPECT_NE(d.codesItem->id(), QStringLiteral("bincode"));
    EXPECT_EQ(int(d.recent.size()), 5);
    for (const VaultItem& item : d.recent)
        EXPECT_FALSE(item.isTrashed()) << item.id().toStdString();
}

} // namespace
} // namespace pelmora::ui
