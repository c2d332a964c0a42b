// Creating shared vaults, listing them and their members, adding and removing members.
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
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace pelmora::core::shared {

wire::SharedVaultSummary SharedVaults::createSharedVault(const std::string& ownUserId,
                                                         const std::string& masterPassword, const std::string& name)
{
    std::lock_guard lock(mutex_);
    Caller caller = checkCaller(ownUserId);
    if (name.empty() || name.size() > kMaxName)
        throw CoreError::invalidInput<R::sharedVaultNameInvalid>();
    Context c;
    c.secrets = openSecrets(caller.own, masterPassword);
    c.own = std::move(caller.own);
    c.dest = destination(true);

    MemberList l;
    l.vaultId = randomId("sv_", 20);
    l.name = name;
    l.keyEpoch = 1;
    const SecureKey key = SecureKey::random();
    l.keyChecks[1] = keyCheck(l.vaultId, 1, keyBytes(key));
    l.members.push_back(Member{caller.userId, "owner", c.own.pub.boxKey, c.own.pub.signKey, core_.session().now()});
    c.dest->put(keyPath(l.vaultId, 1, caller.userId), sealKey(l.vaultId, 1, key, c.own.pub.boxKey));
    if (!writeList(c, l))
        throw lostRace(*c.dest, l.vaultId, 1);
    l.version = 1;
    return summaryOf(l, "owner");
}

std::vector<wire::SharedVaultSummary> SharedVaults::listMySharedVaults()
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    std::vector<wire::SharedVaultSummary> out;
    const auto own = loadOwn();
    if (!own)
        return out;
    auto dest = destination(false);
    if (!dest)
        return out;
    for (const auto& id : sharedVaultIdsAt(*dest)) {
        Chain chain;
        try {
            chain = loadChain(*dest, id);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            continue; // refused, and named in its problems
        }
        if (!chain.latest)
            continue;
        if (const Member* m = chain.latest->find(own->pub.userId))
            out.push_back(summaryOf(*chain.latest, m->role));
    }
    return out;
}

std::vector<wire::MemberInfo> SharedVaults::listSharedMembers(const std::string& vaultId)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    if (!files::isValidId(vaultId))
        throw CoreError::invalidInput<R::invalidSharedVaultId>();
    std::vector<wire::MemberInfo> out;
    auto dest = destination(false);
    if (!dest)
        return out;
    const Chain chain = loadChain(*dest, vaultId);
    if (chain.latest)
        for (const Member& m : chain.latest->members)
            out.push_back(memberInfo(m));
    return out;
}

wire::MemberInfo SharedVaults::addSharedMember(const std::string& ownUserId, const std::string& masterPassword,
                                               const std::string& vaultId, const std::string& memberUserId,
                                               const std::string& identityKey1, const std::string& identityKey2,
                                               const std::string& role, bool fingerprintVerified)
{
    std::lock_guard lock(mutex_);
    Caller caller = checkCaller(ownUserId, &memberUserId);
    checkRole(role);
    if (!fingerprintVerified)
        throw CoreError::invalidInput<R::memberFingerprintUnverified>();
    const auto boxKey = keyFromText(identityKey1, kBoxKeySize);
    const auto signKey = keyFromText(identityKey2, kSignKeySize);
    if (!boxKey || !signKey)
        throw CoreError::invalidInput<R::memberKeysMalformed>();
    const std::string& memberId = caller.memberId;
    for (int attempt = 1;; ++attempt) {
        Context c = open(vaultId, masterPassword, caller.own, false);
        if (!canManage(c.me->role))
            throw CoreError::invalidInput<R::onlyOwnerAdminAddMembers>();
        MemberList next = nextList(c);
        Member m{memberId, role, *boxKey, *signKey, core_.session().now()};
        auto existing = std::find_if(next.members.begin(), next.members.end(),
                                     [&](const Member& x) { return x.userId == memberId; });
        if (existing != next.members.end()) {
            if (existing->role == "owner")
                throw CoreError::invalidInput<R::ownerMembershipFixed>();
            *existing = m; // added again, e.g. with a rotated identity
        } else {
            next.members.push_back(m);
        }
        // Every key this adder holds, so the new member reads what is there.
        for (const auto& [epoch, key] : c.keys)
            c.dest->put(keyPath(vaultId, epoch, memberId), sealKey(vaultId, epoch, key, *boxKey));
        const std::uint64_t version = c.list().version + 1;
        if (writeList(c, std::move(next)))
            return memberInfo(m);
        // Another change took this version: the keys just sealed go unless
        // the winner names the member, and the addition starts again from it.
        CoreError lost = lostRace(*c.dest, vaultId, version);
        const Chain now = loadChain(*c.dest, vaultId);
        if (!now.latest || !now.latest->find(memberId)) {
            std::set<std::string> sealed;
            for (const auto& [epoch, key] : c.keys)
                sealed.insert(keyPath(vaultId, epoch, memberId));
            removeAll(c, sealed);
        }
        if (attempt == kListAttempts || !now.latest || now.latest->version < version)
            throw lost;
    }
}

void SharedVaults::removeSharedMember(const std::string& ownUserId, const std::string& masterPassword,
                                      const std::string& vaultId, const std::string& memberUserId, bool hard)
{
    std::lock_guard lock(mutex_);
    Caller caller = checkCaller(ownUserId, &memberUserId);
    Context c = open(vaultId, masterPassword, std::move(caller.own), false);
    if (!canManage(c.me->role))
        throw CoreError::invalidInput<R::onlyOwnerAdminRemoveMembers>();
    const std::string& memberId = caller.memberId;
    const MemberList& current = c.list();
    const Member* target = current.find(memberId);
    if (!target)
        throw CoreError::notFound<R::userNotAMember>();
    if (target->role == "owner")
        throw CoreError::invalidInput<R::ownerUnremovable>();
    if (c.keys.empty() || !c.keys.count(current.keyEpoch))
        throw CoreError::corrupted<R::sharedVaultKeyDoesNotOpen>();

    MemberList next = nextList(c);
    std::erase_if(next.members, [&](const Member& m) { return m.userId == memberId; });
    // Above every epoch named, and every one with keys at the destination:
    // a change that never published its list may have left some.
    std::uint32_t highest = current.keyChecks.rbegin()->first;
    const auto keyFiles = c.dest->list(keysPrefix(vaultId));
    for (const auto& info : keyFiles) {
        const std::string_view rest = std::string_view(info.path).substr(keysPrefix(vaultId).size());
        if (const auto e = parseNumber<std::uint32_t>(rest.substr(0, rest.find('/'))))
            highest = std::max(highest, *e);
    }
    if (highest == std::numeric_limits<std::uint32_t>::max())
        throw CoreError::corrupted<R::sharedVaultOutOfEpochs>();
    const std::uint32_t epoch = highest + 1;
    const SecureKey& key = c.keys.insert_or_assign(epoch, SecureKey::random()).first->second;
    if (hard)
        next.keyChecks.clear();
    next.keyChecks[epoch] = keyCheck(vaultId, epoch, keyBytes(key));
    next.keyEpoch = epoch;
    // The removed member gets nothing sealed to the new key. Each is created
    // only where none is: a change racing this one to the same epoch stops it
    // before either overwrites the other's key.
    std::set<std::string> created;
    for (const Member& m : next.members) {
        const std::string path = keyPath(vaultId, epoch, m.userId);
        if (!c.dest->create(path, sealKey(vaultId, epoch, key, m.boxKey))) {
            removeAll(c, created);
            throw CoreError(CoreError::Kind::SyncConflict, wire::reason<R::membersChangeUnderWay>());
        }
        created.insert(path);
    }

    std::set<std::string> stale, written;
    const std::uint64_t version = current.version + 1;
    auto marks = loadMarks();
    bool marked = false;
    if (hard) {
        // Every item again under the new key, as new revisions written under
        // the coming list version; the old ones go once that list is in place.
        const std::string device = deviceId();
        for (const auto& [itemId, blobs] : itemBlobs(*c.dest, vaultId)) {
            auto best = c.newest(blobs);
            if (!best)
                continue; // not this admin's to read: left as it is, never dropped
            for (const ItemBlob& b : blobs)
                stale.insert(b.path);
            // Above any newer version that was hidden from this read.
            const auto mark = itemMarkIn(marks, vaultId, itemId);
            best->first.lv = std::max(best->first.lv, mark ? mark->lv : 0) + 1;
            written.insert(c.write(itemId, best->first, epoch, version, device).path);
            marked |= raiseItemMark(marks, vaultId, itemId, best->first);
        }
        for (const auto& info : keyFiles)
            if (!info.path.starts_with(keysPrefix(vaultId) + std::to_string(epoch) + "/"))
                stale.insert(info.path);
    }
    // Neither what goes nor what was just written under the new list needs keeping.
    std::set<std::string> unkept = stale;
    unkept.insert(written.begin(), written.end());
    if (!writeList(c, std::move(next), unkept)) {
        // Nothing the winning version names was written here: this change's
        // key and items go, and what it meant to remove stays.
        CoreError lost = lostRace(*c.dest, vaultId, version);
        created.insert(written.begin(), written.end());
        removeAll(c, created);
        throw lost;
    }
    if (marked)
        keepItemMarks(vaultId, marks);
    removeAll(c, stale);
}

void SharedVaults::removeAll(Context& c, const std::set<std::string>& paths)
{
    const std::vector<std::string> todo(paths.begin(), paths.end());
    const std::size_t workers = std::min(kSharedRemovers, todo.size() / kSharedRemovalsPerWorker + 1);
    // One destination each: a destination is used by one thread at a time.
    std::vector<std::unique_ptr<sync::Destination>> more;
    for (std::size_t i = 1; i < workers; ++i)
        more.push_back(destination(true));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&](sync::Destination& dest) {
        for (std::size_t i = next++; i < todo.size() && !failed; i = next++) {
            try {
                dest.remove(todo[i]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (auto& dest : more)
        threads.emplace_back(work, std::ref(*dest));
    work(*c.dest);
    for (auto& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pelmora::core::shared
