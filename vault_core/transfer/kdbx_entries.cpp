// The entries of a KeePass database's XML as import items: the standard
// fields onto a login, the rest as custom fields, history, attachments,
// groups as tags; the recycle bin stays behind.
#include "bridge_wire/reasons/reasons.h"
#include "vault_core/core_error.h"
#include "vault_core/transfer/kdbx_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <unordered_map>

namespace pelmora::core::kdbx {

namespace {

// Bounds the recursion of readGroup, so a deeply nested file ends in an error and not in an
// exhausted stack.
constexpr int kMaxGroupDepth = 128;
constexpr std::int64_t kUnixEpochFromYearOne = 62'135'596'800; // seconds from 0001-01-01 to 1970-01-01

// Any letter case counts, so True and true are the same. pugixml gives an empty string for a
// missing attribute, which is false here.
bool isTrue(const char* s)
{
    std::string v(s);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return v == "true";
}

// Exact multiples of 1 MiB are shortened: 10485760 gives "10 MiB", while 1500 gives "1500 bytes".
std::string sizeText(std::size_t bytes)
{
    if (bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Turns an empty text into an absent value, so the login does not carry empty fields.
std::optional<std::string> nonEmpty(std::string s)
{
    if (s.empty())
        return std::nullopt;
    return s;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t kdbxEntriesDaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, which puts the leap day at the end of the year. January and
    // February belong to the year before: 1970-01-01 is handled as a date in 1969.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March. The month formula gives 31 for April and 306 for January
    // without a table. For 1970-01-01 era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 - 719468 is 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 3.x writes ISO 8601 UTC, 4.x base64 of seconds since year one.
std::optional<std::int64_t> timeOf(std::string_view text)
{
    text = trimmedView(text);
    if (text.empty())
        return std::nullopt;
    // The standard base64 alphabet has no '-', so a dash at index 4 cannot appear in the 4.x form.
    // Text after the first 19 characters, such as the Z, is ignored.
    if (text.size() >= 19 && text[4] == '-' && text[10] == 'T') {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        const std::string t(text.substr(0, 19));
        // A second of 60 is let through for leap seconds.
        if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6 || mo < 1 || mo > 12 ||
            d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
            return std::nullopt;
        const std::int64_t days = kdbxEntriesDaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        // Milliseconds since 1970, the same unit as the other branch: 1970-01-02T00:00:01 gives
        // 86401000.
        return ((days * 24 + h) * 60 + mi) * 60'000 + static_cast<std::int64_t>(s) * 1000;
    }
    std::string raw;
    if (!decodeBase64(text, raw) || raw.size() != 8)
        return std::nullopt;
    // The eight bytes are little-endian, so the loop runs from the last byte down to the first.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
    const auto seconds = static_cast<std::int64_t>(v);
    // The upper bound keeps the multiplication by 1000 far inside 64 bits.
    if (seconds < 0 || seconds > 400'000'000'000)
        return std::nullopt;
    // 62135596800 seconds give 0; earlier times come out negative.
    return (seconds - kUnixEpochFromYearOne) * 1000;
}

// Both ';' and ',' separate, and blank pieces are dropped: "a; b,,c" gives a, b and c.
std::vector<std::string> splitTags(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // start may equal the size after a trailing separator. That turn yields an empty piece, which
    // is dropped, and then ends the loop.
    while (start <= text.size()) {
        const auto end = text.find_first_of(";,", start);
        const auto piece = trimmedView(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty())
            out.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Keeps the first of equal tags and ignores an empty one, so callers can pass a group path that is
// empty for entries directly in the root group.
void addTag(std::vector<std::string>& tags, std::string tag)
{
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end())
        tags.push_back(std::move(tag));
}

// Percent-encodes byte by byte: '+' becomes %2B and a two-byte UTF-8 character becomes two
// escapes. The loop variable is unsigned so that the shift gives an index from 0 to 15.
std::string uriEscaped(std::string_view s)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char ch : s) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~')
            out += static_cast<char>(ch);
        else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

// Does the whole import in its constructor; take then hands over the result. Plaintexts of
// protected elements are collected first, then the attachment pool is built from them, and then
// the group tree is walked, with each entry becoming an item or a warning. The content, the limits
// and the document must stay alive while this runs, since the reader holds references and looks
// nodes up by address.
class EntryReader {
public:
    EntryReader(Content& content, const pugi::xml_document& doc, const Limits& limits)
        : content_(content), limits_(limits)
    {
        // Has to run before any value is read: readPool, valueOf and textOf look for plaintext in
        // the map it fills, and would otherwise take the encrypted text from the XML.
        decryptProtected(doc);
        const auto file = doc.child("KeePassFile");
        const auto meta = file.child("Meta");
        checkHeaderHash(meta);
        readPool(meta);
        const auto bin = trimmedView(meta.child_value("RecycleBinUUID"));
        std::string raw;
        // A missing, undecodable or all-zero id leaves recycleBin_ unset, and then no group counts
        // as the bin. The base64 text is stored, not the decoded bytes, because readGroup compares
        // text.
        if (!bin.empty() && decodeBase64(bin, raw) && raw.find_first_not_of('\0') != std::string::npos)
            recycleBin_ = std::string(bin);
        // pugixml returns a null node for a missing child and accepts further lookups on it, so
        // one check covers the whole chain.
        const auto root = file.child("Root").child("Group");
        if (!root)
            throw CoreError::corrupted<R::kdbxNoRootGroup>();
        readGroup(root, "", 0, false);
    }

    // Moves the batch out, so it is meant to be called once.
    ImportBatch take() { return std::move(batch_); }

private:
    // Protected values share one keystream in document order, wherever they are.
    void decryptProtected(const pugi::xml_document& doc)
    {
        // Walks the tree in document order without recursion, so deep nesting does not use up the
        // stack before readGroup can check the depth. Old versions and pooled attachments are
        // visited too, since their protected values also use up keystream.
        pugi::xml_node node = doc.first_child();
        while (node) {
            if (node.type() == pugi::node_element && isTrue(node.attribute("Protected").value())) {
                std::string value;
                if (!decodeBase64(node.child_value(), value))
                    throw CoreError::corrupted<R::kdbxProtectedValueDamaged>();
                // Without a stream the decoded bytes are kept as they are.
                if (content_.stream)
                    content_.stream->apply(value);
                protected_.emplace(node.internal_object(), SecretBytes(std::move(value)));
            }
            if (node.first_child())
                node = node.first_child();
            else {
                // After a leaf, climbs to the nearest ancestor that has a next sibling. Climbing
                // past the document node gives a null node, which ends both loops.
                while (node && !node.next_sibling())
                    node = node.parent();
                if (node)
                    node = node.next_sibling();
            }
        }
    }

    // Applies to version 3 databases that store a hash; others pass unchecked. A stored hash that
    // cannot be decoded counts as a mismatch.
    void checkHeaderHash(const pugi::xml_node& meta)
    {
        const auto text = trimmedView(meta.child_value("HeaderHash"));
        if (content_.majorVersion != 3 || text.empty())
            return;
        std::string stored;
        if (!decodeBase64(text, stored) || stored != content_.headerHash)
            throw CoreError::corrupted<R::kdbxHeaderHashMismatch>();
    }

    // Collects the attachments kept under Meta, which 3.x entries refer to by ID. A protected one
    // is already decrypted here, so unpacking is the last step. If an ID repeats, the later
    // element replaces the earlier one.
    void readPool(const pugi::xml_node& meta)
    {
        for (auto b = meta.child("Binaries").child("Binary"); b; b = b.next_sibling("Binary")) {
            std::string data;
            if (!valueOf(b, data))
                throw CoreError::corrupted<R::kdbxAttachmentDamaged>();
            if (isTrue(b.attribute("Compressed").value())) {
                // Held as SecretBytes while data is overwritten with the unpacked content.
                SecretBytes packed(std::move(data));
                try {
                    // One byte more than the maximum is allowed, so an attachment of exactly the
                    // maximum size never meets the limit inside gunzip. One that is a single byte
                    // larger may pass here and is then refused by copyPooled.
                    data = gunzip(packed.str(), limits_.maxAttachmentBytes + 1);
                } catch (const CoreError& e) {
                    // gunzip reports an oversized result as invalid input. Damage and library
                    // errors have other kinds and still stop the import.
                    if (e.kind() != CoreError::Kind::InvalidInput)
                        throw;
                    // Too large to keep: the entries that use it say so.
                    tooLarge_.insert(b.attribute("ID").value());
                    continue;
                }
            }
            pool_[b.attribute("ID").value()] = SecretBytes(std::move(data));
        }
    }

    // A protected value's plaintext, or the element's own base64 content.
    bool valueOf(const pugi::xml_node& node, std::string& out) const
    {
        // Looked up first, because the text in the XML of a protected node is still encrypted.
        if (const auto it = protected_.find(node.internal_object()); it != protected_.end()) {
            out = it->second.str();
            return true;
        }
        return decodeBase64(node.child_value(), out);
    }

    // Unlike valueOf, an unprotected value is taken as plain text here and not decoded as base64.
    std::string textOf(const pugi::xml_node& value) const
    {
        if (const auto it = protected_.find(value.internal_object()); it != protected_.end())
            return it->second.str();
        return value.child_value();
    }

    void readGroup(const pugi::xml_node& group, const std::string& path, int depth, bool inBin)
    {
        if (depth > kMaxGroupDepth)
            throw CoreError::corrupted<R::kdbxGroupsTooDeep>();
        // Passed down the recursion, so everything nested below the recycle bin is in it too. Both
        // ids are compared as trimmed base64 text.
        inBin = inBin || (recycleBin_ && trimmedView(group.child_value("UUID")) == *recycleBin_);
        for (auto child = group.first_child(); child; child = child.next_sibling()) {
            const std::string_view name = child.name();
            // Entries and subgroups are taken in document order. A group Mail inside Work below
            // the root gets the path "Work/Mail", which versionOf later adds as one tag.
            if (name == "Entry")
                readEntry(child, path, inBin);
            else if (name == "Group") {
                const std::string childName(trimmedView(child.child_value("Name")));
                // The root group is the database itself, not a folder.
                const std::string childPath = depth == 0 && path.empty() ? childName : path + "/" + childName;
                readGroup(child, childPath, depth + 1, inBin);
            }
        }
    }

    // An entry is named in warnings by its title, or by its id when it has none.
    struct EntryName {
        std::string title;
        std::string uuid;
    };

    // Fills the title or the id, not both; warning picks its message by whether the title is
    // empty.
    static EntryName nameOf(const pugi::xml_node& entry, const std::map<std::string, std::string>& fields)
    {
        if (const auto it = fields.find("Title"); it != fields.end() && !it->second.empty())
            return {it->second, {}};
        return {{}, std::string(trimmedView(entry.child_value("UUID")))};
    }

    // Both messages receive the same further arguments after the name, so the two reasons of a
    // pair must take the same parameters.
    template<wire::ReasonId titled, wire::ReasonId untitled, class... A>
    static std::string warning(const EntryName& name, const A&... args)
    {
        if (!name.title.empty())
            return wire::reason<titled>(name.title, args...).text();
        return wire::reason<untitled>(name.uuid, args...).text();
    }

    // values finds a field by its key, order keeps the document order that the sorted map loses,
    // and concealed holds the keys to be shown hidden.
    struct Fields {
        std::map<std::string, std::string> values;
        std::set<std::string> concealed;
        std::vector<std::string> order;
    };

    Fields fieldsOf(const pugi::xml_node& entry) const
    {
        Fields f;
        for (auto s = entry.child("String"); s; s = s.next_sibling("String")) {
            const std::string key = s.child_value("Key");
            const auto value = s.child("Value");
            // The first field with a given key wins, and fields without a key are dropped. This
            // also keeps each key in order just once.
            if (key.empty() || f.values.count(key))
                continue;
            f.values[key] = textOf(value);
            f.order.push_back(key);
            // Either attribute is enough to conceal a field; ProtectInMemory may stand on a value
            // that is plain text in the XML.
            if (isTrue(value.attribute("Protected").value()) || isTrue(value.attribute("ProtectInMemory").value()))
                f.concealed.insert(key);
        }
        return f;
    }

    // One to four digits and nothing else, so an accepted value can go into a URI without
    // escaping.
    static bool numeric(std::string_view s)
    {
        return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string_view::npos;
    }

    // Strips blanks and '=' padding before escaping, so "abcd efgh==" becomes abcdefgh.
    static std::string secretUri(std::string_view seed)
    {
        std::string secret;
        for (const char ch : seed)
            if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '=')
                secret += ch;
        return "otpauth://totp/?secret=" + uriEscaped(secret);
    }

    // The one-time code: an otpauth URI, KeePass's own TimeOtp fields, or
    // KeePassXC's seed and settings. Forms the code generator cannot run
    // (Steam, unknown algorithms) stay as custom fields.
    static std::optional<std::string> totpOf(Fields& f, std::set<std::string>& used)
    {
        // Returns views into f.values, so the fields must not change while the results are in use.
        // A missing field reads as empty.
        const auto get = [&](const char* key) {
            const auto it = f.values.find(key);
            return it == f.values.end() ? std::string_view() : trimmedView(it->second);
        };
        // Any other text in otp falls through to the next forms, and the field stays a custom
        // field.
        if (const auto v = get("otp"); v.starts_with("otpauth://")) {
            used.insert("otp");
            return std::string(v);
        }
        if (const auto seed = get("TimeOtp-Secret-Base32"); !seed.empty()) {
            std::string uri = secretUri(seed);
            const auto period = get("TimeOtp-Period"), digits = get("TimeOtp-Length");
            const auto algorithm = get("TimeOtp-Algorithm");
            // Returning here leaves used untouched, so the whole TimeOtp group is kept as custom
            // fields. The TOTP Seed form is then not tried.
            if ((!period.empty() && !numeric(period)) || (!digits.empty() && !numeric(digits)))
                return std::nullopt;
            if (!period.empty())
                uri += "&period=" + std::string(period);
            if (!digits.empty())
                uri += "&digits=" + std::string(digits);
            // SHA-1 is the default of an otpauth URI, so it adds no parameter, and neither does a
            // missing algorithm.
            if (algorithm == "HMAC-SHA-256")
                uri += "&algorithm=SHA256";
            else if (algorithm == "HMAC-SHA-512")
                uri += "&algorithm=SHA512";
            else if (!algorithm.empty() && algorithm != "HMAC-SHA-1")
                return std::nullopt;
            // Marked once the URI is complete, so that versionOf does not list the same fields
            // again. Names the entry does not have do no harm.
            used.insert({"TimeOtp-Secret-Base32", "TimeOtp-Period", "TimeOtp-Length", "TimeOtp-Algorithm"});
            return uri;
        }
        const auto seed = get("TOTP Seed");
        if (seed.empty())
            return std::nullopt;
        std::string uri = secretUri(seed);
        if (const auto text = get("TOTP Settings"); !text.empty()) {
            const auto semi = text.find(';');
            // The settings hold a period and optional digits around a semicolon: "30;6" adds
            // period=30 and digits=6, while "30" adds the period alone.
            const auto period = trimmedView(text.substr(0, semi));
            const auto digits = semi == std::string_view::npos ? std::string_view() : trimmedView(text.substr(semi + 1));
            // Settings such as "30;S" fail the digit test, so both fields stay custom fields.
            if (!numeric(period) || (!digits.empty() && !numeric(digits)))
                return std::nullopt;
            uri += "&period=" + std::string(period);
            if (!digits.empty())
                uri += "&digits=" + std::string(digits);
        }
        used.insert({"TOTP Seed", "TOTP Settings"});
        return uri;
    }

    struct Version {
        wire::ItemInput input;
        std::optional<std::int64_t> created;
        std::optional<std::int64_t> updated;
        bool empty = true;
    };

    // Builds one state of an entry and serves both the current one and each old one from its
    // history. Every field ends up either on the login or among the custom fields, and used
    // decides which.
    Version versionOf(const pugi::xml_node& entry, const std::string& groupPath) const
    {
        Fields f = fieldsOf(entry);
        std::set<std::string> used{"Title", "UserName", "Password", "URL", "Notes"};
        const auto get = [&](const char* key) {
            const auto it = f.values.find(key);
            return it == f.values.end() ? std::string() : it->second;
        };
        Version v;
        const std::string title = get("Title"), url(trimmedView(get("URL"))), user = get("UserName");
        // An item needs a title, so the URL and then the user name stand in for a missing one.
        v.input.title = !title.empty() ? title : !url.empty() ? url : !user.empty() ? user : "Untitled entry";
        wire::ItemBodyDto::Login login;
        login.username = nonEmpty(user);
        // The list subtitle the application gives a login it writes.
        v.input.subtitle = login.username;
        login.password = nonEmpty(get("Password"));
        if (!url.empty())
            login.urls.push_back({url, wire::UrlMatchModeDto::baseDomain});
        login.notes = nonEmpty(get("Notes"));
        // Must run before the loop over the fields, because it adds the keys it consumed to used.
        login.totp = totpOf(f, used);
        v.empty = title.empty() && url.empty() && user.empty() && !login.password && !login.notes;
        std::uint32_t position = 0;
        for (const auto& key : f.order) {
            if (used.count(key))
                continue;
            // position rises only for fields that are kept, so the custom fields are numbered from
            // 0 without gaps.
            v.input.customFields.push_back(
                {key, f.values[key], f.concealed.count(key) ? "concealed" : "text", position++});
            v.empty = false;
        }
        v.input.body = wire::ItemBodyDto(std::move(login));
        for (auto& tag : splitTags(entry.child_value("Tags")))
            addTag(v.input.tags, std::move(tag));
        // The group path comes after the entry's own tags, and is dropped if one of them is equal
        // to it.
        addTag(v.input.tags, groupPath);
        const auto times = entry.child("Times");
        v.created = timeOf(times.child_value("CreationTime"));
        v.updated = timeOf(times.child_value("LastModificationTime"));
        return v;
    }

    void readEntry(const pugi::xml_node& entry, const std::string& groupPath, bool inBin)
    {
        const EntryName name = nameOf(entry, fieldsOf(entry).values);
        // Checked before attachments are read, so entries in the bin cost no copies and give one
        // warning each.
        if (inBin) {
            ++batch_.skipped;
            batch_.warnings.push_back(warning<wire::R::kdbxEntryInRecycleBin, wire::R::kdbxUntitledInRecycleBin>(name));
            return;
        }
        Version current = versionOf(entry, groupPath);
        ImportedItem item;
        // Read before the test for emptiness, because an entry that holds nothing but a file is
        // still imported.
        readAttachments(entry, name, item.attachments);
        if (current.empty && item.attachments.empty()) {
            ++batch_.skipped;
            batch_.warnings.push_back(warning<wire::R::kdbxEntryEmpty, wire::R::kdbxUntitledEmpty>(name));
            return;
        }
        item.input = std::move(current.input);
        item.createdAt = current.created;
        item.updatedAt = current.updated;
        // Old versions get the tags of the group the entry is in now. Their fields are read but
        // not their attachments.
        for (auto old = entry.child("History").child("Entry"); old; old = old.next_sibling("Entry")) {
            Version v = versionOf(old, groupPath);
            // Falls back from the modification time to the creation time and then to 0, which
            // sorts an undated version before any dated since 1970.
            item.history.push_back({std::move(v.input), v.updated.value_or(v.created.value_or(0))});
        }
        // Oldest first. Being stable, it leaves versions with equal times, such as several undated
        // ones, in document order.
        std::stable_sort(item.history.begin(), item.history.end(),
                         [](const ImportedVersion& a, const ImportedVersion& b) { return a.savedAt < b.savedAt; });
        batch_.items.push_back(std::move(item));
    }

    // Each Binary element gives one attachment or one warning, so a missing or oversized file does
    // not stop the entry. Its content comes from the 4.x list, the 3.x pool or the element itself.
    void readAttachments(const pugi::xml_node& entry, const EntryName& name, std::vector<ImportedAttachment>& out)
    {
        for (auto b = entry.child("Binary"); b; b = b.next_sibling("Binary")) {
            std::string fileName(trimmedView(b.child_value("Key")));
            if (fileName.empty())
                fileName = "attachment";
            const auto value = b.child("Value");
            std::string data;
            bool found = false;
            bool tooLarge = false;
            // A pooled attachment is copied for each reference: each copy is
            // counted before it is made, so many references to one large
            // attachment are refused rather than filling the memory.
            const auto copyPooled = [&](const SecretBytes& pooled) {
                // Tested before the bytes are counted, so an attachment that will not be copied
                // does not use up the allowance.
                if (pooled.size() > limits_.maxAttachmentBytes) {
                    tooLarge = true;
                    return;
                }
                holdBytes(batch_, pooled.size());
                data = pooled.str();
            };
            if (const auto ref = value.attribute("Ref")) {
                const std::string id = ref.value();
                // In version 4 the reference is an index into content_.binaries: with three
                // binaries, "0" to "2" are found and "3" is missing. Before that it is the ID
                // under which readPool stored the data.
                if (content_.majorVersion >= 4) {
                    char* end = nullptr;
                    const unsigned long index = std::strtoul(id.c_str(), &end, 10);
                    // The whole text has to be consumed, so "2x" is reported as missing and not
                    // read as 2.
                    if (!id.empty() && *end == '\0' && index < content_.binaries.size()) {
                        copyPooled(content_.binaries[index]);
                        found = true;
                    }
                } else if (const auto it = pool_.find(id); it != pool_.end()) {
                    copyPooled(it->second);
                    found = true;
                } else if (tooLarge_.count(id)) {
                    // Counts as found, so the warning below says too large and not missing.
                    tooLarge = true;
                    found = true;
                }
            } else {
                found = valueOf(value, data);
            }
            if (!found) {
                batch_.warnings.push_back(
                    warning<wire::R::kdbxEntryAttachmentMissing, wire::R::kdbxUntitledAttachmentMissing>(name, fileName));
                continue;
            }
            // The size test catches inline content, which did not go through copyPooled; for
            // pooled content the flag is what matters, since data is still empty.
            if (data.size() > limits_.maxAttachmentBytes || tooLarge) {
                wipe(data);
                batch_.warnings.push_back(
                    warning<wire::R::kdbxEntryAttachmentTooLarge, wire::R::kdbxUntitledAttachmentTooLarge>(
                        name, fileName, sizeText(limits_.maxAttachmentBytes)));
                continue;
            }
            out.push_back({std::move(fileName), "application/octet-stream", SecretBytes(std::move(data))});
        }
    }

    Content& content_;
    const Limits& limits_;
    // Keyed by the address of the pugixml node, so the entries mean something only while the
    // parsed document exists.
    std::unordered_map<const void*, SecretBytes> protected_;
    std::map<std::string, SecretBytes> pool_;
    std::set<std::string> tooLarge_;
    // The base64 id as written in the file; unset when the database names no bin.
    std::optional<std::string> recycleBin_;
    ImportBatch batch_;
};

} // namespace

// Parsing in place rewrites the buffer of content.xml, and the nodes point into it. The buffer
// must therefore stay put until the reader is done, and it cannot be parsed a second time.
ImportBatch readEntries(Content& content, const Limits& limits)
{
    pugi::xml_document doc;
    // No DOCTYPE processing: pugixml expands only the five predefined
    // entities and character references, never declared ones. Parsed in
    // place, so the document's text lives in the buffer that is wiped.
    // A value of spaces alone is kept as written.
    const auto parsed = doc.load_buffer_inplace(content.xml.str().data(), content.xml.size(),
                                                (pugi::parse_default | pugi::parse_ws_pcdata_single) &
                                                    ~pugi::parse_doctype,
                                                pugi::encoding_utf8);
    if (!parsed)
        throw CoreError::corrupted<R::kdbxContentMalformed>(parsed.description());
    if (!doc.child("KeePassFile"))
        throw CoreError::corrupted<R::kdbxContentNotKeepass>();
    // All reading happens in this constructor, so errors in the content are thrown here and no
    // partial batch is returned.
    EntryReader reader(content, doc, limits);
    return reader.take();
}

} // namespace pelmora::core::kdbx
