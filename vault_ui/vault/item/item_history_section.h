#pragma once

#include "app_core/models/item_history_entry.h"
#include "app_core/models/vault_item.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace pelmora {
class ZavixButton;
class SecureField;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

class AppLocalizations;
class SettingsDialog;

// One field of a saved version beside the item as it is now.
struct VersionFieldRow {
    QString label;
    QString value;
    bool monospace = false;
    bool secret = false;
    bool multiline = false;
    bool changed = false;
    bool operator==(const VersionFieldRow&) const = default;
};

// The rows a version shows (title, subtitle, username, password, website,
// notes, each when the version has it), marked changed against `current`
// by exact text; without a current item none is marked.
QList<VersionFieldRow> versionFieldRows(const AppLocalizations& l10n, const VaultItem& version,
                                        const std::optional<VaultItem>& current);

// The entries newest first, by version number.
std::vector<ItemHistoryEntry> newestFirst(std::vector<ItemHistoryEntry> entries);

class VersionDialog;

// The saved versions of one item, newest first; a row opens its version
// beside the item as it is now. Takes no space while there are none.
class ItemHistorySection : public QWidget {
    Q_OBJECT
public:
    ItemHistorySection(rx::Container& container, VaultItem item, QWidget* parent = nullptr);
    ~ItemHistorySection() override;

    // Reads the list again when the item's version moved.
    void setItem(VaultItem item);
    const VaultItem& item() const { return item_; }

    bool isLoaded() const { return loaded_; }
    const std::vector<ItemHistoryEntry>& entries() const { return entries_; }
    const QList<QWidget*>& rows() const { return rows_; }

    void reload();
    // Opens the dialog of one version.
    VersionDialog* showVersionDialog(const ItemHistoryEntry& entry);

signals:
    void changed();

private:
    QCoro::Task<void> load();
    void present();

    rx::Container& container_;
    VaultItem item_;
    std::vector<ItemHistoryEntry> entries_;
    bool loaded_ = false;
    int generation_ = 0;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QList<QWidget*> rows_;
};

// The dialog of one saved version: its fields beside the item as it is now,
// the changed ones marked; restore makes it the item's content again.
class VersionDialog : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, failed, shown };

    State state() const { return state_; }
    bool isRestoring() const { return restoring_; }
    const QList<SecureField*>& fields() const { return fields_; }
    ZavixButton* restoreButton() const { return restore_; }
    ZavixButton* closeButton() const { return close_; }
    SettingsDialog* card() const { return card_; }

    void restore();
    void close();

signals:
    void changed();

private:
    friend class ItemHistorySection;
    VersionDialog(rx::Container& container, QString itemId, ItemHistoryEntry entry,
                  QPointer<ItemHistorySection> section);
    QCoro::Task<void> load();
    void present();
    void setButtons();

    rx::Container& container_;
    QString itemId_;
    ItemHistoryEntry entry_;
    QPointer<ItemHistorySection> section_;
    State state_ = State::loading;
    std::optional<VaultItem> version_;
    std::optional<VaultItem> current_;
    bool restoring_ = false;
    QVBoxLayout* slot_ = nullptr;
    QWidget* content_ = nullptr;
    QList<SecureField*> fields_;
    ZavixButton* restore_ = nullptr;
    ZavixButton* close_ = nullptr;
    SettingsDialog* card_ = nullptr;
};

// The item's history in a dialog (the More menu's "View history"); completes
// when it closes.
QCoro::Task<void> showItemHistoryDialog(QWidget* context, rx::Container& container, VaultItem item);

} // namespace pelmora::ui
