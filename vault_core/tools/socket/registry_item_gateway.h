// The socket's items through the core's operation table: writes run the very
// handlers the application's createItem, updateItem and deleteItem run, reads
// the same pass over the listed vaults the health scan uses.
#pragma once

#include "vault_core/runtime/core_context.h"
#include "vault_core/runtime/operation_registry.h"
#include "vault_core/tools/socket/item_gateway.h"

namespace pelmora::core::tools {

class RegistryItemGateway final : public ItemGateway {
public:
    RegistryItemGateway(OperationRegistry& registry, CoreContext& context) : registry_(registry), context_(context) {}

    void forEachItem(const std::function<void(const wire::ItemDetail&)>& fn) override;
    std::optional<wire::ItemDetail> find(const std::string& id) override;
    void forEachSummary(const std::function<void(const wire::ItemSummary&)>& fn) override;
    void forEachSummaryNamed(const std::string& name,
                             const std::function<void(const wire::ItemSummary&)>& fn) override;
    std::optional<wire::ItemDetail> findIn(const std::string& id, const std::optional<std::string>& vaultId) override;
    wire::ItemSummary create(const wire::ItemInput& input) override;
    wire::ItemSummary update(const std::string& id, std::uint32_t version, const wire::ItemInput& input,
                             const std::optional<std::string>& vaultId) override;
    void remove(const std::string& id, const std::optional<std::string>& vaultId) override;

private:
    std::string run(std::int32_t funcId, const std::string& request);

    OperationRegistry& registry_;
    CoreContext& context_;
};

}  // namespace pelmora::core::tools
