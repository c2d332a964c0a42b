/*
 * Keeps the account record as a JSON file, with the binary fields in base64. load and save mirror
 * each other key by key, so a field added to one needs its counterpart in the other. Optional
 * parts are left out of the file when unset and stay unset when absent. In load, bad JSON, a
 * missing key or a wrong type ends as one "record damaged" error, while more specific errors pass
 * through unchanged.
 */
#include "vault_core/storage/account_store.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace pelmora::core {

using nlohmann::json;

namespace {
const std::string kWhat = "account record";

// at() throws on a missing key and get() on a non-string; load's catch turns both into the
// damaged-record error.
std::string b64(const json& j, const char* key) { return files::fromBase64(j.at(key).get<std::string>(), kWhat); }
} // namespace

bool AccountStore::exists() const
{
    std::error_code ec;
    // The error_code overload answers false when the path cannot be examined, where the other one
    // would throw.
    return std::filesystem::exists(path_, ec);
}

std::optional<AccountRecord> AccountStore::load() const
{
    const auto text = files::readFile(path_);
    if (!text)
        return std::nullopt;
    try {
        const json j = json::parse(*text);
        const int format = j.at("format").get<int>();
        // Checked before the other fields, so a record with a newer layout is reported as
        // unsupported and not as damaged. With kFormat 2, a 3 is unsupported, 0 is damaged, and 1
        // and 2 are read.
        if (format > AccountRecord::kFormat)
            throw CoreError::unsupportedSchema(static_cast<std::uint16_t>(format));
        if (format < 1)
            throw CoreError::corrupted<R::accountRecordDamaged>();
        AccountRecord r;
        r.format = format;
        r.accountId = j.at("account_id").get<std::string>();
        r.createdAt = j.at("created_at").get<std::int64_t>();
        const json& k = j.at("kdf");
        if (k.at("alg").get<std::string>() != "argon2id13")
            throw CoreError::corrupted<R::accountKdfUnknown>();
        r.kdf.opsLimit = k.at("ops").get<std::uint64_t>();
        r.kdf.memLimit = k.at("mem").get<std::uint64_t>();
        r.salt = b64(k, "salt");
        r.masterWrap = b64(j, "master_wrap");
        r.keyCheck = b64(j, "key_check");
        if (j.contains("recovery")) {
            const json& rec = j.at("recovery");
            RecoveryWrap w;
            // A record without "v" is read as version 1, although a new RecoveryWrap starts as
            // version 2. Only version 2 must bring the public key and its MAC.
            w.version = rec.value("v", 1);
            if (w.version != 1 && w.version != 2)
                throw CoreError::corrupted<R::accountRecordDamaged>();
            w.salt = b64(rec, "salt");
            w.wrappedKey = b64(rec, "wrap");
            if (w.version == 2) {
                w.publicKey = b64(rec, "public_key");
                w.publicKeyMac = b64(rec, "public_key_mac");
            }
            r.recovery = std::move(w);
        }
        if (j.contains("hint"))
            r.hint = j.at("hint").get<std::string>();
        if (j.contains("extensions"))
            for (const auto& [name, value] : j.at("extensions").items())
                r.extensions[name] = value.get<std::string>();
        if (j.contains("vault_counters"))
            r.vaultCounters = b64(j, "vault_counters");
        // Unreasonable cost settings are refused here, before a caller can get the record and
        // derive a key with them.
        if (!kdf::plausible(r.kdf))
            throw CoreError::corrupted<R::accountKdfDamaged>();
        return r;
    } catch (const json::exception&) {
        throw CoreError::corrupted<R::accountRecordDamaged>();
    }
}

void AccountStore::save(const AccountRecord& r) const
{
    json j;
    // Writes the format held in the record, so one loaded as 1 stays 1 until the caller changes
    // it.
    j["format"] = r.format;
    j["account_id"] = r.accountId;
    j["created_at"] = r.createdAt;
    j["kdf"] = {{"alg", "argon2id13"}, {"ops", r.kdf.opsLimit}, {"mem", r.kdf.memLimit},
                {"salt", files::toBase64(r.salt)}};
    j["master_wrap"] = files::toBase64(r.masterWrap);
    j["key_check"] = files::toBase64(r.keyCheck);
    if (r.recovery) {
        json rec = {{"v", r.recovery->version},
                    {"salt", files::toBase64(r.recovery->salt)},
                    {"wrap", files::toBase64(r.recovery->wrappedKey)}};
        // Same condition as in load, which requires both fields for version 2 and does not look at
        // them for version 1.
        if (r.recovery->version == 2) {
            rec["public_key"] = files::toBase64(r.recovery->publicKey);
            rec["public_key_mac"] = files::toBase64(r.recovery->publicKeyMac);
        }
        j["recovery"] = std::move(rec);
    }
    if (r.hint)
        j["hint"] = *r.hint;
    if (!r.extensions.empty())
        j["extensions"] = r.extensions;
    if (!r.vaultCounters.empty())
        j["vault_counters"] = files::toBase64(r.vaultCounters);
    files::ensurePrivateDirectory(path_.parent_path());
    // dump throws if a string, such as the hint, is not valid UTF-8. That happens before the write
    // begins, so an existing record stays as it was.
    files::writeFileAtomic(path_, j.dump(2));
}

void AccountStore::remove() const { files::removeIfExists(path_); }

} // namespace pelmora::core
