// Reading the JSON exports: a parse that refuses deep nesting and names the
// format in its error, and lenient accessors that never throw on a wrong type.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::formats {

using Json = nlohmann::json;

// Throws invalidInput naming the format when the text is not JSON.
Json parseJson(std::string_view text, std::string_view format);

// Overwrites every text in the document (exports hold passwords) and empties it.
void wipeJson(Json& document);

// Wipes the document however the reading ends.
class JsonWipe {
public:
    explicit JsonWipe(Json& document) : document_(document) {}
    ~JsonWipe() { wipeJson(document_); }
    JsonWipe(const JsonWipe&) = delete;
    JsonWipe& operator=(const JsonWipe&) = delete;

private:
    Json& document_;
};

// The member of an object, or null when the value is no object or lacks it.
const Json& member(const Json& object, std::string_view key);
// A string as it is, a number or boolean in its JSON form, anything else empty.
std::string textOf(const Json& value);
std::string textAt(const Json& object, std::string_view key);
std::optional<std::int64_t> integerOf(const Json& value);
std::optional<std::int64_t> integerAt(const Json& object, std::string_view key);
// Seconds since the epoch as ms; none when out of any plausible range.
std::optional<std::int64_t> secondsAt(const Json& object, std::string_view key);
bool flagAt(const Json& object, std::string_view key);
// The bytes of every text in the value, names included: what a copy of what
// was read from it may take.
std::size_t textBytes(const Json& value);

} // namespace pelmora::core::formats
