#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"
#include "vault_ui/quick_access/qa_commands.h"
#include "vault_ui/quick_access/qa_row_list.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace pelmora {
class ZavixIconButton;
class ZavixSearchBar;
namespace rx {
class Container;
class WatchScope;
} // namespace rx
} // namespace pelmora

namespace pelmora::ui {

class ItemListSiteIcons;
class QaDetailPane;
class QaExtensionBanner;

// The quick-access card while unlocked: the search bar with its buttons,
// the browser-extension banner, the result or "/" command list beside the
// detail pane, the footer's hints, and what the panel does with an item.
class QaSearchPane : public ThemedWidget {
public:
    // `close` closes the panel; `siteIcons` is the panel's icon cache;
    // `pinned` is how the panel stands, and `onPinned` hears each change
    // the pin button makes.
    QaSearchPane(rx::Container& container, QWidget* context, std::function<void()> close,
                 ItemListSiteIcons* siteIcons, bool pinned, std::function<void(bool)> onPinned, QWidget* parent);
    ~QaSearchPane() override;

    void focusSearch();
    // Places the bar, lists and pane for the pane's size (also while hidden,
    // when no resize event comes).
    void layOut();
    // Shows the vault's items again (the vault, the app in front or its tab changed).
    void refresh(QaScroll scroll = QaScroll::intoView);
    // Drops what was read from the vault before the card goes (the vault locked).
    void forget();
    // Where the faint logo stands while no item is on show.
    QRectF emptyLogoBox() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a task nobody awaits; its failure is logged.
    void detach(QCoro::Task<void> task);
    void updateBanner();
    QCoro::Task<void> showInstallGuide(QString browsers);

    // The search bar and the lists.
    bool commandMode() const;
    int contentTop() const;
    void onSearchEdited();
    void setActive(int i);
    std::vector<QaRow> commandRows(const QString& query);
    std::vector<QaRow> itemRows(const QString& query);
    bool handleKey(QKeyEvent* e);
    QaRow itemRow(const VaultItem& item);
    void showArrivedIcon(const QString& key);
    std::optional<VaultItem> shownDetail() const;
    std::optional<VaultItem> activeItem() const;

    // What the panel does.
    QCoro::Task<void> copyValueAndClose(QString value, QString label, std::optional<QString> id);
    QCoro::Task<void> copyPasswordAndClose(VaultItem item);
    void toast(const QString& message);
    // Nothing went wrong, but nothing was done (the item lacks the value).
    void warn(const QString& message);
    void runCommand(int index);
    QCoro::Task<void> runOn(qa::QaCmd cmd, VaultItem item);
    QCoro::Task<void> copyCode(VaultItem item, std::optional<VaultItem> detail);
    QCoro::Task<void> moveToTrash(VaultItem item);
    QCoro::Task<void> openAndFill();
    QCoro::Task<void> generateAndCopy();
    QString pinTooltip() const;
    void togglePin();
    void openMainWindow();

    rx::Container& container_;
    QPointer<QWidget> context_;
    std::function<void()> close_;
    std::function<void(bool)> onPinned_;
    bool pinned_;

    ZavixSearchBar* search_ = nullptr;
    ZavixIconButton* openMain_ = nullptr;
    ZavixIconButton* generate_ = nullptr;
    ZavixIconButton* pin_ = nullptr;
    ItemListSiteIcons* siteIcons_ = nullptr;
    std::unique_ptr<rx::WatchScope> bannerScope_;
    QaExtensionBanner* banner_ = nullptr;
    QaRowList* list_ = nullptr;
    QaDetailPane* detail_ = nullptr;

    std::vector<VaultItem> shown_;
    int suggestions_ = 0;
    int active_ = 0;
    int commandIndex_ = 0;
    std::vector<qa::QaCmd> commands_;
    std::optional<VaultItem> lastActive_;
};

} // namespace pelmora::ui
