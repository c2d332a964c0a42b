// An item's content as the vault file keeps it from format 4 on. The item
// mapping hands the store its content in the bridge's byte layout (a format
// byte, then the body and the custom fields with every length, count, tag and
// number four or eight bytes wide); the store writes the same values with
// varints and gives back exactly the bytes it was given, so nothing above the
// store (sync compares content bytes) sees a difference. Content in any other
// layout is kept as it is. The packed size follows from the fields' lengths
// alone, as the plain size does: nothing is compressed.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include "bridge_wire/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::core::content_codec {

// The layout the item mapping writes, named by its first byte.
inline constexpr std::uint8_t kMappedFormat = 1;

// An item's content in the mapping's layout.
SecretBytes encodeMapped(const wire::ItemBodyDto& body, const std::vector<wire::CustomFieldDto>& fields);

// The stored form of `content`.
SecretBytes pack(std::string_view content);
// The content a stored form holds; corrupted, naming `what`, when the form
// is damaged or cut short.
SecretBytes unpack(std::string_view stored, const std::string& what);

} // namespace pelmora::core::content_codec
