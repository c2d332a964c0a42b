#include "app_core/services/import_service.h"
#include "app_core/services/item_share_service.h"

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

} // namespace
