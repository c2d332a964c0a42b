#pragma once

#include "app_core/models/vault_item.h"

#include "bridge_wire/item_records.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmora {

// An item the vault core cannot take as it is (a number outside its field's
// range); raised before anything is sent or shown.
class VaultItemValidationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The mapping between the item model and the bridge's item records. Each
// item kind has one table of its body's fields (the wire field, where it
// lives in the item, its conversion) that both directions read.
namespace vault_mapping {

// The label of the custom field that carries an identity's notes (the
// identity body has none); it comes back as the item's notes.
inline constexpr QLatin1StringView kIdentityNotesLabel{"pelmora:identity_notes"};

// A time of the wire (milliseconds since the epoch) as a UTC date-time.
QDateTime utc(std::int64_t ms);

// Texts that most rows of a list repeat (the vault id, folder tags), each
// made once and shared by the items of one load instead of a copy per item.
class RepeatedTexts {
public:
    QString text(const std::string& utf8);

private:
    QHash<QByteArray, QString> texts_;
};

// A list row: no secrets, no extra, custom fields or attachments. The vault
// id and tags come from `repeated` when one is given.
VaultItem summaryToItem(const wire::ItemSummary& summary, RepeatedTexts* repeated = nullptr);
// A full item: body, custom fields and attachments; no vault id, no
// two-factor mark, no security mark.
VaultItem detailToItem(const wire::ItemDetail& detail);

// The create and update request. Throws VaultItemValidationError for a number
// in extra outside its field's wire range.
wire::ItemInput itemToInput(const VaultItem& item);
wire::ItemBodyDto kindToBody(const VaultItem& item);
std::optional<QString> autoSubtitle(const VaultItem& item);

} // namespace vault_mapping
} // namespace pelmora
