/*
 * Turns a sync configuration into the JSON text kept in the account record and back, and seals and
 * opens the credentials inside it. The sealed secret is bound to account and provider, so both
 * must be the same when it is opened as when it was sealed. resealConfig chains these steps to
 * move a stored record from one account key to another. destinationIdentity reduces a
 * configuration to the fields that tell storage places apart.
 */
#include "vault_core/sync/sync_config.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/files.h"

#include <nlohmann/json.hpp>

namespace pelmora::core::sync {

namespace {

// An absent value leaves its name out instead of writing null, and getOpt reads a missing name
// back as absent.
void putOpt(nlohmann::json& j, const char* name, const std::optional<std::string>& v)
{
    if (v)
        j[name] = *v;
}
// A value of another type reads as absent too, so it does not make the whole record corrupted.
std::optional<std::string> getOpt(const nlohmann::json& j, const char* name)
{
    auto it = j.find(name);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}
// Bound in as associated data: a sealed secret copied to another account or provider does not open
// there.
std::string secretAd(const std::string& accountId, const std::string& provider)
{
    return aead::withNul({"pelmora/sync-secret/v1", accountId, provider});
}

} // namespace

std::string encodeConfig(const Config& c)
{
    nlohmann::json j;
    j["provider"] = c.provider;
    putOpt(j, "folder", c.folder);
    putOpt(j, "webdavUrl", c.webdavUrl);
    putOpt(j, "webdavUser", c.webdavUser);
    putOpt(j, "s3Bucket", c.s3Bucket);
    putOpt(j, "s3Region", c.s3Region);
    putOpt(j, "s3AccessKeyId", c.s3AccessKeyId);
    putOpt(j, "s3Endpoint", c.s3Endpoint);
    putOpt(j, "cloudAccount", c.cloudAccount);
    putOpt(j, "lanHost", c.lanHost);
    if (c.lanPort)
        j["lanPort"] = *c.lanPort;
    putOpt(j, "lanCertificateId", c.lanCertificateId);
    j["conflictPolicy"] = c.conflictPolicy;
    // Sealed bytes are not valid UTF-8 in general, and dump throws on such strings, hence base64.
    if (!c.sealedSecret.empty())
        j["secret"] = files::toBase64(c.sealedSecret);
    return j.dump();
}

Config decodeConfig(const std::string& text)
{
    try {
        const auto j = nlohmann::json::parse(text);
        Config c;
        // The one field that must be there: at throws when it is missing, and the record is
        // reported as corrupted.
        c.provider = j.at("provider").get<std::string>();
        c.folder = getOpt(j, "folder");
        c.webdavUrl = getOpt(j, "webdavUrl");
        c.webdavUser = getOpt(j, "webdavUser");
        c.s3Bucket = getOpt(j, "s3Bucket");
        c.s3Region = getOpt(j, "s3Region");
        c.s3AccessKeyId = getOpt(j, "s3AccessKeyId");
        c.s3Endpoint = getOpt(j, "s3Endpoint");
        c.cloudAccount = getOpt(j, "cloudAccount");
        c.lanHost = getOpt(j, "lanHost");
        if (auto it = j.find("lanPort"); it != j.end())
            c.lanPort = it->get<std::uint16_t>();
        c.lanCertificateId = getOpt(j, "lanCertificateId");
        c.conflictPolicy = j.value("conflictPolicy", std::string("lww"));
        if (auto s = getOpt(j, "secret"))
            c.sealedSecret = files::fromBase64(*s, "sync configuration");
        return c;
    } catch (const CoreError&) {
        // Passed on unchanged, so a secret that fails to decode keeps its own error.
        throw;
    } catch (const std::exception&) {
        throw CoreError::corrupted<R::syncConfigurationMalformed>();
    }
}

std::string sealSecret(const SecureKey& accountKey, const std::string& accountId, const std::string& provider,
                       const std::string& secret)
{
    return aead::seal(accountKey, secret, secretAd(accountId, provider));
}

std::optional<SecretBytes> openSecret(const SecureKey& accountKey, const std::string& accountId,
                                      const std::string& provider, const std::string& sealed)
{
    if (sealed.empty())
        return std::nullopt;
    try {
        return aead::open(accountKey, sealed, secretAd(accountId, provider), "sync credentials");
    } catch (const CoreError&) {
        return std::nullopt;
    }
}

std::string resealConfig(const std::string& accountId, const std::string& stored, const SecureKey& oldKey,
                         const SecureKey& newKey)
{
    Config c = decodeConfig(stored);
    const auto secret = openSecret(oldKey, accountId, c.provider, c.sealedSecret);
    // Covers both no secret and one the old key does not open; the stored text goes back
    // untouched, not encoded again.
    if (!secret)
        return stored;
    c.sealedSecret = sealSecret(newKey, accountId, c.provider, std::string(secret->str()));
    return encodeConfig(c);
}

// The access key id, the LAN address and the conflict policy are left out, so changing only those
// keeps the same identity and the state that goes with it. An absent field and an empty one count
// as equal, except for the cloud account.
std::string destinationIdentity(const Config& c)
{
    std::string id = aead::withNul({c.provider, c.folder.value_or(""), c.webdavUrl.value_or(""),
                                    c.webdavUser.value_or(""), c.s3Bucket.value_or(""), c.s3Region.value_or(""),
                                    c.s3Endpoint.value_or("")});
    // Appended only when present, so that the other backends keep their ids.
    if (c.cloudAccount)
        id += aead::withNul({"", *c.cloudAccount});
    // A LAN source is the one holding that certificate, wherever it is reached.
    if (c.provider == "lan")
        id += aead::withNul({"", c.lanCertificateId.value_or("")});
    return id;
}

// No policy means lww, the default decodeConfig also uses, while an empty text is refused.
std::string checkPolicy(const std::optional<std::string>& policy)
{
    if (!policy)
        return "lww";
    if (*policy != "lww" && *policy != "ask")
        throw CoreError::invalidInput<R::settingConflictPolicy>();
    return *policy;
}

} // namespace pelmora::core::sync
