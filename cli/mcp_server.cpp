/*
 * Answers an assistant's JSON-RPC messages, one per line, by turning tool calls into requests on a
 * connection to the Pelmora core. runMcp cuts the input into lines and hands them to handle, which
 * checks the envelope and picks the method; callTool checks the arguments, builds the core's
 * request and passes it to ask, which keeps one connection open between calls. Failures take two
 * ways back: a malformed message or bad arguments become a JSON-RPC error, while a core that
 * refuses or cannot be reached becomes an ordinary result marked isError, so the assistant can
 * read why.
 */
#include "cli/mcp_server.h"

#include <array>
#include <istream>
#include <ostream>

namespace pelmora::cli {
namespace {

using nlohmann::json;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// Newest first: handle offers the front entry when a client asks for a version that is not in the
// list.
constexpr std::array<const char*, 3> kProtocolVersions = {"2025-06-18", "2025-03-26", "2024-11-05"};

json failure(const json& id, int code, const std::string& message) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json success(const json& id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// isError marks a tool call that was understood but failed; the text then holds the reason. The
// explicit json::array keeps the single content block a list.
json toolText(const std::string& text, bool isError) {
    return json{{"content", json::array({json{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
}

json toolList() {
    // The schemas only advise the client: callTool checks the arguments by itself, so a change to
    // a property or a required field has to be made in both places.
    return json::array({
        json{{"name", "search_items"},
             {"description",
              "Search the Pelmora items the user opened to assistants (tagged ai-readable). "
              "Answers their ids, titles, user names and sites; no passwords."},
             {"inputSchema",
              {{"type", "object"},
               {"properties",
                {{"query", {{"type", "string"}, {"description", "Words to look for; empty lists them all"}}}}},
               {"required", json::array({"query"})}}}},
        json{{"name", "read_item"},
             {"description",
              "Read one item the user opened to assistants, with its secrets, by id or exact title."},
             {"inputSchema",
              {{"type", "object"},
               {"properties", {{"item", {{"type", "string"}, {"description", "The item's id or title"}}}}},
               {"required", json::array({"item"})}}}},
        json{{"name", "change_item"},
             {"description",
              "Change fields of one item the user opened to assistants, by id or exact title. Nothing changes "
              "until the user allows it in the Pelmora app; the answer says whether they did."},
             {"inputSchema",
              {{"type", "object"},
               {"properties",
                {{"item", {{"type", "string"}, {"description", "The item's id or title"}}},
                 {"title", {{"type", "string"}}},
                 {"username", {{"type", "string"}}},
                 {"password", {{"type", "string"}}},
                 {"url", {{"type", "string"}}},
                 {"notes", {{"type", "string"}}}}},
               {"required", json::array({"item"})}}}},
        json{{"name", "delete_item"},
             {"description",
              "Move one item the user opened to assistants to the trash, by id or exact title. Nothing is deleted "
              "until the user allows it in the Pelmora app."},
             {"inputSchema",
              {{"type", "object"},
               {"properties", {{"item", {{"type", "string"}, {"description", "The item's id or title"}}}}},
               {"required", json::array({"item"})}}}},
        json{{"name", "status"},
             {"description", "Whether the Pelmora app is running, and whether its vault is locked or unlocked."},
             {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}},
    });
}

}  // namespace

json McpServer::ask(const json& request, std::chrono::milliseconds timeout) {
    // One retry with a fresh connection: the app may have been unlocked again
    // since the last one ended.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // connect_ stands outside the try: when the app cannot be reached at all, its error goes
        // straight to the caller with no second attempt.
        if (!connection_) connection_.emplace(connect_());
        try {
            return connection_->request(request, timeout);
        } catch (const ConnectionError& e) {
            // The connection is dropped whatever the kind of error, so the next call opens a new
            // one. Only a locked error on the first pass is tried again; for other kinds the
            // request is not sent twice.
            connection_.reset();
            if (attempt == 1 || e.kind() != ConnectionError::Kind::locked) throw;
        }
    }
    throw ConnectionError(ConnectionError::Kind::locked, "Pelmora is locked; unlock it and try again");
}

json McpServer::callTool(const json& params) {
    const auto name = params.value("name", "");
    // Missing or non-object arguments count as an empty object, so the tool names the argument it
    // lacks: search_items called with [1] answers that it needs a text "query".
    const json args = params.contains("arguments") && params["arguments"].is_object() ? params["arguments"] : json::object();
    json request;
    if (name == "search_items") {
        if (!args.contains("query") || !args["query"].is_string()) {
            throw std::invalid_argument("search_items needs a text \"query\"");
        }
        request = {{"type", "list"}, {"query", args["query"]}};
    } else if (name == "read_item") {
        if (!args.contains("item") || !args["item"].is_string()) {
            throw std::invalid_argument("read_item needs a text \"item\"");
        }
        request = {{"type", "get"}, {"item", args["item"]}};
    } else if (name == "change_item" || name == "delete_item") {
        if (!args.contains("item") || !args["item"].is_string()) {
            throw std::invalid_argument(name + " needs a text \"item\"");
        }
        // The core's request types differ from the tool names: change_item is sent as edit,
        // delete_item as delete.
        request = {{"type", name == "change_item" ? "edit" : "delete"}, {"item", args["item"]}};
        if (name == "change_item") {
            json fields = json::object();
            // Only these keys are passed on; others are dropped without a word.
            // {"item":"GitHub","title":"Git","colour":"red"} sends the fields {"title":"Git"};
            // with colour alone the fields stay empty and the call is refused. An empty text
            // counts as a value and is sent.
            for (const char* key : {"title", "username", "password", "url", "notes"}) {
                if (!args.contains(key)) continue;
                if (!args[key].is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a text");
                fields[key] = args[key];
            }
            if (fields.empty()) throw std::invalid_argument("change_item needs at least one field to change");
            request["fields"] = std::move(fields);
        }
    } else if (name == "status") {
        // Returns before ask, so a status call neither uses nor replaces the shared connection.
        return toolText(status(), false);
    } else {
        throw std::invalid_argument("unknown tool \"" + name + "\"");
    }
    const bool write = name == "change_item" || name == "delete_item";
    try {
        // A write waits for the user's answer in the app, which expires after
        // two minutes; a read is answered at once.
        const auto reply = ask(request, write ? std::chrono::milliseconds(150'000) : std::chrono::milliseconds(10'000));
        if (reply.value("type", "") == "error") {
            return toolText(reply.value("message", reply.value("error", "failed")), true);
        }
        if (name == "search_items") {
            json found = json::array();
            // Rows are built from named keys, so whatever else the core lists for an item stays
            // out of the answer. host is renamed site, and a missing user name or host leaves its
            // key out.
            for (const auto& item : reply.value("items", json::array())) {
                json row{{"id", item.value("id", "")}, {"title", item.value("title", "")}};
                if (item.contains("username")) row["username"] = item["username"];
                if (item.contains("host")) row["site"] = item["host"];
                found.push_back(std::move(row));
            }
            return toolText(found.dump(2), false);
        }
        if (name == "change_item") {
            return toolText("Changed " + reply.value("item", json::object()).value("id", std::string()) + "; the user allowed it", false);
        }
        if (name == "delete_item") {
            return toolText("Moved " + reply.value("deleted", std::string()) + " to the trash; the user allowed it",
                            false);
        }
        return toolText(reply.value("item", json::object()).dump(2), false);
    } catch (const ConnectionError& e) {
        // Connection failures from ask, including those of connect_, end here as tool text rather
        // than as a JSON-RPC error.
        return toolText(e.what(), true);
    }
}

std::string McpServer::status() {
    // A connection of its own, so the answer is the app's state now.
    try {
        connect_();
        return "Pelmora is running and unlocked";
    } catch (const ConnectionError& e) {
        switch (e.kind()) {
        case ConnectionError::Kind::notRunning: return "Pelmora is not running";
        case ConnectionError::Kind::locked: return "Pelmora is running and locked";
        case ConnectionError::Kind::busy: return "Pelmora is running but busy; try again in a moment";
        case ConnectionError::Kind::protocol: break;
        }
        return std::string("Pelmora could not be reached: ") + e.what();
    }
}

std::optional<json> McpServer::handle(const std::string& line) {
    // runMcp applies the same limit while reading; this check holds for other callers. Exactly
    // kMaxMcpLine bytes are still accepted.
    if (line.size() > kMaxMcpLine) return failure(nullptr, kParseError, "the message is too large");
    const auto message = json::parse(line, nullptr, false);
    if (message.is_discarded()) return failure(nullptr, kParseError, "not JSON");
    // This also turns away JSON-RPC batches, which are arrays.
    if (!message.is_object()) return failure(nullptr, kInvalidRequest, "a request is one JSON object");
    // A notification is a message without the id key; "id": null makes it a request, which gets an
    // answer.
    const bool notification = !message.contains("id");
    const json id = notification ? json(nullptr) : message["id"];
    if (!id.is_null() && !id.is_string() && !id.is_number_integer()) {
        return failure(nullptr, kInvalidRequest, "the id must be a text or a whole number");
    }
    // Checked before the notification return below, so {"jsonrpc":"1.0"} is answered with an error
    // and a null id even though it has no id.
    if (message.value("jsonrpc", "") != "2.0" || !message.contains("method") || !message["method"].is_string()) {
        return failure(id, kInvalidRequest, "not a JSON-RPC 2.0 request");
    }
    const auto method = message["method"].get<std::string>();
    const json params = message.contains("params") ? message["params"] : json::object();
    // Must stay ahead of the dispatch: a tools/call without an id is dropped here, so no tool runs
    // with nobody to tell the result.
    if (notification) return std::nullopt;  // initialized, cancelled: nothing to answer

    if (method == "initialize") {
        // A known version is echoed, anything else gets the newest: asking for 2024-11-05 answers
        // 2024-11-05, asking for 2099-01-01 or for nothing answers 2025-06-18.
        std::string version = kProtocolVersions.front();
        if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string()) {
            const auto asked = params["protocolVersion"].get<std::string>();
            for (const char* known : kProtocolVersions) {
                if (asked == known) version = asked;
            }
        }
        return success(id, {{"protocolVersion", version},
                            {"capabilities", {{"tools", json::object()}}},
                            {"serverInfo", {{"name", "pelmora"}, {"version", version_}}},
                            {"instructions",
                             "Pelmora shares only the items its user marked for assistants, and only while the "
                             "app runs unlocked."}});
    }
    if (method == "ping") return success(id, json::object());
    if (method == "tools/list") return success(id, {{"tools", toolList()}});
    if (method == "tools/call") {
        if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
            return failure(id, kInvalidParams, "tools/call needs the tool's name");
        }
        try {
            return success(id, callTool(params));
        } catch (const std::invalid_argument& e) {
            return failure(id, kInvalidParams, e.what());
        }
    }
    return failure(id, kMethodNotFound, "unknown method \"" + method + "\"");
}

int runMcp(std::istream& in, std::ostream& out, McpServer& server) {
    std::string line;
    bool overlong = false;
    for (;;) {
        // Read byte by byte so the limit takes hold while a line arrives; std::getline would first
        // store the whole of it.
        const auto c = in.rdbuf()->sbumpc();
        // The end of input closes a line too, so a last request without a newline is still
        // answered.
        if (c == std::char_traits<char>::eof() || c == '\n') {
            if (overlong) {
                out << failure(nullptr, kParseError, "the message is too large").dump() << '\n' << std::flush;
            } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
                // dump() without an indent escapes line breaks inside texts, so an answer fills
                // exactly one line. It is flushed because the client may be waiting for it before
                // it sends more.
                if (auto reply = server.handle(line)) out << reply->dump() << '\n' << std::flush;
            }
            line.clear();
            overlong = false;
            if (c == std::char_traits<char>::eof()) return 0;
            continue;
        }
        if (overlong) continue;
        line.push_back(static_cast<char>(c));
        // Trips on byte 1,048,577 of a line; the error is sent once, when that line ends.
        if (line.size() > kMaxMcpLine) {
            // Skipped to its end, never held whole.
            overlong = true;
            line.clear();
        }
    }
}

}  // namespace pelmora::cli
