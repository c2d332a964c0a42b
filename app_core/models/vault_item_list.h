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
    explicit VaultItemList(std::vector<VaultItem> items)
        : items_(std::make_shared<const std::vector<VaultItem>>(std::move(items)))
    {
    }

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
    std::shared_ptr<const std::vector<VaultItem>> items_;
};

} // namespace pelmora
