#include "vault_core/ops/core_operations.h"

#include "bridge_wire/tag_marks.h"
#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/ops/item_text.h"
#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/files.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace pelmora::core {

namespace ops = wire::ops;
using wire::OptString;

namespace {

constexpr std::int64_t kMaxAttachmentBytes = 52'428'800; // 50 MiB
// This limit and the next count bytes, as std::string::size() does, so a name whose characters
// take several bytes each reaches them with fewer characters.
constexpr std::size_t kMaxFileName = 1024;
constexpr std::size_t kMaxMimeType = 255;
constexpr std::int64_t kDayMs = 86'400'000;
// 2: the search text holds notes and a secure note's text.
constexpr std::int64_t kSearchTextVersion = 2;

// Handlers that take an item id call this before they pick a vault, so a malformed id is refused
// before VaultDb sees it.
void checkItemId(const std::string& id)
{
    if (!files::isValidId(id))
        throw CoreError::invalidInput<R::invalidItemId>();
}

// An absent id passes, since it stands for the active vault; only an id that was given has to be
// well formed.
void checkVaultId(const OptString& id)
{
    if (id && !files::isValidId(*id))
        throw CoreError::invalidInput<R::invalidVaultId>();
}

// A tag made to read as a reserved mark (an invisible code point inside,
// another dash for its hyphen) would be taken for the mark, which it is not:
// refused, unless the item already carries it from before.
void refuseImitatedMarks(const std::vector<std::string>& tags, const std::vector<std::string>& stored = {})
{
    // Tags are compared with the stored ones by their exact text. An item that already carries
    // such a tag can therefore be saved with it again, while a new item passes no stored tags and
    // has every imitation refused.
    for (const auto& tag : tags) {
        if (wire::imitatesReservedTag(tag) && std::find(stored.begin(), stored.end(), tag) == stored.end())
            throw CoreError::invalidInput<R::tagImitatesMark>(tag);
    }
}

// One object serves all calls. Apart from the mutex for the device id it keeps no changing state
// of its own: what the handlers share lives in the session and the runtime, which it holds by
// reference and which must outlive it.
class CoreOperations {
public:
    explicit CoreOperations(CoreRuntime& core) : core_(core), session_(core.session()) {}

    void registerAll(OperationRegistry& r);

private:
    // Turns an optional vault id into a vault. The shared pointer keeps the VaultDb object alive
    // for as long as the caller uses it, even if the session lets go of it meanwhile; whether the
    // vault is still open is a separate question, which requireOpen() answers.
    std::shared_ptr<VaultDb> vault(const OptString& id)
    {
        checkVaultId(id);
        return session_.vault(id);
    }

    std::vector<wire::ItemSummary> list(const std::vector<std::shared_ptr<VaultDb>>& vaults,
                                        const wire::ItemFilter& filter)
    {
        // Rows are appended vault by vault in the order each vault yields them; nothing is sorted
        // here.
        std::vector<wire::ItemSummary> out;
        for (const auto& v : vaults) {
            // Each row goes straight into the reply, which has room for all.
            v->forEachListRow([&](std::size_t rows) { out.reserve(out.size() + rows); },
                              [&](ItemHeader& h) {
                                  // The first flag narrows the list to favourites. The other two
                                  // widen it: archived and deleted items are left out unless their
                                  // flag is set, and an item that is both archived and deleted
                                  // needs both flags to appear.
                                  if (filter.flag1 && !h.meta.favorite)
                                      return;
                                  if (!filter.flag2 && h.archivedAt)
                                      return;
                                  if (!filter.flag3 && h.deletedAt)
                                      return;
                                  // The header is given away here, so any new filter has to read
                                  // it above this line.
                                  out.push_back(toSummary(std::move(h), v->vaultId()));
                              });
        }
        // A lock that came while the rows were put together wins.
        for (const auto& v : vaults)
            v->requireOpen();
        return out;
    }

    // The first rows of list(vaults, {}) in each of the list's time orders:
    // the `count` newest by update and the `count` latest by use, ties in
    // list order (vault by vault, by id), answered in list order.
    std::vector<wire::ItemSummary> newest(const std::vector<std::shared_ptr<VaultDb>>& vaults, std::uint32_t count)
    {
        // Keeps the vault's index rather than its id, so that sorting follows the order of the
        // `vaults` argument and the vault can be looked up again when the summary is built.
        struct Row {
            std::size_t vault;
            ItemHeader header;
        };
        std::vector<Row> rows;
        for (std::size_t v = 0; v < vaults.size(); ++v) {
            // Asking each vault for its own newest loses nothing: a row among the first `count` of
            // all vaults is also among the first `count` of its own vault. The overall choice is
            // made below from these candidates.
            for (auto& h : vaults[v]->newestHeaders(count))
                rows.push_back({v, std::move(h)});
        }
        // Checked as soon as the headers are in hand: no more rows are read after this, so a lock
        // that came during the reads is noticed before any summary is built.
        for (const auto& v : vaults)
            v->requireOpen();
        const auto listOrder = [](const Row& a, const Row& b) {
            return a.vault != b.vault ? a.vault < b.vault : a.header.id < b.header.id;
        };
        // The stable sorts below lean on this order. Rows with equal times keep it, so a tie goes
        // to the earlier vault and, within a vault, to the smaller id.
        std::sort(rows.begin(), rows.end(), listOrder);
        std::vector<bool> keep(rows.size(), false);
        // Marks the first `count` rows under one key, latest first. It sorts indexes and not the
        // rows themselves, so `rows` stays in list order and the marks of both calls add up in
        // `keep`. With update times 5, 9, 9 and a count of 2, the order becomes 1, 2, 0 and rows 1
        // and 2 are marked.
        const auto keepFirst = [&](auto key) {
            std::vector<std::size_t> order(rows.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return key(rows[a].header) > key(rows[b].header); });
            for (std::size_t i = 0; i < order.size() && i < count; ++i)
                keep[order[i]] = true;
        };
        keepFirst([](const ItemHeader& h) { return h.updatedAt; });
        // An item that was never used counts as used when it was last updated, and the update time
        // decides between equal use times. Unused and updated at 700 gives (700, 700), which comes
        // before an item used at 700 and updated at 650.
        keepFirst([](const ItemHeader& h) { return std::pair(h.lastUsedAt.value_or(h.updatedAt), h.updatedAt); });
        std::vector<wire::ItemSummary> out;
        // A row marked by both passes comes out once. With a count of 50 the answer therefore
        // holds at most 100 rows, and 50 when both orders pick the same ones.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (keep[i])
                out.push_back(toSummary(std::move(rows[i].header), vaults[rows[i].vault]->vaultId()));
        }
        return out;
    }

    // Upper limit for one request to remember rows; it is checked before the ids are looked at one
    // by one.
    static constexpr std::size_t kMaxRememberedRows = 1000;

    // The first rows the app remembered for this scope, in its order, while
    // the live rows are still those they were taken from: any change to
    // which items are live, their versions or updates leaves none.
    std::vector<wire::ItemSummary> rememberedFirstRows(bool all)
    {
        // The record lies in the active vault even when its rows span all vaults, so after a
        // change of active vault another record is read, or none is found.
        const std::shared_ptr<VaultDb> active = vault(std::nullopt);
        const std::optional<VaultDb::RememberedRows> remembered = active->rememberedFirstRows();
        // Rows remembered for all vaults do not answer for the active vault alone, nor the other
        // way round, because the first rows of the two lists can differ.
        if (!remembered || remembered->all != all)
            return {};
        const auto vaults = all ? session_.allVaults() : std::vector<std::shared_ptr<VaultDb>>{active};
        // One digest runs over the live rows of the vaults in scope and is compared with the one
        // the app sent along with the rows. A mismatch ends the call before any header is fetched.
        wire::LiveRowsDigest digest;
        for (const auto& v : vaults)
            v->addLiveRows(digest);
        if (digest.value() != remembered->digest)
            return {};
        // Maps a vault id and item id to their place in the app's order, so the order in which
        // headersOf() answers does not matter. emplace keeps the first place of a repeated pair;
        // the second place then stays empty, and the check at the end answers with no rows.
        std::map<std::pair<std::string, std::string>, std::size_t> at;
        for (std::size_t i = 0; i < remembered->rows.size(); ++i)
            at.emplace(remembered->rows[i], i);
        std::vector<std::optional<wire::ItemSummary>> rows(remembered->rows.size());
        for (const auto& v : vaults) {
            // Collects the ids that belong to this vault, so its headers are fetched in one call.
            // A remembered row whose vault is not in scope is asked of none; its place stays empty
            // and the whole answer is dropped.
            std::vector<std::string> ids;
            for (const auto& [vaultId, itemId] : remembered->rows) {
                if (vaultId == v->vaultId())
                    ids.push_back(itemId);
            }
            if (ids.empty())
                continue;
            for (auto& h : v->headersOf(ids)) {
                const auto found = at.find({v->vaultId(), h.id});
                if (found != at.end())
                    rows[found->second] = toSummary(std::move(h), v->vaultId());
            }
        }
        for (const auto& v : vaults)
            v->requireOpen();
        // A row that could not be read (damaged) would leave a gap: none at all.
        std::vector<wire::ItemSummary> out;
        out.reserve(rows.size());
        for (auto& row : rows) {
            if (!row)
                return {};
            out.push_back(std::move(*row));
        }
        return out;
    }

    std::vector<wire::ItemSummary> search(const std::vector<std::shared_ptr<VaultDb>>& vaults,
                                          const std::string& query)
    {
        // The query is matched as plain text against sealed non-secret fields;
        // it never reaches SQL.
        const auto terms = searchTerms(query);
        // A query that yields no terms finds nothing, instead of matching each item there is.
        std::vector<wire::ItemSummary> out;
        if (terms.empty())
            return out;
        for (const auto& v : vaults) {
            // Has to come before the matching: an item whose search text was written without notes
            // would otherwise be missed when a term occurs only there.
            indexNotes(*v);
            // Unlike list(), this applies no filter for archived or deleted items to the headers
            // it is given.
            v->forEachHeader([&](ItemHeader& h) {
                if (matchesTerms(h.meta.searchText, terms))
                    out.push_back(toSummary(std::move(h), v->vaultId()));
            });
        }
        for (const auto& v : vaults)
            v->requireOpen();
        return out;
    }

    // Items written before the search read notes get them in their search
    // text, once per vault; versions stay.
    static void indexNotes(VaultDb& v)
    {
        // The callback's answer tells whether the meta was changed. It compares the rebuilt text
        // with the stored one, so an item whose text is already right is reported as unchanged.
        v.rewriteMetaOnce("search_text", kSearchTextVersion,
                          [](const ItemHeader& h, VaultDb::ContentOnDemand& content, ItemMeta& meta) {
                              std::string text = searchTextOf(h.meta, decodeContent(content.get().str(), h.id));
                              if (text == meta.searchText) {
                                  // The search text can hold notes. The copy that is not needed is
                                  // wiped here and the one being replaced is wiped below, since a
                                  // plain string would leave its bytes in memory when it is freed
                                  // or overwritten.
                                  wipe(text);
                                  return false;
                              }
                              wipe(meta.searchText);
                              meta.searchText = std::move(text);
                              return true;
                          });
    }

    wire::ItemDetail detail(VaultDb& v, const std::string& id)
    {
        // The item and the facts about its attachments come from a single get() call. The readers
        // of history and conflicting copies below pass an empty attachment list to toDetail
        // instead.
        std::vector<AttachmentInfo> attachments;
        ItemFull f = v.get(id, &attachments);
        return toDetail(f.header, decodeContent(f.content.str(), id), attachments, v.vaultId());
    }

    // A versioned write of row facts only.
    wire::ItemSummary setFlag(const std::string& id, std::uint32_t expected, const OptString& vaultId,
                              const std::function<void(ItemHeader&)>& change)
    {
        checkItemId(id);
        auto v = vault(vaultId);
        // Passes the version the caller last saw, and no reason text, unlike the writes that
        // replace content with "update", "restore" or "adopt". The callback answers true even if
        // the flag already had the wanted value, so that case is not singled out here.
        const ItemHeader h = v->mutate(id, expected, session_.now(), std::nullopt, [&](ItemHeader& hh, SecretBytes&) {
            change(hh);
            return true;
        });
        return toSummary(h, v->vaultId());
    }

    // Makes a saved or conflicting copy current; the replaced content goes to history.
    wire::ItemSummary makeCurrent(VaultDb& v, const std::string& id, const ItemFull& copy, const char* reason)
    {
        // No expected version is given, so the copy replaces whatever version is current when the
        // write runs.
        const ItemHeader h = v.mutate(id, std::nullopt, session_.now(), std::string(reason),
                                      [&](ItemHeader& hh, SecretBytes& content) {
                                          // Starts from the copy's meta and puts the item's own
                                          // fields back before the swap. A field added to ItemMeta
                                          // will therefore come from the copy unless it is
                                          // restored here as well. The archive and trash marks are
                                          // in the header outside the meta, so they stay as they
                                          // are.
                                          ItemMeta meta = copy.header.meta;
                                          // Favourite, tags and exclusions are the item's, not the version's.
                                          meta.favorite = hh.meta.favorite;
                                          meta.tags = hh.meta.tags;
                                          meta.watchtowerIgnored = hh.meta.watchtowerIgnored;
                                          hh.meta = std::move(meta);
                                          // A fresh string, so the old content is wiped, not freed as it is.
                                          content = SecretBytes(std::string(copy.content.str()));
                                          return true;
                                      });
        return toSummary(h, v.vaultId());
    }

    // This device's sync id, made once per account; empty without an account.
    std::string deviceId()
    {
        // Held over the look-up and the write together. Otherwise two calls at once could both
        // find no id, each make one, and one of them would return an id that the other then
        // overwrites.
        std::lock_guard lock(deviceIdMutex_);
        if (!session_.accountExists())
            return {};
        if (auto id = session_.extension(kDeviceIdRecord))
            return *id;
        // Twenty letters of 5 bits each put 100 random bits after the prefix.
        std::string id = randomId("d_", 20);
        session_.setExtension(kDeviceIdRecord, id);
        return id;
    }

    // Name under which the id is stored among the session's extensions. Under another name the
    // look-up would find nothing and the device would get a new id.
    static constexpr char kDeviceIdRecord[] = "sync_device_id";

    CoreRuntime& core_;
    Session& session_;
    std::mutex deviceIdMutex_;
};

// Gives each listed operation a handler that throws a reason chosen by its family, so a call
// without a real handler still gets a clear answer. Some ids are then added a second time below,
// and registerAll adds its own after that: a later add has to take the place of an earlier one.
void registerStandIns(OperationRegistry& r)
{
    for (const wire::OperationInfo& op : wire::operations()) {
        wire::Reason message;
        switch (op.family) {
        case wire::Family::sync: message = wire::reason<R::syncNotInVersion>(); break;
        case wire::Family::sharedVault: message = wire::reason<R::sharedVaultsNotInVersion>(); break;
        default: message = wire::reason<R::operationNotInVersion>(op.name); break;
        }
        // The reason is captured by value, because the local variable ends with this pass of the
        // loop while the handler stays in the registry.
        r.add(op.id, std::string(op.name), op.hasErrorDecoder, [message](std::string_view) -> std::string {
            throw CoreError::invalidInput(message);
        });
    }
    // Nothing can be pending: cancelling succeeds.
    r.add(ops::DropboxOauthCancel::id, "dropboxOauthCancel", false, [](std::string_view) { return std::string(); });
    r.add(ops::OnedriveOauthCancel::id, "onedriveOauthCancel", false, [](std::string_view) { return std::string(); });
    const wire::Reason transfer = wire::reason<R::transferNotInVersion>();
    for (const std::int32_t id : {ops::CreateShareEnvelope::id, ops::ExportEncryptedBundle::id,
                                  ops::ExportEncryptedBundleToFile::id, ops::ImportEncryptedBundleFile::id,
                                  ops::Import1PifText::id, ops::Import1PuxBundle::id, ops::ImportBitwardenJson::id,
                                  ops::ImportEncryptedBundle::id, ops::ImportKdbxDatabase::id,
                                  ops::ImportLastpassCsv::id, ops::ImportBrowserCsv::id, ops::ImportShareEnvelopeToVault::id,
                                  ops::OpenShareEnvelope::id}) {
        // The name comes from the operation table, so an id put on this list must also have an
        // entry there.
        const auto* info = wire::findOperation(id);
        r.add(id, std::string(info->name), true,
              [transfer](std::string_view) -> std::string { throw CoreError::invalidInput(transfer); });
    }
}

void CoreOperations::registerAll(OperationRegistry& r)
{
    // Capturing `s` by reference binds the handlers to the session object and not to this local
    // name. They stay valid after registerAll returns, for as long as the session lives.
    Session& s = session_;

    // Account, unlock and lock.
    addOperation<ops::AccountExists>(r, [&s] { return s.accountExists(); });
    addOperation<ops::AnyVaultExists>(r, [&s] { return s.anyVaultExists(); });
    addOperation<ops::IsUnlocked>(r, [&s] { return s.isUnlocked(); });
    addOperation<ops::CreateVault>(r, [&s](const std::string& password, wire::Reserved) {
        const std::string vaultId = s.createAccount(password);
        indexNotes(*s.vault(vaultId)); // nothing to index yet: marks the vault current
        return wire::CreateVaultOutput{vaultId, s.fingerprint().value_or("")};
    });
    // Registered with addCallOperation because it needs the call's own data: the lock epoch is
    // handed to the session together with the password.
    addCallOperation<ops::Unlock>(r, [&s](const CallInfo& call, const std::string& password, wire::Reserved) {
        s.unlock(password, call.lockEpoch);
    });
    // Goes through the runtime and not straight to the session, as the reset of local data below
    // does; the other account handlers call the session directly.
    addOperation<ops::LockVault>(r, [this] { core_.lockVault(); });
    addOperation<ops::ChangeMasterPassword>(
        r, [&s](const std::string& current, const std::string& next, wire::Reserved) {
            s.changeMasterPassword(current, next);
        });
    addOperation<ops::VerifyMasterPassword>(
        r, [&s](const std::string& password) { return s.verifyMasterPassword(password); });
    addOperation<ops::SetupRecoveryKey>(r, [&s] { return s.setupRecoveryKey(); });
    addOperation<ops::PrepareRecoveryKey>(r, [&s] { return s.prepareRecoveryKey(); });
    addOperation<ops::CommitRecoveryKey>(r, [&s](const std::string& key) { s.commitRecoveryKey(key); });
    addOperation<ops::ResetMasterPasswordWithRecoveryKey>(
        r, [&s](const std::string& key, const std::string& next) { s.resetWithRecoveryKey(key, next); });
    addOperation<ops::MasterPasswordHint>(r, [&s] { return s.hint(); });
    addOperation<ops::SetMasterPasswordHint>(r, [&s](const OptString& hint) { s.setHint(hint); });
    addOperation<ops::ResetLocalData>(r, [this] { core_.resetLocalData(); });
    addOperation<ops::GetVaultInfo>(r, [&s] {
        const VaultFacts f = s.activeVaultFacts();
        // Filled by position, so the values must follow the order in which VaultInfoDto declares
        // its fields. Two swapped values of the same type would still compile.
        return wire::VaultInfoDto{f.id,         static_cast<std::uint16_t>(VaultDb::kFormat),
                                  f.createdAt,  f.updatedAt,
                                  f.name,       f.counts.live,
                                  f.counts.archived, f.counts.trashed};
    });
    addOperation<ops::VaultItemCount>(r, [&s](const std::string& id) { return s.vaultItemCount(id); });
    addOperation<ops::MoveAllItems>(
        r, [&s](const std::string& source, const std::string& target) { return s.moveAllItems(source, target); });

    // Sync is not set up in this version: the status says so, as an
    // unconfigured device does, instead of failing.
    addOperation<ops::GetSyncStatus>(r, [this](wire::Reserved) {
        wire::SyncStatusDto status;
        // The one field set here; the others keep their defaults. The id is empty as long as there
        // is no account to store it with.
        status.deviceId = deviceId();
        return status;
    });

    // Vault registry.
    addOperation<ops::AccountFingerprint>(r, [&s] { return s.fingerprint(); });
    addOperation<ops::CurrentVaultId>(r, [&s] { return s.currentVaultId(); });
    addOperation<ops::SetActiveVault>(r, [&s](const std::string& id) { s.setActiveVault(id); });
    // Only makes an id and stores nothing: a vault comes into being when CreateNamedVault is
    // called with an id from the caller.
    addOperation<ops::NewVaultId>(r, [] { return randomId("v_", 20); });
    addOperation<ops::ListVaults>(r, [&s] {
        std::vector<wire::VaultRef> out;
        for (const auto& v : s.listVaults())
            out.push_back({v.id, v.name, v.createdAt, v.active});
        return out;
    });
    addOperation<ops::CreateNamedVault>(r, [&s](const std::string& id, const std::string& name,
                                                      const std::string&) {
        const VaultEntry e = s.createNamedVault(id, name);
        indexNotes(*s.vault(e.id));
        return wire::VaultRef{e.id, e.name, e.createdAt, e.active};
    });
    addOperation<ops::RenameVault>(r, [&s](const std::string& id, const std::string& name) { s.renameVault(id, name); });
    addOperation<ops::DeleteVault>(r, [&s](const std::string& id) { s.deleteVault(id); });

    // Items.
    // The list the application asks for sets the scope the health scan covers.
    addOperation<ops::ListItems>(r, [this](const wire::ItemFilter& f) {
        core_.setListScopeAll(false);
        return list({vault(std::nullopt)}, f);
    });
    addOperation<ops::ListItemsAll>(r, [this](const wire::ItemFilter& f) {
        core_.setListScopeAll(true);
        return list(session_.allVaults(), f);
    });
    // Asked beside the list, so it leaves the health scan's scope alone.
    addOperation<ops::ListNewestItems>(r, [this](bool all, std::uint32_t count) {
        return newest(all ? session_.allVaults() : std::vector<std::shared_ptr<VaultDb>>{vault(std::nullopt)},
                      count);
    });
    // The list's first rows in title order, from the app, for the next unlock.
    addOperation<ops::RememberFirstRows>(r, [this](bool all, const std::string& digest,
                                                   const wire::StringList& vaultIds, const wire::StringList& itemIds) {
        // The rows arrive as two parallel lists, so a vault id and an item id belong together by
        // position and the lengths must agree. These checks and the ones on each id finish before
        // anything is stored, so a request with one bad id leaves the rows remembered earlier as
        // they were.
        if (vaultIds.size() != itemIds.size() || itemIds.size() > kMaxRememberedRows || digest.empty()
            || digest.size() > 64 || digest.find('\n') != std::string::npos)
            throw CoreError::invalidInput<R::malformedRequest>("first rows");
        VaultDb::RememberedRows remembered{all, digest, {}};
        remembered.rows.reserve(itemIds.size());
        for (std::size_t i = 0; i < itemIds.size(); ++i) {
            if (!files::isValidId(vaultIds[i]))
                throw CoreError::invalidInput<R::invalidVaultId>();
            checkItemId(itemIds[i]);
            remembered.rows.emplace_back(vaultIds[i], itemIds[i]);
        }
        vault(std::nullopt)->rememberFirstRows(remembered);
    });
    addOperation<ops::ListRememberedFirstRows>(r, [this](bool all) { return rememberedFirstRows(all); });
    // What the passes of the last listing could not read, so the person can
    // find those items and delete them.
    addOperation<ops::ListDamagedItems>(r, [this](bool all) {
        std::vector<wire::DamagedItemDto> out;
        const auto vaults = all ? session_.allVaults() : std::vector<std::shared_ptr<VaultDb>>{vault(std::nullopt)};
        for (const auto& v : vaults) {
            for (const auto& [id, why] : v->damagedItems())
                out.push_back({id, v->vaultId(), why.text()});
        }
        return out;
    });
    // Searching does not touch the health scan's scope, which stays as the last full listing set
    // it.
    addOperation<ops::SearchItemsDeep>(r, [this](const std::string& q) { return search({vault(std::nullopt)}, q); });
    addOperation<ops::SearchItemsDeepAll>(r, [this](const std::string& q) { return search(session_.allVaults(), q); });
    addOperation<ops::GetItem>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        return detail(*vault(vaultId), id);
    });
    addOperation<ops::CreateItem>(r, [this](const wire::ItemInput& input, const OptString& vaultId) {
        refuseImitatedMarks(input.tags);
        auto v = vault(vaultId);
        // Held in SecretBytes, so the encoded text is wiped when the handler ends, also when
        // create() throws.
        SecretBytes content = encodeContent(input.body, input.customFields);
        const ItemHeader h = v->create(metaFromInput(input), content.str(), session_.now());
        return toSummary(h, v->vaultId());
    });
    addOperation<ops::UpdateItem>(r, [this](const std::string& id, std::uint32_t expected, const wire::ItemInput& input,
                                            const OptString& vaultId) {
        checkItemId(id);
        auto v = vault(vaultId);
        const ItemHeader h = v->mutate(id, expected, session_.now(), std::string("update"),
                                       [&](ItemHeader& hh, SecretBytes& content) {
                                           // Done inside the callback because it needs the tags
                                           // the item carries now, and before hh.meta is replaced,
                                           // which would put the new tags in their place.
                                           refuseImitatedMarks(input.tags, hh.meta.tags);
                                           // Decoded before `content` is overwritten, as the match
                                           // modes of the stored URLs are taken from it further
                                           // down.
                                           ItemContent stored = decodeContent(content.str(), id);
                                           // The app writes every URL as base-domain and the flags as
                                           // false: what it cannot carry is kept.
                                           ItemMeta meta = metaFromInput(input);
                                           // The fresh meta is built from the request alone, so a
                                           // stored value that the request does not carry has to
                                           // be copied over before the swap on the next line.
                                           meta.security = hh.meta.security;
                                           hh.meta = std::move(meta);
                                           wire::ItemBodyDto body = keepUrlMatchModes(input.body, stored.body);
                                           // The merged body is a plain value that can hold
                                           // secrets, so it is wiped on both ways out: here when
                                           // encoding throws, and after the block when it
                                           // succeeds.
                                           try {
                                               content = encodeContent(body, input.customFields);
                                           } catch (...) {
                                               wire::wipe(body);
                                               throw;
                                           }
                                           wire::wipe(body);
                                           return true;
                                       });
        return toSummary(h, v->vaultId());
    });
    addOperation<ops::DeleteItem>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        // Read once, so the time of the write and the deletion mark are the same instant.
        const std::int64_t now = session_.now();
        vault(vaultId)->mutate(id, std::nullopt, now, std::nullopt, [now](ItemHeader& h, SecretBytes&) {
            // An item already in the trash keeps its first deletion time: deleted at 1000 and
            // again at 2000, it still says 1000.
            if (h.deletedAt)
                return false;
            h.deletedAt = now;
            return true;
        });
    });
    addOperation<ops::RestoreItem>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        vault(vaultId)->mutate(id, std::nullopt, session_.now(), std::nullopt, [](ItemHeader& h, SecretBytes&) {
            // An item that is not in the trash is left alone. The archive mark is not touched, so
            // an item that was archived before it was deleted comes back archived.
            if (!h.deletedAt)
                return false;
            h.deletedAt.reset();
            return true;
        });
    });
    addOperation<ops::PermanentlyDeleteItem>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        vault(vaultId)->erase(id);
    });
    addOperation<ops::SetFavorite>(r, [this](const std::string& id, bool value, std::uint32_t expected,
                                             const OptString& vaultId) {
        return setFlag(id, expected, vaultId, [value](ItemHeader& h) { h.meta.favorite = value; });
    });
    addOperation<ops::SetWatchtowerIgnored>(r, [this](const std::string& id, bool value, std::uint32_t expected,
                                                      const OptString& vaultId) {
        return setFlag(id, expected, vaultId, [value](ItemHeader& h) { h.meta.watchtowerIgnored = value; });
    });
    addOperation<ops::SetArchived>(r, [this](const std::string& id, bool value, std::uint32_t expected,
                                             const OptString& vaultId) {
        const std::int64_t now = session_.now();
        return setFlag(id, expected, vaultId, [value, now](ItemHeader& h) {
            // Archiving an archived item keeps the first time: with 1000 stored, a second call at
            // 2000 changes nothing in the mark. Taking an item out clears it, so the next
            // archiving records a new time.
            if (!value)
                h.archivedAt.reset();
            else if (!h.archivedAt)
                h.archivedAt = now;
        });
    });
    addOperation<ops::SetTags>(r, [this](const std::string& id, const std::vector<std::string>& tags,
                                         std::uint32_t expected, const OptString& vaultId) {
        checkItemId(id);
        auto v = vault(vaultId);
        const ItemHeader h = v->mutate(id, expected, session_.now(), std::nullopt,
                                       [&](ItemHeader& hh, SecretBytes& content) {
                                           refuseImitatedMarks(tags, hh.meta.tags);
                                           // Tags are searchable: refresh the search text with them.
                                           ItemContent c = decodeContent(content.str(), id);
                                           // Rebuilds a whole input from the stored item and the
                                           // new tags, filled by position, so that metaFromInput
                                           // derives the search text the same way as for a full
                                           // save. Only that text is taken from the result; the
                                           // other meta fields stay as stored.
                                           wire::ItemInput input{hh.meta.title, hh.meta.subtitle, hh.meta.favorite,
                                                                 tags,          {},               c.body,
                                                                 c.customFields};
                                           hh.meta.tags = tags;
                                           hh.meta.searchText = metaFromInput(input).searchText;
                                           // The input holds its own copies of the item's body and
                                           // custom fields, so they are wiped before the callback
                                           // returns.
                                           wire::wipe(input);
                                           return true;
                                       });
        return toSummary(h, v->vaultId());
    });
    addOperation<ops::RecordItemUse>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        // A use is not a change: the version stays.
        vault(vaultId)->setLastUsed(id, session_.now());
    });
    addOperation<ops::MoveItem>(r, [this](const std::string& id, const OptString& source, const std::string& target) {
        checkItemId(id);
        checkVaultId(source);
        return session_.moveItem(id, source, target);
    });
    addOperation<ops::PurgeExpiredTrash>(r, [this](std::uint32_t days) {
        // Worked out in 64 bits: 30 days are 2,592,000,000 ms, more than a signed 32-bit number
        // can hold. With 0 days the cutoff is the present moment.
        const std::int64_t cutoff = session_.now() - static_cast<std::int64_t>(days) * kDayMs;
        std::uint32_t erased = 0;
        for (const auto& v : session_.allVaults())
            erased += v->purgeTrash(cutoff);
        return erased;
    });
    addOperation<ops::BackfillItemHosts>(r, [this] {
        std::uint32_t changed = 0;
        for (const auto& v : session_.allVaults())
            // Runs at every unlock: only blocks written since the last time
            // are read, and the record decides where it can.
            changed += v->rewriteMetaOfChanged("hosts_pass", [&](const ItemHeader& h, VaultDb::ContentOnDemand& content, ItemMeta& meta) {
                // These two tests need only the header. The content is fetched on demand further
                // down, so an item that has a host already, or whose kind cannot have one, does
                // not have it fetched here.
                if (h.meta.host || !canHaveHost(h.meta.kind))
                    return false;
                const ItemContent c = decodeContent(content.get().str(), h.id);
                auto host = primaryHost(c.body);
                if (!host)
                    return false;
                // Can turn the flag on but never off, so a value that was set before survives. It
                // has to read the host before the next line moves it into the meta.
                meta.twoFactorAvailable = meta.twoFactorAvailable || offersTwoFactor(*host);
                meta.host = std::move(host);
                return true;
            });
        return changed;
    });
    addOperation<ops::BackfillItemCreatedAt>(r, [this] {
        std::uint32_t changed = 0;
        for (const auto& v : session_.allVaults())
            changed += v->backfillCreatedAt();
        return changed;
    });

    // History and conflicting copies.
    addOperation<ops::ListItemHistory>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        std::vector<wire::ItemHistoryEntryDto> out;
        for (const auto& h : vault(vaultId)->listHistory(id))
            out.push_back({h.reason, h.version, h.savedAt});
        return out;
    });
    addOperation<ops::GetItemHistory>(r, [this](const std::string& id, std::uint32_t version,
                                                const OptString& vaultId) {
        checkItemId(id);
        auto v = vault(vaultId);
        ItemFull f = v->getHistory(id, version);
        // The empty list stands for the attachments: a saved version is shown without any.
        return toDetail(f.header, decodeContent(f.content.str(), id), {}, v->vaultId());
    });
    addOperation<ops::RestoreItemVersion>(r, [this](const std::string& id, std::uint32_t version,
                                                    const OptString& vaultId) {
        checkItemId(id);
        auto v = vault(vaultId);
        // The saved version is read before the write begins. The content it replaces goes to
        // history in turn, so a restore can itself be taken back.
        const ItemFull saved = v->getHistory(id, version);
        return makeCurrent(*v, id, saved, "restore");
    });
    addOperation<ops::ListItemConflicts>(r, [this](const std::string& id, const OptString& vaultId) {
        checkItemId(id);
        return vault(vaultId)->listConflicts(id);
    });
    addOperation<ops::GetItemConflict>(r, [this](const std::string& id, std::uint32_t version,
                                                 const OptString& vaultId) {
        checkItemId(id);
        auto v = vault(vaultId);
        ItemFull f = v->getConflict(id, version);
        return toDetail(f.header, decodeContent(f.content.str(), id), {}, v->vaultId());
    });
    addOperation<ops::AdoptItemConflict>(r, [this](const std::string& id, std::uint32_t version,
                                                   const OptString& vaultId) {
        checkItemId(id);
        auto v = vault(vaultId);
        const ItemFull copy = v->getConflict(id, version);
        // The copy is made current first and discarded only after that. If the write throws, the
        // conflicting copy is still there and the call can be repeated; the other order could lose
        // it.
        wire::ItemSummary summary = makeCurrent(*v, id, copy, "adopt");
        v->discardConflict(id, version);
        return summary;
    });
    addOperation<ops::DiscardItemConflict>(r, [this](const std::string& id, std::uint32_t version,
                                                     const OptString& vaultId) {
        checkItemId(id);
        vault(vaultId)->discardConflict(id, version);
    });

    // Attachments.
    addOperation<ops::AddAttachment>(r, [this](const std::string& id, const std::string& fileName,
                                               const std::string& mimeType, const wire::Bytes& data,
                                               const OptString& vaultId) {
        checkItemId(id);
        // Size, name and type are checked before a vault is picked. Exactly 52,428,800 bytes still
        // pass and one more is refused.
        if (static_cast<std::int64_t>(data.size()) > kMaxAttachmentBytes)
            throw CoreError::invalidInput<R::attachmentTooLarge>();
        if (fileName.empty() || fileName.size() > kMaxFileName)
            throw CoreError::invalidInput<R::attachmentNameInvalid>();
        if (mimeType.size() > kMaxMimeType)
            throw CoreError::invalidInput<R::attachmentTypeTooLong>();
        auto v = vault(vaultId);
        // An empty type is stored as the general one for binary data, so a type is on record even
        // if the caller knew none.
        const AttachmentInfo a = v->addAttachment(
            id, fileName, mimeType.empty() ? "application/octet-stream" : mimeType,
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), session_.now());
        return wire::AttachmentDto{a.id, a.fileName, a.mimeType, a.size, a.createdAt};
    });
    addOperation<ops::ReadAttachment>(r, [this](const std::string& id, const std::string& attachmentId,
                                                const OptString& vaultId) {
        checkItemId(id);
        if (!files::isValidId(attachmentId))
            throw CoreError::invalidInput<R::invalidAttachmentId>();
        SecretBytes data = vault(vaultId)->readAttachment(id, attachmentId);
        // The answer is a separate copy of the bytes. The SecretBytes buffer it is made from is
        // wiped when the handler ends; an empty attachment gives an empty answer.
        const auto* begin = reinterpret_cast<const std::uint8_t*>(data.data());
        return wire::Bytes(begin, begin + data.size());
    });
    addOperation<ops::RemoveAttachment>(r, [this](const std::string& id, const std::string& attachmentId,
                                                  const OptString& vaultId) {
        checkItemId(id);
        if (!files::isValidId(attachmentId))
            throw CoreError::invalidInput<R::invalidAttachmentId>();
        vault(vaultId)->removeAttachment(id, attachmentId);
    });
}

} // namespace

void registerCoreOperations(OperationRegistry& registry, CoreRuntime& core)
{
    // Must stay ahead of registerAll, or the refusals would be added over the working handlers.
    registerStandIns(registry);
    // The registry's handlers keep references to this object for the core's life.
    auto ops = std::make_shared<CoreOperations>(core);
    ops->registerAll(registry);
    // Until this line the local pointer alone holds the object. Without the hand-over it would be
    // destroyed on return, and the handlers that captured `this` would be left with a dangling
    // pointer.
    core.keepAlive(ops);
}

} // namespace pelmora::core
