#pragma once

#include "platform/memory/wipe_text.h"

#include <QList>
#include <QString>
#include <QAnyStringView>

#include <initializer_list>
#include <optional>
#include <utility>

namespace pelmora {

// The kind-specific fields of an item by snake-case key, in insertion order.
// Writing an existing key changes its value in place; it keeps its position.
class ExtraFields {
public:
    using Entry = std::pair<QString, QString>;

    ExtraFields() = default;
    ExtraFields(std::initializer_list<Entry> entries)
    {
        for (const auto& [k, v] : entries)
            insert(k, v);
    }

    bool isEmpty() const { return entries_.isEmpty(); }
    qsizetype size() const { return entries_.size(); }
    bool contains(QAnyStringView key) const { return indexOf(key) >= 0; }

    // The value under key, none when absent.
    std::optional<QString> value(QAnyStringView key) const
    {
        const qsizetype i = indexOf(key);
        if (i < 0)
            return std::nullopt;
        return entries_[i].second;
    }

    void insert(const QString& key, const QString& value)
    {
        const qsizetype i = indexOf(key);
        if (i >= 0)
            entries_[i].second = value;
        else
            entries_.append({key, value});
    }

    bool remove(QAnyStringView key)
    {
        const qsizetype i = indexOf(key);
        if (i < 0)
            return false;
        entries_.removeAt(i);
        return true;
    }

    QStringList keys() const
    {
        QStringList out;
        out.reserve(entries_.size());
        for (const auto& e : entries_)
            out.append(e.first);
        return out;
    }

    const QList<Entry>& entries() const { return entries_; }

    // Wipes the values (wipeString) when no other copy shares the entries;
    // a shared list is left to its last holder.
    void wipeValues()
    {
        if (!entries_.isDetached())
            return;
        for (Entry& e : entries_)
            wipeString(e.second);
    }
    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }

    // Same keys with the same values in the same order.
    friend bool operator==(const ExtraFields&, const ExtraFields&) = default;

private:
    qsizetype indexOf(QAnyStringView key) const
    {
        // Items hold a handful of keys: a scan beats any index.
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            if (QAnyStringView::equal(entries_[i].first, key))
                return i;
        }
        return -1;
    }

    QList<Entry> entries_;
};

} // namespace pelmora
