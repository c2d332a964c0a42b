/*
 * Parses the JSON of an export and reads it through accessors that answer null, empty, false or
 * nullopt for what is missing or of another type. parseJson bounds the nesting with a plain scan
 * before the real parse, and the recursive wipeJson and textBytes rely on that bound. The keyed
 * accessors go through member, which returns a reference into the document or to one shared null,
 * so its result must not be used after the document is wiped.
 */
#include "vault_core/transfer/json_support.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/secret_bytes.h"

namespace pelmora::core::formats {

namespace {

// Deeper than any export nests; keeps a crafted file from exhausting the stack.
constexpr int kMaxDepth = 64;

// Counts open brackets outside strings without recursion. Malformed text is not noticed here; the
// parse that follows refuses it.
bool tooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // 64 open levels pass, the 65th is refused.
            if (++depth > kMaxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

const Json& null()
{
    // Static, so that member can hand out a reference to it.
    static const Json kNull;
    return kNull;
}

} // namespace

Json parseJson(std::string_view text, std::string_view format)
{
    if (tooDeep(text))
        throw CoreError::invalidInput<R::jsonTooDeep>(std::string(format));
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) { // a syntax error, or a number out of range
        std::string why = e.what();
        // Cuts the library's leading "[json.exception…] " tag and keeps the readable rest of the
        // message.
        if (const auto close = why.find("] "); why.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            why.erase(0, close + 2);
        throw CoreError::invalidInput<R::jsonInvalid>(std::string(format), why);
    }
}

void wipeJson(Json& document)
{
    // Depth is bounded by the parse, so recursion is safe here.
    if (document.is_string()) {
        wipe(document.get_ref<std::string&>());
    } else if (document.is_structured()) {
        for (auto& child : document)
            wipeJson(child);
    }
    document = nullptr;
}

const Json& member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return null();
    const auto it = object.find(key);
    return it == object.end() ? null() : *it;
}

std::string textOf(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    return {};
}

std::string textAt(const Json& object, std::string_view key) { return textOf(member(object, key)); }

std::optional<std::int64_t> integerAt(const Json& object, std::string_view key)
{
    return integerOf(member(object, key));
}

std::optional<std::int64_t> secondsAt(const Json& object, std::string_view key)
{
    // The bound also keeps the multiplication by 1000 far from overflowing.
    constexpr std::int64_t kMaxSeconds = 253'402'300'799; // 9999-12-31
    const auto s = integerAt(object, key);
    if (!s || *s < -kMaxSeconds || *s > kMaxSeconds)
        return std::nullopt;
    return *s * 1000;
}

std::optional<std::int64_t> integerOf(const Json& v)
{
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Casting a double outside the range of int64 is undefined, so the limits lie just inside
        // 2^63; NaN fails both comparisons. A fraction is cut off: 1.9 gives 1.
        if (d > -9.2e18 && d < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

bool flagAt(const Json& object, std::string_view key)
{
    const Json& v = member(object, key);
    // Only a JSON true counts; the text "true" or the number 1 gives false.
    return v.is_boolean() && v.get<bool>();
}

std::size_t textBytes(const Json& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().size();
    // Numbers, booleans and null add nothing: {"a":"bcd","n":5} counts 1 + 3 + 1 = 5.
    std::size_t total = 0;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            total += it.key().size() + textBytes(*it);
    } else if (value.is_array()) {
        for (const Json& v : value)
            total += textBytes(v);
    }
    return total;
}

} // namespace pelmora::core::formats
