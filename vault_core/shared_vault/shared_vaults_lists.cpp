// A shared vault's member-list chain: reading it against how far this device
// has seen it go, opening the vault for a call, and publishing the next version.
#include "vault_core/shared_vault/shared_vault_store.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/sync_config.h"
#include "vault_core/sync/sync_layout.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace pelmora::core::shared {

namespace {

std::string floorsPrefix(const std::string& account)
{
    return std::string(sync::kRoot) + "/" + sync::accountNamespace(account) + "/sharing/";
}

std::string floorAd(const std::string& account, const std::string& device)
{
    return aead::withNul({"pelmora/sharing-floor/v1", account, device});
}

} // namespace

std::map<std::string, std::string> SharedVaults::accountFloors()
{
    std::map<std::string, std::string> out;
    Session& session = core_.session();
    const std::string account = session.accountId().value_or("");
    try {
        const auto dest = accountDestination();
        if (!dest)
            return out;
        const std::string prefix = floorsPrefix(account);
        for (const auto& info : dest->list(prefix)) {
            const std::string name = info.path.substr(prefix.size());
            if (!name.ends_with(".marks"))
                continue;
            const std::string device = name.substr(0, name.size() - 6);
            const auto obj = files::isValidId(device) ? dest->get(info.path) : std::nullopt;
            if (!obj)
                continue;
            try {
                std::optional<SecretBytes> plain;
                session.withAccountKey([&](const SecureKey& key) {
                    plain = aead::open(key, obj->bytes, floorAd(account, device), "the sharing marks of a device");
                });
                bin::Reader r(plain->str(), "the sharing marks of a device");
                for (std::uint32_t i = 0, n = r.u32(); i < n; ++i) {
                    std::string vaultId = r.str();
                    std::string bytes = r.str();
                    const ListMark m = decodeListMark(bytes);
                    auto& best = out[vaultId];
                    if (best.empty() || decodeListMark(best).version < m.version)
                        best = std::move(bytes);
                }
            } catch (const CoreError&) {
                continue; // another device's record that does not open: its floor is not taken
            }
        }
    } catch (const std::exception& e) {
        // The account's destination out of reach: this device's own floor holds.
        std::fprintf(stderr, "[Pelmora] core: the other devices' sharing marks could not be read: %s\n", e.what());
    }
    return out;
}

void SharedVaults::publishFloors(const std::map<std::string, std::string>& marks)
{
    Session& session = core_.session();
    const std::string account = session.accountId().value_or("");
    const std::string device = deviceId();
    try {
        const auto dest = accountDestination();
        if (!dest)
            return;
        std::vector<std::pair<std::string, std::string>> lists;
        for (const auto& [name, bytes] : marks)
            if (name.find('/') == std::string::npos)
                lists.emplace_back(name, bytes);
        bin::Writer w;
        w.u32(static_cast<std::uint32_t>(lists.size()));
        for (const auto& [vaultId, bytes] : lists) {
            w.str(vaultId);
            w.str(bytes);
        }
        std::string sealed;
        session.withAccountKey(
            [&](const SecureKey& key) { sealed = aead::seal(key, w.buffer(), floorAd(account, device)); });
        dest->put(floorsPrefix(account) + device + ".marks", sealed);
    } catch (const std::exception& e) {
        // Kept on this device all the same; published with the next rise.
        std::fprintf(stderr, "[Pelmora] core: the sharing marks could not be published: %s\n", e.what());
    }
}

Chain SharedVaults::loadChain(sync::Destination& dest, const std::string& vaultId)
{
    std::map<std::uint64_t, std::string> versions;
    const std::string prefix = membersPrefix(vaultId);
    for (const auto& info : dest.list(prefix)) {
        std::string_view name = std::string_view(info.path).substr(prefix.size());
        if (!name.ends_with(".members"))
            continue;
        const auto v = parseNumber<std::uint64_t>(name.substr(0, name.size() - 8));
        if (!v)
            continue;
        if (auto obj = dest.get(info.path))
            versions[*v] = std::move(obj->bytes);
    }
    Chain chain = verifyChain(vaultId, versions);
    problems_[vaultId] = chain.problems;

    // Any member can delete or replace list versions at the destination:
    // what this device has seen there is the floor.
    auto marks = loadMarks();
    std::optional<ListMark> mark;
    if (const auto it = marks.find(vaultId); it != marks.end())
        mark = decodeListMark(it->second);
    // What the account's other devices have seen counts as seen here.
    bool raisedElsewhere = false;
    {
        const auto floors = accountFloors();
        if (const auto it = floors.find(vaultId); it != floors.end()) {
            ListMark other = decodeListMark(it->second);
            if (!mark || other.version > mark->version) {
                other.epoch = std::max(other.epoch, mark ? mark->epoch : 0);
                mark = std::move(other);
                raisedElsewhere = true;
            } else if (other.epoch > mark->epoch) {
                mark->epoch = other.epoch;
                raisedElsewhere = true;
            }
        }
    }
    const std::string listsKey = listsAd(core_.session().accountId().value_or(""));
    auto kept = loadSealedMap(kListsRecord, listsKey);
    if (mark && !chain.hashes.count(mark->version))
        mendChain(dest, vaultId, *mark, kept, versions, chain);
    if (mark) {
        const std::string seen = std::to_string(mark->version);
        std::optional<wire::Reason> refusal;
        if (!chain.latest || chain.latest->version < mark->version)
            refusal = wire::reason<R::memberListEndsEarly>(seen);
        else if (chain.hashes.at(mark->version) != mark->hash)
            refusal = wire::reason<R::memberListReplaced>(seen);
        else if (chain.latest->keyEpoch < mark->epoch)
            refusal = wire::reason<R::memberListRolledBack>();
        if (refusal) {
            problems_[vaultId].push_back(refusal->text());
            throw CoreError::corrupted(*refusal);
        }
    }
    if (chain.latest && (!mark || chain.latest->version > mark->version || raisedElsewhere)) {
        const bool rose = !mark || chain.latest->version > mark->version;
        marks[vaultId] = encodeListMark(ListMark{chain.latest->version, chain.latestHash,
                                                 std::max(mark ? mark->epoch : 0, chain.latest->keyEpoch)});
        saveMarks(marks);
        if (rose)
            publishFloors(marks);
    }
    // The newest record verified here, kept should it go missing there.
    if (chain.latest && !chain.notAtDestination) {
        const auto record = versions.find(chain.latest->version);
        std::string& mine = kept[vaultId];
        if (record != versions.end() && mine != record->second) {
            mine = record->second;
            saveSealedMap(kListsRecord, listsKey, kept);
        }
    }
    return chain;
}

void SharedVaults::mendChain(sync::Destination& dest, const std::string& vaultId, const ListMark& mark,
                             const std::map<std::string, std::string>& kept,
                             std::map<std::uint64_t, std::string>& versions, Chain& chain)
{
    // Only the very version this device has seen: its record, kept here,
    // has the hash the mark names and continues the chain there.
    const auto it = kept.find(vaultId);
    if (it == kept.end() || recordHash(it->second) != mark.hash)
        return;
    auto withMine = versions;
    withMine[mark.version] = it->second;
    Chain mended = verifyChain(vaultId, withMine);
    if (!mended.hashes.count(mark.version) || mended.hashes.at(mark.version) != mark.hash)
        return;
    const std::string path = membersPath(vaultId, mark.version);
    std::optional<std::string> failure;
    try {
        // What is there does not check out (the version would be in the
        // chain otherwise): it goes, and this device's copy takes its place
        // only if nobody else's did meanwhile.
        if (versions.count(mark.version))
            dest.remove(path);
        if (!dest.create(path, it->second)) {
            const auto now = dest.get(path);
            if (!now || now->bytes != it->second)
                failure = "another record took its place";
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        mended.notAtDestination = wire::reason<R::memberListNotPutBack>(mark.version, *failure);
        mended.problems.push_back(mended.notAtDestination->text());
    } else {
        mended.problems.push_back(wire::reason<R::memberListPutBack>(mark.version).text());
        versions[mark.version] = it->second;
    }
    problems_[vaultId] = mended.problems;
    chain = std::move(mended);
}

std::map<std::string, std::string> SharedVaults::loadMarks()
{
    return loadSealedMap(kMarksRecord, marksAd(core_.session().accountId().value_or("")));
}

void SharedVaults::saveMarks(const std::map<std::string, std::string>& marks)
{
    saveSealedMap(kMarksRecord, marksAd(core_.session().accountId().value_or("")), marks);
}

void SharedVaults::keepItemMarks(const std::string& vaultId, const std::map<std::string, std::string>& raised)
{
    // Read again: the list's mark may have moved since raised was read.
    auto marks = loadMarks();
    bool moved = false;
    const std::string prefix = vaultId + "/";
    for (auto it = raised.lower_bound(prefix); it != raised.end() && it->first.starts_with(prefix); ++it) {
        const std::string itemId = it->first.substr(prefix.size());
        const auto mine = itemMarkIn(raised, vaultId, itemId);
        const auto stored = itemMarkIn(marks, vaultId, itemId);
        if (!stored || *stored < *mine) {
            marks[it->first] = it->second;
            moved = true;
        }
    }
    if (moved)
        saveMarks(marks);
}

CoreError SharedVaults::lostRace(sync::Destination& dest, const std::string& vaultId, std::uint64_t version)
{
    const Chain now = loadChain(dest, vaultId);
    if (!now.latest || now.latest->version < version) {
        // Taken by a record that does not check out: nobody's change can
        // follow it, and writing over it could destroy a valid one.
        wire::Reason what = wire::reason<R::memberListForged>(version);
        problems_[vaultId].push_back(what.text());
        return CoreError(CoreError::Kind::SyncConflict, std::move(what));
    }
    return CoreError(CoreError::Kind::SyncConflict, wire::reason<R::membersChangedFirst>());
}

SharedVaults::Caller SharedVaults::checkCaller(const std::string& ownUserId, const std::string* memberUserId)
{
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    Caller out;
    out.userId = checkUserId(ownUserId);
    if (memberUserId)
        out.memberId = checkUserId(*memberUserId);
    out.own = requireOwn();
    if (out.own.pub.userId != out.userId)
        throw CoreError::invalidInput<R::userIdNotOwnIdentity>();
    return out;
}

SharedVaults::Context SharedVaults::open(const std::string& vaultId, const std::string& masterPassword, bool former)
{
    return open(vaultId, masterPassword, requireOwn(), former);
}

SharedVaults::Context SharedVaults::open(const std::string& vaultId, const std::string& masterPassword,
                                         OwnIdentity own, bool former)
{
    if (!files::isValidId(vaultId))
        throw CoreError::invalidInput<R::invalidSharedVaultId>();
    Context c;
    c.vaultId = vaultId;
    c.own = std::move(own);
    c.secrets = openSecrets(c.own, masterPassword);
    c.dest = destination(true);
    c.chain = loadChain(*c.dest, vaultId);
    c.problems = &problems_[vaultId];
    const std::string ad = keysAd(core_.session().accountId().value_or(""));
    auto cache = loadSealedMap(kKeysRecord, ad);
    if (c.chain.latest)
        c.me = c.chain.latest->find(c.own.pub.userId);
    if (c.me && (c.me->boxKey != c.own.pub.boxKey || c.me->signKey != c.own.pub.signKey)) {
        // The owner carries on through the rotations this device signed;
        // anyone else is listed under an identity this device no longer holds.
        if (c.me->role == "owner")
            c.ownerRotations = rotationsSince(c.own, c.me->boxKey, c.me->signKey);
        if (!c.ownerRotations)
            c.me = nullptr;
    }
    if (!c.me) {
        if (!former)
            throw c.chain.latest ? CoreError::notFound<R::notAMember>() : CoreError::notFound<R::noSuchSharedVault>();
        // What this device opened while it was a member.
        const std::string prefix = vaultId + ".";
        for (const auto& [name, bytes] : cache) {
            const auto epoch = name.starts_with(prefix) ? parseNumber<std::uint32_t>(name.substr(prefix.size()))
                                                        : std::nullopt;
            if (epoch && bytes.size() == SecureKey::kSize)
                c.keys.emplace(*epoch, SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                             bytes.size()}));
        }
        for (auto& [name, bytes] : cache)
            wipe(bytes);
        return c;
    }
    bool learned = false;
    for (const auto& [epoch, check] : c.chain.latest->keyChecks) {
        SecureKey k;
        if (const auto obj = c.dest->get(keyPath(vaultId, epoch, c.own.pub.userId))) {
            k = openKey(vaultId, epoch, obj->bytes, c.own.pub, c.secrets);
            if (!k.empty() && (check.size() != 32 || sodium_memcmp(keyCheck(vaultId, epoch, keyBytes(k)).data(),
                                                                   check.data(), check.size()) != 0))
                k = {};
            if (k.empty() && !c.ownerRotations)
                c.problems->push_back("the key of epoch " + std::to_string(epoch) +
                                      " sealed to you does not match the member list: ignored");
        }
        if (k.empty() && c.ownerRotations)
            k = keptKeyFor(cache, vaultId, epoch, check); // still sealed to the keys rotated away from
        if (k.empty())
            continue;
        std::string& cached = cache[cacheName(vaultId, epoch)];
        if (cached != keyBytes(k)) {
            cached = keyBytes(k);
            learned = true;
        }
        c.keys.emplace(epoch, std::move(k));
    }
    if (learned)
        saveSealedMap(kKeysRecord, ad, cache);
    for (auto& [name, bytes] : cache)
        wipe(bytes);
    return c;
}

MemberList SharedVaults::nextList(const Context& c) const
{
    MemberList next = c.list();
    next.ownerRotations.clear();
    next.keptItems.clear();
    if (c.ownerRotations) {
        for (Member& m : next.members)
            if (m.role == "owner") {
                m.boxKey = c.own.pub.boxKey;
                m.signKey = c.own.pub.signKey;
            }
        next.ownerRotations = *c.ownerRotations;
    }
    return next;
}

void SharedVaults::adoptRotation(Context& c, const std::string& vaultId, const std::string& masterPassword)
{
    if (!c.ownerRotations)
        return;
    const std::uint64_t version = c.list().version + 1;
    if (!writeList(c, nextList(c)))
        throw lostRace(*c.dest, vaultId, version);
    OwnIdentity own = c.own;
    c = open(vaultId, masterPassword, std::move(own), false);
}

void SharedVaults::requireCreateIfAbsent(sync::Destination& dest)
{
    if (honoursCreate_.count(destinationKey_))
        return;
    // A WebDAV server that answers 2xx to a conditional PUT over an object,
    // or an S3 service without conditional writes, lets the second of two
    // racing list versions replace the first.
    const std::string probe = std::string(kSharedRoot) + "create-check/" + randomId("c_", 20);
    const bool first = dest.create(probe, "first").has_value();
    const bool second = first && dest.create(probe, "second").has_value();
    dest.remove(probe);
    if (!first || second)
        throw CoreError::invalidInput<R::destinationCreatesTwice>();
    honoursCreate_.insert(destinationKey_);
}

bool SharedVaults::writeList(Context& c, MemberList next, const std::set<std::string>& unkept)
{
    if (c.chain.notAtDestination)
        throw CoreError(CoreError::Kind::SyncConflict, *c.chain.notAtDestination);
    requireCreateIfAbsent(*c.dest);
    const Chain& chain = c.chain;
    next.version = chain.latest ? chain.latest->version + 1 : 1;
    next.previousHash = chain.latest ? chain.latestHash : std::string();
    next.signer = c.own.pub.userId;
    next.writtenAt = core_.session().now();
    next.keptItems.clear();
    const bool closing = chain.latest && closesWrites(*chain.latest, next);
    std::set<std::string> seen = unkept;
    if (closing) {
        // What is valid now stays valid; whatever is written later under what
        // this version closes is refused.
        for (const auto& [itemId, blobs] : itemBlobs(*c.dest, next.vaultId))
            for (const ItemBlob& b : blobs) {
                if (!seen.insert(b.path).second)
                    continue;
                const auto obj = c.dest->get(b.path);
                if (obj && checkItem(chain, next.vaultId, itemId, b.revision, obj->bytes).open)
                    next.keptItems.insert(itemHash(next.vaultId, itemId, b.revision, obj->bytes));
            }
    }
    if (c.ownerRotations) {
        // The keys sealed to the owner follow the owner's new box key.
        for (const auto& [epoch, key] : c.keys)
            if (next.keyChecks.count(epoch))
                c.dest->put(keyPath(next.vaultId, epoch, c.own.pub.userId),
                            sealKey(next.vaultId, epoch, key, c.own.pub.boxKey));
    }
    // Everything the list names is durable before the list itself.
    c.dest->flush();
    // Only one change can make each version: an admin racing this one either
    // finds it there and starts again from it, or this one does.
    const std::string record = signList(next, c.secrets);
    if (!c.dest->create(membersPath(next.vaultId, next.version), record))
        return false;
    // Read back: the destination's copy says whose version it is.
    Chain now = loadChain(*c.dest, next.vaultId);
    if (const auto h = now.hashes.find(next.version); h == now.hashes.end() || h->second != recordHash(record))
        return false;
    if (closing)
        keepRacingWrites(c, seen, std::move(now));
    return true;
}

// A member who wrote after this device read the items, and checked the list
// before the closing version landed, took its write as accepted and may have
// dropped the item's earlier versions; the closing version refuses that
// write. Every such write is still there now (a writer checking later sees
// the new list and takes its write back), so it is written again under the
// new list, and the refused copy goes.
void SharedVaults::keepRacingWrites(Context& c, const std::set<std::string>& seen, Chain now)
{
    Chain before = std::move(c.chain);
    c.chain = std::move(now);
    c.me = c.chain.latest ? c.chain.latest->find(c.own.pub.userId) : nullptr;
    if (!c.me || c.me->signKey != c.own.pub.signKey || !c.keys.count(c.list().keyEpoch))
        return; // someone else's change landed meanwhile: theirs to keep
    std::vector<std::string>* problems = std::exchange(c.problems, nullptr);
    const std::string device = deviceId();
    std::vector<std::string> refused;
    for (const auto& [itemId, blobs] : itemBlobs(*c.dest, c.vaultId)) {
        std::optional<sync::ItemVersion> racing;
        for (const ItemBlob& b : blobs) {
            if (seen.count(b.path))
                continue;
            const auto obj = c.dest->get(b.path);
            if (!obj || !checkItem(c.chain, c.vaultId, itemId, b.revision, obj->bytes).problem)
                continue;
            const ItemStanding was = checkItem(before, c.vaultId, itemId, b.revision, obj->bytes);
            const auto key = c.keys.find(was.blob.epoch);
            if (was.problem || key == c.keys.end())
                continue; // never valid: left for readers to report
            try {
                sync::ItemVersion v = sync::openItem(key->second, itemBinding(c.vaultId, was.blob.epoch), itemId,
                                                     b.revision, was.blob.sealed);
                if (!racing || std::tie(v.lv, v.updatedAt) > std::tie(racing->lv, racing->updatedAt))
                    racing = std::move(v);
                refused.push_back(b.path);
            } catch (const CoreError&) {
                continue;
            }
        }
        if (!racing)
            continue;
        const auto current = c.newest(blobs);
        if (!current || std::tie(racing->lv, racing->updatedAt) >
                            std::tie(current->first.lv, current->first.updatedAt))
            c.write(itemId, *racing, c.list().keyEpoch, c.list().version, device);
    }
    c.problems = problems;
    if (refused.empty())
        return;
    c.dest->flush();
    for (const auto& path : refused)
        c.dest->remove(path);
}

} // namespace pelmora::core::shared
