#pragma once

#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_scroll_column.h"
#include "vault_ui/shell/phone_tab_bar.h"

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {
class SearchFocusNode;
class ZavixLabel;
class ZavixSearchBar;
class ZavixTextController;
} // namespace pelmora

namespace pelmora::ui {

class HomeFavouriteCard;
class MobileBoxedRows;
class MobileItemRow;
class MobilePressable;

// The live code of the home tab's first item with a one-time code: the code
// read through the item in full (list rows hold no secret), refreshed every
// second while the card exists.
class MobileTotpCard : public ThemedWidget {
    Q_OBJECT
public:
    MobileTotpCard(rx::Container& container, VaultItem item, QWidget* parent = nullptr);
    ~MobileTotpCard() override;

    const VaultItem& item() const { return item_; }
    // Another item, or its set-up changed: read again and refresh at once.
    void setItem(const VaultItem& item);
    std::optional<QString> code() const { return code_; }
    QString shownCode() const;
    int remaining() const { return remaining_; }
    int period() const { return period_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> refresh(int generation);
    void tick();

    rx::Container& container_;
    VaultItem item_;
    std::optional<QString> secret_;  // from the full item, kept while the card lives
    int generation_ = 0;
    std::optional<QString> code_;
    int remaining_ = 30;
    int period_ = 30;
    platform::TimerHandle timer_;
    ZavixLabel* title_ = nullptr;
};

// The dashboard tab: vault and sync state, greeting, a search entry, the
// count cards, the live code, recent items (or the first-item invitation)
// and up to three favourites.
class MobileHomeTab : public ThemedWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSearch;
        std::function<void(ItemKind)> browseKind;
        std::function<void()> browseTotp;
        std::function<void()> create;
    };
    MobileHomeTab(rx::Container& container, Actions actions, QWidget* parent = nullptr);
    ~MobileHomeTab() override;

    QWidget* searchEntry() const;
    // The count cards: logins, cards, notes, codes.
    const QList<MobilePressable*>& quickCards() const { return quickCards_; }
    MobileTotpCard* totpCard() const { return totpCard_; }
    const QList<MobileItemRow*>& recentRows() const { return recentRows_; }
    QList<MobilePressable*> favouriteCards() const;
    QWidget* emptyVaultCard() const;
    QWidget* codesViewAll() const;
    QString greeting() const;

private:
    // The tab is made once; a change updates the pieces it touches, so the
    // focus, the scroll position and the code card's timer stay.
    void build();
    void update();

    rx::Container& container_;
    Actions actions_;
    std::unique_ptr<rx::WatchScope> scope_;
    MobileScrollColumn* body_;
    ZavixLabel* vaultName_ = nullptr;
    QWidget* badge_ = nullptr;
    QStringList badgeKey_;
    MobilePressable* searchEntry_ = nullptr;
    QWidget* searchBar_ = nullptr;
    QString searchHint_;
    QList<MobilePressable*> quickCards_;
    QWidget* codesHeader_ = nullptr;
    QPointer<MobileTotpCard> totpCard_;
    QWidget* recentHeader_ = nullptr;
    QWidget* recentViewAll_ = nullptr;
    QWidget* emptyButton_ = nullptr;
    MobileBoxedRows* recentBox_ = nullptr;
    QList<MobileItemRow*> recentRows_;
    QWidget* favouritesHeader_ = nullptr;
    QHBoxLayout* favouritesRow_ = nullptr;
    QList<HomeFavouriteCard*> favouriteCards_;
    QWidget* emptyCard_ = nullptr;
    QWidget* codesViewAll_ = nullptr;
    ZavixLabel* greeting_ = nullptr;
};

// The search tab: the page's query, five category chips and the matching
// items newest first, filtered again on every keystroke.
class MobileSearchTab : public ThemedWidget {
    Q_OBJECT
public:
    MobileSearchTab(rx::Container& container, ZavixTextController* query, SearchFocusNode* focus,
                    std::optional<ItemKind> kind, bool codesOnly, QWidget* parent = nullptr);
    ~MobileSearchTab() override;

    bool codesOnly() const { return codesOnly_; }
    ZavixSearchBar* searchBar() const { return bar_; }
    const QList<MobilePressable*>& chips() const { return chips_; }
    // The chip that shows as selected (none while codes-only).
    int selectedChip() const;
    const std::vector<VaultItem>& results() const { return results_; }
    // The rows showing results, in order (more come as the list is scrolled).
    const QList<MobileItemRow*>& rows() const { return rows_; }
    // Shown while nothing matches; null otherwise.
    QWidget* emptyState() const { return results_.empty() ? empty_ : nullptr; }
    void chooseChip(int index);

    // The next batch of rows, as the list is scrolled to its end.
    void addRows();

private:
    void showResults();

    rx::Container& container_;
    ZavixTextController* query_;
    std::optional<ItemKind> kind_;
    bool codesOnly_;
    std::unique_ptr<rx::WatchScope> scope_;
    ZavixSearchBar* bar_ = nullptr;
    QList<MobilePressable*> chips_;
    QVBoxLayout* resultsColumn_ = nullptr;
    QWidget* resultsBox_ = nullptr;
    std::vector<VaultItem> results_;
    MobileSearchOrder order_;
    QList<MobileItemRow*> rows_;
    // Every row made so far, in list order: the first rows_.size() show
    // results, the rest wait hidden to be bound again.
    QList<MobileItemRow*> pool_;
    QWidget* empty_ = nullptr;
};

// The phone layout's home: the current tab's content over the tab bar. It
// keeps the search text, its focus and the filter the home tab's cards open
// the search with, across tab switches.
class MobileHomePage : public ThemedWidget {
    Q_OBJECT
public:
    // `smartPaste`: what the create sheet's smart-paste entry starts.
    MobileHomePage(rx::Container& container, std::function<void()> smartPaste = {}, QWidget* parent = nullptr);
    ~MobileHomePage() override;

    MobileTab currentTab() const { return current_; }
    ZavixMobileTabBar* tabBar() const { return tabBar_; }
    QWidget* content() const { return content_; }
    ZavixTextController* searchText() const { return query_; }
    bool codesOnly() const { return codesOnly_; }
    // The open create sheet's chooser, if any.
    QWidget* createSheet() const { return createSheet_; }

    void onTabChanged(MobileTab tab);
    void browseKind(ItemKind kind);
    void browseTotp();
    void openCreateSheet();

private:
    void showContent();
    void createChosen(std::optional<ItemKind> kind, bool smartPaste);

    rx::Container& container_;
    std::function<void()> smartPaste_;
    std::unique_ptr<rx::WatchScope> scope_;
    MobileTab current_ = MobileTab::home;
    ZavixTextController* query_;
    SearchFocusNode* focus_;
    std::optional<ItemKind> kind_;
    bool codesOnly_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    ZavixMobileTabBar* tabBar_ = nullptr;
    QPointer<QWidget> createSheet_;
};

} // namespace pelmora::ui
