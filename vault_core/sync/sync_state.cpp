/*
 * Turns a VaultState into bytes and back, and names the file and the associated data used to seal
 * it. Encryption and file access are left to the caller, which seals after encodeState and opens
 * before decodeState.
 */
#include "vault_core/sync/sync_state.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/bin.h"

namespace fs = std::filesystem;

namespace pelmora::core::sync {

namespace {

// 2: entries carry their attachments.
constexpr std::uint8_t kStateFormat = 2;

} // namespace

std::string stateAd(const std::string& vaultId, const std::string& deviceId)
{
    // State sealed for another vault or device fails to open, and loadState then starts from an
    // empty one.
    return aead::withNul({"pelmora/sync-state/v1", vaultId, deviceId});
}

std::string encodeState(const VaultState& s)
{
    bin::Writer w;
    w.u8(kStateFormat);
    w.str(s.destination);
    w.str(s.manifestDigest);
    w.str(s.keyringDigest);
    w.u32(static_cast<std::uint32_t>(s.items.size()));
    // The map and the set iterate in sorted order, so equal content gives equal bytes; saveState
    // compares them to skip needless writes.
    for (const auto& [id, st] : s.items) {
        w.str(id);
        w.u32(st.localVersion);
        writeEntry(w, st.entry);
    }
    w.boolean(s.sweepDue);
    w.u32(static_cast<std::uint32_t>(s.retired.size()));
    for (const auto& path : s.retired)
        w.str(path);
    return std::move(w.buffer());
}

VaultState decodeState(std::string_view bytes)
{
    bin::Reader r(bytes, "sync state");
    // Fields carry no tags, so reads must follow the order of writes exactly, and a changed layout
    // needs a new format number.
    if (r.u8() != kStateFormat)
        throw CoreError::corrupted<R::syncStateUnknownFormat>();
    VaultState s;
    s.destination = r.str();
    s.manifestDigest = r.str();
    s.keyringDigest = r.str();
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string id = r.str();
        ItemState st;
        st.localVersion = r.u32();
        st.entry = readEntry(r);
        s.items.emplace(std::move(id), std::move(st));
    }
    s.sweepDue = r.boolean();
    const std::uint32_t retired = r.u32();
    for (std::uint32_t i = 0; i < retired; ++i)
        s.retired.insert(r.str());
    return s;
}

fs::path stateDir(CoreRuntime& core) { return core.dataDirectory() / "sync"; }
fs::path statePath(CoreRuntime& core, const std::string& vaultId)
{
    return stateDir(core) / (vaultId + ".state");
}

} // namespace pelmora::core::sync
