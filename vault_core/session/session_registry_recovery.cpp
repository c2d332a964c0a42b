// The registry rebuilt from the vault files: each vault file carries its id,
// creation time and sealed name, so losing registry.json loses nothing.
#include "vault_core/session/session.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"

#include <algorithm>
#include <cstdio>

namespace pelmora::core {

namespace fs = std::filesystem;

namespace {

void reportUnreadable(const std::string& id, const CoreError& e)
{
    std::fprintf(stderr, "[Pelmora] core: vault %s cannot be read: %s\n", id.c_str(), e.what());
}

} // namespace

std::vector<std::string> Session::vaultFileIdsLocked()
{
    ownDirectoryLocked();
    std::vector<std::string> ids;
    std::error_code ec;
    const fs::path dir = dataDir_ / "vaults";
    if (!fs::is_directory(dir, ec))
        return ids;
    fs::directory_iterator it(dir, ec);
    if (ec)
        throw CoreError::io<R::vaultsNotListable>(ec.message());
    for (const fs::directory_entry& entry : it) {
        const fs::path& p = entry.path();
        if (p.extension() != ".db" || !entry.is_regular_file(ec))
            continue;
        std::string id = p.stem().string();
        if (files::isValidId(id))
            ids.push_back(std::move(id));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void Session::recoverRegistryLocked()
{
    Registry reg;
    bool changed = false;
    try {
        reg = registryLocked();
    } catch (const CoreError& e) {
        // A newer format is left alone; a damaged file is kept aside and rebuilt.
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
        const std::string base = (dataDir_ / "registry.json").string() + ".damaged-" + std::to_string(now());
        fs::path aside = base;
        std::error_code ec;
        for (int n = 1; fs::exists(aside, ec); ++n)
            aside = base + "-" + std::to_string(n);
        fs::rename(dataDir_ / "registry.json", aside, ec);
        if (ec)
            throw CoreError::io<R::registryNotSetAside>(ec.message());
        std::fprintf(stderr, "[Pelmora] core: the vault registry was damaged; rebuilding it from the vault files\n");
        registry_.reset();
        registryStamp_.reset();
        changed = true;
    }

    // Vault files the registry does not name: a lost registry, or a vault
    // whose creation was interrupted before the registry was written.
    std::vector<RegistryEntry> found;
    for (const std::string& id : vaultFileIdsLocked()) {
        if (reg.find(id))
            continue;
        RegistryEntry e{id, 0, {}};
        try {
            VaultDb db(vaultPath(id), id);
            e.createdAt = db.createdAt();
            if (auto sealed = db.registryName())
                e.sealedName = std::move(*sealed);
        } catch (const CoreError& err) {
            // Listed all the same: opening it answers what is wrong, never an empty vault.
            reportUnreadable(id, err);
        }
        found.push_back(std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const RegistryEntry& a, const RegistryEntry& b) {
        return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
    });
    for (auto& e : found)
        reg.vaults.push_back(std::move(e));
    changed = changed || !found.empty();

    if (!reg.vaults.empty() && !reg.find(reg.active)) {
        reg.active = reg.find("default") ? std::string("default") : reg.vaults.front().id;
        changed = true;
    }
    if (changed)
        saveRegistryLocked(reg);

    // Every vault file carries its registry record (vaults made before the
    // record existed get it here). The active vault must open; another that
    // does not reports itself when it is used.
    for (const RegistryEntry& e : reg.vaults) {
        std::shared_ptr<VaultDb> db;
        try {
            db = openVaultLocked(e.id);
        } catch (const CoreError& err) {
            if (e.id == reg.active)
                throw;
            reportUnreadable(e.id, err);
            continue;
        }
        try {
            if (db->registryName() != e.sealedName)
                db->setRegistryName(e.sealedName);
        } catch (const CoreError& err) {
            reportUnreadable(e.id, err);
        }
    }
}

} // namespace pelmora::core
