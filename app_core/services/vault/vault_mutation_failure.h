#pragma once

#include <QString>

#include <exception>

namespace pelmora {

// The vault writes, as the service's write calls name them.
enum class VaultWriteOperation {
    create,
    update,
    deleteItem,
    restore,
    permanentlyDelete,
    toggleFavorite,
    setArchived,
    setWatchtowerIgnored,
    addTag,
    removeTag,
};

// A vault write that failed after the list already showed it. The service
// publishes one through vaultMutationFailureProvider; the frame shows it as a
// danger toast naming the item, and the reload has already undone the change.
struct VaultMutationFailure {
    quint64 sequence = 0;      // distinct for every failure, so a repeat is still news
    VaultWriteOperation operation = VaultWriteOperation::update;
    QString itemId;
    QString itemTitle;         // the item's title when the write was made
    QString errorText;         // the error's text form, e.g. "FfiError.versionConflict(stored: 4, expected: 3)"
    std::exception_ptr error;  // the error itself, for friendlyError

    friend bool operator==(const VaultMutationFailure& a, const VaultMutationFailure& b)
    {
        return a.sequence == b.sequence;
    }
};

} // namespace pelmora
