#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "vault_ui/vault/phone_layouts.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ZavixButton;
class ZavixLabel;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

class MobileBoxedRows;
class MobileScrollColumn;

// The phone layout's page for one item: back, favourite and More over a
// header, the username, password, one-time code and website with their copy
// buttons, a health hint, the notes and two copy buttons. The code refreshes
// every second while the view lives.
class MobileItemDetailView : public PhoneItemView {
    Q_OBJECT
public:
    MobileItemDetailView(rx::Container& container, VaultItem item, QWidget* parent = nullptr);
    ~MobileItemDetailView() override;

    const VaultItem& item() const override { return item_; }
    // The routed page's newer copy of the item (the full read, a change).
    void setItem(const VaultItem& item) override;

    bool passwordShown() const { return passwordShown_; }
    void togglePassword();
    std::optional<QString> code() const { return code_; }
    int remaining() const { return remaining_; }
    bool codeTimerActive() const { return timer_.isActive(); }

    // What a row shows, by its key ("username", "password", "totp", "website").
    QString rowValue(const QString& key) const;
    QWidget* rowCopyButton(const QString& key) const;
    QWidget* favouriteButton() const { return favourite_; }
    QWidget* moreButton() const { return more_; }
    QWidget* backButton() const { return back_; }
    QWidget* openWebsiteButton() const;
    ZavixButton* copyPasswordButton() const { return copyPass_; }
    QWidget* healthHint() const;
    QStringList badges() const { return badges_; }

    // The More menu's values for the item as held now.
    QStringList moreMenuValues() const;
    QCoro::Task<void> showMoreMenu();
    // Runs one More-menu value.
    QCoro::Task<void> runMoreAction(QString value);

    void copy(const QString& value, const QString& label);
    void openUrl(const QString& url);

private:
    // The view is made once; the item's changes and the password's reveal
    // update it in place, so the focus and the scroll position stay.
    void build();
    void render();
    void showCode();
    bool shown(const QString& key) const;
    void restartCode();
    QCoro::Task<void> refreshCode(int generation);
    void pop();

    rx::Container& container_;
    VaultItem item_;
    bool passwordShown_ = false;
    std::optional<QString> code_;
    int remaining_ = 30;
    bool codeFailed_ = false;
    int generation_ = 0;
    platform::TimerHandle timer_;
    std::shared_ptr<std::function<void()>> ticker_;

    MobileScrollColumn* body_ = nullptr;
    QWidget* back_ = nullptr;
    ZavixIconButton* favourite_ = nullptr;
    QWidget* more_ = nullptr;
    QWidget* glyph_ = nullptr;
    QStringList glyphKey_;
    ZavixLabel* title_ = nullptr;
    ZavixLabel* meta_ = nullptr;
    QWidget* badgesBox_ = nullptr;
    QStringList badges_;
    // A field's row of the card, by key: its value, its action and its copy button.
    struct FieldRow {
        QWidget* row = nullptr;
        ZavixLabel* value = nullptr;
        QWidget* action = nullptr;
        QWidget* copy = nullptr;
    };
    MobileBoxedRows* card_ = nullptr;
    QHash<QString, FieldRow> rows_;
    QWidget* healthHint_ = nullptr;
    ZavixLabel* notesTitle_ = nullptr;
    MobileBoxedRows* notesBox_ = nullptr;
    ZavixLabel* notes_ = nullptr;
    ZavixButton* copyUser_ = nullptr;
    ZavixButton* copyPass_ = nullptr;
};

} // namespace pelmora::ui
