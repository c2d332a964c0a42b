// Attachments: each one's record and data sealed apart, bound to its item.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/vault_db_internal.h"

namespace pelmora::core {

using namespace vaultdb;

// Stores attachments as two sealed blobs per row, one for name, type and size and one for the
// bytes, so listing opens only the small record. Both are bound to the vault, item and attachment
// ids, and the record also to its creation time, so a row moved to another item no longer opens.
// Methods that take the lock check the key next, while the two row helpers rely on their caller
// for both. Writes run in a transaction with a ManifestChange and commit last.
AttachmentInfo VaultDb::openAttachmentInfo(const std::string& itemId, std::string attachmentId,
                                           std::int64_t createdAt, std::string_view sealedMeta) const
{
    AttachmentInfo a;
    a.id = std::move(attachmentId);
    a.createdAt = createdAt;
    SecretBytes plain = aead::open(key_, sealedMeta, attachmentMetaAd(vaultId_, itemId, a.id, a.createdAt),
                                   "attachment", a.id);
    bin::Reader r(plain.str(), "attachment record");
    a.fileName = r.str();
    a.mimeType = r.str();
    a.size = r.i64();
    return a;
}

std::vector<AttachmentInfo> VaultDb::listAttachments(const std::string& itemId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    // Oldest first, equal times by rowid. A record that fails to open throws, so no partial list
    // is returned.
    auto s = db_.prepareCached(kVaultDbAttachmentsOfItem);
    s.bind(1, std::string_view(itemId));
    std::vector<AttachmentInfo> out;
    while (s.step())
        out.push_back(openAttachmentInfo(itemId, s.text(0), s.int64(1), s.blob(2)));
    return out;
}

void VaultDb::insertAttachmentRow(const std::string& itemId, const AttachmentInfo& a, std::string_view data)
{
    // The fields carry no names: openAttachmentInfo must read them back in this same order.
    bin::Writer w;
    w.str(a.fileName);
    w.str(a.mimeType);
    w.i64(a.size);
    SecretBytes meta(std::move(w.buffer()));
    static const std::string insert =
        "INSERT INTO attachments(id, item_id, created_at, meta, data) VALUES(?, ?, ?, ?, ?)";
    auto s = db_.prepareCached(insert);
    // created_at also stays in clear because the record's associated data is rebuilt from it
    // before opening. The data blob leaves it out, so readAttachment needs only the ids.
    s.bind(1, std::string_view(a.id))
        .bind(2, std::string_view(itemId))
        .bind(3, a.createdAt)
        .bindBlob(4, aead::seal(key_, meta.str(), attachmentMetaAd(vaultId_, itemId, a.id, a.createdAt)))
        .bindBlob(5, aead::seal(key_, data, attachmentDataAd(vaultId_, itemId, a.id)));
    s.run();
}

AttachmentInfo VaultDb::addAttachment(const std::string& itemId, const std::string& fileName,
                                      const std::string& mimeType, std::string_view data, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(itemId);
    // No item entry changes here, but commit still writes the manifest with the next generation.
    ManifestChange change(*this);
    AttachmentInfo a{randomId("a", 25), fileName, mimeType, static_cast<std::int64_t>(data.size()), now};
    insertAttachmentRow(itemId, a, data);
    touchUpdated(now);
    change.commit(tx);
    return a;
}

SecretBytes VaultDb::readAttachment(const std::string& itemId, const std::string& attachmentId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    // Matching both ids makes a wrong item id end as not found instead of a failed open.
    auto s = db_.prepare("SELECT data FROM attachments WHERE id = ? AND item_id = ?");
    s.bind(1, std::string_view(attachmentId)).bind(2, std::string_view(itemId));
    if (!s.step())
        throw CoreError::notFound<R::attachmentNotFound>();
    return aead::open(key_, s.blob(0), attachmentDataAd(vaultId_, itemId, attachmentId), "attachment",
                      attachmentId);
}

void VaultDb::removeAttachment(const std::string& itemId, const std::string& attachmentId)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    auto s = db_.prepare("DELETE FROM attachments WHERE id = ? AND item_id = ?");
    s.bind(1, std::string_view(attachmentId)).bind(2, std::string_view(itemId)).run();
    // Deleting no row is no error in SQL, so the count decides. Throwing here skips the commit.
    if (db_.changes() == 0)
        throw CoreError::notFound<R::attachmentNotFound>();
    change.commit(tx);
}

std::map<std::string, std::set<std::string>> VaultDb::attachmentIds()
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT item_id, id FROM attachments");
    std::map<std::string, std::set<std::string>> out;
    while (s.step())
        out[s.text(0)].insert(s.text(1));
    return out;
}

// Keeps the id and creation time it is given, where addAttachment makes new ones.
void VaultDb::putAttachment(const std::string& itemId, const AttachmentFull& a)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(itemId);
    ManifestChange change(*this);
    insertAttachmentRow(itemId, a.info, a.data.str());
    change.commit(tx);
}

} // namespace pelmora::core
