#include "vault_ui/vault/edit/item_form_spec.h"

#include "vault_ui/l10n/app_localizations.h"

namespace pelmora::ui {

QString TextPair::in(bool chinese) const
{
    if (!en)
        return QString();
    // A pair without a Chinese wording shows its English one.
    return pick(chinese && zh != nullptr, en, zh);
}

namespace {

constexpr TextPair kDate{"YYYY-MM-DD"};
constexpr TextPair kLastName{"Last name", "姓"};
constexpr TextPair kFirstName{"First name", "名"};
constexpr TextPair kDoe{"Doe", "李"};
constexpr TextPair kJohn{"John", "雷"};
constexpr TextPair kIssued{"Date of issue", "签发日期"};
constexpr TextPair kExpires{"Date of expiry", "到期日期"};
constexpr TextPair kCountry{"Country", "签发国"};
constexpr TextPair kHost{"Host", "主机"};
constexpr TextPair kHostHint{"db.example.com / 10.0.0.12"};
constexpr TextPair kPort{"Port", "端口"};
constexpr TextPair kPin{"PIN"};
constexpr TextPair kPinHint{"6-digit PIN", "取款密码 6 位"};
constexpr TextPair kTier{"Tier", "等级"};
constexpr TextPair kMemberId{"Member ID", "会员号"};

const ExtraFieldSpec kCard[] = {
    {"cardholder", {"Cardholder", "持卡人"}, {"Name as on card", "姓名 / 拼音 — 与卡面一致"}},
    {"number", {"Card number", "卡号"}, {"1234 5678 9012 3456"}, {nullptr}, true},
    {"brand", {"Network", "卡组织"}, {"Visa / Master / UnionPay", "Visa / Master / 银联"}},
    {"issuer", {"Issuer", "发卡行"}, {"ICBC / CMB", "工商银行 / 招商银行"}},
    {"expiry_month", {"Expiry month (MM)", "到期月 (MM)"}, {"12"}, {nullptr}, true},
    {"expiry_year", {"Expiry year (YYYY)", "到期年 (YYYY)"}, {"2030"}, {nullptr}, true},
    {"cvv", {"CVV"}, {"3 digits", "3 位"}, {nullptr}, true, true},
    {"pin", kPin, kPinHint, {nullptr}, true, true},
};
const ExtraFieldSpec kIdentity[] = {
    {"last_name", kLastName, kDoe},
    {"first_name", kFirstName, kJohn},
    {"email", {"Email", "邮箱"}, {"name@example.com"}},
    {"phone", {"Phone", "电话"}, {"+1 415 555 0100", "+86 138 0000 0000"}},
};
const ExtraFieldSpec kWifi[] = {
    {"ssid", {"SSID"}, {"e.g. HomeWiFi-5G", "如:HomeWiFi-5G"}, {"Network name", "网络名称"}},
};
const ExtraFieldSpec kApiToken[] = {
    {"token", {"Token"}, {"sk-... / ghp_... / xoxb-..."}, {"Usually sk-... or ghp_...", "常见为 sk-... 或 ghp_..."}, true,
     true},
    {"endpoint", {"Endpoint", "接口地址"}, {"https://api.example.com/v1"}},
};
const ExtraFieldSpec kDatabase[] = {
    {"host", kHost, kHostHint},
    {"port", kPort, {"3306 / 5432 / 6379"}, {nullptr}, true},
    {"database", {"Database name", "数据库名"}, {"production"}},
};
const ExtraFieldSpec kServer[] = {
    {"host", kHost, {"server.example.com / 10.0.0.12"}},
    {"port", kPort, {"22 / 3389"}, {nullptr}, true},
    {"protocol", {"Protocol", "协议"}, {"ssh / rdp / telnet"}},
};
const ExtraFieldSpec kSshKey[] = {
    {"private_key", {"Private key", "私钥"}, {"-----BEGIN OPENSSH PRIVATE KEY-----"},
     {"Leave empty to generate an Ed25519 key on save; the public key and fingerprint are derived automatically",
      "留空将在保存时自动生成一把 Ed25519 密钥,公钥与指纹随之派生"},
     true, false, 6, true},
    {"passphrase", {"Passphrase", "私钥口令"}, {"Only needed for encrypted keys", "仅加密私钥需要"}, {nullptr}, true, true},
};
const ExtraFieldSpec kLicense[] = {
    {"product", {"Product", "产品名称"}, {"Adobe Photoshop 2026"}},
    {"license_key", {"License key", "许可证密钥"}, {"XXXX-XXXX-XXXX-XXXX"}, {nullptr}, true},
    {"publisher", {"Publisher", "发行方"}, {"Adobe / Microsoft / JetBrains"}},
};
const ExtraFieldSpec kBank[] = {
    {"bank", {"Bank name", "银行名称"}, {"Chase / Bank of America", "招商银行 / 中国工商银行"}},
    {"account_number", {"Account number", "账号"}, {"6217 0000 0000 0000"}, {nullptr}, true},
    {"account_type", {"Account type", "账户类型"}, {"Checking / Savings / Credit", "储蓄 / 支票 / 信用"}},
    {"routing_or_swift", {"Routing / SWIFT", "路由号 / SWIFT"}, {"SWIFT / Routing"}, {nullptr}, true},
    {"iban", {"IBAN"}, {"IBAN"}, {nullptr}, true},
    {"pin", kPin, kPinHint, {nullptr}, true, true},
    {"online_username", {"Online banking username", "网银用户名"}, {"Online banking login", "网银登录名"}},
    {"online_password", {"Online banking password", "网银密码"}, {"Online banking password", "网银登录密码"}, {nullptr},
     false, true},
};
const ExtraFieldSpec kPassport[] = {
    {"last_name", kLastName, kDoe},
    {"first_name", kFirstName, kJohn},
    {"number", {"Passport number", "护照号"}, {"E12345678"}, {nullptr}, true},
    {"country", kCountry, {"USA", "CHN"}},
    {"issued_at", kIssued, kDate},
    {"expires_at", kExpires, kDate},
    {"date_of_birth", {"Date of birth", "出生日期"}, kDate},
};
const ExtraFieldSpec kDriver[] = {
    {"holder_name", {"Full name", "姓名"}, {"Your name", "本人姓名"}},
    {"number", {"License number", "驾照号码"}, {"D1234567", "110101199001011234"}, {nullptr}, true},
    {"class", {"License class", "准驾车型"}, {"C / B / A", "C1 / C2 / A1"}},
    {"country", kCountry, {"Issuing country / region", "签发国家 / 地区"}},
    {"issued_at", kIssued, kDate},
    {"expires_at", kExpires, kDate},
};
const ExtraFieldSpec kEmail[] = {
    {"imap_host", {"IMAP host", "IMAP 主机"}, {"imap.example.com"}},
    {"imap_port", {"IMAP port", "IMAP 端口"}, {"993"}, {nullptr}, true},
    {"smtp_host", {"SMTP host", "SMTP 主机"}, {"smtp.example.com"}},
    {"smtp_port", {"SMTP port", "SMTP 端口"}, {"465 / 587"}, {nullptr}, true},
};
const ExtraFieldSpec kMembership[] = {
    {"organization", {"Organization", "组织"}, {"Costco / Sam's Club", "山姆会员商店 / 京东 PLUS"}},
    {"membership_number", kMemberId, {"Membership number", "会员卡号"}, {nullptr}, true},
    {"tier", kTier, {"Diamond / Gold", "钻石 / 金卡"}},
    {"joined_at", {"Member since", "加入日期"}, kDate},
    {"expires_at", kExpires, kDate},
};
const ExtraFieldSpec kReward[] = {
    {"program", {"Program", "项目名称"}, {"Air China PhoenixMiles / Marriott Bonvoy", "国航凤凰知音 / 万豪旅享家"}},
    {"member_number", kMemberId, {"Frequent-flyer number", "常旅客号"}, {nullptr}, true},
    {"tier", kTier, {"Silver / Gold / Platinum", "银 / 金 / 白金"}},
    {"points", {"Points", "积分"}, {"0"}, {nullptr}, true},
};

} // namespace

std::span<const ExtraFieldSpec> kindExtraFields(ItemKind kind)
{
    switch (kind) {
    case ItemKind::creditCard:
        return kCard;
    case ItemKind::identity:
        return kIdentity;
    case ItemKind::wifi:
        return kWifi;
    case ItemKind::apiToken:
        return kApiToken;
    case ItemKind::database:
        return kDatabase;
    case ItemKind::server:
        return kServer;
    case ItemKind::sshKey:
        return kSshKey;
    case ItemKind::softwareLicense:
        return kLicense;
    case ItemKind::bankAccount:
        return kBank;
    case ItemKind::passport:
        return kPassport;
    case ItemKind::driverLicense:
        return kDriver;
    case ItemKind::emailAccount:
        return kEmail;
    case ItemKind::membership:
        return kMembership;
    case ItemKind::rewardProgram:
        return kReward;
    case ItemKind::login:
    case ItemKind::password:
    case ItemKind::secureNote:
    case ItemKind::customItem:
        break;
    }
    return {};
}

bool showsUsernameField(ItemKind kind)
{
    return kind == ItemKind::login || kind == ItemKind::database || kind == ItemKind::server ||
           kind == ItemKind::emailAccount;
}

bool showsPasswordField(ItemKind kind)
{
    return showsUsernameField(kind) || kind == ItemKind::password || kind == ItemKind::wifi;
}

bool showsWebsiteRows(ItemKind kind)
{
    return kind == ItemKind::login;
}

std::optional<QString> websiteHost(const QString& url)
{
    const auto blank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
    };
    QStringView rest(url);
    while (!rest.isEmpty() && blank(rest.front()))
        rest = rest.mid(1);
    while (!rest.isEmpty() && blank(rest.back()))
        rest.chop(1);
    if (const qsizetype scheme = rest.indexOf(u"://"); scheme >= 0)
        rest = rest.mid(scheme + 3);
    else if (rest.startsWith(u"//"))
        rest = rest.mid(2);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#') {
            rest = rest.left(i);
            break;
        }
    }
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0)
        rest = rest.mid(at + 1);
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        rest = rest.left(close + 1);
    } else if (const qsizetype colon = rest.indexOf(u':'); colon >= 0) {
        rest = rest.left(colon);
    }
    while (rest.endsWith(u'.'))
        rest.chop(1);
    if (rest.isEmpty())
        return std::nullopt;
    for (const QChar c : rest) {
        if (blank(c))
            return std::nullopt;
    }
    // Only ASCII letters are lowered, as the core does.
    QString host = rest.toString();
    for (QChar& c : host) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return host;
}

TextPair usernameLabel(ItemKind kind)
{
    return kind == ItemKind::emailAccount ? TextPair{"Email address", "邮箱地址"} : TextPair{"Username", "用户名"};
}

TextPair usernamePlaceholder(ItemKind kind)
{
    switch (kind) {
    case ItemKind::database:
    case ItemKind::server:
        return {"root / admin"};
    case ItemKind::emailAccount:
        return {"name@example.com"};
    default:
        return {"Username / email / phone", "用户名 / 邮箱 / 手机号"};
    }
}

TextPair passwordLabel(ItemKind kind)
{
    switch (kind) {
    case ItemKind::database:
    case ItemKind::server:
        return {"Login password", "登录密码"};
    case ItemKind::emailAccount:
        return {"Email password", "邮箱密码"};
    case ItemKind::wifi:
        return {"Wi-Fi password", "Wi-Fi 密码"};
    default:
        return {"Password", "密码"};
    }
}

TextPair titlePlaceholder(ItemKind kind)
{
    switch (kind) {
    case ItemKind::login:
        return {"e.g. Google / GitHub", "如:百度账号 / GitHub"};
    case ItemKind::password:
        return {"e.g. Wi-Fi password / DB root", "如:WiFi 密码 / 数据库 root"};
    case ItemKind::secureNote:
        return {"e.g. Server runbook", "如:服务器开关机流程"};
    case ItemKind::creditCard:
        return {"e.g. ICBC Platinum Card", "如:工行白金卡"};
    case ItemKind::identity:
        return {"e.g. My personal ID", "如:本人身份信息"};
    case ItemKind::wifi:
        return {"e.g. Home 5G Wi-Fi", "如:家里 5G 网络"};
    case ItemKind::apiToken:
        return {"e.g. OpenAI API", "如:OpenAI API"};
    case ItemKind::database:
        return {"e.g. Orders MySQL", "如:订单库 MySQL"};
    case ItemKind::server:
        return {"e.g. Production Linux host", "如:生产 Linux 主机"};
    case ItemKind::sshKey:
        return {"e.g. GitHub deploy key", "如:GitHub 部署密钥"};
    case ItemKind::softwareLicense:
        return {"e.g. Photoshop 2026", "如:Photoshop 2026"};
    case ItemKind::bankAccount:
        return {"e.g. CMB Debit Card", "如:招商银行 储蓄卡"};
    case ItemKind::passport:
        return {"e.g. Passport", "如:中华人民共和国 普通护照"};
    case ItemKind::driverLicense:
        return {"e.g. CA Driver License", "如:北京市 C1 驾照"};
    case ItemKind::emailAccount:
        return {"e.g. Work email IMAP", "如:工作邮箱 IMAP"};
    case ItemKind::membership:
        return {"e.g. Costco membership", "如:山姆会员"};
    case ItemKind::rewardProgram:
        return {"e.g. Marriott Bonvoy", "如:国航凤凰知音"};
    case ItemKind::customItem:
        return {"e.g. Car plate / key tag", "如:车牌 / 钥匙编号"};
    }
    return {""};
}

const std::array<CustomFieldTypeSpec, 10>& customFieldTypeSpecs()
{
    static const std::array<CustomFieldTypeSpec, 10> specs{{
        {CustomFieldType::text, ZavixIcons::text, {"Text", "文本"}, false, false, false},
        {CustomFieldType::password, ZavixIcons::lock,
         {"Click the gear to generate a strong password", "点击右侧齿轮生成强密码"}, true, true, false},
        {CustomFieldType::email, ZavixIcons::mail, {"name@example.com"}, false, false, false},
        {CustomFieldType::url, ZavixIcons::globe, {"https://example.com"}, false, false, false},
        {CustomFieldType::phone, ZavixIcons::identity, {"+1 415 555 0100", "+86 138 0000 0000"}, false, false, false},
        {CustomFieldType::date, ZavixIcons::clock, {"YYYY-MM-DD"}, false, false, false},
        {CustomFieldType::otp, ZavixIcons::qr, {"otpauth://totp/... or base32 secret", "otpauth://totp/... 或 base32 secret"},
         true, true, false},
        {CustomFieldType::file, ZavixIcons::attach, {"Attachment ID", "附件 ID"}, false, false, false},
        {CustomFieldType::concealed, ZavixIcons::lock, {"Concealed text (masked by default)", "隐藏文本(默认遮罩)"},
         false, true, false},
        {CustomFieldType::multiline, ZavixIcons::note, {"Multi-line text", "多行文本"}, false, false, true},
    }};
    return specs;
}

const CustomFieldTypeSpec& customFieldTypeSpec(CustomFieldType type)
{
    return customFieldTypeSpecs()[size_t(type)];
}

bool opensMasked(CustomFieldType type)
{
    return type == CustomFieldType::password || type == CustomFieldType::concealed || type == CustomFieldType::otp;
}

} // namespace pelmora::ui
