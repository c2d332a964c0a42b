#include "vault_core/sync/vault_sync_run.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/sync_key_box.h"
#include "vault_core/sync/sync_layout.h"

#include <sodium.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace pelmora::core::sync {

namespace {

std::string digest(std::string_view bytes)
{
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                       0);
    return files::toHex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

// The device part of a revision ("<device>_<random>").
std::string deviceOfRevision(const std::string& rev)
{
    const auto pos = rev.rfind('_');
    return pos == std::string::npos ? rev : rev.substr(0, pos);
}

ItemVersion versionOf(const ItemFull& full, std::uint32_t lv)
{
    ItemVersion v;
    v.meta = full.header.meta;
    v.content = SecretBytes(std::string(full.content.str()));
    v.createdAt = full.header.createdAt;
    v.updatedAt = full.header.updatedAt;
    v.archivedAt = full.header.archivedAt;
    v.deletedAt = full.header.deletedAt;
    v.lv = lv;
    return v;
}

std::uint32_t freeConflictVersion(VaultDb& vault, const std::string& id, std::uint32_t preferred)
{
    const auto taken = vault.listConflicts(id);
    std::uint32_t v = std::max<std::uint32_t>(preferred, 1);
    while (std::find(taken.begin(), taken.end(), v) != taken.end())
        ++v;
    return v;
}

// Only a listed name of exactly the form this device writes is removed:
// "<item>/<revision>.blob" or "<item>/<attachment>/<revision>.blob" under
// the folder, the revision this device's.
bool isOwnBlobPath(const std::string& path, const std::string& prefix, const std::string& own)
{
    if (!path.starts_with(prefix) || !path.ends_with(".blob"))
        return false;
    std::vector<std::string> parts;
    std::string_view rest(path);
    rest.remove_prefix(prefix.size());
    rest.remove_suffix(5);
    for (std::size_t at = 0;;) {
        const std::size_t slash = rest.find('/', at);
        parts.emplace_back(rest.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    const std::size_t wanted = prefix.ends_with("items/") ? 2 : 3;
    if (parts.size() != wanted || !parts.back().starts_with(own))
        return false;
    for (const auto& part : parts)
        if (!files::isValidId(part))
            return false;
    return true;
}

// How often a device lists its own blobs even when nothing else calls for
// it, to find those that went missing at the destination.
constexpr std::int64_t kListOwnBlobsEveryMs = 6 * 3600 * 1000;
// How many of the own versions other devices have not taken yet a run looks
// up at the destination, newest first.
constexpr std::size_t kWaitedForChecksPerRun = 8;

// Removes this device's blobs that no manifest names any more: versions it
// replaced, versions of items deleted for good, and blobs of a push that
// stopped before its manifest. Other devices' blobs are theirs. Returns the
// own blobs only another device's manifest still names; `listed` receives
// every own blob the listing holds, `removed` counts those removed.
std::set<std::string> sweepOwnBlobs(Destination& dest, const std::string& place, const std::string& device,
                                    const std::set<std::string>& ownNamed, const std::set<std::string>& elsewhere,
                                    SyncEngine::KeyBox& box, std::set<std::string>& listed, std::size_t& removed)
{
    const std::string own = device + "_";
    std::set<std::string> held;
    for (const char* folder : {"items/", "attachments/"}) {
        const std::string prefix = place + folder;
        for (const ObjectInfo& info : dest.list(prefix)) {
            if (!isOwnBlobPath(info.path, prefix, own))
                continue;
            listed.insert(info.path);
            if (ownNamed.count(info.path))
                continue;
            if (elsewhere.count(info.path)) {
                held.insert(info.path);
                continue;
            }
            box.require();
            dest.remove(info.path);
            ++removed;
        }
    }
    return held;
}

// Every blob an entry names: the version and its attachments' bytes.
void nameBlobs(std::set<std::string>& named, const std::string& place, const std::string& id, const Entry& e)
{
    if (e.gone)
        return;
    named.insert(blobPath(place, id, e.revision));
    for (const auto& [att, rev] : e.attachments)
        named.insert(attachmentPath(place, id, att, rev));
}

// Adds to retired the own blobs the old entry named and its successor does not.
void retireReplaced(std::set<std::string>& retired, const std::string& place, const std::string& own,
                    const std::string& id, const Entry& old, const Entry& next)
{
    if (old.gone)
        return;
    if (old.revision.starts_with(own) && (next.gone || next.revision != old.revision))
        retired.insert(blobPath(place, id, old.revision));
    for (const auto& [att, rev] : old.attachments) {
        if (!rev.starts_with(own))
            continue;
        const auto kept = next.attachments.find(att);
        if (next.gone || kept == next.attachments.end() || kept->second != rev)
            retired.insert(attachmentPath(place, id, att, rev));
    }
}
ItemFull copyItem(const ItemFull& f)
{
    ItemFull out;
    out.header = f.header;
    out.content = SecretBytes(std::string(f.content.str()));
    return out;
}

} // namespace

VaultSyncRun::VaultSyncRun(CoreRuntime& core, VaultDb& vault, Destination& dest, const Config& cfg,
                           const std::string& device, const std::map<std::string, std::string>& decisions,
                           SyncEngine::KeyBox& box, wire::SyncLogDto& log, std::function<bool()> readByMembers)
    : core_(core), vault_(vault), dest_(dest), cfg_(cfg), device_(device), decisions_(decisions), box_(box), log_(log),
      readByMembers_(std::move(readByMembers)), vid_(vault.vaultId())
{
    Session& session = core_.session();
    place_ = vaultPrefix(accountNamespace(session.accountId().value_or("")), vid_);
    earlierPlace_ = legacyVaultPrefix(vid_);
    statePath_ = statePath(core_, vid_);
    own_ = device_ + "_";
}

void VaultSyncRun::run()
{
    loadState();
    readManifests(place_, false);
    readManifests(earlierPlace_, true);
    // Which own blobs nobody names is on record, unless a run stopped between
    // its first blob and its clean-up or this device lost its record of a
    // destination that holds its manifest: then only a listing tells.
    const bool listingDue = state_.sweepDue || (ownManifestListed_ && state_.manifestDigest.empty());
    // Otherwise now and then, to find own blobs that went missing.
    const bool checkDue = !listingDue && core_.session().now() - state_.listedAt >= kListOwnBlobsEveryMs;
    readLocal();
    // Plan first, fetch and open every remote version next, apply last: a
    // damaged or foreign blob refuses the run before anything changed.
    makePlan();
    fetchPlanned();
    now_ = core_.session().now();
    markBeforeBlobs();
    for (const auto& [id, a] : plan_)
        apply(id, a);
    if (!arrivals_.empty()) {
        box_.require();
        vault_.importItems(arrivals_, now_);
    }

    // The manifest goes last: other devices only see versions whose blobs
    // are already there. Written only when it changed.
    Manifest mine;
    for (const auto& [id, st] : state_.items)
        mine.emplace(id, st.entry);
    plainManifest_ = encodeManifest(mine);
    manifestDigest_ = digest(plainManifest_);
    publishKeyring();
    const bool wroteManifest = publishManifest();
    const bool wroteBefore = wroteSomething_;
    const std::uint32_t uploadedBefore = log_.uploaded;
    cleanUp(listingDue || checkDue, wroteManifest);
    state_.sweepDue = false;
    saveState();
    // A check that found everything in place changed nothing.
    if (checkDue && !swept_ && log_.uploaded == uploadedBefore)
        wroteSomething_ = wroteBefore;
    const bool changed = log_.uploaded || log_.downloaded || log_.localTrashed || log_.remoteTrashed ||
                         log_.autoResolved || wroteSomething_;
    if (changed || !log_.pending.empty())
        log_.noChanges = false;
}

// What this device last agreed with the destination on.
void VaultSyncRun::loadState()
{
    const std::string destId = destinationIdentity(cfg_);
    if (auto sealed = files::readFile(statePath_)) {
        try {
            const SecretBytes plain =
                box_.with([&](const SecureKey& k) { return aead::open(k, *sealed, stateAd(vid_, device_), "sync state"); });
            loadedState_ = plain.str();
            state_ = decodeState(loadedState_);
        } catch (const CoreError& e) {
            if (e.kind() == CoreError::Kind::NotUnlocked)
                throw;
            // A damaged state only costs a full comparison.
            state_ = {};
            loadedState_.clear();
            log_.messages.push_back(wire::reason<R::syncStateRebuilt>().text());
        }
        if (state_.destination != destId)
            state_ = {};
    }
    state_.destination = destId;
}

void VaultSyncRun::readManifests(const std::string& folder, bool earlier)
{
    box_.require();
    for (const ObjectInfo& info : dest_.list(manifestPrefix(folder))) {
        const auto other = deviceOfManifest(folder, info.path);
        if (!other)
            continue;
        if (*other == device_) {
            ownManifestListed_ = ownManifestListed_ || !earlier;
            continue;
        }
        box_.require();
        const auto obj = dest_.get(info.path);
        if (!obj)
            continue; // removed since the listing
        Manifest m;
        try {
            m = box_.with([&](const SecureKey& k) { return openManifest(k, vid_, *other, obj->bytes); });
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            // Junk, or another account's: nothing in it can be applied, and
            // the entries it would have named delete nothing. The earlier
            // place holds every account's vault of this id side by side, so
            // there it is expected.
            if (!earlier)
                log_.messages.push_back(wire::reason<R::syncManifestSkipped>(*other).text());
            continue;
        }
        othersRead_ = othersRead_ || !earlier;
        for (const auto& [id, e] : m) {
            nameBlobs(namedElsewhere_, place_, id, e);
            auto it = remote_.find(id);
            if (it == remote_.end() || ranksAbove(e, it->second))
                remote_[id] = e;
        }
    }
}

void VaultSyncRun::readLocal()
{
    for (auto& h : vault_.listHeaders())
        local_.emplace(h.id, std::move(h));
    // Adding or removing an attachment leaves the item's version as it was:
    // the attachment ids tell.
    localAtts_ = vault_.attachmentIds();
}

const std::set<std::string>& VaultSyncRun::attsOf(const std::string& id) const
{
    const auto it = localAtts_.find(id);
    return it == localAtts_.end() ? noAtts_ : it->second;
}

const ItemState* VaultSyncRun::syncedOf(const std::string& id) const
{
    const auto it = state_.items.find(id);
    return it == state_.items.end() ? nullptr : &it->second;
}

const Entry* VaultSyncRun::remoteOf(const std::string& id) const
{
    const auto it = remote_.find(id);
    return it == remote_.end() ? nullptr : &it->second;
}

void VaultSyncRun::makePlan()
{
    std::set<std::string> ids;
    for (const auto& [id, _] : local_)
        ids.insert(id);
    for (const auto& [id, _] : state_.items)
        ids.insert(id);
    for (const auto& [id, _] : remote_)
        ids.insert(id);
    for (const auto& id : ids) {
        const auto lit = local_.find(id);
        std::optional<LocalItem> here;
        if (lit != local_.end())
            here.emplace(LocalItem{lit->second.version, attsOf(id)});
        const ItemAction a = planItem(here ? &*here : nullptr, syncedOf(id), remoteOf(id));
        if (a != ItemAction::none)
            plan_.emplace(id, a);
    }
}

void VaultSyncRun::fetchPlanned()
{
    for (const auto& [planned, a] : plan_) {
        if (a != ItemAction::adopt && a != ItemAction::conflict)
            continue;
        const std::string& id = planned; // a lambda can capture a name, not a binding
        const Entry& rem = remote_.at(id);
        box_.require();
        // A version named by a device of an earlier version may be at the earlier place.
        auto obj = dest_.get(blobPath(place_, id, rem.revision));
        if (!obj)
            obj = dest_.get(blobPath(earlierPlace_, id, rem.revision));
        if (!obj)
            throw CoreError::io<R::destinationMissingVersion>(id);
        ItemVersion v = box_.with([&](const SecureKey& k) { return openItem(k, vid_, id, rem.revision, obj->bytes); });
        const bool here = local_.count(id) > 0;
        const ItemState* st = syncedOf(id);
        for (const AttachmentRef& ref : v.attachments) {
            const std::string& att = ref.info.id;
            if (here && (attsOf(id).count(att) || (st && st->entry.attachments.count(att))))
                continue;
            box_.require();
            auto bytes = dest_.get(attachmentPath(place_, id, att, ref.revision));
            if (!bytes)
                bytes = dest_.get(attachmentPath(earlierPlace_, id, att, ref.revision));
            if (!bytes)
                throw CoreError::io<R::destinationMissingAttachment>(id);
            fetchedAtts_.emplace(std::make_pair(id, att), box_.with([&](const SecureKey& k) {
                return openAttachment(k, vid_, id, att, ref.revision, bytes->bytes);
            }));
        }
        fetched_.emplace(id, std::move(v));
    }
}

std::optional<AttachmentFull> VaultSyncRun::takeAttachment(const std::string& id, const AttachmentRef& ref)
{
    const auto f = fetchedAtts_.find({id, ref.info.id});
    if (f == fetchedAtts_.end())
        return std::nullopt;
    AttachmentFull a{ref.info, std::move(f->second)};
    a.info.size = static_cast<std::int64_t>(a.data.size());
    fetchedAtts_.erase(f);
    return a;
}

// Attachments merge whichever version wins: the other side's additions
// and removals since the last run are applied here, this side's stay.
// True when the item now holds exactly the other side's attachments.
bool VaultSyncRun::mergeAttachments(const std::string& id, const ItemVersion& theirs, const ItemState* base)
{
    std::set<std::string> now = attsOf(id);
    std::set<std::string> theirIds;
    for (const AttachmentRef& ref : theirs.attachments) {
        theirIds.insert(ref.info.id);
        if (auto a = takeAttachment(id, ref)) {
            vault_.putAttachment(id, *a);
            now.insert(ref.info.id);
        }
    }
    if (base)
        for (const auto& [att, _] : base->entry.attachments)
            if (!theirIds.count(att) && now.count(att)) {
                vault_.removeAttachment(id, att);
                now.erase(att);
            }
    return now == theirIds;
}

void VaultSyncRun::writeState(std::string plainState)
{
    const std::string sealed =
        box_.with([&](const SecureKey& k) { return aead::seal(k, plainState, stateAd(vid_, device_)); });
    files::ensurePrivateDirectory(stateDir(core_));
    files::writeFileAtomic(statePath_, sealed);
    loadedState_ = std::move(plainState);
    wroteSomething_ = true;
}

void VaultSyncRun::saveState()
{
    std::string plainState = encodeState(state_);
    if (plainState != loadedState_)
        writeState(std::move(plainState));
}

// A blob is named by nothing until the manifest is: before the first,
// the state as loaded is saved marked, so that a run stopped before its
// clean-up is followed by a listing.
void VaultSyncRun::markBeforeBlobs()
{
    if (!state_.sweepDue && std::any_of(plan_.begin(), plan_.end(), [](const auto& p) {
            return p.second == ItemAction::push || p.second == ItemAction::adopt || p.second == ItemAction::conflict;
        })) {
        state_.sweepDue = true;
        marked_ = encodeState(state_);
        state_.sweepDue = false;
    }
}

void VaultSyncRun::beforeBlob()
{
    if (!marked_.empty())
        writeState(std::exchange(marked_, {}));
}

// Every change of an entry records the own blobs it leaves unnamed.
void VaultSyncRun::setItem(const std::string& id, ItemState next)
{
    const auto it = state_.items.find(id);
    if (it == state_.items.end()) {
        state_.items.emplace(id, std::move(next));
        return;
    }
    retireReplaced(state_.retired, place_, own_, id, it->second.entry, next.entry);
    it->second = std::move(next);
}

// The plan was made before the network waits: an item edited or deleted
// here meanwhile keeps that change and is compared again by the next run.
// Runs a write made against the version the plan saw; none when the item
// moved on since.
template<class Write>
auto VaultSyncRun::unlessChanged(const Write& write) -> std::optional<decltype(write())>
{
    try {
        return write();
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::VersionConflict && e.kind() != CoreError::Kind::NotFound)
            throw;
        return std::nullopt;
    }
}

// untouched: nothing in this run changed the item's attachments, so the
// ids read before the plan tell whether there are any to look up.
void VaultSyncRun::push(const std::string& id, std::uint32_t lv, bool untouched)
{
    const auto current = unlessChanged([&] { return vault_.get(id); });
    if (!current)
        return; // deleted for good since the plan: the next run sends that
    const ItemFull& full = *current;
    ItemVersion v = versionOf(full, lv);
    v.localVersion = full.header.version;
    for (const HistoryInfo& h : vault_.listHistory(id))
        v.history.push_back(SavedVersion{h, vault_.getHistory(id, h.version)});
    Entry e{newRevision(device_), lv, full.header.updatedAt, full.header.deletedAt.has_value(), false};
    const ItemState* st = syncedOf(id);
    const Entry* rem = remoteOf(id);
    const auto attachments =
        untouched && attsOf(id).empty() ? std::vector<AttachmentInfo>{} : vault_.listAttachments(id);
    for (const AttachmentInfo& a : attachments) {
        // An attachment never changes: bytes already at the destination
        // are named again, not sent again.
        std::string rev;
        if (st && st->entry.attachments.count(a.id))
            rev = st->entry.attachments.at(a.id);
        else if (rem && rem->attachments.count(a.id))
            rev = rem->attachments.at(a.id);
        if (rev.empty()) {
            rev = newRevision(device_);
            const SecretBytes data = vault_.readAttachment(id, a.id);
            const std::string sealed =
                box_.with([&](const SecureKey& k) { return sealAttachment(k, vid_, id, a.id, rev, data.str()); });
            box_.require();
            beforeBlob();
            dest_.queuePut(attachmentPath(place_, id, a.id, rev), sealed);
        }
        e.attachments.emplace(a.id, rev);
        v.attachments.push_back(AttachmentRef{a, rev});
    }
    const std::string sealed = box_.with([&](const SecureKey& k) { return sealItem(k, vid_, id, e.revision, v); });
    box_.require();
    beforeBlob();
    dest_.queuePut(blobPath(place_, id, e.revision), sealed);
    sentNow_.insert(id);
    const bool wasTrashed = st && st->entry.trashed && !st->entry.gone;
    if (e.trashed && !wasTrashed)
        ++log_.remoteTrashed;
    else
        ++log_.uploaded;
    setItem(id, ItemState{full.header.version, e});
}

// Returns whether the item now holds exactly the adopted attachments;
// none when the item changed here since `expected` (it is left as it is).
std::optional<bool> VaultSyncRun::adopt(const std::string& id, const ItemHeader* loc, std::uint32_t expected,
                                        const ItemVersion& v, const Entry& rem, const ItemState* base)
{
    std::uint32_t version = 0;
    bool matches = true;
    if (loc) {
        std::optional<ItemHeader> h = unlessChanged([&] {
            return vault_.mutate(id, expected, v.updatedAt, std::string("sync"), [&](ItemHeader& hh, SecretBytes& content) {
                hh.meta = v.meta;
                hh.archivedAt = v.archivedAt;
                hh.deletedAt = v.deletedAt;
                content = SecretBytes(std::string(v.content.str()));
                return true;
            });
        });
        if (!h)
            return std::nullopt;
        version = h->version;
        // The writer's saved versions this device lacks.
        std::vector<std::pair<HistoryInfo, ItemFull>> saved;
        for (const SavedVersion& sv : v.history)
            if (sv.info.version < version)
                saved.emplace_back(sv.info, copyItem(sv.item));
        if (!saved.empty())
            vault_.addHistory(id, saved);
        matches = mergeAttachments(id, v, base);
    } else {
        // Numbered as on the writer, so its saved versions keep theirs.
        version = std::max<std::uint32_t>(v.localVersion, 1);
        ItemBundle b;
        b.item.header.id = id;
        b.item.header.version = version;
        b.item.header.createdAt = v.createdAt;
        b.item.header.updatedAt = v.updatedAt;
        b.item.header.archivedAt = v.archivedAt;
        b.item.header.deletedAt = v.deletedAt;
        b.item.header.meta = v.meta;
        b.item.content = SecretBytes(std::string(v.content.str()));
        for (const SavedVersion& sv : v.history)
            if (sv.info.version < version)
                b.history.emplace_back(sv.info, copyItem(sv.item));
        for (const AttachmentRef& ref : v.attachments)
            if (auto a = takeAttachment(id, ref))
                b.attachments.push_back(std::move(*a));
        arrivals_.push_back(std::move(b));
    }
    const bool trashMove = loc && v.deletedAt && !loc->deletedAt;
    if (trashMove)
        ++log_.localTrashed;
    else
        ++log_.downloaded;
    setItem(id, ItemState{version, rem});
    return matches;
}

void VaultSyncRun::apply(const std::string& id, ItemAction action)
{
    const auto lit = local_.find(id);
    const ItemHeader* loc = lit == local_.end() ? nullptr : &lit->second;
    const ItemState* st = syncedOf(id);
    const Entry* rem = remoteOf(id);
    const std::uint32_t nextLv = std::max(st ? st->entry.lv : 0u, rem ? rem->lv : 0u) + 1;
    switch (action) {
    case ItemAction::none: break;
    case ItemAction::push: push(id, nextLv, true); break;
    case ItemAction::pushGone: {
        setItem(id, ItemState{0, Entry{newRevision(device_), nextLv, now_, false, true}});
        ++log_.remoteTrashed;
        break;
    }
    case ItemAction::adopt: {
        // Attachments added here since the last run go out with the adopted version.
        const auto matches = adopt(id, loc, loc ? loc->version : 0, fetched_.at(id), *rem, st);
        if (matches && !*matches)
            push(id, nextLv);
        break;
    }
    case ItemAction::adoptGone: {
        if (!unlessChanged([&] { vault_.erase(id, loc->version); return true; }))
            break;
        ++log_.localTrashed;
        setItem(id, ItemState{0, *rem});
        break;
    }
    case ItemAction::record: setItem(id, ItemState{0, *rem}); break;
    case ItemAction::conflict: resolveConflict(id, loc, st, *rem, nextLv); break;
    }
}

void VaultSyncRun::resolveConflict(const std::string& id, const ItemHeader* loc, const ItemState* st, const Entry& rem,
                                   std::uint32_t nextLv)
{
    const ItemVersion& theirs = fetched_.at(id);
    const auto current = unlessChanged([&] { return vault_.get(id); });
    if (!current)
        return;
    const ItemFull& mineFull = *current;
    const ItemVersion mine = versionOf(mineFull, 0);
    if (sameVersion(mine, theirs)) {
        // Both sides made the same change (or a run stopped after
        // applying it), or only attachments changed here.
        const bool matches = mergeAttachments(id, theirs, st);
        setItem(id, ItemState{mineFull.header.version, rem});
        if (!matches)
            push(id, nextLv);
        return;
    }
    std::string side;
    if (auto d = decisions_.find(id); d != decisions_.end()) {
        side = d->second;
    } else if (cfg_.conflictPolicy == "ask") {
        log_.pending.push_back(wire::PendingConflictDto{id, "", mineFull.header.updatedAt, theirs.updatedAt,
                                                        mineFull.header.version, rem.lv});
        return;
    } else {
        // Last writer wins; the same tie-break on every device.
        const bool localNewer = mineFull.header.updatedAt != theirs.updatedAt
                                    ? mineFull.header.updatedAt > theirs.updatedAt
                                    : device_ > deviceOfRevision(rem.revision);
        side = localNewer ? "local" : "remote";
        ++log_.autoResolved;
    }
    // The version not chosen stays with the item as a conflict copy.
    if (side == "local") {
        vault_.addConflict(id, freeConflictVersion(vault_, id, rem.lv), theirs.meta, theirs.content.str(), now_);
        mergeAttachments(id, theirs, st);
        push(id, nextLv);
    } else {
        const auto matches = adopt(id, loc, mineFull.header.version, theirs, rem, st);
        if (!matches)
            return;
        vault_.addConflict(id, freeConflictVersion(vault_, id, mineFull.header.version), mineFull.header.meta,
                           mineFull.content.str(), now_);
        if (!*matches)
            push(id, nextLv);
    }
}

// The keyring: this account's master wrap and the vault key under the account key.
void VaultSyncRun::publishKeyring()
{
    Session& session = core_.session();
    const auto account = AccountStore(session.dataDir() / "account.json").load();
    if (!account)
        return;
    Keyring k;
    k.accountId = account->accountId;
    k.accountFormat = account->format;
    k.kdf = account->kdf;
    k.salt = account->salt;
    k.masterWrap = account->masterWrap;
    k.vaultId = vid_;
    k.wrappedVaultKey = vault_.wrappedKey();
    const std::string keyringDigest = digest(encodeKeyring(k));
    bool listed = false;
    if (keyringDigest == state_.keyringDigest) {
        box_.require();
        const std::string path = keyringPath(place_, device_);
        for (const auto& info : dest_.list(place_ + "keyrings/"))
            listed = listed || info.path == path;
    }
    std::optional<std::string> refused;
    if (!listed && readByMembers_()) {
        // Every member reads this destination: the wrap there must cost
        // a guesser at least what unlocking costs.
        try {
            requireKeyringKdf(k.kdf, session.unlockKdf().value_or(k.kdf));
        } catch (const CoreError& e) {
            refused = e.what();
        }
    }
    if (refused) {
        log_.messages.push_back(*refused);
    } else if (!listed) {
        session.withAccountKey([&](const SecureKey& key) { signKeyring(key, k); });
        box_.require();
        dest_.put(keyringPath(place_, device_), encodeKeyring(k));
        // The earlier place is readable by every account at the destination.
        dest_.remove(keyringPath(earlierPlace_, device_));
        state_.keyringDigest = keyringDigest;
        wroteSomething_ = true;
    }
}

// Returns whether the manifest was written.
bool VaultSyncRun::publishManifest()
{
    if (manifestDigest_ == state_.manifestDigest && ownManifestListed_)
        return false;
    box_.require();
    dest_.flush();
    const std::string sealed = box_.with([&](const SecureKey& k) { return sealManifest(k, vid_, device_, plainManifest_); });
    dest_.put(manifestPath(place_, device_), sealed);
    state_.manifestDigest = manifestDigest_;
    wroteSomething_ = true;
    return true;
}

// Clean-up comes after the manifest and the state are durable. An own
// blob another device's manifest still names stays retired until none does.
void VaultSyncRun::cleanUp(bool listingDue, bool wroteManifest)
{
    std::set<std::string> ownNamed;
    if (listingDue || !state_.retired.empty())
        for (const auto& [id, st] : state_.items)
            nameBlobs(ownNamed, place_, id, st.entry);
    if (listingDue) {
        state_.sweepDue = true;
        saveState();
        box_.require();
        dest_.flush();
        std::set<std::string> listed;
        state_.retired = sweepOwnBlobs(dest_, place_, device_, ownNamed, namedElsewhere_, box_, listed, swept_);
        resendAbsent(ownNamed, listed);
        state_.listedAt = core_.session().now();
        return;
    }
    checkWaitedFor();
    if (!state_.retired.empty()) {
        // What goes is on record before anything goes: a stop in the
        // middle leaves the rest to the next run.
        state_.sweepDue = false;
        saveState();
        if (wroteManifest) {
            box_.require();
            dest_.flush();
        }
        for (auto it = state_.retired.begin(); it != state_.retired.end();) {
            if (namedElsewhere_.count(*it)) {
                ++it;
                continue;
            }
            if (!ownNamed.count(*it)) {
                requireSafePath(*it);
                box_.require();
                dest_.remove(*it);
            }
            it = state_.retired.erase(it);
        }
    }
}

// The own versions another device has not taken yet are those a device
// stuck on a missing blob waits for: the newest few of them are looked up at
// the destination on every run, one small listing of the item's folder each,
// and any that went missing are sent again. Nothing is looked up while every
// other device has taken every version; the periodic listing of all own
// blobs covers the rest.
void VaultSyncRun::checkWaitedFor()
{
    if (!othersRead_)
        return;
    std::vector<std::pair<std::int64_t, std::string>> waited;
    for (const auto& [id, st] : state_.items) {
        const Entry& e = st.entry;
        if (e.gone || !e.revision.starts_with(own_) || sentNow_.count(id) ||
            namedElsewhere_.count(blobPath(place_, id, e.revision)))
            continue;
        waited.emplace_back(e.updatedAt, id);
    }
    const std::size_t checked = std::min(waited.size(), kWaitedForChecksPerRun);
    std::partial_sort(waited.begin(), waited.begin() + static_cast<std::ptrdiff_t>(checked), waited.end(),
                      std::greater<>());
    std::set<std::string> named, held;
    for (std::size_t i = 0; i < checked; ++i) {
        const std::string& id = waited[i].second;
        const Entry& e = state_.items.at(id).entry;
        box_.require();
        for (const ObjectInfo& info : dest_.list(place_ + "items/" + id + "/"))
            held.insert(info.path);
        if (!e.attachments.empty())
            for (const ObjectInfo& info : dest_.list(place_ + "attachments/" + id + "/"))
                held.insert(info.path);
        nameBlobs(named, place_, id, e);
    }
    resendAbsent(named, held);
}

void VaultSyncRun::resendAbsent(const std::set<std::string>& named, const std::set<std::string>& held)
{
    std::set<std::string> missing;
    for (const std::string& path : named)
        if (!held.count(path) &&
            (isOwnBlobPath(path, place_ + "items/", own_) || isOwnBlobPath(path, place_ + "attachments/", own_)))
            missing.insert(path);
    if (!missing.empty())
        resend(missing);
}

// The item's version is sealed again under the revision its entry names,
// when the item has not changed here since: other devices read the same
// version they were told of. An item that changed is sent anew by the next run.
void VaultSyncRun::resend(const std::set<std::string>& missing)
{
    for (const auto& [kept, st] : state_.items) {
        const std::string& id = kept; // a lambda can capture a name, not a binding
        const Entry& e = st.entry;
        if (e.gone || !e.revision.starts_with(own_))
            continue;
        const std::string blob = blobPath(place_, id, e.revision);
        bool wanted = missing.count(blob) > 0;
        for (const auto& [att, rev] : e.attachments)
            wanted = wanted || missing.count(attachmentPath(place_, id, att, rev)) > 0;
        if (!wanted)
            continue;
        const auto current = unlessChanged([&] { return vault_.get(id); });
        if (!current || current->header.version != st.localVersion)
            continue;
        ItemVersion v = versionOf(*current, e.lv);
        v.localVersion = current->header.version;
        for (const HistoryInfo& h : vault_.listHistory(id))
            v.history.push_back(SavedVersion{h, vault_.getHistory(id, h.version)});
        bool same = true;
        for (const AttachmentInfo& a : vault_.listAttachments(id)) {
            const auto rev = e.attachments.find(a.id);
            if (rev == e.attachments.end()) {
                same = false;
                break;
            }
            v.attachments.push_back(AttachmentRef{a, rev->second});
        }
        if (!same || v.attachments.size() != e.attachments.size())
            continue;
        for (const AttachmentRef& ref : v.attachments) {
            const std::string path = attachmentPath(place_, id, ref.info.id, ref.revision);
            if (!missing.count(path))
                continue;
            const SecretBytes data = vault_.readAttachment(id, ref.info.id);
            const std::string sealed = box_.with(
                [&](const SecureKey& k) { return sealAttachment(k, vid_, id, ref.info.id, ref.revision, data.str()); });
            box_.require();
            dest_.queuePut(path, sealed);
        }
        if (missing.count(blob)) {
            const std::string sealed = box_.with([&](const SecureKey& k) { return sealItem(k, vid_, id, e.revision, v); });
            box_.require();
            dest_.queuePut(blob, sealed);
        }
        ++log_.uploaded;
    }
    box_.require();
    dest_.flush();
}

} // namespace pelmora::core::sync
