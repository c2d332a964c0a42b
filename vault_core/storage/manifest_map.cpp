/*
 * Finds manifest entries by id through a hash table of places, while the entries themselves stay
 * in the chunks they were loaded into or added to. Filling, looking up and erasing all walk
 * forward from an id's hashed home position, and a look-up gives up at the first empty one. So no
 * gap may lie between a home and its entry, and some position must be empty for the walks to end.
 * Adding grows the table before it is over half full, and erasing closes the gap it makes.
 */
#include "vault_core/storage/manifest_map.h"

#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace pelmora::core {

namespace {

// At most half full, so a look-up probes about one and a half places.
std::size_t tableFor(std::size_t entries)
{
    // A power of two, because positions are taken with a mask: 9 entries give bit_ceil(18) = 32,
    // and 8 or fewer give 16.
    return std::bit_ceil(std::max<std::size_t>(16, entries * 2));
}

} // namespace

std::size_t ManifestMap::hashOf(std::string_view id)
{
    // SipHash under the process's key: an unkeyed hash lets ids made to
    // collide (a backup's, which a restore keeps) turn every look-up into a
    // walk along all of them.
    static const std::array<unsigned char, crypto_shorthash_KEYBYTES> key = [] {
        // libsodium must be ready before its generator is used. The static runs this once, and
        // other first callers wait for it.
        ensureSodium();
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(id.data()), id.size(), key.data());
    std::uint64_t h = 0;
    std::memcpy(&h, out, sizeof h);
    return static_cast<std::size_t>(h);
}

ManifestMap::Index ManifestMap::indexOf(const Blocks& blocks)
{
    // Duplicates are counted too, which can only make the table roomier; sized up front, it need
    // not grow while it fills.
    std::size_t n = 0;
    for (const auto& block : blocks)
        n += block.size();
    Index index;
    index.table_.assign(tableFor(n), kEmpty);
    const std::size_t mask = index.table_.size() - 1;
    for (std::size_t c = 0; c < blocks.size(); ++c) {
        for (std::size_t o = 0; o < blocks[c].size(); ++o) {
            const std::string& id = blocks[c][o].id;
            std::size_t i = hashOf(id) & mask;
            bool seen = false;
            for (; index.table_[i] != kEmpty; i = (i + 1) & mask) {
                // Undoes placeOf: chunk 2, offset 5 is stored as (2 << 32 | 5) + 1, so one less
                // leaves 2 in the upper half and 5 in the lower.
                const std::uint64_t at = index.table_[i] - 1;
                if (blocks[at >> 32][at & 0xffffffffu].id == id) {
                    seen = true;
                    break;
                }
            }
            // A later duplicate stays in its block but gets no place, so neither find nor forEach
            // reaches it.
            if (!seen) {
                index.table_[i] = placeOf(c, o);
                ++index.size_;
            }
        }
    }
    return index;
}

ManifestMap::ManifestMap(Blocks blocks, Index index)
    : chunks_(std::move(blocks)), table_(std::move(index.table_)), size_(index.size_)
{
}

ManifestMap::ManifestMap(Blocks blocks)
{
    // Places are chunk and offset numbers, not pointers, so they still hold once the blocks have
    // moved.
    Index index = indexOf(blocks);
    *this = ManifestMap(std::move(blocks), std::move(index));
}

std::size_t ManifestMap::positionOf(std::string_view id, std::size_t* visited) const
{
    // Needs a table: with none, the mask would wrap round to all ones. Callers check for that or
    // grow first.
    const std::size_t mask = table_.size() - 1;
    std::size_t i = hashOf(id) & mask;
    std::size_t n = 1;
    for (; table_[i] != kEmpty && slot(table_[i]).id != id; ++n)
        i = (i + 1) & mask;
    if (visited)
        *visited = n;
    return i;
}

std::size_t ManifestMap::probes(std::string_view id) const
{
    if (table_.empty())
        return 0;
    std::size_t n = 0;
    positionOf(id, &n);
    return n;
}

const ManifestEntry* ManifestMap::find(std::string_view id) const
{
    if (size_ == 0)
        return nullptr;
    const std::uint64_t place = table_[positionOf(id)];
    return place == kEmpty ? nullptr : &slot(place).entry;
}

void ManifestMap::set(std::string_view id, const ManifestEntry& entry)
{
    // Growing changes positions, so it comes before the look-up. With 8 entries in 16 positions,
    // (8 + 1) * 2 = 18 exceeds 16 and the table becomes 32.
    if (table_.empty() || (size_ + 1) * 2 > table_.size())
        grow();
    const std::size_t i = positionOf(id);
    if (table_[i] != kEmpty) {
        slot(table_[i]).entry = entry;
        return;
    }
    std::uint64_t place;
    if (!free_.empty()) {
        place = free_.back();
        free_.pop_back();
    } else {
        // A chunk is filled only to its capacity, so its entries are not reallocated. When chunks_
        // itself grows, the inner vectors move but their buffers stay, which keeps pointers from
        // find good.
        if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
            chunks_.emplace_back();
            chunks_.back().reserve(kChunk);
        }
        chunks_.back().emplace_back();
        place = placeOf(chunks_.size() - 1, chunks_.back().size() - 1);
    }
    ManifestBlockEntry& e = slot(place);
    e.id.assign(id);
    e.entry = entry;
    table_[i] = place;
    ++size_;
}

bool ManifestMap::erase(std::string_view id)
{
    if (size_ == 0)
        return false;
    std::size_t hole = positionOf(id);
    if (table_[hole] == kEmpty)
        return false;
    const std::uint64_t place = table_[hole];
    // Later places of the same run move back over the hole unless their own
    // home lies cyclically after it, so every look-up still finds its entry
    // before an empty place.
    const std::size_t mask = table_.size() - 1;
    for (std::size_t j = (hole + 1) & mask; table_[j] != kEmpty; j = (j + 1) & mask) {
        const std::size_t home = hashOf(slot(table_[j]).id) & mask;
        // Distances wrap with the mask. With 16 positions, a hole at 14 and j = 1, a home of 15
        // gives 2 >= 3, so the entry stays; a home of 14 gives 3 >= 3, so it moves.
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            table_[hole] = table_[j];
            hole = j;
        }
    }
    table_[hole] = kEmpty;
    // The swap gives up the id's buffer, where clear() could keep it.
    std::string().swap(slot(place).id);
    free_.push_back(place);
    --size_;
    return true;
}

void ManifestMap::grow()
{
    std::vector<std::uint64_t> old = std::move(table_);
    table_.assign(tableFor(std::max(size_ + 1, old.size())), kEmpty);
    const std::size_t mask = table_.size() - 1;
    for (const std::uint64_t place : old) {
        if (place == kEmpty)
            continue;
        std::size_t i = hashOf(slot(place).id) & mask;
        // The ids are already distinct, so any empty position will do and none are compared.
        while (table_[i] != kEmpty)
            i = (i + 1) & mask;
        table_[i] = place;
    }
}

} // namespace pelmora::core
