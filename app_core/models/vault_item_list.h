#pragma once

#include "app_core/models/vault_item.h"

#include <memory>
#include <vector>

namespace pelmora {

// The cached item list: an immutable list object, cheap to copy. Every change
// of the vault service's state builds a new list object, so "the same list"
// (isSameList) means nothing changed since a value was computed from it.
class VaultItemList {
public:
    VaultItemList() : items_(std::make_shared<const std::vector<VaultItem>>()) {}
    explicit VaultItemList(std::vector<VaultItem> items) : items_(adopt(std::move(items))) {}

    // Lists of at least this many items are freed off the GUI thread by
    // whoever lets the last copy go: a large vault's records took it tens
    // of milliseconds to free, on every reload and lock.
    static constexpr size_t kFreeAsideMinItems = 1000;

    const std::vector<VaultItem>& items() const { return *items_; }
    qsizetype size() const { return qsizetype(items_->size()); }
    bool isEmpty() const { return items_->empty(); }
    const VaultItem& operator[](qsizetype i) const { return (*items_)[size_t(i)]; }
    auto begin() const { return items_->cbegin(); }
    auto end() const { return items_->cend(); }

    bool isSameList(const VaultItemList& other) const { return items_ == other.items_; }
    // Lists compare by identity, like the records they hold.
    friend bool operator==(const VaultItemList& a, const VaultItemList& b) { return a.isSameList(b); }

private:
    static std::shared_ptr<const std::vector<VaultItem>> adopt(std::vector<VaultItem> items);

    std::shared_ptr<const std::vector<VaultItem>> items_;
};

} // namespace pelmora
