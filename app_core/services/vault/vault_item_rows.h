#pragma once

#include "app_core/models/vault_item_list.h"
#include "app_core/services/vault/vault_filter.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace pelmora {

// Items picked out of one published list by their place in it: a query over
// the whole list answers without copying (and reference-counting) every
// record it passes. Holds the list, so the rows stay valid after the service
// has published another one.
class VaultItemRows {
public:
    using Index = std::uint32_t;

    VaultItemRows() = default;
    VaultItemRows(VaultItemList list, std::vector<Index> indices, std::shared_ptr<const ListOrders> orders = nullptr)
        : list_(std::move(list)), indices_(std::move(indices)), orders_(std::move(orders))
    {
    }
    // Every item of a list of its own, in order.
    static VaultItemRows of(std::vector<VaultItem> items)
    {
        std::vector<Index> indices(items.size());
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = Index(i);
        return VaultItemRows(VaultItemList(std::move(items)), std::move(indices));
    }

    const VaultItemList& list() const { return list_; }
    // Places in list(); free to be filtered or reordered.
    std::vector<Index>& indices() { return indices_; }
    const std::vector<Index>& indices() const { return indices_; }

    size_t size() const { return indices_.size(); }
    bool empty() const { return indices_.empty(); }
    const VaultItem& operator[](size_t row) const { return list_[qsizetype(indices_[row])]; }
    const VaultItem& front() const { return (*this)[0]; }
    const VaultItem& back() const { return (*this)[size() - 1]; }

    // The group letter of a row, from the list's memo when there is one.
    QChar groupLetter(size_t row) const
    {
        return orders_ ? QChar(orders_->groupLetters[indices_[row]]) : groupLetterOf((*this)[row]);
    }

    std::vector<VaultItem> toVector() const
    {
        std::vector<VaultItem> out;
        out.reserve(size());
        // Each copy counts a reference in a record scattered over the heap.
        constexpr size_t kAhead = 16;
        for (size_t row = 0; row < size(); ++row) {
            if (row + kAhead < size())
                prefetchRecord((*this)[row + kAhead]);
            out.push_back((*this)[row]);
        }
        return out;
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = VaultItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const VaultItem*;
        using reference = const VaultItem&;

        const_iterator() = default;
        const_iterator(const VaultItemRows* rows, size_t row) : rows_(rows), row_(row) {}
        reference operator*() const { return (*rows_)[row_]; }
        pointer operator->() const { return &(*rows_)[row_]; }
        const_iterator& operator++()
        {
            ++row_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++row_;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.row_ == b.row_; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return difference_type(a.row_) - difference_type(b.row_);
        }

    private:
        const VaultItemRows* rows_ = nullptr;
        size_t row_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    VaultItemList list_;
    std::vector<Index> indices_;
    std::shared_ptr<const ListOrders> orders_;  // of list_, or none
};

} // namespace pelmora
