/*
 * Answers item requests as JSON and prepares writes that run later. list and findItem filter by
 * visibleTo, while takeFill goes by the queued entry and skips trashed items. A write has two
 * phases: prepareWrite validates the request, finds the item for an edit or delete, words the
 * confirmation and stores the change in a closure; the gateway is asked to change something only
 * when that closure, perform, runs. The closures refer to the gateway, so it must outlive them.
 * Requests rejected here throw RequestError with a code the tools match on.
 */
#include "vault_core/tools/socket/item_requests.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "bridge_wire/tag_marks.h"
#include "bridge_wire/utf8.h"
#include "bridge_wire/wipe.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/ops/item_text.h"
#include "vault_core/storage/files.h"
#include "vault_core/tools/origin.h"

namespace pelmora::core::tools {
namespace {

using nlohmann::json;
using Login = wire::ItemBodyDto::Login;
using PasswordBody = wire::ItemBodyDto::Password;
using SecureNote = wire::ItemBodyDto::SecureNote;

// Both limits count bytes, not characters: 500 for titles, item references and search texts, 65536
// for other text fields.
constexpr std::size_t kMaxTitle = 500;
constexpr std::size_t kMaxText = 64 * 1024;

using wire::isReservedTag;

bool hasAiMarker(const wire::ItemSummary& s) {
    return std::any_of(s.tags.begin(), s.tags.end(), [](const std::string& t) { return wire::isAiMarker(t); });
}

// Trash is ruled out before the role is looked at, so no role sees a deleted item. The extension
// falls through to false; its one way to an item is takeFill.
bool visibleTo(PeerRole role, const wire::ItemSummary& s) {
    if (s.deletedAt) return false;
    if (role == PeerRole::assistant) return hasAiMarker(s);
    return role == PeerRole::cli;
}

// Chooses the JSON form from the member's static type. The branches are if constexpr because each
// compiles only for its own types; a type that matches none adds no key.
template <class T>
void putField(json& out, std::string_view name, const T& value) {
    const std::string key(name);
    if constexpr (std::is_same_v<T, std::string>) {
        out[key] = value;
    } else if constexpr (wire::IsOptional<T>::value) {
        // Recurses on the inner type. An empty optional leaves the key out instead of writing
        // null, so readers must test for presence.
        if (value) putField(out, name, *value);
    } else if constexpr (std::is_same_v<T, std::vector<wire::LoginUrlDto>>) {
        json urls = json::array();
        // Keeps the addresses and drops each one's match mode.
        for (const auto& u : value) urls.push_back(u.url);
        out[key] = std::move(urls);
    } else if constexpr (std::is_integral_v<T>) {
        // bool is an integral type too, so flags are written here.
        out[key] = value;
    }
}

// Walks the field table in RecordTraits for whichever body variant is held, so a field added to
// that table appears in the answer without a change here, provided putField handles its type.
json bodyFields(const wire::ItemBodyDto& body) {
    json fields = json::object();
    body.visit([&](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        std::apply([&](const auto&... f) { (putField(fields, f.name, variant.*(f.member)), ...); },
                   wire::RecordTraits<V>::fields);
    });
    return fields;
}

// body may be null: the answers to writes pass nullptr and so carry no username. subtitle, host
// and username are left out when unset.
json summaryJson(const wire::ItemSummary& s, const wire::ItemBodyDto* body) {
    json out{{"id", s.id}, {"kind", s.kind}, {"title", s.title}, {"tags", s.tags},
             {"favorite", s.favorite}, {"updatedAt", s.updatedAt}, {"version", s.version}};
    if (s.subtitle) out["subtitle"] = *s.subtitle;
    if (s.host) out["host"] = *s.host;
    if (body) {
        if (const auto* login = body->as<Login>(); login && login->username) out["username"] = *login->username;
    }
    return out;
}

// Extends the summary with the body and custom field values, secrets included, so call it only for
// an item that has passed visibleTo.
json detailJson(const wire::ItemDetail& d) {
    json out = summaryJson(d.summary, &d.body);
    out["fields"] = bodyFields(d.body);
    json custom = json::array();
    for (const auto& f : d.customFields) {
        custom.push_back({{"label", f.label}, {"value", f.value}, {"type", f.fieldType}});
    }
    out["customFields"] = std::move(custom);
    return out;
}

// Joins the searchable parts with spaces and folds the result. Passwords, notes and custom fields
// are not added, so a query cannot match on them.
std::string searchText(const wire::ItemDetail& d) {
    std::string text = d.summary.title;
    auto add = [&](const std::optional<std::string>& s) {
        if (s) text += " " + *s;
    };
    add(d.summary.subtitle);
    add(d.summary.host);
    for (const auto& t : d.summary.tags) text += " " + t;
    if (const auto* login = d.body.as<Login>()) {
        add(login->username);
        for (const auto& u : login->urls) text += " " + u.url;
    }
    return foldForSearch(text);
}

// The one visible item a reference names: its id, else its title (case
// folded), which must be unique.
wire::ItemDetail findItem(ItemGateway& items, PeerRole role, const std::string& ref) {
    if (ref.empty() || ref.size() > kMaxTitle) throw RequestError("invalid_request", "name an item by id or title");
    // An id is read alone; a title needs the whole list.
    if (files::isValidId(ref)) {
        // A hit the role may not see is no error yet: it is wiped and the search goes on, since
        // the same text may still name an item in another listed vault or be a title.
        if (auto direct = items.find(ref)) {
            if (visibleTo(role, direct->summary)) return std::move(*direct);
            wire::wipe(*direct);
        }
    }
    // Titles are matched on summaries; only the item named is decrypted.
    std::optional<wire::ItemSummary> byId;
    // Stops at two entries, which is enough to tell a unique title from an ambiguous one.
    std::vector<wire::ItemSummary> byTitle;
    const auto folded = foldAsciiCase(ref);
    // An id match outranks titles: once byId is set no more titles are collected, and those
    // already collected are ignored below. Invisible items are dropped first, so they neither make
    // a title ambiguous nor reveal that they exist.
    const auto take = [&](const wire::ItemSummary& s) {
        if (!visibleTo(role, s)) return;
        if (s.id == ref) byId = s;
        else if (!byId && foldAsciiCase(s.title) == folded && byTitle.size() < 2) byTitle.push_back(s);
    };
    items.forEachSummaryNamed(ref, take);
    if (!byId && byTitle.size() > 1)
        throw RequestError("ambiguous", "more than one item has the title \"" + ref + "\"; name it by id");
    if (!byId && byTitle.empty()) throw RequestError("not_found", "no item \"" + ref + "\"");
    const wire::ItemSummary& named = byId ? *byId : byTitle.front();
    // Looks in the vault the summary came from, because find() covers the active vault alone.
    auto found = items.findIn(named.id, named.vaultId);
    // Gone or changed hands since the pass: as if it had not been there.
    if (!found || !visibleTo(role, found->summary)) {
        // The visibility check is repeated on the decrypted item, as its marker or trash state may
        // differ from the summary's. The error matches the one for a missing item.
        if (found) wire::wipe(*found);
        throw RequestError("not_found", "no item \"" + ref + "\"");
    }
    return std::move(*found);
}

// A missing key and an explicit null both give nullopt, which an edit reads as "leave as stored".
// An empty string is a value: "username": "" in an edit stores an empty user name.
std::optional<std::string> optText(const json& object, const char* key, std::size_t max = kMaxText) {
    // contains() has to come first, since operator[] on a const json requires the key to exist.
    if (!object.contains(key) || object[key].is_null()) return std::nullopt;
    if (!object[key].is_string()) throw RequestError("invalid_request", std::string("\"") + key + "\" must be a text");
    auto value = object[key].get<std::string>();
    if (value.size() > max) throw RequestError("invalid_request", std::string("\"") + key + "\" is too long");
    return value;
}

// A missing or null list gives nullopt, while [] gives an empty list; in an edit the first keeps
// the stored tags and the second drops the unreserved ones. Repeats are dropped in order, so
// ["a","b","a"] becomes ["a","b"].
std::optional<std::vector<std::string>> optTags(const json& object) {
    if (!object.contains("tags") || object["tags"].is_null()) return std::nullopt;
    if (!object["tags"].is_array()) throw RequestError("invalid_request", "\"tags\" must be a list of texts");
    std::vector<std::string> tags;
    for (const auto& t : object["tags"]) {
        if (!t.is_string() || t.get<std::string>().empty() || t.get<std::string>().size() > 100) {
            throw RequestError("invalid_request", "\"tags\" must be a list of short texts");
        }
        // Lookalikes are refused as well, so a tool cannot add a tag that a person would take for
        // a reserved one.
        if (wire::imitatesReservedTag(t.get<std::string>())) {
            throw RequestError("invalid_request", "the tag \"" + t.get<std::string>() +
                                                      "\" looks like a reserved tag but is not one");
        }
        // Access for the assistant (and passkey marks) come from the user's
        // own action in the application, never from a tool.
        if (isReservedTag(t.get<std::string>())) {
            throw RequestError("forbidden", "the tag \"" + t.get<std::string>() + "\" can only be set in Pelmora");
        }
        if (std::find(tags.begin(), tags.end(), t.get<std::string>()) == tags.end()) tags.push_back(t.get<std::string>());
    }
    return tags;
}

// originOf serves only as the test; the address is returned as it was typed, path included.
std::string checkedUrl(const std::string& url) {
    if (!originOf(url)) throw RequestError("invalid_request", "\"url\" must be an http or https address");
    return url;
}

// Returns a reference into request, so request must outlive the result.
const json& itemObject(const json& request, const char* key) {
    if (!request.contains(key) || !request[key].is_object()) {
        throw RequestError("invalid_request", std::string("the request needs an object \"") + key + "\"");
    }
    return request[key];
}

std::string refOf(const json& request) {
    if (!request.contains("item") || !request["item"].is_string()) {
        throw RequestError("invalid_request", "name the item by id or title in \"item\"");
    }
    return request["item"].get<std::string>();
}

// A value as the confirmation shows it: on one line, whatever it holds. Line
// breaks, tabs, the Unicode line and paragraph separators and every other
// control show as escapes (a backslash and a quote too, so neither an escape
// nor the end of a value can be faked),
// and ill-formed UTF-8 as U+FFFD.
std::string escaped(const std::string& raw) {
    static constexpr char hex[] = "0123456789abcdef";
    // Repaired first, so the multi-byte checks below can rely on well-formed sequences.
    const std::string s = wire::toValidUtf8(raw);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            // High nibble, then low: byte 0x1b becomes \x1b.
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the C1 controls: the second byte is the code.
            const auto code = static_cast<unsigned char>(s[++i]);
            out += "\\u00";
            out += hex[code >> 4];
            out += hex[code & 0xf];
        } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
            // U+2028 is e2 80 a8 and U+2029 is e2 80 a9, so the third byte decides. The two extra
            // bytes are skipped afterwards.
            out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// escaped() turns inner quotes into \", so the first bare quote after the opening one ends the
// value.
std::string quoted(const std::string& s) {
    return "\"" + escaped(s) + "\"";
}

using Changes = std::vector<CliConfirmChange>;

// The confirmation's text: the heading, the names of the fields it sets,
// then one line per field; a secret is only said to be set or changed.
std::string summaryOf(const std::string& heading, const Changes& changes, const char* namesLabel,
                      const char* secretWord) {
    std::string out = heading;
    if (changes.empty()) return out;
    out += "\n";
    out += namesLabel;
    // For a new login with a user name and password this gives "Fields set: username, password",
    // then the lines "username: "ann"" and "password: (set)". A change without a value marks a
    // secret, and secretWord stands in for it.
    for (std::size_t i = 0; i < changes.size(); ++i) out += (i ? ", " : " ") + changes[i].field;
    for (const auto& c : changes) out += "\n  " + c.field + ": " + c.value.value_or(secretWord);
    return out;
}

std::string tagList(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) out += (out.empty() ? "" : " ") + quoted(t);
    return out;
}

// "secure_note" becomes "secure note".
std::string kindLabel(const std::string& kind) {
    std::string out = kind;
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// The line a list row shows under the title, by the rule the application
// writes it with, so an item reads the same whatever wrote it: a login's user
// name, else its web host; nothing for the other kinds the tool writes.
std::optional<std::string> rowSubtitle(const wire::ItemBodyDto& body) {
    if (const auto* login = body.as<Login>()) {
        if (login->username) return login->username;
        return primaryHost(body);
    }
    return std::nullopt;
}

// Checks the fields against the kind and rejects those it cannot hold instead of dropping them, so
// what the user confirms is what was asked for. A missing kind means login.
ItemRequests::PreparedWrite prepareCreate(ItemGateway& items, const json& request) {
    const json& in = itemObject(request, "fields");
    const std::string kind = optText(in, "kind").value_or("login");
    const auto title = optText(in, "title", kMaxTitle);
    if (!title || title->empty()) throw RequestError("invalid_request", "a new item needs a title");
    wire::ItemInput input;
    input.title = *title;
    input.tags = optTags(in).value_or(std::vector<std::string>{});

    const auto username = optText(in, "username");
    const auto password = optText(in, "password");
    const auto url = optText(in, "url");
    const auto notes = optText(in, "notes");
    Changes lines;
    if (kind == "login") {
        std::vector<wire::LoginUrlDto> urls;
        if (url) urls.push_back({checkedUrl(*url), wire::UrlMatchModeDto::baseDomain});
        input.body = Login{username, password, std::move(urls), std::nullopt, notes};
        if (username) lines.push_back({"username", quoted(*username)});
        if (url) lines.push_back({"url", quoted(*url)});
    } else if (kind == "password") {
        if (!password) throw RequestError("invalid_request", "a password item needs a password");
        // Tests presence, not content: an empty "username" is refused here too.
        if (username || url) throw RequestError("invalid_request", "a password item has no user name or address");
        input.body = PasswordBody{*password, notes};
    } else if (kind == "secure_note") {
        if (username || password || url) throw RequestError("invalid_request", "a secure note holds only notes");
        input.body = SecureNote{notes.value_or("")};
    } else {
        throw RequestError("invalid_request", "the tool creates logins, passwords and secure notes");
    }
    input.subtitle = rowSubtitle(input.body);
    // nullopt in place of the value keeps the secret out of the confirmation; notes are treated
    // the same way.
    if (password) lines.push_back({"password", std::nullopt});
    if (notes) lines.push_back({"notes", std::nullopt});
    if (!input.tags.empty()) lines.push_back({"tags", tagList(input.tags)});
    // Built before lines is moved into the result below.
    const auto summary = summaryOf("Create " + kindLabel(kind) + " " + quoted(*title), lines, "Fields set:", "(set)");
    return {"create", summary,
            [&items, input]() mutable {
                // input is the closure's own copy and is wiped after the create, so perform is
                // good for one run. The lambda is mutable to allow that.
                const auto created = items.create(input);
                wire::wipe(input);
                return json{{"item", summaryJson(created, nullptr)}};
            },
            kind, escaped(*title), "", std::move(lines)};
}

// Starts from the stored item and overlays the fields the request names. The confirmation lines
// are collected alongside, so each field set must also push its line.
ItemRequests::PreparedWrite prepareEdit(ItemGateway& items, PeerRole role, const json& request) {
    const json& in = itemObject(request, "fields");
    wire::ItemDetail current = findItem(items, role, refOf(request));
    // A reference into current, so current must not be wiped while s is still in use.
    const auto& s = current.summary;
    const auto title = optText(in, "title", kMaxTitle);
    const auto username = optText(in, "username");
    const auto password = optText(in, "password");
    const auto url = optText(in, "url");
    const auto notes = optText(in, "notes");
    const auto tags = optTags(in);
    if (title && title->empty()) throw RequestError("invalid_request", "an item needs a title");

    // Everything not asked for stays as stored: other URLs, custom fields,
    // the flags and the tags the user set in the application.
    wire::ItemInput input{s.title, s.subtitle, s.favorite, s.tags, current.security, current.body,
                          current.customFields};
    Changes lines;
    bool changed = false;
    // A title equal to the stored one is no change and gets no line.
    if (title && *title != s.title) {
        lines.push_back({"title", quoted(s.title) + " -> " + quoted(*title)});
        input.title = *title;
        changed = true;
    }
    if (tags) {
        // Reserved tags are carried over from the stored item, because optTags refuses them in a
        // request. With R reserved, stored [R, "work"] and requested ["home"] give [R, "home"].
        std::vector<std::string> kept;
        for (const auto& t : s.tags) {
            if (isReservedTag(t)) kept.push_back(t);
        }
        for (const auto& t : *tags) kept.push_back(t);
        if (kept != s.tags) {
            // The user is shown the requested tags; reserved ones carried over are not listed.
            lines.push_back({"tags", tagList(*tags)});
            input.tags = std::move(kept);
            changed = true;
        }
    }
    // Unlike title and tags, a body field counts as a change once it is named, even if its value
    // equals the stored one.
    const bool wantsBody = username || password || url || notes;
    if (wantsBody) {
        if (const auto* login = current.body.as<Login>()) {
            // Copied whole, so login fields the request does not name keep their values.
            Login next = *login;
            if (username) {
                lines.push_back({"username", quoted(*username)});
                next.username = username;
            }
            if (password) {
                lines.push_back({"password", std::nullopt});
                next.password = password;
            }
            if (url) {
                lines.push_back({"url", quoted(*url)});
                // Replaces the first address and keeps its match mode; later addresses stay. With
                // no address stored, one is added that matches by base domain.
                if (next.urls.empty()) next.urls.push_back({checkedUrl(*url), wire::UrlMatchModeDto::baseDomain});
                else next.urls.front().url = checkedUrl(*url);
            }
            if (notes) {
                lines.push_back({"notes", std::nullopt});
                next.notes = notes;
            }
            input.body = std::move(next);
            // Recomputed only when one of its sources was named; otherwise the stored subtitle
            // stays.
            if (username || url) input.subtitle = rowSubtitle(input.body);
        } else if (const auto* pw = current.body.as<PasswordBody>(); pw && !username && !url) {
            PasswordBody next = *pw;
            if (password) {
                lines.push_back({"password", std::nullopt});
                next.password = *password;
            }
            if (notes) {
                lines.push_back({"notes", std::nullopt});
                next.notes = notes;
            }
            input.body = std::move(next);
        } else if (current.body.is<SecureNote>() && !username && !password && !url) {
            lines.push_back({"notes", std::nullopt});
            // notes must be set here: wantsBody is true and the branch condition rules out the
            // other three fields.
            input.body = SecureNote{*notes};
        } else {
            // Reached when the item's kind lacks one of the named fields. Both copies are wiped
            // before the throw.
            wire::wipe(current);
            wire::wipe(input);
            throw RequestError("invalid_request", "this kind of item has no such field");
        }
        changed = true;
    }
    if (!changed) {
        wire::wipe(current);
        wire::wipe(input);
        throw RequestError("invalid_request", "nothing to change");
    }
    const auto summary = summaryOf("Change " + kindLabel(s.kind) + " " + quoted(s.title) + " (id " + s.id + ")", lines,
                                   "Fields changed:", "(changed)");
    // Captures copies of the id, version and vault, since current is gone by the time the user
    // answers. The version is the one read here, so the update names the state the confirmation
    // described.
    ItemRequests::PreparedWrite write{"edit", summary,
                        [&items, input, id = s.id, version = s.version, vaultId = s.vaultId]() mutable {
                            const auto updated = items.update(id, version, input, vaultId);
                            wire::wipe(input);
                            return json{{"item", summaryJson(updated, nullptr)}};
                        },
                        s.kind, escaped(s.title), s.id, std::move(lines)};
    // Has to follow the construction of write, which still reads s. The closure holds its own copy
    // of input, so wiping this one leaves the pending edit intact.
    wire::wipe(current);
    wire::wipe(input);
    return write;
}

ItemRequests::PreparedWrite prepareDelete(ItemGateway& items, PeerRole role, const json& request) {
    wire::ItemDetail current = findItem(items, role, refOf(request));
    // A copy, not a reference as in prepareEdit, because current is wiped at once while the
    // summary is still needed for the text and the closure.
    const auto s = current.summary;
    wire::wipe(current);
    return {"delete",
            "Delete " + kindLabel(s.kind) + " " + quoted(s.title) + " (id " + s.id + "); it moves to the trash",
            [&items, id = s.id, vaultId = s.vaultId] {
                items.remove(id, vaultId);
                return json{{"deleted", id}};
            },
            s.kind, escaped(s.title), s.id, {}};
}

}  // namespace

// Answers with summaries, plus the user name for logins, and no other body fields. A query that
// yields no terms lists all the role may see.
json ItemRequests::list(PeerRole role, const std::string& query) {
    if (query.size() > kMaxTitle) throw RequestError("invalid_request", "the search text is too long");
    const auto terms = searchTerms(query);
    json out = json::array();
    items_.forEachItem([&](const wire::ItemDetail& d) {
        if (!visibleTo(role, d.summary)) return;
        // The search text is built only when there are terms to match.
        if (!terms.empty() && !matchesTerms(searchText(d), terms)) return;
        out.push_back(summaryJson(d.summary, &d.body));
    });
    return out;
}

// The JSON takes its own copies of the values, so the item can be wiped before returning.
json ItemRequests::get(PeerRole role, const std::string& ref) {
    auto item = findItem(items_, role, ref);
    auto out = detailJson(item);
    wire::wipe(item);
    return out;
}

// Nothing is changed yet; the caller runs perform after consent. Edit and delete apply the role
// when they look up the item.
ItemRequests::PreparedWrite ItemRequests::prepareWrite(PeerRole role, const std::string& type, const json& request) {
    if (type == "create") return prepareCreate(items_, request);
    if (type == "edit") return prepareEdit(items_, role, request);
    if (type == "delete") return prepareDelete(items_, role, request);
    throw RequestError("unsupported", "unknown write \"" + type + "\"");
}

// The queue is asked with the normalised origin, and that same form goes into the answer. An
// address originOf rejects is an error, while no queued entry gives JSON null.
json ItemRequests::takeFill(AutofillQueue& queue, const std::string& origin) {
    const auto normal = originOf(origin);
    if (!normal) throw RequestError("invalid_request", "not a web origin");
    const auto entry = queue.take(*normal);
    if (!entry) return nullptr;
    std::optional<json> fill;
    items_.forEachItem([&](const wire::ItemDetail& d) {
        // The queued entry may name an item that has since been trashed or removed; fill then
        // stays empty and the answer is null.
        if (d.summary.id != entry->itemId || d.summary.deletedAt) return;
        const auto* login = d.body.as<Login>();
        fill = json{{"itemId", d.summary.id}, {"title", d.summary.title}, {"origin", *normal}};
        // An item that is not a login still answers with id, title and origin, but without
        // credentials.
        if (login && login->username) (*fill)["username"] = *login->username;
        if (login && login->password) (*fill)["password"] = *login->password;
    });
    if (!fill) return nullptr;
    return *fill;
}

}  // namespace pelmora::core::tools
