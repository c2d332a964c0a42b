// The vault registry: which vaults this device holds (ids, creation times,
// names sealed under the account key) and which one is active.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::core {

struct RegistryEntry {
    std::string id;
    std::int64_t createdAt = 0;
    std::string sealedName; // empty when the vault has no name
};

struct Registry {
    static constexpr int kFormat = 1;
    std::string active = "default";
    std::vector<RegistryEntry> vaults;

    const RegistryEntry* find(const std::string& id) const;
    RegistryEntry* find(const std::string& id);
};

class RegistryStore {
public:
    explicit RegistryStore(std::filesystem::path path) : path_(std::move(path)) {}
    // An empty registry when the file does not exist.
    Registry load() const;
    void save(const Registry& r) const;
    void remove() const;

private:
    std::filesystem::path path_;
};

} // namespace pelmora::core
