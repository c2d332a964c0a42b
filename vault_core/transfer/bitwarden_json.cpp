// Bitwarden's unencrypted JSON export: folders, and items of type 1 login,
// 2 secure note, 3 card, 4 identity and 5 SSH key, each with custom fields
// (0 text, 1 hidden, 2 boolean, 3 linked), a favourite flag, creation and
// revision dates and the password history of a login.
#include "vault_core/core_error.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/format_support.h"
#include "vault_core/transfer/json_support.h"
#include "vault_core/transfer/import_batch.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace pelmora::core {

namespace {

using Body = wire::ItemBodyDto;
using namespace formats;

wire::OptString optText(const Json& object, std::string_view key)
{
    const Json& v = member(object, key);
    // A null, a number or an empty string all read as not set, so an empty field in the export
    // does not become an empty value in the item.
    if (!v.is_string() || v.get<std::string>().empty())
        return std::nullopt;
    return v.get<std::string>();
}

// The login's earlier passwords that have a time and a value: the newest
// kImportHistoryKept, oldest first.
std::vector<std::pair<std::int64_t, const Json*>> bitwardenHistoryOf(const Json& item)
{
    // The pointers lead into the item's own JSON, so the list is good only while that document
    // lives unchanged.
    std::vector<std::pair<std::int64_t, const Json*>> out;
    const Json& history = member(item, "passwordHistory");
    if (!history.is_array())
        return out;
    for (const Json& h : history) {
        const auto at = isoTimeMs(textAt(h, "lastUsedDate"));
        if (at && !textAt(h, "password").empty())
            out.emplace_back(*at, &h);
    }
    // Sorted before trimming, so that cutting from the front drops the oldest entries. Entries
    // with equal times keep the order of the file.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (out.size() > kImportHistoryKept)
        out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(kImportHistoryKept));
    return out;
}

wire::UrlMatchModeDto matchModeOf(const Json& match)
{
    // A missing or null match means the export names no mode for this address, and it gets the
    // same mode as the default case below.
    if (!match.is_number_integer())
        return wire::UrlMatchModeDto::baseDomain;
    switch (match.get<int>()) {
    case 1: return wire::UrlMatchModeDto::host;
    case 3: return wire::UrlMatchModeDto::exact;
    case 5: return wire::UrlMatchModeDto::never;
    default: return wire::UrlMatchModeDto::baseDomain; // domain, starts-with and pattern read as the domain
    }
}

Body::Login loginOf(const Json& item)
{
    const Json& l = member(item, "login");
    Body::Login login;
    login.username = optText(l, "username");
    login.password = optText(l, "password");
    login.totp = optText(l, "totp");
    // Notes are read from the item, not from its login object; the card and SSH key bodies do the
    // same.
    login.notes = optText(item, "notes");
    const Json& uris = member(l, "uris");
    if (uris.is_array())
        for (const Json& u : uris)
            if (auto text = nonEmpty(textAt(u, "uri")))
                login.urls.push_back(loginUrl(*text, matchModeOf(member(u, "match"))));
    return login;
}

Body cardOf(const Json& item)
{
    const Json& c = member(item, "card");
    // The values are matched by position, so their order has to follow the fields of
    // Body::CreditCard. A missing number becomes an empty string, whereas the optional values stay
    // unset.
    return Body::CreditCard{optText(c, "cardholderName"), textAt(c, "number"), monthOf(textAt(c, "expMonth")),
                            yearOf(textAt(c, "expYear")),   optText(c, "code"),  optText(c, "brand"),
                            std::nullopt,                   std::nullopt,        optText(item, "notes")};
}

// The only body builder that also writes custom fields. It runs before addCustomFields(), so these
// entries come ahead of the item's own fields.
Body identityOf(const Json& item, std::vector<wire::CustomFieldDto>& fields)
{
    const Json& id = member(item, "identity");
    // The kind holds names, e-mail and phone; the rest is kept beside it.
    static constexpr std::pair<std::string_view, std::string_view> kRest[] = {
        {"title", "Title"},       {"middleName", "Middle name"},
        {"company", "Company"},   {"address1", "Address 1"},
        {"address2", "Address 2"}, {"address3", "Address 3"},
        {"city", "City"},         {"state", "State"},
        {"postalCode", "Postal code"}, {"country", "Country"},
        {"username", "Username"}, {"ssn", "Social security number"},
        {"passportNumber", "Passport number"}, {"licenseNumber", "License number"}};
    for (const auto& [key, label] : kRest)
        addField(fields, std::string(label), textAt(id, key), key == "ssn" ? "concealed" : "text");
    // The identity body below is given no notes, so they are kept as a field instead.
    addField(fields, "Notes", textAt(item, "notes"), "multiline");
    return Body::Identity{optText(id, "lastName"), optText(id, "firstName"), optText(id, "email"),
                          optText(id, "phone")};
}

Body sshKeyOf(const Json& item)
{
    const Json& k = member(item, "sshKey");
    // Filled by position like the card; the two std::nullopt slots are values not taken from the
    // export.
    return Body::SshKey{textAt(k, "privateKey"), std::nullopt, optText(k, "publicKey"), optText(k, "keyFingerprint"),
                        std::nullopt, optText(item, "notes")};
}

void addCustomFields(const Json& item, std::vector<wire::CustomFieldDto>& out)
{
    const Json& fields = member(item, "fields");
    if (!fields.is_array())
        return;
    for (const Json& f : fields) {
        // A field without a type counts as 0, text. Booleans and unknown types are also kept as
        // text; only type 1 is concealed.
        const auto type = integerAt(f, "type").value_or(0);
        if (type == 3)
            continue; // linked: points at the item's own username or password, holds nothing
        std::string label = textAt(f, "name");
        if (label.empty())
            label = "Field";
        addField(out, std::move(label), textAt(f, "value"), type == 1 ? "concealed" : "text");
    }
}

} // namespace

ImportBatch parseBitwardenJson(std::string_view text)
{
    Json doc = parseJson(text, "Bitwarden export");
    // Declared right after doc, so it is destroyed before it on every way out, the throws below
    // included.
    const JsonWipe wipeDoc(doc);
    if (!doc.is_object())
        throw CoreError::invalidInput<R::notABitwardenExport>();
    // Checked before the items, so that an encrypted export is refused with its own message and
    // not as one that has no items.
    if (flagAt(doc, "encrypted"))
        throw CoreError::invalidInput<R::bitwardenEncrypted>();
    const Json& items = member(doc, "items");
    if (!items.is_array())
        throw CoreError::invalidInput<R::bitwardenExportHasNoItems>();

    // Folders and collections share one map from id to name because both end up as tags. An entry
    // without a name is left out, and items that refer to it get no tag for it.
    std::map<std::string, std::string> folders;
    for (const char* key : {"folders", "collections"})
        if (const Json& list = member(doc, key); list.is_array())
            for (const Json& f : list)
                if (auto name = nonEmpty(textAt(f, "name")))
                    folders[textAt(f, "id")] = *name;

    // The count below charges a login for itself and for each earlier password kept: 1000 bytes of
    // text with five of them come to (1000 + 64) × 6 = 6384. Items of other types are charged
    // once.
    ImportBatch batch;
    // Every version is a copy of its item: counted before any is made, so a
    // small file with long histories is refused at once.
    for (const Json& it : items)
        if (it.is_object())
            holdBytes(batch, (textBytes(it) + 64) * (1 + (integerAt(it, "type") == 1 ? bitwardenHistoryOf(it).size() : 0)));
    std::size_t index = 0;
    for (const Json& it : items) {
        // Counted before any item is skipped, so "item 3" in a warning is the third entry of the
        // file.
        ++index;
        std::string title = textAt(it, "name");
        const std::string shown = title.empty() ? "item " + std::to_string(index) : title;
        if (!it.is_object()) {
            ++batch.skipped;
            batch.warnings.push_back(warning<wire::R::importSkippedNotAnItem>(shown));
            continue;
        }
        // Any value other than null marks the item as deleted, whatever the date says.
        if (!member(it, "deletedDate").is_null()) {
            ++batch.skipped;
            batch.warnings.push_back(warning<wire::R::importSkippedInTrash>(shown));
            continue;
        }
        ImportedItem item;
        auto& in = item.input;
        in.title = title.empty() ? "Untitled" : title;
        in.favorite = flagAt(it, "favorite");
        const auto type = integerAt(it, "type");
        // A missing type becomes 0 and lands in the default case, where the optional still tells
        // "no type" from an unknown number.
        switch (type.value_or(0)) {
        case 1: in.body = loginOf(it); break;
        case 2: in.body = Body::SecureNote{textAt(it, "notes")}; break;
        case 3: in.body = cardOf(it); break;
        case 4: in.body = identityOf(it, in.customFields); break;
        case 5: in.body = sshKeyOf(it); break;
        default:
            ++batch.skipped;
            batch.warnings.push_back(type ? warning<wire::R::importSkippedUnknownType>(shown, *type)
                                          : warning<wire::R::importSkippedNoType>(shown));
            // Goes on to the next item, not merely out of the switch, so an item without a body
            // never reaches the batch.
            continue;
        }
        // The item itself is still imported; the warning says only that its passkey was not.
        if (const Json& passkeys = member(member(it, "login"), "fido2Credentials");
            passkeys.is_array() && !passkeys.empty())
            batch.warnings.push_back(warning<wire::R::importPasskeyLeftOut>(shown));
        addCustomFields(it, in.customFields);
        // The folder's tag comes first, then those of the collections. An id that is not in the
        // map adds nothing.
        if (auto f = folders.find(textAt(it, "folderId")); f != folders.end())
            in.tags.push_back(f->second);
        if (const Json& ids = member(it, "collectionIds"); ids.is_array())
            for (const Json& id : ids)
                if (auto f = folders.find(textOf(id)); f != folders.end())
                    in.tags.push_back(f->second);
        item.createdAt = isoTimeMs(textAt(it, "creationDate"));
        item.updatedAt = isoTimeMs(textAt(it, "revisionDate"));

        // Earlier passwords become earlier versions of the login, oldest first.
        if (type == 1)
            for (const auto& [at, h] : bitwardenHistoryOf(it)) {
                // The export keeps only old passwords, so each version repeats the current title,
                // tags, fields and login data and differs in the password alone. This has to come
                // after all of those are filled in.
                wire::ItemInput version = in;
                // A copy, because in.body must keep the current password. The pointer is valid
                // here, as type 1 always set a Login above.
                Body::Login login = *in.body.as<Body::Login>();
                login.password = textAt(*h, "password");
                version.body = std::move(login);
                item.history.push_back({std::move(version), at});
            }
        // in refers into item, so it must not be read after this move.
        batch.items.push_back(std::move(item));
    }
    return batch;
}

} // namespace pelmora::core
