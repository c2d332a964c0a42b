/*
 * Reduces hosts and free text to forms with ASCII letters lowered, which then compare byte by
 * byte. offersTwoFactor expects a host as hostOfUrl returns it, since it lowers nothing itself.
 * foldForSearch and searchTerms share isBlank and lowerAscii, and matchesTerms relies on that to
 * find the words of a query in stored text.
 */
#include "vault_core/ops/item_text.h"

#include <array>

namespace pelmora::core {

namespace {

// ASCII blanks alone; a no-break space in UTF-8 counts as text.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Sites that offer two-factor sign-in; a sub-domain counts as its site.
constexpr std::array<std::string_view, 72> kTwoFactorSites = {
    "google.com",      "gmail.com",        "youtube.com",     "github.com",      "gitlab.com",
    "bitbucket.org",   "microsoft.com",    "live.com",        "outlook.com",     "office.com",
    "azure.com",       "apple.com",        "icloud.com",      "amazon.com",      "facebook.com",
    "instagram.com",   "twitter.com",      "x.com",           "linkedin.com",    "dropbox.com",
    "box.com",         "slack.com",        "discord.com",     "reddit.com",      "paypal.com",
    "stripe.com",      "coinbase.com",     "binance.com",     "kraken.com",      "cloudflare.com",
    "digitalocean.com", "heroku.com",      "npmjs.com",       "pypi.org",        "docker.com",
    "atlassian.com",   "atlassian.net",    "zoom.us",         "twitch.tv",       "steampowered.com",
    "epicgames.com",   "proton.me",        "protonmail.com",  "fastmail.com",    "yahoo.com",
    "wordpress.com",   "shopify.com",      "salesforce.com",  "okta.com",        "namecheap.com",
    "godaddy.com",     "ebay.com",         "tiktok.com",      "snapchat.com",    "notion.so",
    "figma.com",       "qq.com",           "weibo.com",       "alipay.com",      "taobao.com",
    "jd.com",          "aliyun.com",       "baidu.com",       "163.com",         "bilibili.com",
    "mozilla.org",     "adobe.com",        "evernote.com",    "hetzner.com",     "linode.com",
    "ovh.com",         "vercel.com",
};

} // namespace

std::optional<std::string> hostOfUrl(std::string_view url)
{
    while (!url.empty() && isBlank(url.front()))
        url.remove_prefix(1);
    while (!url.empty() && isBlank(url.back()))
        url.remove_suffix(1);
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    else if (url.starts_with("//"))
        url.remove_prefix(2);
    // The path goes before the @ is looked for, or example.com/@me would give me.
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    // An IPv6 address has colons of its own: [::1]:8080 gives [::1], brackets kept.
    if (url.starts_with('[')) {
        const auto close = url.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        url = url.substr(0, close + 1);
    } else if (const auto colon = url.find(':'); colon != std::string_view::npos) {
        url = url.substr(0, colon);
    }
    while (!url.empty() && url.back() == '.')
        url.remove_suffix(1);
    if (url.empty())
        return std::nullopt;
    std::string host;
    host.reserve(url.size());
    for (const char c : url) {
        if (isBlank(c))
            return std::nullopt;
        host.push_back(lowerAscii(c));
    }
    return host;
}

bool offersTwoFactor(std::string_view host)
{
    for (const auto site : kTwoFactorSites) {
        if (host == site)
            return true;
        // The dot check keeps to whole labels: gist.github.com has a dot at 15 - 10 - 1 = 4 and
        // matches, notgithub.com has a t at 2 and does not.
        if (host.size() > site.size() && host.ends_with(site) && host[host.size() - site.size() - 1] == '.')
            return true;
    }
    return false;
}

std::string foldForSearch(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (const char c : text) {
        if (isBlank(c)) {
            blank = true;
            continue;
        }
        // A run of blanks is written only once text follows it, so both ends are trimmed: "  Foo
        // Bar " gives "foo bar".
        if (blank && !out.empty())
            out.push_back(' ');
        blank = false;
        out.push_back(lowerAscii(c));
    }
    return out;
}

std::vector<std::string> searchTerms(std::string_view query)
{
    std::vector<std::string> terms;
    std::string cur;
    for (const char c : query) {
        if (isBlank(c)) {
            if (!cur.empty())
                terms.push_back(std::move(cur));
            // A moved-from string has no specified content, so it is cleared before reuse.
            cur.clear();
        } else {
            cur.push_back(lowerAscii(c));
        }
    }
    if (!cur.empty())
        terms.push_back(std::move(cur));
    return terms;
}

bool matchesTerms(std::string_view foldedText, const std::vector<std::string>& terms)
{
    // A blank query finds nothing; the loop alone would let it match every text.
    if (terms.empty())
        return false;
    // Terms match in any order, even inside words: hub and git are both found in github.
    for (const auto& t : terms)
        if (foldedText.find(t) == std::string_view::npos)
            return false;
    return true;
}

} // namespace pelmora::core
