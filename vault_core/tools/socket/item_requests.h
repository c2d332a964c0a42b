// What the local socket's peers may ask about items, answered as JSON. The
// command-line tool reads everything the item list shows and asks for writes;
// the assistant's server sees, and asks to change or delete, only the items
// the user marked for it (the "ai-readable" tag, as bridge_wire/tag_marks.h
// reads it); the browser extension only takes the fill queued for its tab's
// origin.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault_core/tools/autofill_queue.h"
#include "vault_core/tools/cli_confirm_queue.h"
#include "vault_core/tools/socket/item_gateway.h"

namespace pelmora::core::tools {

enum class PeerRole { cli, assistant, extension };

class ItemRequests {
public:
    explicit ItemRequests(ItemGateway& items) : items_(items) {}

    // Summaries of the items the role may see, trash left out; with a query,
    // only those whose title, user name, addresses or tags hold every word.
    nlohmann::json list(PeerRole role, const std::string& query);
    // The full item by id, or by a title only one visible item has. An item
    // the role may not see answers as not found.
    nlohmann::json get(PeerRole role, const std::string& ref);

    // A write checked and described, to be performed once the user allows it.
    struct PreparedWrite {
        std::string action;   // "create", "edit" or "delete"
        std::string summary;  // what the user is asked to allow, in English; never a secret
        std::function<nlohmann::json()> perform;
        // The summary's parts, for the application to word in its language.
        std::string kind;
        std::string title;   // escaped as the summary shows it, without quotes
        std::string itemId;  // empty for a new item
        std::vector<CliConfirmChange> changes;
    };
    // type is the request's "type"; the item named must be one the role may
    // read. Throws RequestError for a request that cannot be performed as asked.
    PreparedWrite prepareWrite(PeerRole role, const std::string& type, const nlohmann::json& request);

    // The fill queued for exactly this origin, with the login it fills;
    // null when nothing live waits for it.
    nlohmann::json takeFill(AutofillQueue& queue, const std::string& origin);

private:
    ItemGateway& items_;
};

}  // namespace pelmora::core::tools
