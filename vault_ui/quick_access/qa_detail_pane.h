#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/services/totp/totp_service.h"
#include "platform/clock/scheduler.h"
#include "vault_ui/quick_access/qa_row_list.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {
class VaultService;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

class QaCodeBanner;
class QaDetailHeader;
class QaValueCard;
struct QaCardLook;

// The quick-access detail pane: the item on show with its mark and title,
// its full record fetched after a short rest, shown as cards that copy, and
// its current code kept fresh. Scrolls when the cards are taller than it (a
// long note).
class QaDetailPane : public QScrollArea {
public:
    QaDetailPane(rx::Container& container, QWidget* context, QWidget* parent);
    ~QaDetailPane() override;

    // The item to show, none for an empty pane; `mark` is its list row.
    void setItem(const std::optional<VaultItem>& item, const QaRow& mark);
    // The shown password goes back to bullets (the next setItem shows it so).
    void conceal() { revealed_ = false; }
    // The full record of `item` when it is the one fetched.
    std::optional<VaultItem> detailFor(const VaultItem& item) const;
    // The code on show, when there is one.
    const std::optional<TotpResult>& code() const { return code_; }
    // A site icon that arrived for the header's mark.
    void setSiteImage(const QString& key, const QImage& image);
    // Places the header and cards for the pane's current size.
    void relayout();
    // Drops what was read from the vault and stops asking (the vault locked).
    void forget();

    // A card was clicked: its value, the label the copy is announced with, the item's id.
    std::function<void(QString value, QString label, QString id)> onCopy;
    std::function<void()> onOpenAndFill;

private:
    void detach(QCoro::Task<void> task);
    void loadDetail(const QString& id);
    static QCoro::Task<void> fetchDetail(QPointer<QaDetailPane> pane, VaultService* service, QString wanted);
    static QCoro::Task<void> refreshCode(QPointer<QaDetailPane> pane, QString secret);
    void rebuild();
    void addCards(const VaultItem& full);
    QaValueCard* addCard(const QString& label, const QString& shown, const QString& copyLabel, const QString& value,
                         const QString& id, const QaCardLook& look);
    int layOutColumn(int width, bool place);

    rx::Container& container_;
    QPointer<QWidget> context_;
    QWidget* column_;
    std::optional<VaultItem> item_;
    QaRow mark_;
    QaCodeBanner* codeBanner_ = nullptr;
    QaDetailHeader* header_ = nullptr;
    std::vector<QaValueCard*> cards_;
    bool revealed_ = false;
    bool loading_ = false;
    bool shown_ = false; // an item is on show, titled or not
    QString scrolledFor_;
    QString requestedId_;
    std::optional<VaultItem> full_;
    std::optional<TotpResult> code_;
    platform::TimerHandle detailTimer_;
    platform::TimerHandle codeTimer_;
};

} // namespace pelmora::ui
