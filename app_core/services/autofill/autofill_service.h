#pragma once

// Hands the vault's logins to the system AutoFill provider of the host. The
// default does nothing; the host-backed service replaces it.

#include "app_core/models/vault_item_list.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

struct AutoFillState {
    bool enabled = false;
    bool supportsIncrementalUpdates = false;
    bool supported = false;
    bool operator==(const AutoFillState&) const = default;
};

class AutoFillService {
public:
    virtual ~AutoFillService() = default;
    virtual QCoro::Task<AutoFillState> state() = 0;
    // The whole cached list; answers how many credentials the host saved.
    virtual QCoro::Task<int> registerItems(VaultItemList items) = 0;
    virtual QCoro::Task<bool> openEnableSettings() = 0;
    // Removes every credential this application registered.
    virtual QCoro::Task<void> clear() = 0;
};

class NoopAutoFillService final : public AutoFillService {
public:
    QCoro::Task<AutoFillState> state() override { co_return AutoFillState{}; }
    QCoro::Task<int> registerItems(VaultItemList) override { co_return 0; }
    QCoro::Task<bool> openEnableSettings() override { co_return false; }
    QCoro::Task<void> clear() override { co_return; }
};

inline const rx::Provider<std::shared_ptr<AutoFillService>> autoFillServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<AutoFillService> { return std::make_shared<NoopAutoFillService>(); },
    "autoFillServiceProvider"};

inline const rx::FutureProvider<AutoFillState> autoFillStateProvider{
    [](rx::Ref& ref) -> QCoro::Task<AutoFillState> {
        std::shared_ptr<AutoFillService> service = ref.watch(autoFillServiceProvider);
        QCoro::Task<AutoFillState> state = service->state();
        co_return co_await state;
    },
    rx::AutoDispose, "autoFillStateProvider"};

} // namespace pelmora
