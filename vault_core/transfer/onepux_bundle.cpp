// 1Password 8's 1PUX: a zip archive whose "export.data" JSON lists accounts,
// their vaults and the vaults' items; documents and file fields point at
// "files/<documentId>__<file name>" entries.
#include "vault_core/core_error.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/format_support.h"
#include "vault_core/transfer/json_support.h"
#include "vault_core/transfer/onepassword_items.h"
#include "vault_core/transfer/zip_reader.h"

#include <algorithm>
#include <map>

namespace pelmora::core {

namespace {

using namespace formats;

// The vault's own limit for one attachment.
constexpr std::uint64_t kMaxAttachmentBytes = 50ull * 1024 * 1024;

// The codes are compared as text, leading zeros included, so "001" matches and "1" wouldn't. A
// code outside the table becomes other, and the item's fields are then kept as custom fields.
OpCategory onepuxBundleCategoryOf(const std::string& uuid)
{
    static const std::map<std::string, OpCategory, std::less<>> kCategories{
        {"001", OpCategory::login},           {"002", OpCategory::creditCard},
        {"003", OpCategory::secureNote},      {"004", OpCategory::identity},
        {"005", OpCategory::password},        {"006", OpCategory::document},
        {"100", OpCategory::softwareLicense}, {"101", OpCategory::bankAccount},
        {"102", OpCategory::database},        {"103", OpCategory::driverLicense},
        {"105", OpCategory::membership},      {"106", OpCategory::passport},
        {"107", OpCategory::rewardProgram},   {"109", OpCategory::wifi},
        {"110", OpCategory::server},          {"111", OpCategory::emailAccount},
        {"112", OpCategory::apiToken},        {"114", OpCategory::sshKey},
    };
    const auto it = kCategories.find(uuid);
    return it == kCategories.end() ? OpCategory::other : it->second;
}

// Gathered while the fields are read and resolved against the archive later by attach, once the
// item itself is built.
struct FileRef {
    std::string documentId;
    std::string fileName;
};

// A section field: {id, title, value: {<type>: <value>}}.
void onepuxBundleSectionField(const Json& f, std::vector<OpField>& fields, std::vector<FileRef>& files)
{
    const Json& value = member(f, "value");
    // A field without a typed value is dropped, title included, as there is nothing to keep.
    if (!value.is_object() || value.empty())
        return;
    // The key names the type and the member holds the value: {"concealed": "x"} gives type
    // "concealed" and v = "x". Just the first member is looked at.
    const auto first = value.begin();
    const std::string type = first.key();
    const Json& v = *first;
    OpField out;
    out.id = textAt(f, "id");
    out.label = textAt(f, "title");
    // The plain text is the default; the branches below replace it where the value is structured
    // or a number.
    out.value = textOf(v);
    if (type == "concealed") {
        out.type = "concealed";
    } else if (type == "totp") {
        out.type = "otp";
    } else if (type == "email") {
        out.type = "email";
        // The address may stand as plain text or inside an object; plain text is already in
        // out.value.
        if (v.is_object())
            out.value = textAt(v, "email_address");
    } else if (type == "phone") {
        out.type = "phone";
    } else if (type == "url") {
        out.type = "url";
    } else if (type == "date" && integerOf(v)) {
        out.type = "date";
        // Without an integer this branch isn't taken, and the field stays "text" with the value
        // from textOf.
        out.value = dateOfSeconds(*integerOf(v));
    } else if (type == "monthYear" && integerOf(v)) {
        // Turns 202512 into "12/2025", which the credit card mapping can split again for its
        // expiry.
        out.value = monthYearText(*integerOf(v));
    } else if (type == "address") {
        out.value = addressText(v);
    } else if (type == "file") {
        // A file makes no field, so it won't show up among the custom fields; it becomes an
        // attachment.
        files.push_back({textAt(v, "documentId"), textAt(v, "fileName")});
        return;
    } else if (type == "sshKey") {
        // The private key, with what 1Password derived from it beside.
        out.id = "private_key";
        out.type = "concealed";
        // One value becomes four fields, with the ids that the sshKey mapping draws. In an item of
        // another category they stay custom fields under these labels. A key that isn't an object
        // falls through to the common push with its plain text.
        if (v.is_object()) {
            out.value = textAt(v, "privateKey");
            const Json& meta = member(v, "metadata");
            fields.push_back(std::move(out));
            fields.push_back({"public_key", "public key", textAt(meta, "publicKey"), "text", ""});
            fields.push_back({"fingerprint", "fingerprint", textAt(meta, "fingerprint"), "text", ""});
            fields.push_back({"key_type", "key type", textAt(meta, "keyType"), "text", ""});
            return;
        }
    } else if (type == "reference") {
        return; // a link to another item: nothing of its own
    } else if (type == "string" && out.value.find('\n') != std::string::npos) {
        // A line break is the sign of longer text; single-line strings stay "text".
        out.type = "multiline";
    }
    fields.push_back(std::move(out));
}

// Goes by the file name's ending, not by the contents. "Scan.PDF" is lowered to "pdf" and found,
// while "notes.tar.gz" looks up "gz" and gets the general type, as does a name without a dot.
std::string mimeTypeOf(const std::string& fileName)
{
    static const std::map<std::string, std::string, std::less<>> kTypes{
        {"txt", "text/plain"}, {"pdf", "application/pdf"}, {"png", "image/png"},
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"json", "application/json"}, {"zip", "application/zip"}};
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string::npos)
        if (const auto it = kTypes.find(lowered(fileName.substr(dot + 1))); it != kTypes.end())
            return it->second;
    return "application/octet-stream";
}

// The earlier passwords that have a time and a value: the newest
// kImportHistoryKept, oldest first.
std::vector<std::pair<std::int64_t, const Json*>> onepuxHistoryOf(const Json& details)
{
    // The pointers lead into details, so that JSON must stay alive and unchanged while the list is
    // used. The size count and the copying both call this, so they agree on which versions matter.
    std::vector<std::pair<std::int64_t, const Json*>> out;
    const Json& list = member(details, "passwordHistory");
    if (!list.is_array())
        return out;
    for (const Json& h : list) {
        const auto time = secondsAt(h, "time");
        if (time && !textAt(h, "value").empty())
            out.emplace_back(*time, &h);
    }
    // Stable, so entries with the same time keep the order of the export.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The list runs from old to new, so the surplus is cut from the front: with 5 entries and a
    // limit of 3, the 2 oldest go.
    if (out.size() > kImportHistoryKept)
        out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(kImportHistoryKept));
    return out;
}

// Turns one item of the export after another into batch entries. It holds references to the
// archive and the batch, so both must outlive it. For each item, read builds an OpItem, has it
// mapped, adds the earlier versions and then the attachments.
class ItemReader {
public:
    ItemReader(ZipReader& zip, ImportBatch& batch) : zip_(zip), batch_(batch) {}

    void read(const Json& it)
    {
        const Json& overview = member(it, "overview");
        const Json& details = member(it, "details");
        const std::string title = trimmed(textAt(overview, "title"));
        const std::string shown = title.empty() ? "Untitled" : title;
        if (!it.is_object()) {
            skip(warning<wire::R::importEntryNotAnItem>());
            return;
        }
        const std::string state = textAt(it, "state");
        // Any other state, or none, is imported.
        if (state == "deleted" || state == "trashed") {
            skip(warning<wire::R::importSkippedInTrash>(shown));
            return;
        }
        OpItem op;
        op.category = onepuxBundleCategoryOf(textAt(it, "categoryUuid"));
        op.notes = textAt(details, "notesPlain");
        op.password = textAt(details, "password");
        // The main url goes in first, and the list after it adds just those not yet present.
        if (auto url = nonEmpty(textAt(overview, "url")))
            op.urls.push_back(*url);
        if (const Json& urls = member(overview, "urls"); urls.is_array())
            for (const Json& u : urls)
                if (auto url = nonEmpty(textAt(u, "url"));
                    url && std::find(op.urls.begin(), op.urls.end(), *url) == op.urls.end())
                    op.urls.push_back(*url);
        // Login fields go in ahead of section fields, so a draw by the same id finds the login
        // field first.
        if (const Json& loginFields = member(details, "loginFields"); loginFields.is_array())
            for (const Json& f : loginFields) {
                const std::string type = textAt(f, "fieldType");
                const std::string designation = textAt(f, "designation");
                // A designated field is kept whatever its type, as the mapping looks for the
                // username and password by designation too.
                if (designation.empty() && type != "T" && type != "P" && type != "E")
                    continue; // buttons, check boxes and hidden form state
                op.fields.push_back({textAt(f, "name"), textAt(f, "name"), textAt(f, "value"),
                                     type == "P" ? "concealed" : type == "E" ? "email" : "text", designation});
            }
        std::vector<FileRef> files;
        if (const Json& sections = member(details, "sections"); sections.is_array())
            for (const Json& s : sections)
                if (const Json& fields = member(s, "fields"); fields.is_array())
                    for (const Json& f : fields)
                        onepuxBundleSectionField(f, op.fields, files);
        // Put in front, so that a document's own file comes before files from its sections.
        if (const Json& doc = member(details, "documentAttributes"); doc.is_object())
            files.insert(files.begin(), {textAt(doc, "documentId"), textAt(doc, "fileName")});

        ImportedItem item;
        auto& in = item.input;
        in.title = shown;
        // Empties op. The file references are kept apart from it and are still needed below.
        mapOnePasswordItem(std::move(op), shown, in);
        in.favorite = integerAt(it, "favIndex").value_or(0) > 0;
        if (const Json& tags = member(overview, "tags"); tags.is_array())
            for (const Json& t : tags)
                if (auto tag = nonEmpty(textOf(t)))
                    in.tags.push_back(*tag);
        item.createdAt = secondsAt(it, "createdAt");
        item.updatedAt = secondsAt(it, "updatedAt");
        // Has to follow the mapping, the favorite mark and the tags, since each earlier version
        // starts as a copy of item.input.
        history(details, item);
        for (const FileRef& f : files)
            attach(f, shown, item);
        // Added last, so an exception from attach leaves no half-built item in the batch.
        batch_.items.push_back(std::move(item));
    }

private:
    // Keeps the count and the warnings in step: each item left out raises one and adds the other.
    void skip(std::string warning)
    {
        ++batch_.skipped;
        batch_.warnings.push_back(std::move(warning));
    }

    // Earlier passwords of a login or password item, oldest first.
    static void history(const Json& details, ImportedItem& item)
    {
        for (const auto& [time, h] : onepuxHistoryOf(details)) {
            const std::string old = textAt(*h, "value");
            // An earlier version is today's item with the old password put in; title, username and
            // tags are the present ones, since the history entry supplies only a password and a
            // time.
            wire::ItemInput version = item.input;
            if (const auto* login = version.body.as<wire::ItemBodyDto::Login>()) {
                // The pointer leads into version.body, which is about to be replaced, so the
                // change is made on a separate copy that is then moved in.
                auto copy = *login;
                copy.password = old;
                version.body = std::move(copy);
            } else if (const auto* pw = version.body.as<wire::ItemBodyDto::Password>()) {
                auto copy = *pw;
                copy.password = old;
                version.body = std::move(copy);
            } else {
                // Other bodies get no history here, even where the export lists earlier passwords.
                continue;
            }
            item.history.push_back({std::move(version), time});
        }
    }

    void attach(const FileRef& f, const std::string& title, ImportedItem& item)
    {
        // Without an id there is nothing to look up, so no warning is given either.
        if (f.documentId.empty())
            return;
        // Found by name among the archive's entries; the name never becomes a path.
        const std::string exact = "files/" + f.documentId + "__" + f.fileName;
        // The closing "__" belongs to the prefix so that the id "d1" can't match an entry of
        // "d12".
        const std::string prefix = "files/" + f.documentId + "__";
        // An exact name wins wherever it stands; otherwise the first entry with the right id
        // serves. For d1 and "a.txt", the entry "files/d1__b.txt" is noted first and then replaced
        // by "files/d1__a.txt". Once the exact one is held, a later prefix match can't displace
        // it.
        std::string entry;
        for (const auto& n : zip_.names())
            if (n == exact || (entry.empty() && n.rfind(prefix, 0) == 0))
                entry = n;
        // With no name given, the rest of the entry's name is used: "files/d1__a.txt" gives
        // "a.txt". The min is for an empty entry, where substr would throw if asked to start past
        // the end.
        const std::string fileName = f.fileName.empty() ? entry.substr(std::min(entry.size(), prefix.size()))
                                                        : f.fileName;
        if (entry.empty()) {
            batch_.warnings.push_back(warning<wire::R::importAttachmentNotInArchive>(title, fileName));
            return;
        }
        auto data = zip_.read(entry, kMaxAttachmentBytes);
        if (!data) {
            // The item is still imported, just without this file. The shift turns the limit into
            // whole mebibytes, here 50.
            batch_.warnings.push_back(
                warning<wire::R::importAttachmentTooLarge>(title, fileName, kMaxAttachmentBytes >> 20));
            return;
        }
        // Each reference is a copy: many references to one file are counted as many.
        try {
            // Counted before the attachment is stored, so a refusal comes before the item grows.
            // The bytes aren't in SecretBytes yet at this point, which is why they are wiped by
            // hand before the exception goes on.
            holdBytes(batch_, data->size());
        } catch (...) {
            wipe(*data);
            throw;
        }
        item.attachments.push_back({fileName, mimeTypeOf(fileName), SecretBytes(std::move(*data))});
    }

    ZipReader& zip_;
    ImportBatch& batch_;
};

} // namespace

// Reads the JSON out of the archive, adds up what the items will take, and only then builds them.
// A refusal for size therefore comes before any item is copied, except for attachments, which are
// counted one by one as they are read.
ImportBatch parse1PuxBundle(std::span<const std::uint8_t> archive)
{
    if (archive.size() > kMaxArchiveBytes)
        throw CoreError::invalidInput<R::archiveTooLarge>();
    ZipReader zip(archive);
    std::optional<std::string> data = zip.read("export.data", kMaxArchiveBytes);
    if (!data) {
        // An empty result can mean a missing entry or one above the limit; the list of names tells
        // which, so that the error fits.
        const bool present = std::find(zip.names().begin(), zip.names().end(), "export.data") != zip.names().end();
        throw present ? CoreError::invalidInput<R::onepuxDataTooLarge>() : CoreError::invalidInput<R::notA1puxArchive>();
    }
    Json doc;
    try {
        doc = parseJson(*data, "1PUX export.data");
    } catch (...) {
        // The text holds the export's passwords and must not stay in memory when parsing fails.
        wipe(*data);
        throw;
    }
    // The parsed document replaces the text, so the text is wiped right away and not at the end.
    wipe(*data);
    const JsonWipe wipeDoc(doc);
    // Refers into doc, as do the items passed on below, so doc has to stay in place until the last
    // one is read.
    const Json& accounts = member(doc, "accounts");
    if (!accounts.is_array())
        throw CoreError::invalidInput<R::onepuxListsNoAccounts>();

    ImportBatch batch;
    // Accounts without a vault list and vaults without an item list are passed over without a
    // warning.
    const auto forEachItem = [&](const auto& fn) {
        for (const Json& account : accounts)
            if (const Json& vaults = member(account, "vaults"); vaults.is_array())
                for (const Json& vault : vaults)
                    if (const Json& items = member(vault, "items"); items.is_array())
                        for (const Json& it : items)
                            fn(it);
    };
    // Every earlier version is a copy of its item: counted before any is
    // made, so a small archive with long histories is refused at once.
    forEachItem([&](const Json& it) {
        // One share for the item and one for each earlier version: 1000 bytes of text with 3
        // versions count as (1000 + 64) * 4 = 4256. Deleted items are counted too, although the
        // reader skips them later.
        holdBytes(batch, (textBytes(it) + 64) * (1 + onepuxHistoryOf(member(it, "details")).size()));
    });
    // Created after the counting pass, and writes to the same batch, so attachments add to the
    // total already held.
    ItemReader reader(zip, batch);
    for (const Json& account : accounts)
        if (const Json& vaults = member(account, "vaults"); vaults.is_array())
            for (const Json& vault : vaults)
                if (const Json& items = member(vault, "items"); items.is_array())
                    for (const Json& it : items)
                        reader.read(it);
    return batch;
}

} // namespace pelmora::core
