#pragma once

#include <QDateTime>
#include <QString>

namespace pelmora {

// One saved version of an item.
struct ItemHistoryEntry {
    QString auxText;  // supplied by the vault core with the entry; kept, never shown
    qint64 version = 0;
    QDateTime savedAt;
};

} // namespace pelmora
