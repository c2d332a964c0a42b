#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/totp/totp_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"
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
class QScrollArea;

namespace pelmora {
class VaultService;
class ZavixIconButton;
class ZavixInput;
class ZavixSearchBar;
} // namespace pelmora

namespace pelmora::ui {

class ItemListSiteIcons;
class QaCodeBanner;
class QaDetailHeader;
class QaExtensionBanner;
class QaLockedAction;
class QaValueCard;
struct QaCardLook;

// The panel's card: the search layout while unlocked, the unlock card
// otherwise. Its parts live in their own files: the locked card
// (qa_unlock_card), the search bar and lists (qa_search_card), the detail
// pane (qa_detail_pane) and what the panel does (qa_actions).
class QuickAccessCard : public ThemedWidget {
public:
    QuickAccessCard(rx::Container& container, QWidget* context, std::function<void()> close,
                    std::function<void()> relayout);
    ~QuickAccessCard() override;

    bool unlocked() const { return unlocked_; }
    QSize preferred() const;
    void focusFirst();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a task nobody awaits; its failure is logged.
    void detach(QCoro::Task<void> task);
    void clearChildren();
    void build();
    void layoutChildren();
    void afterFirstFrame();
    QCoro::Task<void> captureForegroundApp();
    void updateBanner();
    QCoro::Task<void> showInstallGuide(QString browsers);

    // The locked card.
    bool touchIdOffered() const;
    QString lockedLine() const;
    void paintLocked(QPainter& p);
    void layoutLocked();
    void buildLocked();
    QCoro::Task<void> loadCapability();
    void onTouchId();
    void setUnlocking(bool unlocking);
    void showUnlockError(const QString& error);
    void clearUnlockError();
    QCoro::Task<void> autoBiometric();
    QCoro::Task<void> biometricUnlock();
    void startUnlock();
    QCoro::Task<void> unlock(QString secret);

    // The search bar and the lists.
    bool commandMode() const;
    int contentTop() const;
    void paintSearch(QPainter& p);
    void layoutSearch();
    void buildSearch();
    void onSearchEdited();
    void setActive(int i);
    void refresh(QaScroll scroll = QaScroll::intoView);
    std::vector<QaRow> commandRows(const QString& query);
    std::vector<QaRow> itemRows(const QString& query);
    bool handleKey(QKeyEvent* e);
    QaRow itemRow(const VaultItem& item);
    void showArrivedIcon(const QString& key);

    // The detail pane.
    std::optional<VaultItem> shownDetail() const;
    std::optional<VaultItem> activeItem() const;
    void loadDetail(const QString& id);
    static QCoro::Task<void> fetchDetail(QPointer<QuickAccessCard> card, VaultService* service, QString wanted);
    static QCoro::Task<void> refreshCode(QPointer<QuickAccessCard> card, QString secret);
    std::optional<VaultItem> detailFor(const VaultItem& item) const;
    void rebuildDetail();
    void addDetailCards(const VaultItem& full);
    QaValueCard* addCard(const QString& label, const QString& shown, const QString& copyLabel, const QString& value,
                         const QString& id, const QaCardLook& look);
    int layOutDetailColumn(int width, bool place);
    void layoutDetail();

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
    std::function<void()> relayout_;
    std::vector<rx::Subscription> subs_;
    bool built_ = false;
    bool unlocked_ = false;
    bool unlocking_ = false;
    QString error_;

    ZavixSearchBar* search_ = nullptr;
    ZavixIconButton* openMain_ = nullptr;
    ZavixIconButton* generate_ = nullptr;
    ZavixIconButton* pin_ = nullptr;
    QaCodeBanner* codeBanner_ = nullptr;
    QaRow detailMark_;
    bool pinned_ = false;
    bool revealed_ = false;
    bool detailLoading_ = false;
    std::optional<TotpResult> code_;
    platform::TimerHandle detailTimer_;
    platform::TimerHandle codeTimer_;
    ItemListSiteIcons* siteIcons_ = nullptr;
    ZavixInput* password_ = nullptr;
    QaLockedAction* unlockButton_ = nullptr;
    QaLockedAction* touchId_ = nullptr;
    std::optional<BiometricCapability> capability_;
    std::unique_ptr<rx::WatchScope> bannerScope_;
    QaExtensionBanner* banner_ = nullptr;
    QaRowList* list_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    QWidget* detail_ = nullptr;
    QaDetailHeader* detailHeader_ = nullptr;
    std::vector<QaValueCard*> cards_;
    bool detailShown_ = false; // an item is on show, titled or not
    QString detailScrolledFor_;

    std::vector<VaultItem> shown_;
    int suggestions_ = 0;
    int active_ = 0;
    int commandIndex_ = 0;
    std::vector<qa::QaCmd> commands_;
    std::optional<VaultItem> lastActive_;
    QString requestedId_;
    std::optional<VaultItem> detail_item_;
};

} // namespace pelmora::ui
