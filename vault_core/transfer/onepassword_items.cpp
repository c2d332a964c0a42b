/*
 * Turns the category and field list that both 1Password readers build into the vault's own item
 * bodies. A reader fills an OpItem and hands it to mapOnePasswordItem, which picks the body by
 * category and draws its members from a Fields object. Each draw marks a field as used, and what
 * is left at the end goes to the custom fields, so the order of draws decides where a value lands.
 * The two text helpers run earlier, while the readers collect fields; monthYearText writes a form
 * that the expiry parsing here reads back.
 */
#include "vault_core/transfer/onepassword_items.h"

#include "vault_core/transfer/format_support.h"

#include <initializer_list>

namespace pelmora::core::formats {

namespace {

using OnepasswordItemsBody = wire::ItemBodyDto;

// Hands out the fields of one item, each at most once. The list is borrowed, not copied, so it
// must outlive this object and keep its size: used_ gets its one flag per index in the constructor
// and isn't resized later.
class Fields {
public:
    explicit Fields(std::vector<OpField>& fields) : fields_(fields), used_(fields.size(), false) {}

    // The first unused non-empty field with one of the ids (or designations).
    std::string take(std::initializer_list<std::string_view> ids)
    {
        // The ids are the outer loop, so their order is the order of preference, whatever the
        // order of the fields: for {"url", "hostname"} a filled url wins even when hostname stands
        // first in the list.
        for (const std::string_view id : ids)
            for (std::size_t i = 0; i < fields_.size(); ++i)
                if (!used_[i] && (fields_[i].id == id || fields_[i].designation == id) &&
                    !trimmed(fields_[i].value).empty()) {
                    used_[i] = true;
                    // Trimming serves the blank test alone; the value goes out with its own
                    // spaces, which may belong to a password.
                    return fields_[i].value;
                }
        return {};
    }
    wire::OptString opt(std::initializer_list<std::string_view> ids) { return nonEmpty(take(ids)); }
    // Taken only when it reads as a port; otherwise it stays a custom field.
    std::optional<std::uint16_t> port(std::string_view id)
    {
        // An unreadable value doesn't end the search, as a later field with the same id may still
        // hold a port.
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (!used_[i] && fields_[i].id == id)
                if (const auto p = portOf(fields_[i].value)) {
                    used_[i] = true;
                    return p;
                }
        return std::nullopt;
    }
    // For fields whose id can't be foreseen: the readers set the type "otp" whatever the field is
    // called. The first filled one is taken, a second stays for keepRest.
    std::string takeType(std::string_view type)
    {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (!used_[i] && fields_[i].type == type && !trimmed(fields_[i].value).empty()) {
                used_[i] = true;
                return fields_[i].value;
            }
        return {};
    }

    // Has to follow the last draw, since everything unused at that moment is copied out. A field
    // without a label goes under its id.
    void keepRest(std::vector<wire::CustomFieldDto>& out)
    {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (!used_[i])
                addField(out, fields_[i].label.empty() ? fields_[i].id : fields_[i].label, fields_[i].value,
                         fields_[i].type);
    }

private:
    std::vector<OpField>& fields_;
    std::vector<bool> used_;
};

// "12/2025", "2025-12" or "202512".
void onepasswordItemsExpiryOf(const std::string& text, std::optional<std::uint8_t>& month, std::optional<std::uint16_t>& year)
{
    const std::string t = trimmed(text);
    // Six digits need no separator: "202512" is cut into year "2025" and month "12".
    if (t.size() == 6 && t.find_first_not_of("0123456789") == std::string::npos) {
        year = yearOf(t.substr(0, 4));
        month = monthOf(t.substr(4));
        return;
    }
    const std::size_t sep = t.find_first_of("/-");
    // Leaves month and year untouched, so the caller can still fill them from elsewhere.
    if (sep == std::string::npos)
        return;
    std::string a = t.substr(0, sep), b = t.substr(sep + 1);
    // A first part of four digits is the year: "2025-12" gives a = "2025" and b = "12", which are
    // swapped. "12/2025" is in month-year order already.
    if (a.size() == 4 && a.find_first_not_of("0123456789") == std::string::npos)
        std::swap(a, b);
    month = monthOf(a);
    year = yearOf(b);
}

} // namespace

std::string addressText(const Json& v)
{
    std::string out;
    for (const char* key : {"street", "city", "state", "zip", "country"}) {
        const std::string part = trimmed(textAt(v, key));
        // The separator goes in front of a part, and only once there is text before it. With an
        // empty street, city "Oslo" and zip "0150" the result is "Oslo, 0150".
        if (!part.empty())
            out += (out.empty() ? "" : ", ") + part;
    }
    return out;
}

std::string monthYearText(std::int64_t yyyymm)
{
    // 202503 gives month 3 and year 2025; the padding then makes "03/2025".
    const std::int64_t month = yyyymm % 100;
    const std::int64_t year = yyyymm / 100;
    return (month < 10 ? "0" : "") + std::to_string(month) + "/" + std::to_string(year);
}

// Writes only the body and custom fields of out; title, tags and favorite are the caller's. Each
// category has its case and there is no default, so a compiler can warn when an enumerator is
// added.
void mapOnePasswordItem(OpItem item, const std::string& title, wire::ItemInput& out)
{
    Fields f(item.fields);
    const wire::OptString notes = nonEmpty(item.notes) ? wire::OptString(item.notes) : std::nullopt;
    switch (item.category) {
    case OpCategory::login: {
        OnepasswordItemsBody::Login login;
        login.username = f.opt({"username"});
        if (auto pw = f.take({"password"}); !pw.empty())
            login.password = pw;
        for (auto& u : item.urls)
            if (!trimmed(u).empty())
                login.urls.push_back(loginUrl(trimmed(u)));
        login.totp = nonEmpty(f.takeType("otp"));
        login.notes = notes;
        out.body = std::move(login);
        break;
    }
    case OpCategory::password: {
        // The password kept outside the fields wins. A "password" field is then not drawn and ends
        // up among the custom fields.
        std::string pw = item.password.empty() ? f.take({"password"}) : item.password;
        out.body = OnepasswordItemsBody::Password{std::move(pw), notes};
        break;
    }
    case OpCategory::secureNote:
    case OpCategory::document: out.body = OnepasswordItemsBody::SecureNote{item.notes}; break;
    case OpCategory::creditCard: {
        OnepasswordItemsBody::CreditCard c{f.opt({"cardholder"}), trimmed(f.take({"ccnum"})), std::nullopt, std::nullopt,
                           f.opt({"cvv"}),        f.opt({"type"}),            f.opt({"bank"}), f.opt({"pin"}),
                           notes};
        // Older records hold the expiry twice: as one field and as two flat ones.
        const std::string expiry = f.take({"expiry"});
        // Drawn even when the single expiry field is filled, or keepRest would repeat them as
        // custom fields.
        const std::string month = f.take({"expiry_mm"}), year = f.take({"expiry_yy"});
        if (!expiry.empty())
            onepasswordItemsExpiryOf(expiry, c.expiryMonth, c.expiryYear);
        // Month and year are filled in separately, so the flat fields supply just the part that
        // the single field didn't give.
        if (!c.expiryMonth)
            c.expiryMonth = monthOf(month);
        if (!c.expiryYear)
            c.expiryYear = yearOf(year);
        out.body = std::move(c);
        break;
    }
    case OpCategory::identity:
        // The first filled phone in this order becomes the body's; with cellphone and homephone
        // filled, homephone is kept as a custom field.
        out.body = OnepasswordItemsBody::Identity{f.opt({"lastname"}), f.opt({"firstname"}), f.opt({"email"}),
                                  f.opt({"defphone", "cellphone", "homephone", "busphone"})};
        addField(out.customFields, "Notes", item.notes, "multiline"); // the kind has no notes of its own
        break;
    case OpCategory::wifi: {
        std::string ssid = f.take({"network_name"});
        // Without a network name the item's title stands in for it.
        out.body = OnepasswordItemsBody::Wifi{ssid.empty() ? title : ssid, f.opt({"wireless_password", "password"}), notes};
        break;
    }
    case OpCategory::apiToken:
        out.body = OnepasswordItemsBody::ApiToken{f.take({"credential"}), f.opt({"hostname"}), notes};
        break;
    case OpCategory::database: {
        OnepasswordItemsBody::Database d;
        d.host = f.take({"hostname"});
        d.port = f.port("port");
        d.username = f.opt({"username"});
        d.password = f.opt({"password"});
        d.database = f.opt({"database"});
        d.notes = notes;
        out.body = std::move(d);
        break;
    }
    case OpCategory::server:
        // A hostname beside a filled url isn't drawn and stays a custom field.
        out.body = OnepasswordItemsBody::Server{f.take({"url", "hostname"}), std::nullopt, f.opt({"username"}), f.opt({"password"}),
                                std::nullopt, notes};
        break;
    case OpCategory::sshKey:
        out.body = OnepasswordItemsBody::SshKey{f.take({"private_key"}), f.opt({"passphrase"}), f.opt({"public_key"}),
                                f.opt({"fingerprint"}), f.opt({"key_type"}), notes};
        break;
    case OpCategory::softwareLicense:
        out.body = OnepasswordItemsBody::SoftwareLicense{title, f.take({"reg_code"}), f.opt({"publisher_name"}), notes};
        break;
    case OpCategory::bankAccount: {
        OnepasswordItemsBody::BankAccount b{f.take({"bankName"}), f.opt({"accountNo"}), f.opt({"accountType"}),
                            f.opt({"routingNo"}),  f.opt({"iban"}),      f.opt({"telephonePin"}),
                            std::nullopt,          std::nullopt,         notes};
        // Drawn only when there is no routing number; otherwise the swift code must stay unused so
        // that keepRest saves it.
        if (!b.routingOrSwift)
            b.routingOrSwift = f.opt({"swift"});
        out.body = std::move(b);
        break;
    }
    case OpCategory::passport:
        out.body = OnepasswordItemsBody::Passport{std::nullopt,
                                  std::nullopt,
                                  f.take({"number"}),
                                  f.opt({"issuing_country"}),
                                  f.opt({"issue_date"}),
                                  f.opt({"expiry_date"}),
                                  f.opt({"birthdate"}),
                                  notes};
        break;
    case OpCategory::driverLicense:
        out.body = OnepasswordItemsBody::DriverLicense{f.opt({"fullname"}), f.take({"number"}), f.opt({"class"}), f.opt({"country"}),
                                       std::nullopt,        f.opt({"expiry_date"}), notes};
        break;
    case OpCategory::emailAccount: {
        OnepasswordItemsBody::EmailAccount e;
        // The mailbox's own login goes before the general one, here and for the password below.
        e.address = f.take({"pop_username", "username"});
        e.password = f.opt({"pop_password", "password"});
        e.imapHost = f.opt({"pop_server"});
        e.imapPort = f.port("pop_port");
        e.smtpHost = f.opt({"smtp_server"});
        e.smtpPort = f.port("smtp_port");
        e.notes = notes;
        out.body = std::move(e);
        break;
    }
    case OpCategory::membership:
        out.body = OnepasswordItemsBody::Membership{f.take({"org_name"}), f.opt({"membership_no"}), std::nullopt,
                                    f.opt({"member_since"}), f.opt({"expiry_date"}), notes};
        break;
    case OpCategory::rewardProgram: {
        OnepasswordItemsBody::RewardProgram r{f.take({"company_name"}), f.opt({"membership_no"}), std::nullopt, std::nullopt, notes};
        out.body = std::move(r);
        break;
    }
    case OpCategory::other: out.body = OnepasswordItemsBody::CustomItem{notes}; break;
    }
    // Comes after the switch because the cases decide what is used. For the category other nothing
    // was drawn, so the whole field list is kept here.
    f.keepRest(out.customFields);
}

} // namespace pelmora::core::formats
