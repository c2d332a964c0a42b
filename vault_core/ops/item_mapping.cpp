/*
 * Converts items between the bridge's records and the parts the store keeps. From a request,
 * metaFromInput derives the row facts and search text, and encodeContent makes the content blob.
 * The other way, decodeContent opens the blob and toDetail joins the result with the header.
 * searchTextOf passes a stored item back through metaFromInput, so new and stored items get their
 * search text by the same steps.
 */
#include "vault_core/ops/item_mapping.h"

#include "vault_core/core_error.h"
#include "vault_core/ops/item_text.h"
#include "vault_core/storage/content_codec.h"

#include "bridge_wire/codec.h"
#include "bridge_wire/wipe.h"

#include <algorithm>
#include <array>

namespace pelmora::core {

using Body = wire::ItemBodyDto;

namespace {

constexpr std::uint8_t kContentFormat = content_codec::kMappedFormat;

// Indexed by the tag of the body, so the order must follow the alternatives of ItemBodyDto; a kind
// added there needs its name at the same position here.
constexpr std::array<std::string_view, 18> kKindNames = {
    "login",          "password",      "secure_note",    "credit_card",     "identity",     "wifi",
    "api_token",      "database",      "server",         "ssh_key",         "software_license", "bank_account",
    "passport",       "driver_license", "email_account", "membership",      "reward_program", "custom_item",
};

// Holds notes in the clear while it is built: grows by copying into a new
// buffer and wiping the old one, and wipes itself when done.
struct SearchText {
    std::string text;
    SearchText() = default;
    SearchText(const SearchText&) = delete;
    SearchText& operator=(const SearchText&) = delete;
    ~SearchText() { wire::wipe(text); }
    void add(std::string_view s)
    {
        if (s.empty())
            return;
        // One byte extra for the separator, so the appends below never reallocate by themselves,
        // which would free the old block unwiped. With 10 bytes held in a capacity of 15, adding 8
        // needs 19 and reserves 30.
        const std::size_t need = text.size() + s.size() + 1;
        if (need > text.capacity()) {
            std::string grown;
            grown.reserve(std::max(need, 2 * text.capacity()));
            grown.assign(text);
            wire::wipe(text);
            text.swap(grown);
        }
        if (!text.empty())
            text.push_back('\n');
        text.append(s);
    }
    void add(const std::string& s) { add(std::string_view(s)); }
    void add(const std::optional<std::string>& s)
    {
        if (s)
            add(std::string_view(*s));
    }
};

std::string emailDomain(std::string_view address)
{
    // The last @ counts. Without one the result is empty, which matches no two-factor site.
    const auto at = address.rfind('@');
    if (at == std::string_view::npos)
        return {};
    return hostOfUrl(address.substr(at + 1)).value_or("");
}

std::span<const std::uint8_t> asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

ItemContent::~ItemContent()
{
    wire::wipe(body);
    wire::wipe(customFields);
}

std::string kindName(const Body& body) { return std::string(kKindNames[static_cast<std::size_t>(body.tag())]); }

std::optional<std::string> primaryHost(const Body& body)
{
    if (const auto* login = body.as<Body::Login>())
        for (const auto& u : login->urls)
            if (auto host = hostOfUrl(u.url))
                return host;
    return std::nullopt;
}

// Must agree with primaryHost, which finds hosts in logins alone.
bool canHaveHost(std::string_view kind)
{
    return kind == kKindNames[Body(Body::Login{}).tag()];
}

SecretBytes encodeContent(const Body& body, const std::vector<wire::CustomFieldDto>& fields)
{
    return content_codec::encodeMapped(body, fields);
}

namespace {

// The reader already stands past the format byte; bytes serves the checks only. An unknown format
// is reported apart from damage, while a std::exception from the codec becomes itemDamaged.
ItemContent decodeContentFrom(std::string_view bytes, const std::string& itemId, wire::ByteReader& reader)
{
    if (bytes.empty())
        throw CoreError::corrupted<R::itemDamaged>(itemId);
    if (static_cast<std::uint8_t>(bytes[0]) != kContentFormat)
        throw CoreError::unsupportedSchema(static_cast<std::uint8_t>(bytes[0]));
    try {
        ItemContent c;
        c.body = wire::decode<Body>(reader);
        c.customFields = wire::decode<std::vector<wire::CustomFieldDto>>(reader);
        return c;
    } catch (const std::exception&) {
        throw CoreError::corrupted<R::itemDamaged>(itemId);
    }
}

} // namespace

ItemContent decodeContent(std::string_view bytes, const std::string& itemId)
{
    wire::ByteReader reader(asBytes(bytes), 1);
    return decodeContentFrom(bytes, itemId, reader);
}

ItemContent decodeRepairingContent(SecretBytes& bytes, const std::string& itemId)
{
    wire::ByteReader reader(asBytes(bytes.str()), 1);
    reader.repairTexts();
    ItemContent c = decodeContentFrom(bytes.str(), itemId, reader);
    // Encoded again only after a repair, so an intact blob keeps its exact bytes.
    if (reader.repairedText())
        bytes = encodeContent(c.body, c.customFields);
    return c;
}

std::string searchTextOf(const ItemMeta& meta, const ItemContent& content)
{
    // The security flags can stay empty: the search text does not depend on them, and the rest of
    // the meta is dropped. The input is a copy of decrypted content, hence the wipe below.
    wire::ItemInput input{meta.title, meta.subtitle, meta.favorite, meta.tags, {}, content.body, content.customFields};
    std::string text = metaFromInput(input).searchText;
    wire::wipe(input);
    return text;
}

// watchtowerIgnored is not set here and keeps the default of ItemMeta.
ItemMeta metaFromInput(const wire::ItemInput& input)
{
    ItemMeta m;
    m.kind = kindName(input.body);
    m.title = input.title;
    m.subtitle = input.subtitle;
    m.favorite = input.favorite;
    m.tags = input.tags;
    m.security = {input.security.flag1, input.security.flag2, input.security.flag3, input.security.flag4};
    m.host = primaryHost(input.body);
    if (m.host) {
        m.twoFactorAvailable = offersTwoFactor(*m.host);
    } else if (const auto* email = input.body.as<Body::EmailAccount>()) {
        m.twoFactorAvailable = offersTwoFactor(emailDomain(email->address));
    }
    // A later URL can still set the flag: with intranet.example.com first and github.com second,
    // host is the first and twoFactorAvailable is true.
    if (const auto* login = input.body.as<Body::Login>(); login && !m.twoFactorAvailable)
        for (const auto& u : login->urls)
            if (const auto h = hostOfUrl(u.url); h && offersTwoFactor(*h))
                m.twoFactorAvailable = true;

    SearchText t;
    t.add(input.title);
    t.add(input.subtitle);
    for (const auto& tag : input.tags)
        t.add(tag);
    content_codec::forEachSearchableText(input.body, input.customFields, [&](const std::string& s) { t.add(s); });
    // Folding turns the newline between parts into a space, and no search term holds a blank, so a
    // term cannot match across two parts: title "ab" and subtitle "cd" give "ab cd", where "bc" is
    // not found.
    m.searchText = foldForSearch(t.text);
    return m;
}

// URLs pair by exact text and each stored one is used once, so duplicates pair in order: if a is
// stored twice with modes 1 and 2, the first two a's in next get 1 and 2, and a third keeps its
// own. Unless both bodies are logins, next comes back unchanged.
Body keepUrlMatchModes(const Body& next, const Body& stored)
{
    const auto* n = next.as<Body::Login>();
    const auto* s = stored.as<Body::Login>();
    if (!n || !s)
        return next;
    Body::Login merged = *n;
    std::vector<bool> used(s->urls.size(), false);
    for (auto& u : merged.urls) {
        for (std::size_t i = 0; i < s->urls.size(); ++i) {
            if (!used[i] && s->urls[i].url == u.url) {
                u.matchMode = s->urls[i].matchMode;
                used[i] = true;
                break;
            }
        }
    }
    return Body(std::move(merged));
}

wire::ItemSummary toSummary(ItemHeader&& h, const std::string& vaultId)
{
    wire::ItemSummary s;
    s.id = std::move(h.id);
    s.kind = std::move(h.meta.kind);
    s.title = std::move(h.meta.title);
    s.subtitle = std::move(h.meta.subtitle);
    s.favorite = h.meta.favorite;
    s.watchtowerIgnored = h.meta.watchtowerIgnored;
    s.tags = std::move(h.meta.tags);
    s.createdAt = h.createdAt;
    s.updatedAt = h.updatedAt;
    s.lastUsedAt = h.lastUsedAt;
    s.archivedAt = h.archivedAt;
    s.deletedAt = h.deletedAt;
    s.version = h.version;
    s.host = std::move(h.meta.host);
    s.twoFactorAvailable = h.meta.twoFactorAvailable;
    s.vaultId = vaultId;
    return s;
}

wire::ItemSummary toSummary(const ItemHeader& h, const std::string& vaultId)
{
    // The copy is a temporary, so this calls the moving overload and not itself; the caller's
    // header stays whole.
    return toSummary(ItemHeader(h), vaultId);
}

wire::ItemDetail toDetail(const ItemHeader& header, ItemContent content,
                          const std::vector<AttachmentInfo>& attachments, const std::string& vaultId)
{
    wire::ItemDetail d;
    d.summary = toSummary(header, vaultId);
    d.body = std::move(content.body);
    d.customFields = std::move(content.customFields);
    for (const auto& a : attachments)
        d.attachments.push_back({a.id, a.fileName, a.mimeType, a.size, a.createdAt});
    d.security = {header.meta.security[0], header.meta.security[1], header.meta.security[2], header.meta.security[3]};
    return d;
}

} // namespace pelmora::core
