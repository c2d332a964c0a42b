#include "vault_core/transfer/import_batch.h"

#include "vault_core/crypto/random_id.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/storage/vault_db.h"

#include "bridge_wire/tag_marks.h"
#include "bridge_wire/utf8_repair.h"
#include "bridge_wire/wipe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

namespace pelmora::core {

namespace {


// The list subtitle the application would send for the item; importers
// leave it to this.
std::optional<std::string> subtitleOf(const wire::ItemBodyDto& body)
{
    using Body = wire::ItemBodyDto;
    const auto orHost = [&](const std::optional<std::string>& s) { return s ? s : primaryHost(body); };
    if (const auto* l = body.as<Body::Login>())
        return orHost(l->username);
    if (const auto* e = body.as<Body::EmailAccount>())
        return e->address.empty() ? std::nullopt : std::optional<std::string>(e->address);
    if (body.is<Body::Password>())
        return primaryHost(body);
    if (const auto* c = body.as<Body::CreditCard>()) {
        if (c->number.size() < 4)
            return std::nullopt;
        return "\u2022\u2022\u2022\u2022" + c->number.substr(c->number.size() - 4);
    }
    if (const auto* w = body.as<Body::Wifi>())
        return w->ssid.empty() ? std::nullopt : std::optional<std::string>(w->ssid);
    if (const auto* d = body.as<Body::Database>())
        return !d->host.empty() ? std::optional<std::string>(d->host) : d->username;
    if (const auto* sv = body.as<Body::Server>())
        return !sv->host.empty() ? std::optional<std::string>(sv->host) : sv->username;
    if (const auto* k = body.as<Body::SshKey>())
        return k->fingerprint;
    return std::nullopt;
}

ItemFull fullOf(wire::ItemInput& input, std::uint32_t version, std::int64_t createdAt, std::int64_t updatedAt)
{
    // A file may hold any bytes; the vault holds only valid UTF-8.
    wire::repairTexts(input);
    stripReservedTags(input.tags);
    input.security = {};
    if (!input.subtitle)
        input.subtitle = subtitleOf(input.body);
    ItemFull full;
    full.header.version = version;
    full.header.createdAt = createdAt;
    full.header.updatedAt = updatedAt;
    full.header.meta = metaFromInput(input);
    full.content = encodeContent(input.body, input.customFields);
    return full;
}

// The item as the health pass would read it back, judged.
std::optional<SecretBytes> judgeNew(const ImportJudge& judge, const ItemFull& item, const std::string& vaultId)
{
    struct Wiped {
        wire::ItemDetail d;
        ~Wiped() { wire::wipe(d); }
    } detail{toDetail(item.header, decodeContent(item.content.str(), item.header.id), {}, vaultId)};
    return judge(detail.d);
}

// Each new item's verdict, judged on several threads (the strength check is
// most of an import's work), each kept with its own item. A lock stops every
// thread at its next item and the import with notUnlocked; so does the first
// failure, which is what the import throws.
void judgeAll(const ImportJudge& judge, std::vector<ItemBundle>& bundles, VaultDb& vault)
{
    // Below this many items a thread costs more than it saves.
    constexpr std::size_t kItemsPerThread = 64;
    const std::size_t threads = std::clamp<std::size_t>(bundles.size() / kItemsPerThread, 1,
                                                        std::max(1u, std::thread::hardware_concurrency()));
    const std::string& vaultId = vault.vaultId();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failedMutex;
    std::exception_ptr failed;
    const auto work = [&] {
        try {
            for (std::size_t i = next++; i < bundles.size() && !stop; i = next++) {
                vault.requireOpen();
                bundles[i].verdict = judgeNew(judge, bundles[i].item, vaultId);
            }
        } catch (...) {
            stop = true;
            const std::lock_guard lock(failedMutex);
            if (!failed)
                failed = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
    }
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace

bool isReservedTag(const std::string& tag)
{
    return wire::isReservedTag(tag);
}

void stripReservedTags(std::vector<std::string>& tags)
{
    std::erase_if(tags, [](const std::string& t) { return isReservedTag(t); });
}

wire::ImportResultDto commitImport(VaultDb& vault, ImportBatch batch, std::int64_t now, const ImportJudge& judge)
{
    // The batch's texts hold the imported secrets: wiped however the write ends.
    struct WipeBatch {
        ImportBatch& batch;
        ~WipeBatch()
        {
            for (auto& item : batch.items) {
                wire::wipe(item.input);
                for (auto& old : item.history)
                    wire::wipe(old.input);
            }
        }
    } wipeBatch{batch};
    std::vector<ItemBundle> bundles;
    bundles.reserve(batch.items.size());
    for (auto& item : batch.items) {
        // A source that kept only the last change was created no later than that.
        const std::int64_t created = item.createdAt.value_or(item.updatedAt.value_or(now));
        const std::int64_t updated = std::max(created, item.updatedAt.value_or(created));
        ItemBundle b;
        const auto versions = static_cast<std::uint32_t>(item.history.size());
        b.item = fullOf(item.input, versions + 1, created, updated);
        b.item.header.id = randomId("", 26);
        for (std::uint32_t i = 0; i < versions; ++i) {
            auto& old = item.history[i];
            HistoryInfo info{i + 1, old.savedAt, "update"};
            ItemFull full = fullOf(old.input, i + 1, created, old.savedAt);
            full.header.id = b.item.header.id;
            b.history.emplace_back(std::move(info), std::move(full));
        }
        for (auto& a : item.attachments) {
            wire::repairUtf8(a.fileName);
            wire::repairUtf8(a.mimeType);
            AttachmentInfo info{randomId("a", 25), a.fileName, a.mimeType, static_cast<std::int64_t>(a.data.size()),
                                now};
            b.attachments.push_back(AttachmentFull{std::move(info), std::move(a.data)});
        }
        bundles.push_back(std::move(b));
    }
    if (judge)
        judgeAll(judge, bundles, vault);
    vault.importItems(bundles, now);
    return {static_cast<std::uint32_t>(bundles.size()), batch.skipped, std::move(batch.warnings)};
}

} // namespace pelmora::core
