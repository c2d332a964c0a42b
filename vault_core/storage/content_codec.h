// An item's content as the vault file keeps it from format 4 on. The item
// mapping hands the store its content in the bridge's byte layout (a format
// byte, then the body and the custom fields with every length, count, tag and
// number four or eight bytes wide); the store writes the same values with
// varints and gives back exactly the bytes it was given, so nothing above the
// store (sync compares content bytes) sees a difference. Content in any other
// layout is kept as it is. Nothing is compressed: the packed size follows
// from the fields' lengths and which of them the item's own search text holds
// as words (never across items).
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include "bridge_wire/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::content_codec {

// The layout the item mapping writes, named by its first byte.
inline constexpr std::uint8_t kMappedFormat = 1;

// An item's content in the mapping's layout.
SecretBytes encodeMapped(const wire::ItemBodyDto& body, const std::vector<wire::CustomFieldDto>& fields);

// Whether a custom field's value goes into the item's search text (a text-like
// type and a label that does not name a secret).
bool searchableCustomField(std::string_view label, std::string_view type);

// Calls `add` with each text of an item's content that its search text is
// made of, notes first, then the body's other fields and the custom fields in
// their order: names, places and notes, never passwords, numbers or keys.
// pack stores by reference only these texts, by the same rule.
void forEachSearchableText(const wire::ItemBodyDto& body, const std::vector<wire::CustomFieldDto>& fields,
                           const std::function<void(const std::string&)>& add);

// The stored form of `content`. A text of the content that stands as whole
// words in `searchText` (the item's own, sealed in its record, which is always
// opened first) is kept as where it stands there, so the words the search
// repeats are stored once; only texts of the fields the search text is made
// of, never a secret's. The same search text must be given to unpack.
SecretBytes pack(std::string_view content, std::string_view searchText);
// The content a stored form holds; corrupted, naming `what`, when the form
// is damaged or cut short or names words the search text does not hold.
SecretBytes unpack(std::string_view stored, std::string_view searchText, const std::string& what);

} // namespace pelmora::core::content_codec
