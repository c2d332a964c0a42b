// The list's first rows in title order, kept for the next unlock: the app
// sorts by title (the core cannot), so it hands them over once it has, and
// they show again at the next unlock if no live row changed meanwhile.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/storage/vault_meta.h"

#include <mutex>

namespace pelmora::core {

namespace {

std::string rememberedAd(const std::string& vault)
{
    return aead::withNul({"pelmora/first-rows/v1", vault});
}

} // namespace

void VaultDb::rememberFirstRows(const RememberedRows& remembered)
{
    // One line each: the scope, the digest, then a row per line. The ids
    // were checked (letters, digits, '-' and '_'), so no line breaks apart.
    SecretBytes plain;
    std::string& text = plain.str();
    text.append(remembered.all ? "all" : "one").push_back('\n');
    text.append(remembered.digest).push_back('\n');
    for (const auto& [vault, item] : remembered.rows)
        text.append(vault).append(1, '\t').append(item).push_back('\n');
    std::lock_guard lock(mutex_);
    requireKey();
    VaultMeta(db_).putBytes(metakey::firstRows, aead::seal(key_, text, rememberedAd(vaultId_)));
}

std::optional<VaultDb::RememberedRows> VaultDb::rememberedFirstRows()
{
    std::lock_guard lock(mutex_);
    requireKey();
    const std::optional<std::string> sealed = VaultMeta(db_).bytes(metakey::firstRows);
    if (!sealed)
        return std::nullopt;
    SecretBytes plain;
    try {
        plain = aead::open(key_, *sealed, rememberedAd(vaultId_), "first rows", vaultId_);
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
        return std::nullopt; // sealed under another key or damaged: only a head start is lost
    }
    RememberedRows out;
    std::string_view rest(plain.str());
    std::vector<std::string_view> lines;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() < 2 || (lines[0] != "all" && lines[0] != "one"))
        return std::nullopt;
    out.all = lines[0] == "all";
    out.digest = std::string(lines[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::size_t tab = lines[i].find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        out.rows.emplace_back(std::string(lines[i].substr(0, tab)), std::string(lines[i].substr(tab + 1)));
    }
    return out;
}

void VaultDb::addLiveRows(wire::LiveRowsDigest& digest)
{
    std::lock_guard lock(mutex_);
    requireKey();
    if (!liveRows_) {
        wire::LiveRowsDigest live;
        manifest_.forEach([&](const std::string& id, const ManifestEntry& entry) {
            if (entry.live())
                live.add(vaultId_, id, entry.version, entry.updatedAt);
        });
        liveRows_ = live;
    }
    digest.merge(*liveRows_);
}

std::vector<ItemHeader> VaultDb::headersOf(const std::vector<std::string>& ids)
{
    std::lock_guard lock(mutex_);
    requireKey();
    std::vector<ItemHeader> out;
    out.reserve(ids.size());
    forEachHeaderOfLocked(ids, [&](ItemHeader& h) { out.push_back(std::move(h)); });
    return out;
}

} // namespace pelmora::core
