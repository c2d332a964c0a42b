// The kind-specific content of an item: one variant per item kind, tags 0 to
// 17 in the order of the item kinds. Also the login URL record it carries.
#pragma once

#include "bridge_wire/wire_types.h"

#include <cstddef>
#include <string>

namespace pelmora::wire {

// How a login URL matches a site; sent as its index.
enum class UrlMatchModeDto : std::int32_t { baseDomain = 0, exact = 1, host = 2, never = 3 };

// The names stand in the order of the enumerator values 0 to 3, so a value can serve as an index:
// host is 2 and names[2] is "host". A new mode has to be added at the same position in both lists.
template<>
struct EnumTraits<UrlMatchModeDto> {
    static constexpr std::string_view name = "UrlMatchModeDto";
    static constexpr std::string_view names[] = {"baseDomain", "exact", "host", "never"};
};

// "UrlMatchModeDto.baseDomain"
std::string toString(UrlMatchModeDto mode);

struct LoginUrlDto {
    std::string url;
    // The default is also the mode with value 0, so a record built from a URL alone matches by
    // base domain.
    UrlMatchModeDto matchMode = UrlMatchModeDto::baseDomain;
    bool operator==(const LoginUrlDto&) const = default;
};

// Describes the record for generic code, with the fields in declaration order. Specialisations
// like this must be visible before the first use that would instantiate the trait.
template<>
struct RecordTraits<LoginUrlDto> {
    static constexpr std::string_view name = "LoginUrlDto";
    static constexpr auto fields = std::tuple{
        field("url", &LoginUrlDto::url),
        field("matchMode", &LoginUrlDto::matchMode),
    };
};


// Immutable: a body hands out only const views of its variant, so a login's
// URL list cannot be changed through the body.
class ItemBodyDto {
public:
    // Everything here may be missing: the text members are optional, and a login without sites
    // simply has an empty list. That differs from the Password variant, where the password itself
    // is mandatory.
    struct Login {
        OptString username;
        OptString password;
        // The order of the URLs is part of the value: two logins with the same URLs in a different
        // order compare unequal.
        std::vector<LoginUrlDto> urls;
        OptString totp;
        OptString notes;
        bool operator==(const Login&) const = default;
    };
    // A plain string for the password means the type cannot express its absence; a
    // default-constructed one holds an empty string instead.
    struct Password {
        std::string password;
        OptString notes;
        bool operator==(const Password&) const = default;
    };
    struct SecureNote {
        std::string content;
        bool operator==(const SecureNote&) const = default;
    };
    // Only the number is mandatory. The same split runs through the other variants: a plain string
    // is always present, possibly empty, while an optional member can be absent.
    struct CreditCard {
        OptString cardholder;
        std::string number;
        // The type admits 0 to 255 and does not itself confine the value to 1 to 12, so code that
        // reads it must not assume a calendar month.
        std::optional<std::uint8_t> expiryMonth;
        // Sixteen bits hold a full year such as 2031, which would not fit the eight bits used for
        // the month.
        std::optional<std::uint16_t> expiryYear;
        OptString cvv;
        OptString brand;
        OptString issuer;
        OptString pin;
        OptString notes;
        bool operator==(const CreditCard&) const = default;
    };
    // All members are optional, so an identity with nothing filled in is a legal value. The last
    // name comes first, which matters when the struct is filled by position.
    struct Identity {
        OptString lastName;
        OptString firstName;
        OptString email;
        OptString phone;
        bool operator==(const Identity&) const = default;
    };
    struct Wifi {
        std::string ssid;
        OptString password;
        OptString notes;
        bool operator==(const Wifi&) const = default;
    };
    // The token is the one mandatory member.
    struct ApiToken {
        std::string token;
        OptString endpoint;
        OptString notes;
        bool operator==(const ApiToken&) const = default;
    };
    // The host is mandatory and everything else may be absent.
    struct Database {
        std::string host;
        // Absence is distinct from any number, including 0, so no port value has to be reserved to
        // mean "not given".
        std::optional<std::uint16_t> port;
        OptString username;
        OptString password;
        OptString database;
        OptString notes;
        bool operator==(const Database&) const = default;
    };
    // Differs from Database only in its fifth member, protocol instead of database. They are still
    // separate types, and it is the type alone that selects the tag: 7 for Database, 8 for Server.
    struct Server {
        std::string host;
        std::optional<std::uint16_t> port;
        OptString username;
        OptString password;
        OptString protocol;
        OptString notes;
        bool operator==(const Server&) const = default;
    };
    // The private key is mandatory. The public key, fingerprint and key type are separate optional
    // texts, and nothing here ties them to the private key, so replacing one leaves the others as
    // they were.
    struct SshKey {
        std::string privateKey;
        OptString passphrase;
        OptString publicKey;
        OptString fingerprint;
        OptString keyType;
        OptString notes;
        bool operator==(const SshKey&) const = default;
    };
    // Both leading members are mandatory strings, so exchanging product and key in a positional
    // initialiser compiles without complaint.
    struct SoftwareLicense {
        std::string product;
        std::string licenseKey;
        OptString publisher;
        OptString notes;
        bool operator==(const SoftwareLicense&) const = default;
    };
    // Only the bank is mandatory; the account number, for one, may be absent.
    struct BankAccount {
        std::string bank;
        OptString accountNumber;
        OptString accountType;
        OptString routingOrSwift;
        OptString iban;
        OptString pin;
        OptString onlineUsername;
        OptString onlinePassword;
        OptString notes;
        bool operator==(const BankAccount&) const = default;
    };
    // The mandatory number stands third, after two optional names, so a positional initialiser has
    // to supply something for both names first.
    struct Passport {
        OptString lastName;
        OptString firstName;
        std::string number;
        OptString country;
        // The dates here are plain text: the type neither parses them nor checks their form or
        // their order.
        OptString issuedAt;
        OptString expiresAt;
        OptString dateOfBirth;
        OptString notes;
        bool operator==(const Passport&) const = default;
    };
    struct DriverLicense {
        OptString holderName;
        std::string number;
        // The trailing underscore is needed because "class" is a C++ keyword. The field
        // description below takes its name from this identifier, underscore included.
        OptString class_;
        OptString country;
        OptString issuedAt;
        OptString expiresAt;
        OptString notes;
        bool operator==(const DriverLicense&) const = default;
    };
    // Each mail host has a port of its own that is independently optional, so a host can be
    // present without a port and the other way round.
    struct EmailAccount {
        std::string address;
        OptString password;
        OptString imapHost;
        std::optional<std::uint16_t> imapPort;
        OptString smtpHost;
        std::optional<std::uint16_t> smtpPort;
        OptString notes;
        bool operator==(const EmailAccount&) const = default;
    };
    struct Membership {
        std::string organization;
        OptString membershipNumber;
        OptString tier;
        OptString joinedAt;
        OptString expiresAt;
        OptString notes;
        bool operator==(const Membership&) const = default;
    };
    // The program name is mandatory.
    struct RewardProgram {
        std::string program;
        OptString memberNumber;
        OptString tier;
        // An actual number, unlike the membership and account numbers, which are text. Absent and
        // 0 are different values.
        std::optional<std::uint64_t> points;
        OptString notes;
        bool operator==(const RewardProgram&) const = default;
    };
    // Has no mandatory content, which makes it a fitting empty value: the default constructor of
    // the body uses it.
    struct CustomItem {
        OptString notes;
        bool operator==(const CustomItem&) const = default;
    };

    // Alternatives in tag order.
    using Variant = std::variant<Login, Password, SecureNote, CreditCard, Identity, Wifi, ApiToken, Database, Server,
                                 SshKey, SoftwareLicense, BankAccount, Passport, DriverLicense, EmailAccount,
                                 Membership, RewardProgram, CustomItem>;
    // Computed from the list, so it cannot fall out of step: eighteen alternatives give 18, with
    // 17 as the highest tag.
    static constexpr std::int32_t kTagCount = static_cast<std::int32_t>(std::variant_size_v<Variant>);

    // Names CustomItem explicitly, because a default-constructed Variant would hold its first
    // alternative, Login. A default body therefore has tag 17, not 0.
    ItemBodyDto() : value_(CustomItem{}) {}
    // Lets any alternative be passed or returned where a body is expected, without naming
    // ItemBodyDto. The constraint rules out arguments the variant cannot hold, so copying a body
    // still uses the ordinary copy constructor.
    template<class V>
        requires std::is_constructible_v<Variant, V&&>
    ItemBodyDto(V&& variant) : value_(std::forward<V>(variant))
    {
    }

    // The position in Variant is the tag: Login is 0, Wifi 5 and CustomItem 17. Reordering the
    // alternatives changes the tags, while a new one at the end leaves the existing tags alone.
    std::int32_t tag() const { return static_cast<std::int32_t>(value_.index()); }
    const Variant& variant() const { return value_; }

    template<class V>
    bool is() const
    {
        return std::holds_alternative<V>(value_);
    }
    // Null when the body holds another kind, so the result must be tested before use. The pointer
    // refers to the body's own storage and ends with the body or with an assignment to it.
    template<class V>
    const V* as() const
    {
        return std::get_if<V>(&value_);
    }
    // Calls the handler of this body's own variant; every variant needs one.
    template<class F>
    decltype(auto) visit(F&& handlers) const
    {
        // std::visit also requires that the handlers return the same type whichever variant is
        // held.
        return std::visit(std::forward<F>(handlers), value_);
    }

    // "ItemBodyDto.<variant>(<field>: <value>, …)", absent values as null.
    std::string toString() const;

    // Bodies of different kinds are never equal, even if their texts match: a Password and a
    // SecureNote both holding "abc" differ by tag. For the same kind every member is compared, the
    // secret ones included.
    bool operator==(const ItemBodyDto&) const = default;

    // Only for overwriting secrets before the body is freed (wipe.h).
    friend Variant& variantForWipe(ItemBodyDto& body) { return body.value_; }

private:
    // The whole state of a body. Outside the wipe access above, it changes only when the body as a
    // whole is assigned or moved from.
    Variant value_;
};

// Gives the prefix in front of the dot in the text form.
template<>
struct UnionTraits<ItemBodyDto> {
    static constexpr std::string_view name = "ItemBodyDto";
};

// Makes the field name and the member pointer from one token so that they cannot disagree:
// PELMORA_F(Wifi, ssid) becomes field("ssid", &ItemBodyDto::Wifi::ssid). It follows that renaming
// a struct member also renames the described field. The macro is undefined again after the last
// use.
#define PELMORA_F(Type, member) field(#member, &ItemBodyDto::Type::member)

// One description for each alternative follows, in tag order, with fields in the order the struct
// declares them. Nothing here derives the list from the struct, so a new member must be added in
// both places, or code that walks the fields will pass over it.
template<>
struct RecordTraits<ItemBodyDto::Login> {
    static constexpr std::string_view name = "login";
    // The URL list is described as a single field whose elements are records, with a description
    // of their own above.
    static constexpr auto fields = std::tuple{PELMORA_F(Login, username), PELMORA_F(Login, password),
                                              PELMORA_F(Login, urls), PELMORA_F(Login, totp), PELMORA_F(Login, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::Password> {
    static constexpr std::string_view name = "password";
    static constexpr auto fields = std::tuple{PELMORA_F(Password, password), PELMORA_F(Password, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::SecureNote> {
    static constexpr std::string_view name = "secureNote";
    static constexpr auto fields = std::tuple{PELMORA_F(SecureNote, content)};
};
template<>
struct RecordTraits<ItemBodyDto::CreditCard> {
    static constexpr std::string_view name = "creditCard";
    // Reads row by row, left to right, following the struct; the column alignment carries no
    // meaning.
    static constexpr auto fields = std::tuple{
        PELMORA_F(CreditCard, cardholder), PELMORA_F(CreditCard, number), PELMORA_F(CreditCard, expiryMonth),
        PELMORA_F(CreditCard, expiryYear), PELMORA_F(CreditCard, cvv),    PELMORA_F(CreditCard, brand),
        PELMORA_F(CreditCard, issuer),     PELMORA_F(CreditCard, pin),    PELMORA_F(CreditCard, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::Identity> {
    static constexpr std::string_view name = "identity";
    // Last name before first name, as in the struct.
    static constexpr auto fields = std::tuple{PELMORA_F(Identity, lastName), PELMORA_F(Identity, firstName),
                                              PELMORA_F(Identity, email), PELMORA_F(Identity, phone)};
};
template<>
struct RecordTraits<ItemBodyDto::Wifi> {
    static constexpr std::string_view name = "wifi";
    static constexpr auto fields = std::tuple{PELMORA_F(Wifi, ssid), PELMORA_F(Wifi, password), PELMORA_F(Wifi, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::ApiToken> {
    static constexpr std::string_view name = "apiToken";
    static constexpr auto fields = std::tuple{PELMORA_F(ApiToken, token), PELMORA_F(ApiToken, endpoint),
                                              PELMORA_F(ApiToken, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::Database> {
    static constexpr std::string_view name = "database";
    static constexpr auto fields = std::tuple{PELMORA_F(Database, host),     PELMORA_F(Database, port),
                                              PELMORA_F(Database, username), PELMORA_F(Database, password),
                                              PELMORA_F(Database, database), PELMORA_F(Database, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::Server> {
    // Same shape as the Database list, apart from protocol in fifth place.
    static constexpr std::string_view name = "server";
    static constexpr auto fields = std::tuple{PELMORA_F(Server, host),     PELMORA_F(Server, port),
                                              PELMORA_F(Server, username), PELMORA_F(Server, password),
                                              PELMORA_F(Server, protocol), PELMORA_F(Server, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::SshKey> {
    static constexpr std::string_view name = "sshKey";
    static constexpr auto fields = std::tuple{PELMORA_F(SshKey, privateKey),  PELMORA_F(SshKey, passphrase),
                                              PELMORA_F(SshKey, publicKey),   PELMORA_F(SshKey, fingerprint),
                                              PELMORA_F(SshKey, keyType),     PELMORA_F(SshKey, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::SoftwareLicense> {
    static constexpr std::string_view name = "softwareLicense";
    static constexpr auto fields = std::tuple{PELMORA_F(SoftwareLicense, product), PELMORA_F(SoftwareLicense, licenseKey),
                                              PELMORA_F(SoftwareLicense, publisher), PELMORA_F(SoftwareLicense, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::BankAccount> {
    static constexpr std::string_view name = "bankAccount";
    static constexpr auto fields = std::tuple{
        PELMORA_F(BankAccount, bank),           PELMORA_F(BankAccount, accountNumber),
        PELMORA_F(BankAccount, accountType),    PELMORA_F(BankAccount, routingOrSwift),
        PELMORA_F(BankAccount, iban),           PELMORA_F(BankAccount, pin),
        PELMORA_F(BankAccount, onlineUsername), PELMORA_F(BankAccount, onlinePassword),
        PELMORA_F(BankAccount, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::Passport> {
    static constexpr std::string_view name = "passport";
    static constexpr auto fields = std::tuple{
        PELMORA_F(Passport, lastName), PELMORA_F(Passport, firstName), PELMORA_F(Passport, number),
        PELMORA_F(Passport, country),  PELMORA_F(Passport, issuedAt),  PELMORA_F(Passport, expiresAt),
        PELMORA_F(Passport, dateOfBirth), PELMORA_F(Passport, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::DriverLicense> {
    static constexpr std::string_view name = "driverLicense";
    // Through the macro the third field is named "class_", not "class".
    static constexpr auto fields = std::tuple{
        PELMORA_F(DriverLicense, holderName), PELMORA_F(DriverLicense, number),   PELMORA_F(DriverLicense, class_),
        PELMORA_F(DriverLicense, country),    PELMORA_F(DriverLicense, issuedAt), PELMORA_F(DriverLicense, expiresAt),
        PELMORA_F(DriverLicense, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::EmailAccount> {
    static constexpr std::string_view name = "emailAccount";
    static constexpr auto fields = std::tuple{
        PELMORA_F(EmailAccount, address),  PELMORA_F(EmailAccount, password), PELMORA_F(EmailAccount, imapHost),
        PELMORA_F(EmailAccount, imapPort), PELMORA_F(EmailAccount, smtpHost), PELMORA_F(EmailAccount, smtpPort),
        PELMORA_F(EmailAccount, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::Membership> {
    static constexpr std::string_view name = "membership";
    static constexpr auto fields = std::tuple{
        PELMORA_F(Membership, organization), PELMORA_F(Membership, membershipNumber), PELMORA_F(Membership, tier),
        PELMORA_F(Membership, joinedAt),     PELMORA_F(Membership, expiresAt),        PELMORA_F(Membership, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::RewardProgram> {
    static constexpr std::string_view name = "rewardProgram";
    // points is the only field here that is not text.
    static constexpr auto fields = std::tuple{
        PELMORA_F(RewardProgram, program), PELMORA_F(RewardProgram, memberNumber), PELMORA_F(RewardProgram, tier),
        PELMORA_F(RewardProgram, points),  PELMORA_F(RewardProgram, notes)};
};
template<>
struct RecordTraits<ItemBodyDto::CustomItem> {
    static constexpr std::string_view name = "customItem";
    // With a single optional field, a default body reads "ItemBodyDto.customItem(notes: null)".
    static constexpr auto fields = std::tuple{PELMORA_F(CustomItem, notes)};
};

#undef PELMORA_F

} // namespace pelmora::wire

template<>
struct std::hash<pelmora::wire::ItemBodyDto> {
    // Has to agree with operator==: equal bodies must give equal hashes, so anything equality
    // ignores must stay out. Being noexcept, it would end the program if an exception left it.
    std::size_t operator()(const pelmora::wire::ItemBodyDto& body) const noexcept;
};
