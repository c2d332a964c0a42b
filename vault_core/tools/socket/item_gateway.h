// The items the local socket serves, as the core's own operations see them.
// The socket reaches the core only through this, so its protocol can be
// exercised against a fake and the core stays the one place items change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge_wire/item_records.h"
#include "vault_core/ops/item_text.h"

namespace pelmora::core::tools {

// A failure a socket request answers with: a stable code the tools match on
// and a message for people.
class RequestError : public std::runtime_error {
public:
    RequestError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const noexcept { return code_; }

private:
    std::string code_;
};

class ItemGateway {
public:
    virtual ~ItemGateway() = default;
    // Visits every item of the vaults the item list covers, decrypted, trash
    // included. fn must not keep the secrets it is shown.
    virtual void forEachItem(const std::function<void(const wire::ItemDetail&)>& fn) = 0;
    // One item of the active vault by id, read alone; none when it is not
    // there (it may still be in another listed vault).
    virtual std::optional<wire::ItemDetail> find(const std::string& id) = 0;
    // The summaries of the items forEachItem visits. A lookup by title reads
    // these, so no item's secrets are decrypted but the one it names.
    virtual void forEachSummary(const std::function<void(const wire::ItemSummary&)>& fn) {
        forEachItem([&](const wire::ItemDetail& d) { fn(d.summary); });
    }
    // The summaries whose id is `name` or whose title equals it with ASCII
    // letters folded to lower case; a store may answer from an index.
    virtual void forEachSummaryNamed(const std::string& name,
                                     const std::function<void(const wire::ItemSummary&)>& fn) {
        const auto wanted = foldAsciiCase(name);
        forEachSummary([&](const wire::ItemSummary& s) {
            if (s.id == name || foldAsciiCase(s.title) == wanted) fn(s);
        });
    }
    // One item by id in the named vault (none: the active one).
    virtual std::optional<wire::ItemDetail> findIn(const std::string& id, const std::optional<std::string>& vaultId) {
        if (!vaultId) return find(id);
        std::optional<wire::ItemDetail> found;
        forEachItem([&](const wire::ItemDetail& d) {
            if (!found && d.summary.id == id && d.summary.vaultId == vaultId) found = d;
        });
        return found;
    }
    // The writes, each as the application's own operation of that name;
    // failures are RequestError.
    virtual wire::ItemSummary create(const wire::ItemInput& input) = 0;
    virtual wire::ItemSummary update(const std::string& id, std::uint32_t version, const wire::ItemInput& input,
                                     const std::optional<std::string>& vaultId) = 0;
    // Moves the item to the trash.
    virtual void remove(const std::string& id, const std::optional<std::string>& vaultId) = 0;
};

}  // namespace pelmora::core::tools
