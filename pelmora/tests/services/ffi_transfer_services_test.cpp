// The import and item-share services and the vault service's backup calls:
// what they send (against a scripted core) and what they do with the real
// core, reached through the real bridge from this process's symbols.
#include "pelmora/services/ffi_import_service.h"
#include "pelmora/services/ffi_item_share_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/services/service_overrides.h"
#include "pelmora/tests/fake_core.h"
#include "pelmora/tests/services/freed_memory_probe.h"
#include "pelmora/tests/services/real_core_fixture.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;
namespace ops = pelmora::wire::ops;
using wire::FfiError;

namespace {

// Runs the event loop until the coroutine is done. A failure of the awaited call is thrown from
// here, which is what ffiFailure catches.
template<typename T>
T ffiTransferServicesRun(QCoro::Task<T> task)
{
    return pt::waitFor(std::move(task));
}

// Reads pairs of hex digits with one separator after each, so it steps by three: "84 03" gives
// 0x84 at index 0 and 0x03 at index 3. The bound i + 1 makes sure a whole pair is left, and empty
// text gives no bytes.
wire::Bytes hex(const std::string& text)
{
    wire::Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Builds a string as the requests carry it: the length in four bytes, lowest first, then the text
// with no terminator. "pw" becomes 02 00 00 00 70 77. The length counts UTF-8 bytes, so the single
// character 名 counts as three.
wire::Bytes str(const std::string& s)
{
    const auto n = static_cast<std::uint32_t>(s.size());
    wire::Bytes out{std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Joins the encoded arguments in the order given. Nothing is put between them, so the order must
// be that of the operation's arguments on the wire.
wire::Bytes cat(std::initializer_list<wire::Bytes> parts)
{
    wire::Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The awaited failure as the bridge raised it.
template<typename T>
std::optional<FfiError> ffiFailure(QCoro::Task<T> task)
{
    // Only FfiError is turned into a value; any other exception passes on and fails the test.
    try {
        ffiTransferServicesRun(std::move(task));
    } catch (const FfiError& e) {
        return e;
    }
    // No value means that the call succeeded, so comparing the result with an expected error then
    // fails.
    return std::nullopt;
}

// Puts the services in front of a scripted core. The tests set answers by operation, call a
// service and then look at the raw requests which the core has recorded.
class TransferServicesFake : public ::testing::Test {
protected:
    void SetUp() override { ffiTransferServicesRun(bridge.init(core.library())); }

    wire::Bytes onlyRequestOf(std::int32_t funcId)
    {
        std::vector<wire::Bytes> found;
        for (const auto& r : core.requests())
            if (r.funcId == funcId)
                found.push_back(r.bytes);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? wire::Bytes{} : found.back();
    }

    // Counts every request of this kind since the core was made, so a test that wants to see one
    // step takes the count before it and compares afterwards.
    int requestCount(std::int32_t funcId)
    {
        int n = 0;
        for (const auto& r : core.requests())
            n += r.funcId == funcId ? 1 : 0;
        return n;
    }

    // The order of these members matters: they are destroyed in reverse, so the services go before
    // the bridge they refer to, and the bridge before the core it was initialised with.
    pt::FakeCore core;
    bridge::ZavixBridge bridge;
    FfiItemShareService share{bridge};
    FfiImportService importer{bridge};
};

TEST_F(TransferServicesFake, CreateEnvelopeSendsTheItemIdAndTheLifetimeAsEightBytes)
{
    // The lifetime is a 64-bit number with its lowest byte first. 900 is 0x0384 and so starts 84
    // 03; 86400 is 0x15180 and so starts 80 51 01; the upper bytes are zero.
    const std::vector<std::pair<qint64, std::string>> cases = {
        {900, "84 03 00 00 00 00 00 00"},
        {3600, "10 0E 00 00 00 00 00 00"},
        {86400, "80 51 01 00 00 00 00 00"},
        {604800, "80 3A 09 00 00 00 00 00"},
    };
    for (const auto& [seconds, bytes] : cases) {
        SCOPED_TRACE(seconds);
        // Each lifetime gets a core and bridge of its own, so exactly one request is expected
        // below whichever case runs.
        pt::FakeCore fake;
        bridge::ZavixBridge b;
        ffiTransferServicesRun(b.init(fake.library()));
        // The 99 in the reply is not part of the outcome compared below; only the envelope and its
        // key are.
        fake.answers.on<ops::CreateShareEnvelope>([](std::string, std::uint64_t) {
            return wire::ShareEnvelopeDto{"QZSHARE1:abc", "QZS1-AAAAA", 99};
        });
        FfiItemShareService service(b);
        EXPECT_EQ(ffiTransferServicesRun(service.createEnvelope(u"item-1"_s, seconds)),
                  (ShareEnvelopeOutcome{u"QZSHARE1:abc"_s, u"QZS1-AAAAA"_s}));
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].funcId, ops::CreateShareEnvelope::id);
        // The whole request is compared, so an additional argument or another order would fail as
        // well as a wrong number.
        EXPECT_EQ(fake.requests()[0].bytes, cat({str("item-1"), hex(bytes)}));
    }
}

TEST_F(TransferServicesFake, ImportersSendTheirInputAsGivenAndCopyTheOutcome)
{
    // The answers below capture this by reference, which holds because the requests are all made
    // before the test body ends.
    const wire::ImportResultDto result{0, 2, {"Row 2: no title", "Row 3: no password"}};
    core.answers.on<ops::ImportKdbxDatabase>(
        [&](wire::Bytes, std::string, std::optional<wire::Bytes>) { return result; });
    core.answers.on<ops::ImportLastpassCsv>([&](std::string) { return result; });
    core.answers.on<ops::ImportBrowserCsv>([&](std::string) { return result; });
    core.answers.on<ops::ImportBitwardenJson>([&](std::string) { return result; });
    core.answers.on<ops::Import1PifText>([&](std::string) { return result; });
    core.answers.on<ops::Import1PuxBundle>([&](wire::Bytes) { return result; });
    const ImportOutcome expected{0, 2, {u"Row 2: no title"_s, u"Row 3: no password"_s}};

    struct Case {
        const char* name;
        std::int32_t funcId;
        // A function and not a ready task, because a task made while the table is built would
        // already send its request, and the count kept in the loop would be wrong.
        std::function<QCoro::Task<ImportOutcome>()> call;
        wire::Bytes request;
    };
    const QByteArray db("\x03\xd9\xa2\x9a", 4);
    const wire::Bytes dbBytes = cat({hex("04 00 00 00"), hex("03 D9 A2 9A")});
    // The password travels before the key file although importKdbx takes it last. The key file is
    // a marker byte and then, if present, a length and its bytes: 00 for none, 01 00 00 00 00 for
    // an empty one, 01 01 00 00 00 6B for "k".
    const std::vector<Case> cases = {
        // No key file is the absent marker, not an empty file.
        {"kdbx without key file", ops::ImportKdbxDatabase::id,
         [&] { return importer.importKdbx(db, std::nullopt, u"pw"_s); },
         cat({dbBytes, str("pw"), hex("00")})},
        {"kdbx with an empty key file", ops::ImportKdbxDatabase::id,
         [&] { return importer.importKdbx(db, QByteArray(), u""_s); },
         cat({dbBytes, str(""), hex("01 00 00 00 00")})},
        {"kdbx with a key file", ops::ImportKdbxDatabase::id,
         [&] { return importer.importKdbx(db, QByteArray("k"), u"pw"_s); },
         cat({dbBytes, str("pw"), hex("01 01 00 00 00 6B")})},
        {"lastpass", ops::ImportLastpassCsv::id, [&] { return importer.importLastPassCsv(u"url,名"_s); },
         str("url,名")},
        {"browser csv", ops::ImportBrowserCsv::id,
         [&] { return importer.importBrowserCsv(u"name,password\n名,\"p,w\""_s); },
         str("name,password\n名,\"p,w\"")},
        {"bitwarden", ops::ImportBitwardenJson::id, [&] { return importer.importBitwardenJson(u"{}"_s); },
         str("{}")},
        {"1pif", ops::Import1PifText::id, [&] { return importer.import1Pif(u"{}\n"_s); }, str("{}\n")},
        {"1pux", ops::Import1PuxBundle::id, [&] { return importer.import1Pux(QByteArray("PK")); },
         hex("02 00 00 00 50 4B")},
    };
    // Requests pile up in the shared core over the cases. Raising this by one per case proves that
    // a call sends exactly one request, and that the last one recorded belongs to it.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ffiTransferServicesRun(c.call()), expected);
        const auto requests = core.requests();
        ASSERT_EQ(requests.size(), ++seen);
        EXPECT_EQ(requests.back().funcId, c.funcId);
        EXPECT_EQ(requests.back().bytes, c.request);
    }
}

TEST_F(TransferServicesFake, CoreFailuresReachTheCallerUnchanged)
{
    // Each answer throws a different kind of error, so a service that replaced errors with one of
    // its own, or returned an empty result, would be noticed.
    core.answers.on<ops::OpenShareEnvelope>(
        [](std::string, std::string) -> std::string { throw FfiError::invalidCredentials(); });
    core.answers.on<ops::ImportShareEnvelopeToVault>(
        [](std::string, std::string) -> std::string { throw FfiError::corrupted("the share is damaged"); });
    core.answers.on<ops::ImportLastpassCsv>(
        [](std::string) -> wire::ImportResultDto { throw FfiError::invalidInput("no header row"); });
    const QString t = u"t"_s;
    EXPECT_EQ(ffiFailure(share.openEnvelope(t, t)), FfiError::invalidCredentials());
    EXPECT_EQ(ffiFailure(share.importToVault(t, t)), FfiError::corrupted("the share is damaged"));
    EXPECT_EQ(ffiFailure(importer.importLastPassCsv(t)), FfiError::invalidInput("no header row"));
}

TEST_F(TransferServicesFake, SecretsPassingThroughAreWipedBeforeTheirMemoryIsFreed)
{
    // Replies made before the probe and answered by hand, so only the
    // client's own copies can reach it.
    const std::string secret = pt::FreedMemoryProbe::kSecret;
    // Each reply is encoded in full here, because encoding it later would make and free buffers
    // with the secret in them while the probe is watching.
    const wire::Bytes opened = wire::successReply(secret);
    const wire::Bytes sealed = wire::successReply(wire::ShareEnvelopeDto{"QZSHARE1:abc", secret, 1});
    const wire::Bytes imported = wire::successReply(wire::ImportResultDto{});
    const QString t = u"t"_s;
    const QString secretText = QString::fromLatin1(pt::FreedMemoryProbe::kSecret);
    // Answers one call by hand. The events are drained first so that the request has reached the
    // core and lastRequest is the one of this task; only then is its port known, and the task can
    // finish. The reply is taken by reference, so no further copy of it is made here.
    const auto answer = [&](auto task, const wire::Bytes& reply) {
        pt::drainEvents();
        core.reply(core.lastRequest().port, reply);
        return ffiTransferServicesRun(std::move(task));
    };

    // Declared after the replies and the texts, so it is destroyed before them and their own
    // release falls outside its lifetime.
    const pt::FreedMemoryProbe probe(pt::FreedMemoryProbe::kSecret);
    EXPECT_EQ(answer(share.openEnvelope(t, t), opened), secretText);              // the opened item
    EXPECT_EQ(answer(share.createEnvelope(t, 900), sealed).shareKey, secretText); // the share key
    answer(importer.importKdbx(QByteArray("db"), std::nullopt, secretText), imported); // the password
    // The results of the three calls were temporaries and are gone by now, so the count is taken
    // after their release too.
    EXPECT_EQ(probe.hits(), 0);
}

TEST_F(TransferServicesFake, TheVaultServiceReloadsAfterARestoreOnlyWhenItSucceeded)
{
    // Read by the scripted answer and changed by the test, possibly on different threads, hence
    // atomic.
    std::atomic<bool> wrong{true};
    // These three answers let the service load an empty vault, so that its loads succeed and can
    // be counted.
    core.answers.on<ops::ListItemsAll>([](wire::ItemFilter) { return std::vector<wire::ItemSummary>{}; });
    core.answers.on<ops::ListDamagedItems>([](bool) { return std::vector<wire::DamagedItemDto>{}; });
    core.answers.on<ops::ListItemHealth>([] { return std::vector<wire::ItemHealthDto>{}; });
    // The flag decides the outcome, not the password. The text is checked on both calls, the
    // password only on the one that is to succeed.
    core.answers.on<ops::ImportEncryptedBundle>([&](std::string text, std::string password) -> std::uint32_t {
        EXPECT_EQ(text, "QZVAULT/1 …");
        if (wrong)
            throw FfiError::invalidCredentials();
        EXPECT_EQ(password, "right");
        return 3;
    });
    platform::VirtualScheduler scheduler{1'700'000'000'000};
    auto container = std::make_unique<rx::Container>(
        scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
        })});
    auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    // The first load has to be over before the baseline is taken, or its request could be counted
    // as a reload.
    ffiTransferServicesRun(service.whenIdle());
    const int loads = requestCount(ops::ListItemsAll::id);

    // The bytes E2 80 A6 are the UTF-8 form of the ellipsis in the text the answer expects, so
    // this also shows that the bundle is not decoded as Latin-1 on the way.
    EXPECT_EQ(ffiFailure(service.importEncryptedBundle(QByteArray("QZVAULT/1 \xE2\x80\xA6"), u"wrong"_s)),
              FfiError::invalidCredentials());
    // Waits for anything the failed restore might have started, so that a late reload would still
    // be counted.
    ffiTransferServicesRun(service.whenIdle());
    EXPECT_EQ(requestCount(ops::ListItemsAll::id), loads);

    wrong = false;
    EXPECT_EQ(ffiTransferServicesRun(service.importEncryptedBundle(QByteArray("QZVAULT/1 \xE2\x80\xA6"), u"right"_s)), 3);
    // There is no wait before this count: the reload must have been requested by the time the
    // restore returns.
    EXPECT_EQ(requestCount(ops::ListItemsAll::id), loads + 1);
    // The service is a reference into the container and must not be used after this.
    container.reset();
}

// The real core behind the real bridge, with the services the entry point installs.
class TransferServicesCore : public pt::RealCoreTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealCoreTest::SetUp());
        // The vault has to exist before the services start, since the vault service begins loading
        // from it.
        ffiTransferServicesRun(bridge::createVault(bridge, "master password"));
        std::vector<rx::Override> overrides = applicationServiceOverrides(serviceContext());
        // Makes the vault service on this fixture's bridge with callbacks that do nothing. vault()
        // depends on this concrete type.
        overrides.push_back(rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
        }));
        startServices(std::move(overrides));
    }

    // Writes straight to the core, past the vault service. A list loaded earlier needs a refresh
    // to show the item, so the tests create first and call vault() afterwards.
    std::string createLogin(const std::string& title)
    {
        wire::ItemInput in;
        in.title = title;
        // One reserved tag and one ordinary one: the tests expect "ai-readable" to be gone after
        // an import or restore and "work" to stay.
        in.tags = {"ai-readable", "work"};
        in.body =
            wire::ItemBodyDto::Login{"alice", "s3cret", {{"https://example.com", {}}}, std::nullopt, std::nullopt};
        return ffiTransferServicesRun(bridge::createItem(bridge, in, std::nullopt)).id;
    }

    // The shared pointer from read is dropped here, so the reference is good only while the
    // container holds the service.
    ItemShareService& share() { return *container->read(itemShareServiceProvider); }
    FfiVaultService& vault()
    {
        // The cast is unchecked and is right only because SetUp overrides this provider with an
        // FfiVaultService. The wait ends the pending load, so callers see a settled list.
        auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        ffiTransferServicesRun(service.whenIdle());
        return service;
    }
};

TEST_F(TransferServicesCore, TheEntryPointInstallsTheCoreBackedServices)
{
    // A failed cast gives a null pointer, so each check proves the concrete type behind the
    // interface. The vault service is left out because SetUp installs that one itself.
    EXPECT_TRUE(std::dynamic_pointer_cast<FfiImportService>(container->read(importServiceProvider)));
    EXPECT_TRUE(std::dynamic_pointer_cast<FfiItemShareService>(container->read(itemShareServiceProvider)));
}

TEST_F(TransferServicesCore, AnEnvelopeOpensAsTheDialogReadsItAndImportsWithoutReservedTags)
{
    const std::string id = createLogin("GitHub");
    const ShareEnvelopeOutcome made = ffiTransferServicesRun(share().createEnvelope(QString::fromStdString(id), 86400));
    EXPECT_TRUE(made.shareKey.startsWith(u"QZS1-"_s));

    // The opened envelope is JSON text. The checks below follow the path body, login, urls, first
    // entry, url, so renaming one of these keys on the core's side fails here.
    const QJsonDocument doc = QJsonDocument::fromJson(ffiTransferServicesRun(share().openEnvelope(made.envelope, made.shareKey)).toUtf8());
    ASSERT_TRUE(doc.isObject());
    const QJsonObject login = doc[u"body"_s][u"login"_s].toObject();
    EXPECT_EQ(doc[u"title"_s].toString(), u"GitHub"_s);
    EXPECT_EQ(login[u"username"_s].toString(), u"alice"_s);
    EXPECT_EQ(login[u"password"_s].toString(), u"s3cret"_s);
    EXPECT_EQ(login[u"urls"_s][0][u"url"_s].toString(), u"https://example.com"_s);

    const QString added = ffiTransferServicesRun(share().importToVault(made.envelope, made.shareKey));
    // The import went through the share service, so the vault service has to reload before it can
    // find the new id.
    ffiTransferServicesRun(vault().refresh());
    const std::optional<VaultItem> item = vault().get(added);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), u"GitHub"_s);
    EXPECT_EQ(item->tags(), QStringList{u"work"_s});
    ffiTransferServicesRun(vault().whenIdle());

    // A second envelope of the same item has its own key. Using that key on the first envelope
    // must be reported as wrong credentials, not as damage.
    const ShareEnvelopeOutcome other = ffiTransferServicesRun(share().createEnvelope(QString::fromStdString(id), 900));
    EXPECT_EQ(ffiFailure(share().openEnvelope(made.envelope, other.shareKey))->kind(),
              FfiError::Kind::invalidCredentials);
    // A lifetime of 60 seconds is refused, while 900 and 86400 are accepted above.
    EXPECT_EQ(ffiFailure(share().createEnvelope(QString::fromStdString(id), 60))->kind(),
              FfiError::Kind::invalidInput);
}

TEST_F(TransferServicesCore, ABackupRestoresThroughTheVaultServiceAndAWrongPasswordChangesNothing)
{
    const std::string id = createLogin("GitHub");
    FfiVaultService& service = vault();
    const QByteArray text = ffiTransferServicesRun(service.exportEncryptedBundle(u"backup password"_s));
    // Removes the item for good, so what is found later can only come from the backup. The delete
    // bypasses the service, which is why a refresh follows.
    ffiTransferServicesRun(bridge::permanentlyDeleteItem(bridge, id, std::nullopt));
    ffiTransferServicesRun(service.refresh());
    ASSERT_TRUE(service.items().isEmpty());

    EXPECT_EQ(ffiFailure(service.importEncryptedBundle(text, u"not it"_s))->kind(),
              FfiError::Kind::invalidCredentials);
    // Asks the core itself, because an unchanged list in the service would not prove that nothing
    // was written.
    EXPECT_TRUE(ffiTransferServicesRun(bridge::listItemsAll(bridge)).empty());

    // The list is reloaded before the count comes back.
    EXPECT_EQ(ffiTransferServicesRun(service.importEncryptedBundle(text, u"backup password"_s)), 1);
    // The restored item is found under its old id, so references to it stay valid.
    ASSERT_TRUE(service.get(QString::fromStdString(id)));
    // A restore gives no reserved tag, as an import gives none.
    EXPECT_EQ(service.get(QString::fromStdString(id))->tags(), QStringList{u"work"_s});
    ffiTransferServicesRun(service.whenIdle());
}

// The backup file the core writes and reads itself, at a path with a name
// that is not ASCII: the path crosses the bridge, the backup does not.
TEST_F(TransferServicesCore, ABackupFileRoundTripsThroughTheVaultService)
{
    const std::string id = createLogin("GitHub");
    FfiVaultService& service = vault();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString file = files.filePath(u"备份 backup.qzvault"_s);
    // The plain path text is handed over and the core writes the file; the bytes are not returned
    // here.
    ffiTransferServicesRun(service.exportEncryptedBundleToFile(u"backup password"_s, file));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Ten bytes are just the length of the expected header with its closing space.
    EXPECT_TRUE(written.read(10).startsWith("QZVAULT/1 "));
    // Masks out all but the two read bits and expects neither, so only the owner may read the
    // backup.
    EXPECT_EQ(written.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    ffiTransferServicesRun(bridge::permanentlyDeleteItem(bridge, id, std::nullopt));
    ffiTransferServicesRun(service.refresh());
    ASSERT_TRUE(service.items().isEmpty());

    EXPECT_EQ(ffiFailure(service.importEncryptedBundleFile(file, u"not it"_s))->kind(),
              FfiError::Kind::invalidCredentials);
    // The refused restore must have left the core's vault empty, otherwise the count of one below
    // would prove little.
    EXPECT_TRUE(ffiTransferServicesRun(bridge::listItemsAll(bridge)).empty());
    EXPECT_EQ(ffiTransferServicesRun(service.importEncryptedBundleFile(file, u"backup password"_s)), 1);
    EXPECT_TRUE(service.get(QString::fromStdString(id)));
    ffiTransferServicesRun(service.whenIdle());
}

// An import as the page runs it (the import service, then a reload of the
// list): every new item is listed, found by a search and judged by the health
// checks, beside the items already here and with them, as a password shared
// with one of those tells.
TEST_F(TransferServicesCore, ImportedItemsReachTheListSearchAndHealthChecks)
{
    // Its password is "s3cret", the same as in the second imported row; the reuse checks below
    // rest on that.
    const QString existing = QString::fromStdString(createLogin("GitHub"));
    FfiVaultService& service = vault();
    ImportService& importer = *container->read(importServiceProvider);
    const ImportOutcome outcome = ffiTransferServicesRun(importer.importBrowserCsv(
        u"name,url,username,password,note\n"
        "Weak import,https://weak.example,ann,password,\n"
        "Shared import,https://shared.example,bob,s3cret,\n"
        "Strong import,https://strong.example,cid,vK9#xq2!Lm8@pR4z,\n"_s));
    ASSERT_EQ(outcome.imported, 3);
    ffiTransferServicesRun(service.refresh());
    ffiTransferServicesRun(service.whenIdle());
    // Three imported rows and the item that was here before.
    ASSERT_EQ(service.items().size(), 4);

    // Gives an empty id when no item has the title, which the assertion in the loop turns into a
    // failure before the id is used.
    const auto idOf = [&](const QString& title) {
        for (const VaultItem& item : service.items())
            if (item.title() == title)
                return item.id();
        return QString();
    };
    // Searches as a filter on the list and keeps the order of the ids, so comparing with a
    // one-element list also proves that no other item matches.
    const auto found = [&](const QString& query) {
        VaultFilter filter;
        filter.query = query;
        QStringList ids;
        for (const VaultItem& item : service.list(filter))
            ids.append(item.id());
        return ids;
    };
    struct Case {
        QString title;
        QString query;
        bool weak;
        bool reused;
    };
    // The queries match in different places: the host, the user name and part of the title in
    // lower case. "s3cret" is both weak and reused, "password" is weak but used once.
    for (const Case& c : {Case{u"Weak import"_s, u"weak.example"_s, true, false},
                          Case{u"Shared import"_s, u"bob"_s, true, true},
                          Case{u"Strong import"_s, u"strong imp"_s, false, false}}) {
        SCOPED_TRACE(c.title.toStdString());
        const QString id = idOf(c.title);
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(found(c.query), QStringList{id});
        const VaultItem item = *service.get(id);
        EXPECT_EQ(service.isWeak(item), c.weak);
        EXPECT_EQ(service.isReused(item), c.reused);
    }
    EXPECT_TRUE(service.isReused(*service.get(existing))) << "the item already here shares its password with one imported";
}

// keepassxc-cli's databases through the import service the page uses, over the
// bridge into the real core: what the tool wrote is what the vault service reads.
TEST_F(TransferServicesCore, KeepassxcDatabasesImportThroughTheImportService)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // The script gets the folder in which to write its databases; the single quotes keep the shell
    // from splitting the path.
    const std::string command =
        "sh " PELMORA_TEST_SOURCE_DIR "/vault_core/tests/kdbx/keepassxc_fixtures.sh '" + files.path().toStdString() + "'";
    const int status = std::system(command.c_str());
    // Exit code 77 is the usual sign for a skipped test and 127 is the shell's for a command not
    // found. Any other nonzero code is a failure of the script and fails the assertion below.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127))
        GTEST_SKIP() << "keepassxc-cli is not installed";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    const auto read = [&files](const char* name) {
        QFile f(files.filePath(QString::fromLatin1(name)));
        // An ASSERT cannot be used in a lambda that returns a value, so a file that does not open
        // is recorded as a failure and reads as empty.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    };
    const QByteArray both = read("both.kdbx");
    const QByteArray keyFile = read("key.keyx");
    ImportService& importer = *container->read(importServiceProvider);
    FfiVaultService& service = vault();

    // Refusals add nothing: the password without its key file, the key file
    // without its password, a flipped byte in the encrypted payload, and a file
    // that is no KeePass database.
    QByteArray flipped = both;
    // Changes the lowest bit of one byte, 40 bytes from the end, in a copy; the intact database is
    // still used by the other cases.
    flipped[flipped.size() - 40] = static_cast<char>(flipped[flipped.size() - 40] ^ 0x01);
    struct Refusal {
        const char* what;
        QByteArray database;
        std::optional<QByteArray> keyFile;
        QString password;
        FfiError::Kind kind;
    };
    // The first two cases lack one half of the credentials and must read as wrong credentials. The
    // third has both halves right, so its failure has to be reported as corruption.
    const Refusal refusals[] = {
        {"no key file", both, std::nullopt, u"secret"_s, FfiError::Kind::invalidCredentials},
        {"no password", both, keyFile, QString(), FfiError::Kind::invalidCredentials},
        {"flipped byte", flipped, keyFile, u"secret"_s, FfiError::Kind::corrupted},
        {"foreign file", QByteArray("name,url,username,password\n"), std::nullopt, u"secret"_s,
         FfiError::Kind::corrupted},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::optional<FfiError> failure = ffiFailure(importer.importKdbx(r.database, r.keyFile, r.password));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), r.kind) << failure->what();
    }
    EXPECT_TRUE(ffiTransferServicesRun(bridge::listItemsAll(bridge)).empty());

    struct Accepted {
        const char* file;
        QString password;
    };
    // Both databases open with the same key file; the second has no password, which a null string
    // stands for.
    for (const Accepted& in : {Accepted{"both.kdbx", u"secret"_s}, Accepted{"key_only.kdbx", QString()}}) {
        SCOPED_TRACE(in.file);
        const ImportOutcome outcome = ffiTransferServicesRun(importer.importKdbx(read(in.file), keyFile, in.password));
        EXPECT_EQ(outcome.imported, 1);
        EXPECT_EQ(outcome.skipped, 1); // the recycle bin's entry
        ASSERT_EQ(outcome.warnings.size(), 1);
        EXPECT_TRUE(outcome.warnings[0].contains(u"Old bank"_s)) << outcome.warnings[0].toStdString();
    }

    ffiTransferServicesRun(service.refresh());
    const VaultItemList items = service.items();
    // One item from each database. They have the same content, so the loop can hold both to the
    // same values.
    ASSERT_EQ(items.size(), 2);
    for (const VaultItem& listed : items) {
        SCOPED_TRACE(listed.id().toStdString());
        // The rows of the list carry no user name, password or attachments, so each item is
        // fetched in full first.
        const std::optional<VaultItem> item = ffiTransferServicesRun(service.fetchDetail(listed.id()));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind(), ItemKind::login);
        EXPECT_EQ(item->title(), u"GitHub"_s);
        EXPECT_EQ(item->tags(), (QStringList{u"dev"_s, u"ops"_s, u"Work"_s}));
        EXPECT_EQ(item->username(), std::optional<QString>(u"alice"_s));
        EXPECT_EQ(item->password(), std::optional<QString>(u"hunter2 密码"_s));
        EXPECT_EQ(item->urls(), QStringList{u"https://github.com/login"_s});
        EXPECT_EQ(item->notes(), std::optional<QString>(u"line1\nline2"_s));
        EXPECT_EQ(item->totp(), std::optional<QString>(u"otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub"_s));
        // The protected field stays concealed.
        ASSERT_EQ(item->customFields().size(), 1);
        EXPECT_EQ(item->customFields()[0].label, u"Recovery PIN"_s);
        EXPECT_EQ(item->customFields()[0].value, u"4321"_s);
        EXPECT_EQ(item->customFields()[0].type, CustomFieldType::concealed);
        ASSERT_EQ(item->attachments().size(), 1);
        EXPECT_EQ(item->attachments()[0].fileName, u"id.txt"_s);
        EXPECT_EQ(ffiTransferServicesRun(service.readAttachment(item->id(), item->attachments()[0].id)), QByteArray("id card scan"));
        // The earlier password must arrive as one history entry, read by its version number, and
        // not be lost or mixed with the current one.
        const std::vector<ItemHistoryEntry> history = ffiTransferServicesRun(service.listHistory(item->id()));
        ASSERT_EQ(history.size(), 1u);
        const std::optional<VaultItem> old = ffiTransferServicesRun(service.getHistoryDetail(item->id(), history[0].version));
        ASSERT_TRUE(old);
        EXPECT_EQ(old->password(), std::optional<QString>(u"old password"_s));
    }
    // Lets the service finish its work before the fixture is torn down.
    ffiTransferServicesRun(service.whenIdle());
}

} // namespace
