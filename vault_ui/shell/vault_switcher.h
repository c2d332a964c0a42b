#pragma once

#include "app_core/services/vault/vault_info_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <exception>
#include <optional>

namespace pelmora {
class SyncStatusBadge;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class SettingsDialog;

// One entry of the vault menu.
struct SwitcherChoice {
    enum class Kind { selectAll, switchTo, create, rename, remove };
    Kind kind = Kind::selectAll;
    QString id;
    QString name;
    bool operator==(const SwitcherChoice&) const = default;
};

// What the menu offers for the listed vaults, the current id and the scope.
struct SwitcherMenuEntry {
    SwitcherChoice choice;
    QString label;
};
QList<SwitcherMenuEntry> switcherMenuEntries(bool zh, const QList<VaultListEntry>& vaults, const QString& currentId,
                                            bool scopeAll);

// The vault header at the top of the desktop sidebar: the shown vault (or
// all vaults) with its sync state; a click or Enter opens the vault menu
// (switch, all vaults, create, rename, delete).
class VaultSwitcher : public ThemedWidget {
    Q_OBJECT
public:
    explicit VaultSwitcher(rx::Container& container, QWidget* parent = nullptr);
    ~VaultSwitcher() override;

    QString headerLabel() const;

    // The menu and its actions, each awaiting the core; errors end in a toast.
    QCoro::Task<void> showMenu();
    QCoro::Task<void> selectAll();
    QCoro::Task<void> switchTo(QString id);
    QCoro::Task<void> create();
    QCoro::Task<void> rename(QString currentId);
    QCoro::Task<void> deleteVault(QString currentId);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuild();
    void openMenuDetached();

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    ZavixLabel* label_ = nullptr;
    QWidget* badgeSlot_ = nullptr;
    SyncStatusBadge* badge_ = nullptr;
    QString badgeKey_;
};

// The sync status as the header shows it (kept apart: the sync service's
// header and the design system's tones both name a SyncState).
bool watchVaultSyncOn(rx::WatchScope& scope);
// Why the latest sync run failed; none when it did not.
std::optional<std::exception_ptr> watchVaultSyncFailure(rx::WatchScope& scope);
void invalidateVaultSyncStatus(rx::Container& container);

enum class VaultNameDialogKind { create, rename };

// The "New vault" / "Rename vault" dialog, an overlay card that answers the
// trimmed name, or nothing when cancelled or dismissed. The create form
// refuses a blank name with a message; the rename form ignores it silently.
SettingsDialog* openVaultNameDialog(QWidget* context, VaultNameDialogKind kind, const QString& initial,
                                    std::function<void(const std::optional<QString>&)> onResult);
QCoro::Task<std::optional<QString>> askVaultName(QWidget* context, VaultNameDialogKind kind, QString initial);

} // namespace pelmora::ui
