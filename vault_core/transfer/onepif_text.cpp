// 1Password 7's 1PIF: one JSON object per record, records separated by
// "***<uuid>***" lines. Folders are records too; items name their folder,
// keep web-form fields, sections of typed fields, notes, tags and times in
// seconds.
#include "vault_core/core_error.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/format_support.h"
#include "vault_core/transfer/json_support.h"
#include "vault_core/transfer/onepassword_items.h"

#include <algorithm>
#include <map>
#include <set>

namespace pelmora::core {

namespace {

using namespace formats;

// Type names not in the table become other, which keeps all of the item's fields as custom fields.
// The categories document, apiToken and sshKey have no entry here, so this reader doesn't produce
// them.
OpCategory categoryOf(const std::string& typeName)
{
    static const std::map<std::string, OpCategory, std::less<>> kTypes{
        {"webforms.WebForm", OpCategory::login},
        {"passwords.Password", OpCategory::password},
        {"securenotes.SecureNote", OpCategory::secureNote},
        {"wallet.financial.CreditCard", OpCategory::creditCard},
        {"identities.Identity", OpCategory::identity},
        {"wallet.computer.Router", OpCategory::wifi},
        {"wallet.computer.Database", OpCategory::database},
        {"wallet.computer.UnixServer", OpCategory::server},
        {"wallet.computer.License", OpCategory::softwareLicense},
        {"wallet.financial.BankAccountUS", OpCategory::bankAccount},
        {"wallet.government.Passport", OpCategory::passport},
        {"wallet.government.DriversLicense", OpCategory::driverLicense},
        {"wallet.onlineservices.Email.v2", OpCategory::emailAccount},
        {"wallet.membership.Membership", OpCategory::membership},
        {"wallet.membership.RewardProgram", OpCategory::rewardProgram},
    };
    const auto it = kTypes.find(typeName);
    return it == kTypes.end() ? OpCategory::other : it->second;
}

// A section field {k, n, t, v}.
OpField sectionField(const Json& f)
{
    // The type starts as "text", and a kind that matches no branch below keeps it together with
    // the plain text of v.
    OpField out;
    out.id = textAt(f, "n");
    out.label = textAt(f, "t");
    const std::string k = textAt(f, "k");
    const Json& v = member(f, "v");
    out.value = textOf(v);
    // A concealed field whose id starts with "TOTP_" becomes "otp", the type by which the login
    // mapping finds it.
    if (k == "concealed")
        out.type = out.id.rfind("TOTP_", 0) == 0 ? "otp" : "concealed";
    else if (k == "email")
        out.type = "email";
    else if (k == "URL")
        out.type = "url";
    else if (k == "phone")
        out.type = "phone";
    else if (k == "date" && integerOf(v)) {
        // Reached only when v reads as an integer. A date in another form fails that test and
        // stays "text" with the value from textOf.
        out.type = "date";
        out.value = dateOfSeconds(*integerOf(v));
    }
    else if (k == "monthYear" && integerOf(v))
        out.value = monthYearText(*integerOf(v));
    else if (k == "address")
        out.value = addressText(v);
    else if (k == "string" && (out.label == "notes" || out.value.find('\n') != std::string::npos))
        out.type = "multiline";
    return out;
}

// Web-form fields: the ones a person typed (text, password, e-mail).
void webFormFields(const Json& fields, std::vector<OpField>& out)
{
    // Records without a web form have no such list; they add nothing.
    if (!fields.is_array())
        return;
    for (const Json& f : fields) {
        const std::string type = textAt(f, "type");
        const std::string designation = textAt(f, "designation");
        // A designation lets a field through whatever its type, because the mapping finds the
        // username and password by designation as well as by id.
        if (designation.empty() && type != "T" && type != "P" && type != "E")
            continue; // buttons, check boxes and hidden form state
        OpField field;
        field.id = textAt(f, "name");
        // Web-form fields carry no separate label, so the name serves as both.
        field.label = field.id;
        field.value = textAt(f, "value");
        field.designation = designation;
        field.type = type == "P" ? "concealed" : type == "E" ? "email" : "text";
        out.push_back(std::move(field));
    }
}

// Keys of secureContents that are not fields of the item.
const std::set<std::string, std::less<>> kStructureKeys{
    "fields", "sections", "URLs", "notesPlain", "password", "passwordHistory", "htmlForm",
    "htmlMethod", "htmlAction", "htmlID", "htmlName", "URL", "URLs"};

// Decides how a flat key is shown if it stays a custom field. "password" and "pin" match anywhere
// in the lowered key, so "telephonePin" is concealed; "cvv" has to be the whole key.
bool secretKey(const std::string& key)
{
    const std::string k = lowered(key);
    return k.find("password") != std::string::npos || k.find("pin") != std::string::npos || k == "cvv";
}

// Collects lines until a separator line and closes the record there. The separators themselves are
// dropped.
std::vector<std::string> splitRecords(std::string_view text)
{
    std::vector<std::string> records;
    std::string current;
    std::size_t start = 0;
    // The bound is inclusive so that a last line without a newline is read too: for "ab" the end
    // is 2, start becomes 3 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        // Six characters at least, so that the opening and closing stars can't be the same ones:
        // "***" or "*****" alone is ordinary text.
        if (line.size() >= 6 && line.rfind("***", 0) == 0 && line.compare(line.size() - 3, 3, "***") == 0) {
            // Blank text between two separators makes no record, so it can't be reported as
            // unreadable later.
            if (!trimmed(current).empty())
                records.push_back(std::move(current));
            // Needed after the move as well, which leaves the string in an unspecified state.
            current.clear();
        } else {
            // The untrimmed line is kept; trimming was just for recognizing the separator.
            current.append(text.substr(start, end - start)).push_back('\n');
        }
        start = end + 1;
    }
    // The last record counts even when no separator follows it.
    if (!trimmed(current).empty())
        records.push_back(std::move(current));
    return records;
}

} // namespace

// Works in passes: split the text, parse each record, collect the folders, then build the items.
// Bad records are counted and reported, and the import fails only if no record at all is a JSON
// object.
ImportBatch parse1PifText(std::string_view text)
{
    std::vector<std::string> records = splitRecords(text);
    std::vector<Json> objects;
    // Both hold the export's passwords: wiped however the reading ends.
    struct Wipe {
        // References, so the destructor sees what the vectors hold at the end, not at this point.
        // Both vectors are declared before wipeAll and therefore still exist when it is destroyed.
        std::vector<std::string>& records;
        std::vector<Json>& objects;
        ~Wipe()
        {
            for (auto& r : records)
                wipe(r);
            for (auto& o : objects)
                wipeJson(o);
        }
    } wipeAll{records, objects};
    std::vector<std::size_t> unreadable;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A CoreError from one record is swallowed so that it costs that record alone; other
        // exceptions still end the import.
        try {
            Json j = parseJson(records[i], "1PIF record");
            if (j.is_object()) {
                objects.push_back(std::move(j));
                continue;
            }
        } catch (const CoreError&) {
        }
        // Reached by failed parsing and by valid JSON that isn't an object. The number counts
        // records from 1, for the warning.
        unreadable.push_back(i + 1);
    }
    if (objects.empty())
        throw CoreError::invalidInput<R::notA1pifExport>();

    // Folders are gathered in a pass of their own, since a folder's record may come after the
    // items that name it.
    std::map<std::string, std::string> folders;
    for (const Json& o : objects)
        if (textAt(o, "typeName").rfind("system.folder.", 0) == 0)
            folders[textAt(o, "uuid")] = textAt(o, "title");

    ImportBatch batch;
    for (const std::size_t n : unreadable) {
        ++batch.skipped;
        batch.warnings.push_back(warning<wire::R::importUnreadableRecordSkipped>(n));
    }
    for (const Json& o : objects) {
        const std::string typeName = textAt(o, "typeName");
        // Not counted as skipped, unlike the cases below, because these records aren't items of
        // the person.
        if (typeName.rfind("system.", 0) == 0)
            continue; // folders and the marks of deleted items
        const std::string title = trimmed(textAt(o, "title"));
        const std::string shown = title.empty() ? "Untitled" : title;
        if (flagAt(o, "trashed")) {
            ++batch.skipped;
            batch.warnings.push_back(warning<wire::R::importSkippedInTrash>(shown));
            continue;
        }
        const Json& sc = member(o, "secureContents");
        if (!sc.is_object()) {
            ++batch.skipped;
            batch.warnings.push_back(warning<wire::R::importSkippedEmpty>(shown));
            continue;
        }
        OpItem op;
        op.category = categoryOf(typeName);
        op.notes = textAt(sc, "notesPlain");
        op.password = textAt(sc, "password");
        // The location goes in first and the URLs are checked against it, so an address given in
        // both places is listed once.
        if (auto location = nonEmpty(textAt(o, "location")))
            op.urls.push_back(*location);
        if (const Json& urls = member(sc, "URLs"); urls.is_array())
            for (const Json& u : urls)
                if (auto url = nonEmpty(textAt(u, "url"));
                    url && std::find(op.urls.begin(), op.urls.end(), *url) == op.urls.end())
                    op.urls.push_back(*url);
        // Web-form fields go in before section fields. Where both have the same id, the mapping
        // draws the first filled one, so the web form wins.
        webFormFields(member(sc, "fields"), op.fields);
        std::set<std::string> sectionIds;
        if (const Json& sections = member(sc, "sections"); sections.is_array())
            for (const Json& s : sections)
                if (const Json& fields = member(s, "fields"); fields.is_array())
                    for (const Json& f : fields) {
                        op.fields.push_back(sectionField(f));
                        // Remembered so that the flat keys below can be left out where a section
                        // has a field of that id.
                        sectionIds.insert(op.fields.back().id);
                    }
        // Older records keep some fields flat; sections win where both hold one.
        for (const auto& [key, value] : sc.items())
            if (!kStructureKeys.count(key) && !sectionIds.count(key) && (value.is_string() || value.is_number()))
                op.fields.push_back({key, key, textOf(value), secretKey(key) ? "concealed" : "text", ""});

        ImportedItem item;
        auto& in = item.input;
        in.title = shown;
        // Moves op away, so everything read from the record has to be in it by now. The mapping
        // gets the shown title, which is never empty, as it may use it as a network or product
        // name.
        mapOnePasswordItem(std::move(op), shown, in);
        // A missing index counts as 0, which means not a favorite.
        in.favorite = integerAt(o, "faveIndex").value_or(0) > 0;
        if (const Json& tags = member(member(o, "openContents"), "tags"); tags.is_array())
            for (const Json& t : tags)
                if (auto tag = nonEmpty(textOf(t)))
                    in.tags.push_back(*tag);
        // The vault item gets its folder as one more tag. An unknown folder or one without a title
        // adds none.
        if (auto f = folders.find(textAt(o, "folderUuid")); f != folders.end() && !f->second.empty())
            in.tags.push_back(f->second);
        item.createdAt = secondsAt(o, "createdAt");
        item.updatedAt = secondsAt(o, "updatedAt");
        batch.items.push_back(std::move(item));
    }
    return batch;
}

} // namespace pelmora::core
