/*
 * Covers two ways of moving data in and out of the vault. The default share and import services
 * have to refuse each operation with a fixed message. The plain CSV export is run over an
 * in-memory vault, where a test creates items, may mark some as unreadable, and compares the
 * complete text and the counts. Cell quoting is also tested by itself.
 */
#include "app_core/services/import_export/import_service.h"
#include "app_core/services/import_export/plain_csv_export.h"
#include "app_core/services/sharing/item_share_service.h"
#include "app_core/services/vault/impl/memory_vault_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"


#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// The text of the UnsupportedOperation a call fails with; empty if it did not.
std::string unsupported(const std::function<QCoro::Task<>()>& call)
{
    // The call is made inside the try as well, so a throw is caught whether it comes at the call
    // or when the task is awaited. Other exceptions pass through and fail the test.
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
    // Makes sure the container handed out the defaults, so the messages checked below are theirs.
    ASSERT_TRUE(std::dynamic_pointer_cast<UnconfiguredItemShareService>(share));
    ASSERT_TRUE(std::dynamic_pointer_cast<UnconfiguredImportService>(import));

    const QString t = u"x"_s;
    // The operations return different types, so each is wrapped in a task without a result and one
    // table can hold them. A coroutine lambda reaches its captures through the lambda object; the
    // table keeps those objects alive while the calls run.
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

    // The arguments are mere fillers and not valid files: the default service has to refuse before
    // their content matters.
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
        // An absent record is how the vault says that an item cannot be read. The item itself
        // stays in the store, so a listing can still name it.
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
    f.username = u"user "_s + id;
    f.password = u"pw-"_s + id;
    f.urls = {u"https://"_s + id + u".example/login"_s};
    // Both times are the same fixed moment, and the tests use it to set the order of the rows.
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(updatedMs, Qt::UTC);
    return VaultItem(f);
}

TEST(PlainCsvExportTest, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    // A comma, a double quote, a line feed or a carriage return calls for quoting; spaces and
    // Chinese text do not. A quote inside is doubled as well: say "hi" becomes "say ""hi""".
    const struct {
        const char* name;
        QString in, out;
    } cases[] = {
        {"plain", u"GitHub"_s, u"GitHub"_s},
        {"empty", QString(), QString()},
        {"only spaces", u"   "_s, u"   "_s},
        {"comma", u"a,b"_s, u"\"a,b\""_s},
        {"double quote doubled", u"say \"hi\""_s, u"\"say \"\"hi\"\"\""_s},
        {"line feed", u"two\nlines"_s, u"\"two\nlines\""_s},
        {"carriage return", u"a\rb"_s, u"\"a\rb\""_s},
        {"chinese", u"银行 密码"_s, u"银行 密码"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainCsvField(c.in), c.out) << c.name;
}

TEST(PlainCsvExportTest, FormulaCellsAreNeutralisedButPasswordsWrittenExactly)
{
    platform::VirtualScheduler scheduler;
    PlainCsvExportVault vault(scheduler);
    // The title, url, user name and notes start with =, +, @ and - in turn, so each sign is tried
    // in a cell that gets the leading apostrophe. The password starts with = and has to stay as it
    // is, because a changed password would no longer work.
    VaultItemFields f = plainCsvItem(u"f"_s, 1000, u"=HYPERLINK(\"x\",\"y\")"_s).fields();
    f.urls = {u"+1 555 0100"_s};
    f.username = u"@handle"_s;
    f.password = u"=-+@pw"_s;
    f.notes = u"-note"_s;
    vault.create(VaultItem(f));
    // The counterpart, older at 500 and so the second row: its signs stand inside the text or
    // after a space and are left alone. The password "@" is nothing but a sign and still stays
    // unchanged.
    VaultItemFields inner = plainCsvItem(u"g"_s, 500, u"a=b"_s).fields();
    inner.username = u" =spaced"_s;
    inner.password = u"@"_s;
    inner.notes = u"x@y"_s;
    vault.create(VaultItem(inner));
    // The title shows the order of the steps: the apostrophe is put before the =, and then the
    // whole cell is quoted for its comma and quotes, with the inner quotes doubled.
    const PlainCsvExport out = pelmora::testing::waitFor(exportPlainCsv(vault));
    // A sign only at the very start counts; the quote goes inside any quoting.
    EXPECT_EQ(out.text, u"name,url,username,password,note\r\n"
                                       "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",'+1 555 0100,'@handle,=-+@pw,'-note\r\n"
                                       "a=b,https://g.example/login, =spaced,@,x@y"_s);
}

TEST(PlainCsvExportTest, LiveItemsNewestFirstWithUnreadableOnesCounted)
{
    platform::VirtualScheduler scheduler;
    PlainCsvExportVault vault(scheduler);
    // An empty vault gives the header alone, with no line break after it and both counts 0.
    EXPECT_EQ(pelmora::testing::waitFor(exportPlainCsv(vault)),
              (PlainCsvExport{u"name,url,username,password,note"_s, 0, 0}));

    VaultItem older = plainCsvItem(u"a"_s, 1000, u"Mail, work"_s);
    VaultItemFields hostOnly = plainCsvItem(u"b"_s, 3000, u"Router"_s).fields();
    // With no url left, the host has to fill the url column.
    hostOnly.urls.clear();
    hostOnly.host = u"192.168.1.1"_s;
    hostOnly.password = u"p\"w"_s;
    hostOnly.notes = u"line 1\nline 2"_s;
    VaultItemFields bare = plainCsvItem(u"c"_s, 2000, u"Bare"_s).fields();
    // Neither url nor host nor user name: the cells stay empty but keep their commas,
    // "Bare,,,pw-c,".
    bare.urls.clear();
    bare.username.reset();
    // Trashed and archived items are newer than the live ones, so they would come out on top if
    // they were not filtered.
    VaultItemFields trashed = plainCsvItem(u"t"_s, 4000, u"Trashed"_s).fields();
    trashed.deletedAt = trashed.updatedAt;
    VaultItemFields archived = plainCsvItem(u"r"_s, 5000, u"Archived"_s).fields();
    archived.archivedAt = archived.updatedAt;
    // Created in the order 1000, 3000, 2000 for the live items, so the expected order can only
    // come from sorting.
    for (const VaultItem& item : {older, VaultItem(hostOnly), VaultItem(bare), VaultItem(trashed), VaultItem(archived),
                                  plainCsvItem(u"u"_s, 6000, u"Unreadable"_s)})
        vault.create(item);
    vault.unreadable = {u"u"_s};

    const PlainCsvExport out = pelmora::testing::waitFor(exportPlainCsv(vault));
    // Newest first: 3000, 2000, 1000. Rows are parted by CR LF with none after the last, while the
    // line feed inside the quoted note is kept as it is.
    EXPECT_EQ(out.text, u"name,url,username,password,note\r\n"
                                       "Router,192.168.1.1,user b,\"p\"\"w\",\"line 1\nline 2\"\r\n"
                                       "Bare,,,pw-c,\r\n"
                                       "\"Mail, work\",https://a.example/login,user a,pw-a,"_s);
    // Of six items three are written and the unreadable one is counted as left out. The trashed
    // and the archived one appear in neither number.
    EXPECT_EQ(out.rows, 3);
    EXPECT_EQ(out.leftOut, 1);
}

} // namespace
