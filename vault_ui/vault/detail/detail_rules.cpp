/*
 * Turns a vault item into what the detail view shows, without creating any widget: row data,
 * labels, masks, glyphs, short texts and the security verdict. detailRows walks the item in a
 * fixed order and looks up each extra key in the constant tables, while custom fields bring their
 * own label and are sorted first. assessItem gathers findings by severity and lets the worst list
 * that is not empty choose the tone. The functions keep no state between calls, so the panel can
 * compare the rows of an old and a new item to see whether its fields must be rebuilt.
 */
#include "vault_ui/vault/detail/detail_rules.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/models/strength_scale.h"

#include <QLocale>

#include <algorithm>

namespace pelmora::ui {

namespace {

struct KeyLabel {
    const char* key;
    const char16_t* en;
    const char16_t* zh;
};

// Exact keys; the first match wins. "number" depends on the kind and is handled apart.
constexpr KeyLabel kKeyLabels[] = {
    {"cardholder", u"Cardholder", u"持卡人"},
    {"brand", u"Network", u"卡组织"},
    {"issuer", u"Issuer", u"发卡行"},
    {"expiry", u"Expires", u"有效期"},
    {"expiry_month", u"Expiry month", u"到期月"},
    {"expiry_year", u"Expiry year", u"到期年"},
    {"cvv", u"CVV", u"CVV"},
    {"pin", u"PIN", u"PIN"},
    {"first_name", u"First name", u"名"},
    {"last_name", u"Last name", u"姓"},
    {"full_name", u"Full name", u"姓名"},
    {"email", u"Email", u"邮箱"},
    {"phone", u"Phone", u"电话"},
    {"country", u"Country", u"签发国"},
    {"state", u"State / region", u"签发地"},
    {"class", u"License class", u"准驾车型"},
    {"date_of_issue", u"Date of issue", u"签发日期"},
    {"date_of_expiry", u"Date of expiry", u"到期日期"},
    {"name", u"Name", u"姓名"},
    {"id_number", u"ID number", u"证件号"},
    {"issued_by", u"Issued by", u"签发机关"},
    {"expires_at", u"Expires at", u"失效日期"},
    {"host", u"Host", u"主机"},
    {"port", u"Port", u"端口"},
    {"database", u"Database", u"数据库"},
    {"protocol", u"Protocol", u"协议"},
    {"ssid", u"SSID", u"SSID"},
    {"security", u"Security", u"加密"},
    {"private_key", u"Private key", u"私钥"},
    {"passphrase", u"Passphrase", u"私钥口令"},
    {"public_key", u"Public key", u"公钥"},
    {"fingerprint", u"Fingerprint", u"指纹"},
    {"key_type", u"Key type", u"密钥类型"},
    {"token", u"Token", u"Token"},
    {"endpoint", u"Endpoint", u"端点"},
    {"product", u"Product", u"产品"},
    {"publisher", u"Publisher", u"发行方"},
    {"license_key", u"License key", u"激活码"},
    {"version", u"Version", u"版本"},
    {"bank_name", u"Bank", u"银行"},
    {"bank", u"Bank branch", u"开户行"},
    {"account_holder", u"Account holder", u"账户持有人"},
    {"account_number", u"Account number", u"账号"},
    {"account_type", u"Account type", u"账户类型"},
    {"iban", u"IBAN", u"IBAN"},
    {"swift", u"SWIFT / BIC", u"SWIFT / BIC"},
    {"routing_number", u"Routing number", u"路由号"},
    {"imap_host", u"IMAP server", u"IMAP 服务器"},
    {"smtp_host", u"SMTP server", u"SMTP 服务器"},
    {"routing_or_swift", u"Routing / SWIFT", u"路由号 / SWIFT"},
    {"online_username", u"Online banking username", u"网银用户名"},
    {"online_password", u"Online banking password", u"网银密码"},
    {"holder_name", u"Name", u"姓名"},
    {"issued_at", u"Date of issue", u"签发日期"},
    {"date_of_birth", u"Date of birth", u"出生日期"},
    {"organization", u"Organization", u"组织"},
    {"tier", u"Tier", u"等级"},
    {"joined_at", u"Member since", u"加入日期"},
    {"program", u"Program", u"项目名称"},
    {"points", u"Points", u"积分"},
    {"service", u"Service", u"服务"},
    {"membership_number", u"Member ID", u"会员号"},
    {"member_number", u"Member ID", u"会员号"},
    {"db_type", u"Type", u"类型"},
};

// detailFieldMask tries this list before kLastFourKeys, so a key placed in both would be masked in
// full.
constexpr const char* kFullMaskKeys[] = {"cvv",        "pin",        "license_key",        "private_key",
                                         "passphrase", "online_password", "passkey_private_key"};
// The mask looks at the key alone, not at the kind: a passport's "number" is masked like a card's.
constexpr const char* kLastFourKeys[] = {"number", "account_number", "routing_number", "iban", "id_number", "member_id"};
// Independent of the mask lists: "host" is monospace but unmasked, "passphrase" is masked but not
// monospace.
constexpr const char* kMonoKeys[] = {"number",  "license_key", "token",       "id_number",    "account_number",
                                     "routing_number", "iban", "swift",       "pin",          "cvv",
                                     "member_id", "host",      "ip",          "port",         "expiry_month",
                                     "expiry_year", "expiry",  "private_key", "public_key",   "fingerprint",
                                     "key_type"};

// Taking the array by reference lets N be deduced, so a list can grow without a count to update.
// The match is exact and case-sensitive.
template<std::size_t N>
bool detailRulesListed(const char* const (&keys)[N], const QString& key)
{
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == QLatin1String(k); });
}

} // namespace

QString detailFieldLabel(const AppLocalizations& l10n, ItemKind kind, const QString& key)
{
    if (key == QLatin1String("number")) {
        switch (kind) {
        case ItemKind::creditCard: return pick(l10n, u"Card number", u"卡号");
        case ItemKind::passport: return pick(l10n, u"Passport number", u"护照号");
        case ItemKind::driverLicense: return pick(l10n, u"License number", u"驾照号码");
        default: return pick(l10n, u"Number", u"号码");
        }
    }
    for (const KeyLabel& entry : kKeyLabels) {
        if (key == QLatin1String(entry.key))
            return pick(l10n, entry.en, entry.zh);
    }
    return key;
}

SecureFieldMask detailFieldMask(const QString& key)
{
    if (detailRulesListed(kFullMaskKeys, key))
        return SecureFieldMask::full;
    if (detailRulesListed(kLastFourKeys, key))
        return SecureFieldMask::lastFour;
    if (key == QLatin1String("token"))
        return SecureFieldMask::firstAndLast;
    // A key in none of the lists is shown unmasked, so a new secret key has to be added above to
    // be hidden.
    return SecureFieldMask::none;
}

bool isMonospaceKey(const QString& key)
{
    return detailRulesListed(kMonoKeys, key);
}

ZavixIcons kindGlyph(ItemKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point at
    // a new kind. The return after the switch covers values outside the list.
    switch (kind) {
    case ItemKind::login: return ZavixIcons::login;
    case ItemKind::password: return ZavixIcons::password;
    case ItemKind::secureNote: return ZavixIcons::note;
    case ItemKind::creditCard: return ZavixIcons::card;
    case ItemKind::identity: return ZavixIcons::identity;
    case ItemKind::wifi: return ZavixIcons::wifi;
    case ItemKind::apiToken: return ZavixIcons::qr;
    case ItemKind::database: return ZavixIcons::database;
    case ItemKind::server: return ZavixIcons::server;
    case ItemKind::sshKey: return ZavixIcons::sshKey;
    case ItemKind::softwareLicense: return ZavixIcons::license;
    case ItemKind::bankAccount: return ZavixIcons::bank;
    case ItemKind::passport: return ZavixIcons::passport;
    case ItemKind::driverLicense: return ZavixIcons::driver;
    case ItemKind::emailAccount: return ZavixIcons::mail;
    case ItemKind::membership: return ZavixIcons::membership;
    case ItemKind::rewardProgram: return ZavixIcons::reward;
    case ItemKind::customItem: return ZavixIcons::tag;
    }
    return ZavixIcons::login;
}

QString groupOneTimeCode(const QString& code)
{
    // The length includes spaces, so a code that is already grouped, such as "123 456" with seven
    // characters, comes back unchanged.
    if (code.size() == 6)
        return code.left(3) + QLatin1Char(' ') + code.mid(3);
    if (code.size() == 8)
        return code.left(4) + QLatin1Char(' ') + code.mid(4);
    return code;
}

QString plainOneTimeCode(const QString& shown)
{
    QString out = shown;
    out.remove(QLatin1Char(' '));
    return out;
}

bool isOneTimeCodeField(const CustomField& field)
{
    return field.type == CustomFieldType::otp || field.value.trimmed().startsWith(QLatin1String("otpauth://"));
}

QList<CustomField> sortedCustomFields(const QList<CustomField>& fields)
{
    QList<CustomField> out = fields;
    // Sorts a copy, so the item's own list keeps its order. Positions 2, 1, 1 give the second
    // field, then the third, then the first.
    std::stable_sort(out.begin(), out.end(),
                     [](const CustomField& a, const CustomField& b) { return a.position < b.position; });
    return out;
}

// The order is user name, password, one-time code, first address, then the passkey block or the
// extra values, then the custom fields. A part the item lacks adds no row, so an item with nothing
// but notes gives an empty vector. ItemDetailPanel builds its card from these rows and also
// compares them, so a change that should rebuild the card has to show up in a DetailRow or in the
// panel's own test.
std::vector<DetailRow> detailRows(const AppLocalizations& l10n, const VaultItem& item)
{
    using Type = DetailRow::Type;
    using Copy = DetailRow::Copy;
    std::vector<DetailRow> rows;
    // A user name that is present but empty still gets a row; only a missing one is skipped.
    if (item.username()) {
        DetailRow r;
        r.label = pick(l10n, u"Username", u"用户名");
        r.value = *item.username();
        r.monospace = true;
        r.copy = Copy::sensitive;
        rows.push_back(r);
    }
    if (item.password()) {
        DetailRow r;
        r.label = pick(l10n, u"Password", u"密码");
        r.value = *item.password();
        r.secret = true;
        r.monospace = true;
        // An empty password shows the empty mark: nothing to copy, nothing to rate.
        r.copy = r.value.isEmpty() ? Copy::none : Copy::sensitive;
        r.strengthBadge = !r.value.isEmpty();
        rows.push_back(r);
    }
    if (item.totp() && !item.totp()->isEmpty()) {
        DetailRow r;
        r.type = Type::oneTimeCode;
        r.label = pick(l10n, u"One-Time Password", u"一次性密码");
        // The value is the secret, not a code, so `copy` stays none; the panel hands it to the
        // live code widget.
        r.value = *item.totp();
        r.monospace = true;
        rows.push_back(r);
    }
    if (!item.urls().isEmpty()) {
        DetailRow r;
        r.type = Type::link;
        r.label = pick(l10n, u"Website", u"网址");
        // Only the first address gets a row, while assessItem looks at the whole list.
        r.value = item.urls().first();
        rows.push_back(r);
    }
    // The passkey block takes the place of the extra values, which then get no rows. Custom fields
    // still follow.
    if (item.isPasskey()) {
        DetailRow r;
        r.type = Type::passkey;
        rows.push_back(r);
    } else {
        // Each key goes through three lookups. A credit card's "number" becomes "Card number" with
        // the lastFour mask in monospace; an unlisted key keeps its own name and no mask.
        for (const auto& [key, value] : item.extra()) {
            DetailRow r;
            r.label = detailFieldLabel(l10n, item.kind(), key);
            r.value = value;
            r.mask = detailFieldMask(key);
            r.monospace = isMonospaceKey(key);
            r.copy = Copy::sensitive;
            rows.push_back(r);
        }
    }
    for (const CustomField& field : sortedCustomFields(item.customFields())) {
        DetailRow r;
        r.label = field.label;
        r.value = field.value;
        // This test comes first, so a password field whose value is an otpauth address becomes a
        // live code row rather than a concealed one.
        if (isOneTimeCodeField(field)) {
            r.type = Type::oneTimeCode;
            r.monospace = true;
        } else if (field.type == CustomFieldType::password || field.type == CustomFieldType::concealed) {
            r.secret = true;
            r.monospace = true;
            r.copy = Copy::sensitive;
        } else if (field.type == CustomFieldType::url) {
            r.type = Type::link;
        } else {
            r.copy = Copy::plain;
        }
        rows.push_back(r);
    }
    return rows;
}

// Gathers the findings before choosing a tone, so one verdict can name several. Take an item with
// no known breach, an eight-character password, an http address and no second factor: `danger` is
// empty and `warning` holds two entries, so the title is "Needs attention" and the body joins
// both.
SecurityVerdict assessItem(const AppLocalizations& l10n, const VaultItem& item, bool listedWeak)
{
    QStringList danger;
    QStringList warning;
    QStringList info;
    if (item.flags().pwned)
        danger << pick(l10n, u"Password appears in a known breach", u"密码出现在已知泄露中");
    // A missing password counts as length 0, like an empty one, and falls in none of the bands
    // below.
    const qsizetype n = item.password().value_or(QString()).size();
    // The bands are 1 to 7, 8 to 11, and 12 up. `listedWeak` matters only in the last: a listed
    // password of 14 characters moves from `info` to `warning`, while shorter ones already have
    // their length named.
    if (n >= 1 && n <= 7)
        danger << pick(l10n, u"Password too short (%1 chars)", u"密码过短 (%1 位)").arg(n);
    else if (n >= 8 && n <= 11)
        warning << pick(l10n, u"Password is short (%1 chars)", u"密码偏短 (%1 位)").arg(n);
    else if (n >= 12 && listedWeak)
        warning << pick(l10n, u"Password is easy to guess", u"密码容易被猜到");
    else if (n >= 12)
        info << pick(l10n, u"Password length: %1 chars", u"密码长度 %1 位").arg(n);
    const QStringList& urls = item.urls();
    if (!urls.isEmpty() &&
        !std::all_of(urls.begin(), urls.end(), [](const QString& u) { return u.startsWith(QLatin1String("https://")); }))
        warning << pick(l10n, u"HTTP URL present (transport not encrypted)", u"存在 HTTP 网址(传输不加密)");
    // `info` is read only in the healthy branch, so a missing second factor alone never lowers the
    // tone.
    info << (item.totp().value_or(QString()).isEmpty() ? pick(l10n, u"2FA not enabled", u"未启用 2FA")
                                                       : pick(l10n, u"2FA enabled", u"已启用 2FA"));

    const QString sep = QStringLiteral(" \u00B7 ");
    SecurityVerdict v;
    // Tested before the severities, so even a breached password gives a neutral tone here, with
    // its findings still named in the body.
    if (item.watchtowerIgnored()) {
        v.tone = HintTone::neutral;
        v.glyph = ZavixIcons::shield;
        v.title = pick(l10n, u"Ignored in Security Check", u"已从安全监测忽略");
        if (!danger.isEmpty() || !warning.isEmpty())
            v.body = (danger + warning).join(sep) +
                     pick(l10n, u" — ignored, so no alerts are raised. You can include it again from the More menu.",
                          u" — 已忽略,不计入告警;可在「更多」菜单重新纳入。");
        else
            v.body = pick(
                l10n, u"Excluded from the security check and its alerts. You can include it again from the More menu.",
                u"不计入安全监测与告警。可在「更多」菜单重新纳入。");
    } else if (!danger.isEmpty()) {
        v.tone = HintTone::danger;
        v.glyph = ZavixIcons::shieldAlert;
        v.title = pick(l10n, u"Serious risk detected", u"存在严重风险");
        v.body = (danger + warning).join(sep);
    } else if (!warning.isEmpty()) {
        v.tone = HintTone::warning;
        v.glyph = ZavixIcons::shieldAlert;
        v.title = pick(l10n, u"Needs attention", u"需要关注");
        v.body = warning.join(sep);
    } else {
        v.tone = HintTone::success;
        v.glyph = ZavixIcons::shield;
        v.title = pick(l10n, u"This account looks healthy", u"此账户安全状态良好");
        v.body = info.join(sep);
    }
    return v;
}

QString passkeyAlgorithmText(const std::optional<QString>& algorithm)
{
    if (!algorithm || algorithm->isEmpty())
        return QStringLiteral("—");
    // These are COSE algorithm identifiers stored as text. One that is not listed is shown as
    // stored.
    if (*algorithm == QLatin1String("-7"))
        return QStringLiteral("ES256(ECDSA P-256)");
    if (*algorithm == QLatin1String("-8"))
        return QStringLiteral("EdDSA(Ed25519)");
    return *algorithm;
}

QString conflictPasswordBullets(const QString& password)
{
    // A password of 3 characters shows 8 bullets, one of 12 shows 12 and one of 40 shows 16.
    return QString(std::clamp<qsizetype>(password.size(), 8, 16), QChar(0x2022));
}

QString detailDateText(const QDateTime& time)
{
    // An invalid time gives an empty string.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString strengthLabel(const AppLocalizations& l10n, int score)
{
    // Scores off the scale move to its nearest end: -1 reads "Very weak" and 9 "Very strong".
    // After the clamp, default stands for 4 alone.
    switch (std::clamp(score, 0, 4)) {
    case 0: return pick(l10n, u"Very weak", u"极弱");
    case 1: return pick(l10n, u"Weak", u"弱");
    case 2: return pick(l10n, u"Fair", u"一般");
    case 3: return pick(l10n, u"Strong", u"强");
    default: return pick(l10n, u"Very strong", u"极强");
    }
}

int badgeStrength(int score)
{
    // A score at or below the weak threshold is capped at 1, and a higher one passes unchanged.
    // Were the threshold 2, a score of 2 would show as 1, while 0 and 3 would stay as they are.
    const int clamped = std::clamp(score, 0, 4);
    return clamped <= kWeakStrengthAtOrBelow ? std::min(clamped, 1) : clamped;
}

} // namespace pelmora::ui
