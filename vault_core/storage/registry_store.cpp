/*
 * Keeps the list of vaults as a JSON file and looks entries up in it by id. Loading refuses the
 * whole file when a required field is missing or malformed, rather than returning part of it.
 * Saving replaces the whole file, so a change means loading, editing the Registry and saving it
 * again.
 */
#include "vault_core/storage/registry_store.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"

#include <nlohmann/json.hpp>

namespace pelmora::core {

using nlohmann::json;

const RegistryEntry* Registry::find(const std::string& id) const
{
    for (const auto& v : vaults)
        if (v.id == id)
            return &v;
    return nullptr;
}

// The pointer leads into vaults, so adding or removing entries can invalidate it.
RegistryEntry* Registry::find(const std::string& id)
{
    for (auto& v : vaults)
        if (v.id == id)
            return &v;
    return nullptr;
}

Registry RegistryStore::load() const
{
    Registry r;
    const auto text = files::readFile(path_);
    if (!text)
        return r;
    try {
        const json j = json::parse(*text);
        const int format = j.at("format").get<int>();
        // Checked before the other fields, so a newer layout is reported as unsupported and not as
        // damage.
        if (format > Registry::kFormat)
            throw CoreError::unsupportedSchema(static_cast<std::uint16_t>(format));
        r.active = j.at("active").get<std::string>();
        if (!files::isValidId(r.active))
            throw CoreError::corrupted<R::vaultRegistryDamaged>();
        for (const auto& v : j.at("vaults")) {
            RegistryEntry e;
            e.id = v.at("id").get<std::string>();
            if (!files::isValidId(e.id))
                throw CoreError::corrupted<R::vaultRegistryDamaged>();
            e.createdAt = v.at("created_at").get<std::int64_t>();
            if (v.contains("name"))
                e.sealedName = files::fromBase64(v.at("name").get<std::string>(), "vault registry");
            r.vaults.push_back(std::move(e));
        }
    } catch (const json::exception&) {
        // Bad syntax, a missing key and a wrong type all arrive here as json::exception.
        throw CoreError::corrupted<R::vaultRegistryDamaged>();
    }
    return r;
}

void RegistryStore::save(const Registry& r) const
{
    json j;
    j["format"] = Registry::kFormat;
    j["active"] = r.active;
    j["vaults"] = json::array();
    for (const auto& v : r.vaults) {
        json e = {{"id", v.id}, {"created_at", v.createdAt}};
        // Sealed bytes need not be the UTF-8 that dump requires, hence Base64. Without a name the
        // field is left out, and load then leaves sealedName empty.
        if (!v.sealedName.empty())
            e["name"] = files::toBase64(v.sealedName);
        j["vaults"].push_back(std::move(e));
    }
    files::ensurePrivateDirectory(path_.parent_path());
    files::writeFileAtomic(path_, j.dump(2));
}

void RegistryStore::remove() const { files::removeIfExists(path_); }

} // namespace pelmora::core
