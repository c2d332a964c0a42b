// The encrypted backup of the active vault: every item with its history,
// conflicting copies and attachments, sealed under a key derived from a
// password of the person's choosing, as one text.
//
//   QZVAULT/1 argon2id13 t=<passes> m=<KiB> salt=<b64> check=<b64> stream=<b64>
//   <base64 of the secret stream's messages, each a u32 length and the message>
//
// The stream holds one message per item and a final one with the count; the
// header line is the associated data of every message, so nothing in it can
// be changed unnoticed. check is a hash of the derived key, which tells a
// wrong password (invalidCredentials) from damaged text (corrupted).
#pragma once

#include "vault_core/crypto/kdf.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmora::core {

class Session;

// 256 MiB and 3 passes (libsodium's moderate setting): a backup leaves the
// machine and may be attacked offline, so it costs more than an unlock's floor.
constexpr kdf::Params kBackupKdf{3, 256ull << 20};

// The largest backup text a restore reads, as for any binary import; an
// export that would be larger is refused before it is finished.
constexpr std::size_t kMaxBackupBytes = std::size_t{256} << 20;

// The backup text of the active vault; invalidInput for an empty password
// or a backup that would exceed maxBytes. An item that cannot be read is
// left out (and noted with the damaged items).
std::string exportBackup(Session& session, const std::string& password, const kdf::Params& params = kBackupKdf,
                         std::size_t maxBytes = kMaxBackupBytes);
// The same backup written to the file at path (backup_files.h: the path's
// rules, the file's mode and its atomic replacement), a piece at a time: no
// more of the text is held than one item's record. Any failure leaves the
// file that was there as it was. Answers how many items it left out.
std::uint32_t exportBackupToFile(Session& session, const std::string& path, const std::string& password,
                                 const kdf::Params& params = kBackupKdf, std::size_t maxBytes = kMaxBackupBytes);

// Adds the backup's items to the active vault in one transaction and returns
// how many were added or given something back. An item identical (kind,
// title, subtitle, tags and content) to one already there is not added again:
// that item gets the backup's attachments it lacks (neither the same id nor
// the same content) and, when it is the same item, the saved versions it
// lacks. An item whose id is taken gets a new id. Reserved tags and security
// flags are dropped, as on any import. Wrong password: invalidCredentials; damaged text: corrupted; a newer
// format: unsupportedSchema; a text above maxBytes: invalidInput.
// Nothing is written on any failure. The items go in a batch of about
// batchBytes at a time, inside the one transaction.
constexpr std::size_t kRestoreBatchBytes = std::size_t{16} << 20;
// The text is taken, so that it can be let go as soon as it is decoded.
std::uint32_t restoreBackup(Session& session, std::string text, const std::string& password,
                            std::size_t maxBytes = kMaxBackupBytes, std::size_t batchBytes = kRestoreBatchBytes);
// The same restore of the backup file at path (backup_files.h), refused by
// its size before anything of it is read. The key is derived first and the
// body decoded from the file record by record, so the backup is never held
// whole. Also corrupted when the file changes while it is read.
std::uint32_t restoreBackupFromFile(Session& session, const std::string& path, const std::string& password,
                                    std::size_t maxBytes = kMaxBackupBytes,
                                    std::size_t batchBytes = kRestoreBatchBytes);

} // namespace pelmora::core
