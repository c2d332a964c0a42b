// What the core's other parts (generators, health scan, biometric key, local
// socket) may reach of the account and vault state. Obtained from the
// registration call in tool_operations.h; lives as long as the core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vault_core/crypto/secret_bytes.h"

namespace pelmora::wire {
struct ItemDetail;
struct ItemSummary;
}

namespace pelmora::core {

class CoreContext {
public:
    virtual ~CoreContext() = default;

    // True while the account key is held.
    virtual bool isUnlocked() = 0;
    // Runs fn with the 32-byte account key; throws CoreError::notUnlocked when
    // locked. fn must not call back into the context and must not keep the key.
    virtual void withAccountKey(const std::function<void(std::span<const std::uint8_t>)>& fn) = 0;
    // Unlocks with an account key recovered another way (the biometric wrap).
    // Throws CoreError::invalidCredentials when it is not this account's key,
    // notUnlocked when a lock arrived after the call did (CallInfo::lockEpoch).
    virtual void unlockWithAccountKey(std::span<const std::uint8_t> key, std::uint64_t arrivedAtLockEpoch) = 0;
    // The account's id (not secret); none without an account.
    virtual std::optional<std::string> accountId() = 0;
    // Opaque text records kept in the account record under a name (for
    // example the biometric wrap); none when absent or without an account.
    virtual std::optional<std::string> accountExtension(const std::string& name) = 0;
    // Stores or (with none) removes a record; throws CoreError::notFound
    // without an account.
    virtual void setAccountExtension(const std::string& name, const std::optional<std::string>& value) = 0;
    // Visits every item of the vaults the item list covers (all vaults, or
    // the active one after the application last asked for the active vault's
    // list) decrypted, as getItem returns it but without attachments, trash
    // included (check summary.deletedAt). Read a slice of rows at a time
    // beside the vault's other reads: an item erased meanwhile cannot fail
    // it, a write waits one slice and may show in the items still to come;
    // fn must not call back into the context. Throws notUnlocked when locked.
    virtual void forEachListedItem(const std::function<void(const wire::ItemDetail&)>& fn) = 0;
    // The same items a slice at a time with the health verdict kept for each
    // at its version (opaque to the core, stored sealed in its vault): fn gets
    // the item's summary, the verdict kept (none: none kept, or the item
    // changed since) and, to be called only without one, the item decrypted;
    // it answers a verdict to keep for this version, or none. Contents of
    // items with a kept verdict are not decrypted. Throws notUnlocked when
    // locked; a lock stops the pass at its next item.
    using VerdictFn = std::function<std::optional<SecretBytes>(
        const wire::ItemSummary&, const std::optional<SecretBytes>& kept,
        const std::function<const wire::ItemDetail&()>& detail)>;
    virtual void forEachListedVerdict(const VerdictFn& fn);
    // The verdicts of the same items outside the trash, found by their ids
    // and versions alone: `kept` gets the item's id, vault id, version and
    // the verdict kept for that version and answers whether it holds; every
    // other item is handed decrypted to `judge`, which answers the verdict
    // to keep. No item with a verdict that holds is read. Throws notUnlocked
    // when locked; a lock stops the pass at its next item.
    using KeptVerdictFn = std::function<bool(const std::string& itemId, const std::string& vaultId,
                                             std::uint32_t version, const SecretBytes& kept)>;
    using JudgeVerdictFn = std::function<std::optional<SecretBytes>(const wire::ItemDetail&)>;
    virtual void forEachLiveVerdict(const KeptVerdictFn& kept, const JudgeVerdictFn& judge);
    // The judge whose verdicts forEachLiveVerdict's caller keeps, made for
    // one use under the account key of the moment, so that a writer holding
    // items in plaintext (an import) keeps their verdicts as it writes them
    // and no pass reads them back. Set once by the tools before any call;
    // none before that. May throw notUnlocked.
    using JudgeMaker = std::function<JudgeVerdictFn()>;
    void setContentJudge(JudgeMaker maker) { contentJudge_ = std::move(maker); }
    JudgeVerdictFn contentJudge() const { return contentJudge_ ? contentJudge_() : JudgeVerdictFn(); }
    // The same items' summaries only: their contents are not decrypted.
    virtual void forEachListedSummary(const std::function<void(const wire::ItemSummary&)>& fn);
    // The summaries of those items whose id is `name` or whose title equals
    // it with ASCII letters folded to lower case.
    virtual void forEachListedSummaryNamed(const std::string& name,
                                           const std::function<void(const wire::ItemSummary&)>& fn);
    // The vault id every returned item belongs to.
    virtual std::string activeVaultId() = 0;
    // Where the core keeps its files.
    virtual std::filesystem::path dataDirectory() = 0;
    // The executable allowed to speak for the browser extension on the local
    // socket; none: pelmora-cli beside the running executable.
    virtual std::optional<std::filesystem::path> nativeHost() { return std::nullopt; }
    // Milliseconds since the epoch (fixed in tests).
    virtual std::int64_t nowMs() = 0;
    // Registers fn to run each time the core locks, after its keys were wiped
    // (also when it resets its local data). fn runs on the locking thread,
    // must not throw and must not lock the core again.
    virtual void onLocked(std::function<void()> fn) = 0;
    // Registers fn to run once when the core shuts down, after its workers
    // were joined (stop threads of your own there). Must not throw.
    virtual void onShutdown(std::function<void()> fn) = 0;

private:
    JudgeMaker contentJudge_;
};

} // namespace pelmora::core
