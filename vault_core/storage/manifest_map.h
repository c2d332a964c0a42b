// The manifest in memory: each listed item's entry, by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core {

// What the manifest keeps of one item: exactly its row's clear columns.
struct ManifestEntry {
    std::uint32_t version = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> lastUsedAt;
    std::optional<std::int64_t> archivedAt;
    std::optional<std::int64_t> deletedAt;
    bool operator==(const ManifestEntry&) const = default;
    // Neither archived nor trashed: a row the list shows.
    bool live() const { return !archivedAt && !deletedAt; }
};

// A manifest block opened: its entries in id order, each with its record
// (vault_db_manifest.cpp).
struct ManifestBlockEntry {
    std::string id;
    ManifestEntry entry;
    std::size_t recordAt = 0, recordSize = 0; // in plain
};

// Keeps the opened blocks' entries where they are and finds them through an
// open-addressed table of their places. A vault of 100 000 items thus opens
// without a node and a copied id per item (about half the check at open
// went to building those), and the table is built from the blocks while
// the rows are still compared with them.
//
// An entry found stays where it is until it is erased, whatever else is
// added. Const members only read, so any number of readers may share it.
//
// Ids come from the vault file and from backups, which keep them: they are
// hashed under a key drawn at random for the process, so no one can choose
// ids that all fall on one run of places.
class ManifestMap {
public:
    using Blocks = std::vector<std::vector<ManifestBlockEntry>>;

    // The table over the blocks' entries, built by reading their ids only.
    class Index {
        friend class ManifestMap;
        std::vector<std::uint64_t> table_;
        std::size_t size_ = 0;
    };
    // Of two entries with one id, the first is kept, as by an insert.
    static Index indexOf(const Blocks& blocks);

    ManifestMap() = default;
    // `index` is indexOf(blocks), taken before the blocks moved here.
    ManifestMap(Blocks blocks, Index index);
    explicit ManifestMap(Blocks blocks);

    std::size_t size() const { return size_; }
    const ManifestEntry* find(std::string_view id) const;
    bool contains(std::string_view id) const { return find(id) != nullptr; }
    // How many places a look-up of `id` visits: the table's work for it.
    std::size_t probes(std::string_view id) const;
    void set(std::string_view id, const ManifestEntry& entry);
    // False for an id not here.
    bool erase(std::string_view id);
    void clear() { *this = ManifestMap(); }

    // In no particular order; `fn` must not change the map.
    template <class Fn>
    void forEach(Fn&& fn) const
    {
        for (const std::uint64_t place : table_) {
            if (place != kEmpty) {
                const ManifestBlockEntry& e = slot(place);
                fn(e.id, e.entry);
            }
        }
    }

private:
    static constexpr std::uint64_t kEmpty = 0;
    // Added entries go to chunks reserved at this size, so they never move.
    static constexpr std::size_t kChunk = 256;

    // A place is its chunk and its offset, plus one so that 0 is empty.
    static std::uint64_t placeOf(std::size_t chunk, std::size_t offset)
    {
        return ((std::uint64_t(chunk) << 32) | std::uint64_t(offset)) + 1;
    }
    const ManifestBlockEntry& slot(std::uint64_t place) const
    {
        return chunks_[(place - 1) >> 32][(place - 1) & 0xffffffffu];
    }
    ManifestBlockEntry& slot(std::uint64_t place)
    {
        return chunks_[(place - 1) >> 32][(place - 1) & 0xffffffffu];
    }
    static std::size_t hashOf(std::string_view id);
    // The table's position of `id`, or of the empty one where it would go;
    // counting the places visited in `visited` when given.
    std::size_t positionOf(std::string_view id, std::size_t* visited = nullptr) const;
    void grow();

    Blocks chunks_;
    std::vector<std::uint64_t> table_; // a power of two long, at most half full
    std::vector<std::uint64_t> free_;  // places of erased entries, taken again first
    std::size_t size_ = 0;
};

} // namespace pelmora::core
