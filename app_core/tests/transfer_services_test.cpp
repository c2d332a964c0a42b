#include "app_core/services/contracts/import_service.h"
#include "app_core/services/contracts/item_share_service.h"
#include "app_core/services/implementations/memory_vault_service.h"
#include "app_core/services/logic/plain_csv_export.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"


#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;

namespace {

// The text of the UnsupportedOperation a call fails with; empty if it did not.
std::string unsupported(const std::function<QCoro::Task<>()>& call)
{
    try {
        pelmora::testing::waitFor(call());
    } catch (const UnsupportedOperation& e) {
        return e.what();
    }
    return {};
}

TEST(TransferServicesTest, DefaultsFailEveryOperationUntilTheCoreIsInstalled)
{
    platform::VirtualScheduler scheduler;
    rx::Container container(scheduler);
    const std::shared_ptr<ItemShareService> share = container.read(itemShareServiceProvider);
    const std::shared_ptr<ImportService> import = container.read(importServiceProvider);
    ASSERT_TRUE(std::dynamic_pointer_cast<UnconfiguredItemShareService>(share));
    ASSERT_TRUE(std::dynamic_pointer_cast<UnconfiguredImportService>(import));

    const QString t = QStringLiteral("x");
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> shareCalls = {
        {"createEnvelope", [&]() -> QCoro::Task<> {
             QCoro::Task<ShareEnvelopeOutcome> call = share->createEnvelope(t, 3600);
             co_await std::move(call);
         }},
        {"openEnvelope", [&]() -> QCoro::Task<> {
             QCoro::Task<QString> call = share->openEnvelope(t, t);
             co_await std::move(call);
         }},
        {"importToVault", [&]() -> QCoro::Task<> {
             QCoro::Task<QString> call = share->importToVault(t, t);
             co_await std::move(call);
         }},
    };
    for (const auto& [name, call] : shareCalls)
        EXPECT_EQ(unsupported(call), "ItemShareService not wired to FFI") << name;

    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> importCalls = {
        {"importKdbx", [&]() -> QCoro::Task<> {
             QCoro::Task<ImportOutcome> call = import->importKdbx(QByteArray("db"), std::nullopt, t);
             co_await std::move(call);
         }},
        {"importLastPassCsv", [&]() -> QCoro::Task<> {
             QCoro::Task<ImportOutcome> call = import->importLastPassCsv(t);
             co_await std::move(call);
         }},
        {"importBitwardenJson", [&]() -> QCoro::Task<> {
             QCoro::Task<ImportOutcome> call = import->importBitwardenJson(t);
             co_await std::move(call);
         }},
        {"import1Pif", [&]() -> QCoro::Task<> {
             QCoro::Task<ImportOutcome> call = import->import1Pif(t);
             co_await std::move(call);
         }},
        {"import1Pux", [&]() -> QCoro::Task<> {
             QCoro::Task<ImportOutcome> call = import->import1Pux(QByteArray("PK"));
             co_await std::move(call);
         }},
    };
    for (const auto& [name, call] : importCalls)
        EXPECT_EQ(unsupported(call), "ImportService not wired to FFI") << name;
}

// The in-memory store, with items whose full record "cannot be read".
class PlainCsvExportVault : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override
    {
        if (unreadable.contains(id))
            co_return std::nullopt;
        std::optional<VaultItem> item = get(id);
        co_return item;
    }
    QSet<QString> unreadable;
};

VaultItem plainCsvItem(const QString& id, qint64 updatedMs, const QString& title)
{
    VaultItemFields f;
    f.id = id;
    f.title = title;
    f.username = QStringLiteral("user ") + id;
    f.password = QStringLiteral("pw-") + id;
    f.urls = {QStringLiteral("https://") + id + QStringLiteral(".example/login")};
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(updatedMs, Qt::UTC);
    return VaultItem(f);
}

TEST(PlainCsvExportTest, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    const struct {
        const char* name;
        QString in, out;
    } cases[] = {
        {"plain", QStringLiteral("GitHub"), QStringLiteral("GitHub")},
        {"empty", QString(), QString()},
        {"only spaces", QStringLiteral("   "), QStringLiteral("   ")},
        {"comma", QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {"double quote doubled", QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {"line feed", QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {"carriage return", QStringLiteral("a\rb"), QStringLiteral("\"a\rb\"")},
        {"chinese", QStringLiteral("银行 密码"), QStringLiteral("银行 密码")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainCsvField(c.in), c.out) << c.name;
}

TEST(PlainCsvExportTest, FormulaCellsAreNeutralisedButPasswordsWrittenExactly)
{
    platform::VirtualScheduler scheduler;
    PlainCsvExportVault vault(scheduler);
    VaultItemFields f = plainCsvItem(QStringLiteral("f"), 1000, QStringLiteral("=HYPERLINK(\"x\",\"y\")")).fields();
    f.urls = {QStringLiteral("+1 555 0100")};
    f.username = QStringLiteral("@handle");
    f.password = QStringLiteral("=-+@pw");
    f.notes = QStringLiteral("-note");
    vault.create(VaultItem(f));
    VaultItemFields inner = plainCsvItem(QStringLiteral("g"), 500, QStringLiteral("a=b")).fields();
    inner.username = QStringLiteral(" =spaced");
    inner.password = QStringLiteral("@");
    inner.notes = QStringLiteral("x@y");
    vault.create(VaultItem(inner));
    const PlainCsvExport out = pelmora::testing::waitFor(exportPlainCsv(vault));
    // A sign only at the very start counts; the quote goes inside any quoting.
    EXPECT_EQ(out.text, QStringLiteral("name,url,username,password,note\r\n"
                                       "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",'+1 555 0100,'@handle,=-+@pw,'-note\r\n"
                                       "a=b,https://g.example/login, =spaced,@,x@y"));
}

TEST(PlainCsvExportTest, LiveItemsNewestFirstWithUnreadableOnesCounted)
{
    platform::VirtualScheduler scheduler;
    PlainCsvExportVault vault(scheduler);
    EXPECT_EQ(pelmora::testing::waitFor(exportPlainCsv(vault)),
              (PlainCsvExport{QStringLiteral("name,url,username,password,note"), 0, 0}));

    VaultItem older = plainCsvItem(QStringLiteral("a"), 1000, QStringLiteral("Mail, work"));
    VaultItemFields hostOnly = plainCsvItem(QStringLiteral("b"), 3000, QStringLiteral("Router")).fields();
    hostOnly.urls.clear();
    hostOnly.host = QStringLiteral("192.168.1.1");
    hostOnly.password = QStringLiteral("p\"w");
    hostOnly.notes = QStringLiteral("line 1\nline 2");
    VaultItemFields bare = plainCsvItem(QStringLiteral("c"), 2000, QStringLiteral("Bare")).fields();
    bare.urls.clear();
    bare.username.reset();
    VaultItemFields trashed = plainCsvItem(QStringLiteral("t"), 4000, QStringLiteral("Trashed")).fields();
    trashed.deletedAt = trashed.updatedAt;
    VaultItemFields archived = plainCsvItem(QStringLiteral("r"), 5000, QStringLiteral("Archived")).fields();
    archived.archivedAt = archived.updatedAt;
    for (const VaultItem& item : {older, VaultItem(hostOnly), VaultItem(bare), VaultItem(trashed), VaultItem(archived),
                                  plainCsvItem(QStringLiteral("u"), 6000, QStringLiteral("Unreadable"))})
        vault.create(item);
    vault.unreadable = {QStringLiteral("u")};

    const PlainCsvExport out = pelmora::testing::waitFor(exportPlainCsv(vault));
    EXPECT_EQ(out.text, QStringLiteral("name,url,username,password,note\r\n"
                                       "Router,192.168.1.1,user b,\"p\"\"w\",\"line 1\nline 2\"\r\n"
                                       "Bare,,,pw-c,\r\n"
                                       "\"Mail, work\",https://a.example/login,user a,pw-a,"));
    EXPECT_EQ(out.rows, 3);
    EXPECT_EQ(out.leftOut, 1);
}

} // namespace
