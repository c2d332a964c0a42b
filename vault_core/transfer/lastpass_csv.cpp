// LastPass CSV: url, username, password, totp, extra, name, grouping, fav.
// Secure notes carry the address "http://sn"; a typed note starts its extra
// text with "NoteType:<type>" and lists "<Field>:<value>" lines, then
// "Notes:" and the free text to the end.
#include "vault_core/core_error.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/format_support.h"

#include "platform/csv/csv_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace pelmora::core {

namespace {

using LastpassCsvBody = wire::ItemBodyDto;
using namespace formats;

// Headers are lowered and trimmed before they are compared with these names, so entries here must
// stay lower case. A column that gets its own handling below also belongs in this list, or its
// value would be stored a second time as a custom field on every item.
constexpr std::array<std::string_view, 8> kKnownColumns{"url",   "username", "password", "totp",
                                                        "extra", "name",     "grouping", "fav"};

// The labelled lines of a typed note, in order; each taken at most once.
class NoteFields {
public:
    void add(std::string label, std::string value) { fields_.push_back({std::move(label), std::move(value), false}); }
    void append(const std::string& line)
    {
        // Does nothing while no field exists, since there is no value to continue. typedNote
        // checks empty() first and opens a "Text" field instead, so such a line is not lost.
        if (!fields_.empty())
            fields_.back().value += "\n" + line;
    }
    bool empty() const { return fields_.empty(); }

    // The value of the first unused field with this label; empty when none.
    std::string take(std::string_view label)
    {
        // A label may occur twice in a note. Marking the field as used makes the next take with
        // the same label return the second occurrence; if nobody asks again, keepRest still finds
        // it.
        for (auto& f : fields_)
            if (!f.used && f.label == label) {
                f.used = true;
                return f.value;
            }
        return {};
    }
    // Marks the field as used in the same way as take, even when its value is empty, so a known
    // but blank line does not come back through keepRest.
    wire::OptString takeOpt(std::string_view label) { return nonEmpty(take(label)); }

    // What no body field took, kept as custom fields.
    void keepRest(std::vector<wire::CustomFieldDto>& out)
    {
        // Fields are not marked as used here, so a second call would add them again. Call it once,
        // after the last take.
        for (auto& f : fields_)
            if (!f.used)
                addField(out, f.label, f.value, secretLabel(f.label) ? "concealed" : "text");
    }

private:
    static bool secretLabel(const std::string& label)
    {
        const std::string l = lowered(label);
        // These words are searched for inside the lowered label, so they must be lower case
        // themselves. "SMTP Password" is concealed because it contains "password", while
        // "Hostname" stays plain text.
        for (const char* word : {"password", "pin", "security code", "passphrase", "private key"})
            if (l.find(word) != std::string::npos)
                return true;
        return false;
    }
    struct Field {
        std::string label;
        std::string value;
        bool used;
    };
    std::vector<Field> fields_;
};

// What typedNote splits a note into. typedBody uses the fields up by taking them, so one TypedNote
// yields one body.
struct TypedNote {
    std::string type;
    NoteFields fields;
    std::string notes;
};

// Fields whose values may run over several lines.
bool multiline(std::string_view label)
{
    return label == "Private Key" || label == "Public Key" || label == "Address";
}

// The labels that can end a multi-line value of the given note type. The type must match exactly,
// including case. A type that is not listed gets the empty set, and typedNote then goes by the
// colon alone.
const std::set<std::string, std::less<>>& knownLabels(const std::string& type)
{
    // Built once, on first use. Callers receive a reference into this map, so it has to outlive
    // the call and must not be changed afterwards.
    static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> kLabels{
        {"Credit Card", {"Name on Card", "Type", "Number", "Security Code", "Start Date", "Expiration Date"}},
        {"Bank Account",
         {"Bank Name", "Account Type", "Routing Number", "Account Number", "SWIFT Code", "IBAN Number", "Pin",
          "Branch Address", "Branch Phone"}},
        {"Driver's License",
         {"Number", "Expiration Date", "License Class", "Name", "Address", "City / Town", "State",
          "ZIP / Postal Code", "Country", "Date of Birth", "Sex", "Height"}},
        {"Passport",
         {"Type", "Name", "Country", "Number", "Sex", "Nationality", "Date of Birth", "Issued Date",
          "Expiration Date"}},
        {"Server", {"Hostname", "Username", "Password"}},
        {"Database", {"Type", "Hostname", "Port", "Database", "Username", "Password", "SID", "Alias"}},
        {"Email Account", {"Username", "Password", "Server", "Port", "Type", "SMTP Server", "SMTP Port"}},
        {"Wi-Fi Password",
         {"SSID", "Password", "Connection Type", "Connection Mode", "Authentication", "Encryption", "Use 802.1X",
          "FIPS Mode", "Key Type", "Protected", "Key Index"}},
        {"SSH Key", {"Bit Strength", "Format", "Passphrase", "Private Key", "Public Key", "Hostname", "Date"}},
        {"Software License",
         {"License Key", "Licensee", "Version", "Publisher", "Support Email", "Website", "Price", "Purchase Date",
          "Order Number", "Number of Licenses", "Order Total"}},
        {"Membership",
         {"Organization", "Membership Number", "Member Name", "Start Date", "Expiration Date", "Website",
          "Telephone", "Password"}},
        {"Address",
         {"Title", "First Name", "Middle Name", "Last Name", "Username", "Gender", "Birthday", "Company",
          "Address 1", "Address 2", "Address 3", "City / Town", "County", "State", "Zip / Postal Code", "Country",
          "Timezone", "Email Address", "Phone", "Evening Phone", "Mobile Phone", "Fax"}},
    };
    static const std::set<std::string, std::less<>> kNone;
    const auto it = kLabels.find(type);
    return it == kLabels.end() ? kNone : it->second;
}

// Lines are split at '\n' only, so text with "\r\n" endings leaves one '\r' at the end of each
// line. Left there, it would become part of the field values.
std::string withoutCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

std::optional<TypedNote> typedNote(std::string_view extra)
{
    constexpr std::string_view kPrefix = "NoteType:";
    if (extra.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    std::vector<std::string> lines;
    // Pushes a line before it tests for the end, so even text without a line break yields one
    // entry and lines[0] exists. Text that ends in '\n' yields a last, empty line.
    for (std::size_t start = 0;;) {
        const std::size_t end = extra.find('\n', start);
        lines.push_back(withoutCr(extra.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    TypedNote note;
    note.type = trimmed(std::string_view(lines[0]).substr(kPrefix.size()));
    const auto& labels = knownLabels(note.type);
    // Label of the field being filled; it decides whether a line with an unknown label may start a
    // new field.
    std::string current;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Tested before any label, so the first line that starts with "Notes:" ends the fields
        // even inside a multi-line value. Everything after it is copied as it is, including lines
        // that look like "Label:value".
        if (line.rfind("Notes:", 0) == 0) {
            note.notes = line.substr(6);
            for (std::size_t j = i + 1; j < lines.size(); ++j)
                note.notes += "\n" + lines[j];
            break;
        }
        // Only the first colon separates, so "Hostname:db:5432" gives the label "Hostname" and the
        // value "db:5432".
        const std::size_t colon = line.find(':');
        const std::string label = colon == std::string::npos ? std::string() : line.substr(0, colon);
        const bool known = labels.count(label) > 0;
        // A known label always starts a field. An unknown one does so only outside a multi-line
        // value: in an SSH key note, "Proc-Type: 4,ENCRYPTED" below "Private Key:" stays part of
        // the key, while "Public Key:..." ends it.
        if (colon != std::string::npos && (known || (!multiline(current) && !label.empty()))) {
            note.fields.add(label, line.substr(colon + 1));
            current = label;
        } else if (!note.fields.empty()) {
            // Blank lines land here too once a field exists, so the line breaks inside a key or an
            // address survive.
            note.fields.append(line);
        } else if (!trimmed(line).empty()) {
            // Text before the first label has no field to join, so it opens one named "Text",
            // which later lines without a label continue. Blank lines at this point are dropped.
            note.fields.add("Text", line);
            current = "Text";
        }
    }
    return note;
}

// "June,2025", "06/2025", "2025-06" or "6/25".
std::pair<std::optional<std::uint8_t>, std::optional<std::uint16_t>> expiryOf(const std::string& text)
{
    // Splits at the first separator of any kind: "June,2025" becomes "June" and "2025". Without
    // one, the whole text is read as a month and the year stays unset.
    const std::size_t sep = text.find_first_of(",/- ");
    if (sep == std::string::npos)
        return {monthOf(text), std::nullopt};
    const std::string a = trimmed(std::string_view(text).substr(0, sep));
    const std::string b = trimmed(std::string_view(text).substr(sep + 1));
    // Four digits in front mean the year comes first: "2025-06" gives year "2025" and month "06".
    // In "06/2025" and "6/25" the first part has fewer digits, so it is read as the month.
    if (a.size() == 4 && a.find_first_not_of("0123456789") == std::string::npos)
        return {monthOf(b), yearOf(a)};
    return {monthOf(a), yearOf(b)};
}

// The body of a typed note where a kind matches; other types stay secure notes.
LastpassCsvBody typedBody(TypedNote& n, const std::string& title, std::vector<wire::CustomFieldDto>& fields)
{
    // Each branch takes the fields its kind has a place for, and whatever it leaves goes to the
    // custom fields at the end. A label misspelt in a take is therefore not lost, but its value
    // ends up as a custom field instead of in the body.
    auto& f = n.fields;
    const wire::OptString notes = n.notes.empty() ? wire::OptString() : wire::OptString(n.notes);
    // The default for types without a branch. It holds the free notes only; the labelled lines
    // follow through keepRest.
    LastpassCsvBody body = LastpassCsvBody::SecureNote{n.notes};
    if (n.type == "Credit Card") {
        const auto [month, year] = expiryOf(f.take("Expiration Date"));
        body = LastpassCsvBody::CreditCard{f.takeOpt("Name on Card"), trimmed(f.take("Number")), month, year,
                                f.takeOpt("Security Code"), f.takeOpt("Type"), std::nullopt, std::nullopt, notes};
    } else if (n.type == "Bank Account") {
        LastpassCsvBody::BankAccount b{f.take("Bank Name"), f.takeOpt("Account Number"), f.takeOpt("Account Type"),
                            f.takeOpt("Routing Number"), f.takeOpt("IBAN Number"), f.takeOpt("Pin"),
                            std::nullopt, std::nullopt, notes};
        // The body has one slot for both numbers. SWIFT is taken only when there is no routing
        // number; with both present it stays unused and keepRest adds it as a custom field.
        if (!b.routingOrSwift)
            b.routingOrSwift = f.takeOpt("SWIFT Code");
        body = std::move(b);
    } else if (n.type == "Driver's License") {
        body = LastpassCsvBody::DriverLicense{f.takeOpt("Name"),    f.take("Number"),   f.takeOpt("License Class"),
                                   f.takeOpt("Country"), std::nullopt,       f.takeOpt("Expiration Date"),
                                   notes};
    } else if (n.type == "Passport") {
        body = LastpassCsvBody::Passport{std::nullopt,           std::nullopt,
                              f.take("Number"),       f.takeOpt("Country"),
                              f.takeOpt("Issued Date"), f.takeOpt("Expiration Date"),
                              f.takeOpt("Date of Birth"), notes};
    } else if (n.type == "Server") {
        body = LastpassCsvBody::Server{f.take("Hostname"), std::nullopt, f.takeOpt("Username"), f.takeOpt("Password"),
                            std::nullopt, notes};
    } else if (n.type == "Database") {
        LastpassCsvBody::Database d{f.take("Hostname"), std::nullopt, f.takeOpt("Username"), f.takeOpt("Password"),
                         f.takeOpt("Database"), notes};
        const std::string port = f.take("Port");
        d.port = portOf(port);
        // The text was already taken, so keepRest will not see it. Adding it here keeps a port
        // that portOf could not read, which the numeric slot cannot hold.
        if (!d.port)
            addField(fields, "Port", port);
        body = std::move(d);
    } else if (n.type == "Email Account") {
        LastpassCsvBody::EmailAccount e{f.take("Username"), f.takeOpt("Password"), f.takeOpt("Server"), std::nullopt,
                             f.takeOpt("SMTP Server"), std::nullopt, notes};
        // Both texts are held in variables because a take works only once and each is needed
        // twice: for the conversion and, if that fails, as a custom field.
        const std::string port = f.take("Port"), smtpPort = f.take("SMTP Port");
        e.imapPort = portOf(port);
        e.smtpPort = portOf(smtpPort);
        if (!e.imapPort)
            addField(fields, "Port", port);
        if (!e.smtpPort)
            addField(fields, "SMTP Port", smtpPort);
        body = std::move(e);
    } else if (n.type == "Wi-Fi Password") {
        std::string ssid = f.take("SSID");
        // A network without an SSID line falls back to the item's title as its name.
        body = LastpassCsvBody::Wifi{ssid.empty() ? title : ssid, f.takeOpt("Password"), notes};
    } else if (n.type == "SSH Key") {
        body = LastpassCsvBody::SshKey{f.take("Private Key"), f.takeOpt("Passphrase"), f.takeOpt("Public Key"), std::nullopt,
                            f.takeOpt("Format"), notes};
    } else if (n.type == "Software License") {
        body = LastpassCsvBody::SoftwareLicense{title, f.take("License Key"), f.takeOpt("Publisher"), notes};
    } else if (n.type == "Membership") {
        body = LastpassCsvBody::Membership{f.take("Organization"), f.takeOpt("Membership Number"), std::nullopt,
                                f.takeOpt("Start Date"), f.takeOpt("Expiration Date"), notes};
    } else if (n.type == "Address") {
        // Only four of the labels have a place in this body; street, city, company and the others
        // remain for keepRest.
        body = LastpassCsvBody::Identity{f.takeOpt("Last Name"), f.takeOpt("First Name"), f.takeOpt("Email Address"),
                              f.takeOpt("Phone")};
        addField(fields, "Notes", n.notes, "multiline"); // the kind has no notes of its own
    } else {
        // Keeps the name of a type that has no branch, since the secure note body does not record
        // it.
        addField(fields, "Note type", n.type);
    }
    // Has to follow all the takes above: run earlier, it would also copy values that then go into
    // the body.
    f.keepRest(fields);
    return body;
}

} // namespace

// Turns each row into one item, choosing the kind by the address column. Malformed CSV and a
// missing url or name column throw and end the import; a row without usable content is skipped
// with a warning, and the remaining rows are still read.
ImportBatch parseLastpassCsv(std::string_view text)
{
    csv::Table table;
    try {
        table = csv::Table::parse(text);
    } catch (const csv::CsvError& e) {
        throw CoreError::invalidInput<R::lastpassMalformed>(e.what());
    }
    // Wipes the parsed cells, passwords among them, on every way out from here on, including the
    // throw below. It is declared after the table and so destroyed before it, which keeps the
    // reference valid.
    struct WipeTable {
        csv::Table& table;
        ~WipeTable() { table.wipe(); }
    } wipeTable{table};
    // These two columns identify the format. The ones looked up next may be absent without the
    // file being refused.
    const auto url = table.column("url"), name = table.column("name");
    if (!url || !name)
        throw CoreError::invalidInput<R::notALastpassExport>();
    const auto username = table.column("username"), password = table.column("password"),
               totp = table.column("totp"), extra = table.column("extra"), grouping = table.column("grouping"),
               fav = table.column("fav");
    // Columns this reader does not know are kept on every item as custom fields.
    std::vector<std::size_t> unknown;
    for (std::size_t c = 0; c < table.header().size(); ++c) {
        const std::string h = lowered(trimmed(table.header()[c]));
        // Positions are stored rather than names, so two unknown columns with the same header are
        // both kept. A column with a blank header is left out.
        if (std::find(kKnownColumns.begin(), kKnownColumns.end(), h) == kKnownColumns.end() && !h.empty())
            unknown.push_back(c);
    }

    ImportBatch batch;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        const auto& row = table.row(r);
        if (row.fields.size() == 1 && row.fields[0].empty())
            continue; // a blank line
        const std::string address = trimmed(table.cell(r, url));
        if (address == "http://group")
            continue; // an empty folder, not an entry
        ImportedItem item;
        auto& in = item.input;
        in.title = trimmed(table.cell(r, name));
        const std::string note(table.cell(r, extra));
        if (address == "http://sn") {
            if (in.title.empty()) {
                // Notes get no substitute title, unlike logins. The row counts as skipped, and the
                // warning carries its line so that it can be found in the source.
                ++batch.skipped;
                batch.warnings.push_back(warning<wire::R::importUnnamedNoteSkipped>(row.line));
                continue;
            }
            if (auto typed = typedNote(note))
                in.body = typedBody(*typed, in.title, in.customFields);
            else
                in.body = LastpassCsvBody::SecureNote{note};
        } else {
            LastpassCsvBody::Login login;
            login.username = nonEmpty(table.cell(r, username));
            // Copied without trimming, as blanks at either end may belong to the password.
            const std::string pw(table.cell(r, password));
            if (!pw.empty())
                login.password = pw;
            if (!address.empty() && address != "http://")
                login.urls.push_back(loginUrl(address));
            login.totp = nonEmpty(table.cell(r, totp));
            if (!trimmed(note).empty())
                login.notes = note;
            if (in.title.empty())
                in.title = !address.empty() ? address : login.username.value_or("");
            // A title that is still empty means that neither an address nor a username was found
            // to replace it. With no password, notes or TOTP either, nothing is left to import; if
            // one of them is present, the item is kept as "Untitled".
            if (in.title.empty() && !login.password && !login.notes && !login.totp) {
                ++batch.skipped;
                batch.warnings.push_back(warning<wire::R::importEmptyLineSkipped>(row.line));
                continue;
            }
            if (in.title.empty())
                in.title = "Untitled";
            in.body = std::move(login);
        }
        in.favorite = trimmed(table.cell(r, fav)) == "1";
        // The grouping becomes a single tag as it stands; a nested folder path is not split here.
        if (auto group = nonEmpty(table.cell(r, grouping)))
            in.tags.push_back(*group);
        for (const std::size_t c : unknown)
            addField(in.customFields, trimmed(table.header()[c]), std::string(table.cell(r, c)));
        // The reference "in" points into item, so this move must remain the last step of the row.
        batch.items.push_back(std::move(item));
    }
    return batch;
}

} // namespace pelmora::core
