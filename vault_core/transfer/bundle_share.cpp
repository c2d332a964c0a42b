/*
 * Turns one stored item into a sealed share envelope, and an envelope back into readable JSON or a
 * new vault item. Sealing looks the item up, copies its texts and content into a payload with an
 * expiry, and hands that on for encryption. Both ways of opening go through one helper, which
 * needs an unlocked session, then decrypts, repairs the texts and drops reserved tags before
 * anything else sees them. The JSON is written by a set of overloads that recurse over the wire
 * records' field tables. No state is kept between calls; the vaults and the clock come from the
 * session.
 */
#include "vault_core/transfer/bundle_share.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/files.h"
#include "vault_core/transfer/bundle_text.h"
#include "vault_core/transfer/import_batch.h"
#include "vault_core/transfer/share_envelope.h"

#include "bridge_wire/utf8_repair.h"
#include "bridge_wire/item_body.h"
#include "bridge_wire/wipe.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace pelmora::core {

namespace {

// In seconds: 15 minutes, 1 hour, 1 day and 7 days. Only an exact match is accepted, so 901 is
// refused, and the largest is far too small to overflow once turned into milliseconds.
constexpr std::array<std::uint64_t, 4> kLifetimes{900, 3'600, 86'400, 604'800};

SharedItem openEnvelope(Session& session, const std::string& envelope, const std::string& shareKey)
{
    session.vault(std::nullopt); // notUnlocked while the keys are away
    SharedItem item = openSharePayload(envelope, shareKey, session.now());
    // Whoever sealed it chose its bytes: the vault holds only valid UTF-8.
    wire::repairTexts(item.title);
    wire::repairTexts(item.subtitle);
    wire::repairTexts(item.tags);
    // Done after the repair, so that the tags are judged in the form in which they will be shown
    // or stored.
    stripReservedTags(item.tags);
    return item;
}

// JSON of the body's fields, by their wire names.
void appendJson(std::string& out, const std::string& s)
{
    bundle_text::appendJsonString(out, s);
}
void appendJson(std::string& out, wire::UrlMatchModeDto mode)
{
    // An enum value beyond the name table would index past its end, so it is written as baseDomain
    // instead.
    const auto i = static_cast<std::size_t>(mode);
    const auto& names = wire::EnumTraits<wire::UrlMatchModeDto>::names;
    bundle_text::appendJsonString(out, i < std::size(names) ? names[i] : std::string_view("baseDomain"));
}
template<class T>
    requires std::is_integral_v<T>
void appendJson(std::string& out, T v)
{
    out += std::to_string(static_cast<std::uint64_t>(v));
}
// The optional and vector overloads are declared before the record one because its body calls
// them: for a std::vector<std::string>, argument-dependent lookup searches only std and would not
// find them here.
template<class T>
void appendJson(std::string& out, const std::optional<T>& v);
template<class T>
void appendJson(std::string& out, const std::vector<T>& list);
template<class T>
    requires requires { wire::RecordTraits<T>::fields; }
void appendJson(std::string& out, const T& record)
{
    out += '{';
    bool first = true;
    // The fold runs left to right, so fields come out in table order. The first adds no comma and
    // clears the flag, the others put one in front: two fields a and b give {"a":…,"b":…}, and an
    // empty table gives {}.
    std::apply(
        [&](const auto&... f) {
            ((out += first ? "" : ",", first = false, bundle_text::appendJsonString(out, f.name), out += ':',
              appendJson(out, record.*(f.member))),
             ...);
        },
        wire::RecordTraits<T>::fields);
    out += '}';
}
template<class T>
void appendJson(std::string& out, const std::optional<T>& v)
{
    if (v)
        appendJson(out, *v);
    else
        out += "null";
}
template<class T>
void appendJson(std::string& out, const std::vector<T>& list)
{
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJson(out, list[i]);
    }
    out += ']';
}

// Tries the active vault first, then the others, and answers with the first hit; none means that
// no vault has the id.
std::optional<ItemFull> findItem(Session& session, const std::string& itemId)
{
    const auto active = session.vault(std::nullopt);
    std::vector<std::shared_ptr<VaultDb>> vaults{active};
    // The active vault is skipped by pointer, as it already stands at the front.
    for (auto& v : session.allVaults())
        if (v != active)
            vaults.push_back(std::move(v));
    for (const auto& v : vaults) {
        try {
            return v->get(itemId);
        } catch (const CoreError& e) {
            // Only a missing item moves the search on. Any other failure ends it, so that an
            // unreadable item is not reported as absent.
            if (e.kind() != CoreError::Kind::NotFound)
                throw;
        }
    }
    return std::nullopt;
}

} // namespace

wire::ShareEnvelopeDto createShareEnvelope(Session& session, const std::string& itemId, std::uint64_t lifetimeSeconds)
{
    ensureSodium();
    if (std::find(kLifetimes.begin(), kLifetimes.end(), lifetimeSeconds) == kLifetimes.end())
        throw CoreError::invalidInput<R::shareLifetimeUnknown>();
    // A malformed id is refused as invalid input before any vault is asked, which keeps it apart
    // from a well-formed id that matches nothing.
    if (!files::isValidId(itemId))
        throw CoreError::invalidInput<R::invalidItemId>();
    std::optional<ItemFull> item = findItem(session, itemId);
    if (!item)
        throw CoreError::notFound<R::itemMissing>(itemId);

    SharedItem shared;
    shared.createdAt = session.now();
    // The clock counts milliseconds and the lifetime seconds: 900 adds 900,000.
    shared.expiresAt = shared.createdAt + static_cast<std::int64_t>(lifetimeSeconds) * 1000;
    shared.kind = item->header.meta.kind;
    shared.title = item->header.meta.title;
    shared.subtitle = item->header.meta.subtitle;
    shared.tags = item->header.meta.tags;
    stripReservedTags(shared.tags);
    shared.content = SecretBytes(item->content.str());
    SealedShare sealed = sealSharePayload(encodeSharedItem(shared));

    wire::ShareEnvelopeDto out;
    out.envelope = std::move(sealed.envelope);
    out.shareKey = std::move(sealed.shareKey);
    out.auxValue = static_cast<std::uint64_t>(shared.expiresAt);
    return out;
}

std::string openShareEnvelope(Session& session, const std::string& envelope, const std::string& shareKey)
{
    SharedItem item = openEnvelope(session, envelope, shareKey);
    const ItemContent content = decodeRepairingContent(item.content, "shared item");
    std::string out;
    out.reserve(2 * item.content.size() + item.title.size() + 1024); // fewer copies of the secrets left behind
    out += "{\"title\":";
    bundle_text::appendJsonString(out, item.title);
    out += ",\"kind\":";
    bundle_text::appendJsonString(out, item.kind);
    out += ",\"subtitle\":";
    appendJson(out, item.subtitle);
    out += ",\"tags\":";
    appendJson(out, item.tags);
    out += ",\"body\":{";
    // The key is the name of the record type the body actually holds, and the record overload
    // writes that record's fields as its value.
    content.body.visit([&](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        bundle_text::appendJsonString(out, wire::RecordTraits<V>::name);
        out += ':';
        appendJson(out, variant);
    });
    out += "},\"customFields\":";
    appendJson(out, content.customFields);
    out += ",\"expiresAt\":";
    out += std::to_string(item.expiresAt);
    out += '}';
    return out;
}

std::string importShareEnvelope(Session& session, const std::string& envelope, const std::string& shareKey)
{
    SharedItem item = openEnvelope(session, envelope, shareKey);
    ItemContent content = decodeRepairingContent(item.content, "shared item");
    wire::ItemInput input;
    // The texts were already repaired and stripped by openEnvelope, so they can be moved as they
    // are; the payload's kind and expiry are not carried over.
    input.title = std::move(item.title);
    input.subtitle = std::move(item.subtitle);
    input.tags = std::move(item.tags);
    input.body = std::move(content.body);
    input.customFields = std::move(content.customFields);
    auto vault = session.vault(std::nullopt);
    const SecretBytes sealed = encodeContent(input.body, input.customFields);
    const ItemHeader h = vault->create(metaFromInput(input), sealed.str(), session.now());
    // Must come after create, which still needs the metadata built from the input; from here on
    // its plaintext is no longer needed.
    wire::wipe(input);
    return h.id;
}

} // namespace pelmora::core
