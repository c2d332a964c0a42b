#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/radius_tokens.h"
#include "platform/clock/scheduler.h"

#include <QCoro/QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QRectF>

#include <functional>

class QHBoxLayout;
class QPainter;
class QVBoxLayout;

namespace pelmora::rx {
class Container;
}

namespace pelmora {
class ZavixLabel;
struct ZavixColorScheme;
} // namespace pelmora

namespace pelmora::ui {

// The rounded, bordered surface of the phone screens' cards.
void paintMobileBox(QPainter& painter, const QRectF& rect, qreal radius, const ZavixColorScheme& scheme);

// A phone card holding rows in a column, with a divider between
// consecutive rows (the home tab's recent box, the detail's field card).
class MobileBoxedRows : public ThemedWidget {
public:
    struct Style {
        qreal radius = kRadiusLg;
        QMargins margins;
        int spacing = 1;
        // The divider runs from `dividerStart` to the width less `dividerEnd`.
        qreal dividerStart = 14;
        qreal dividerEnd = 0;
        qreal dividerThickness = 1;
    };
    explicit MobileBoxedRows(Style style, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QVBoxLayout* column_;
};

// A pressable surface of the phone screens: a tap, or a long press (held for
// the platform's press-and-hold time, a right click, or the Menu key) that
// then swallows the release. Rounded and bordered when framed.
class MobilePressable : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    MobilePressable(platform::Scheduler& scheduler, QString accessibleName, std::function<void()> onTap,
                    std::function<void()> onLongPress, bool framed, QWidget* parent = nullptr);

    void setOnLongPress(std::function<void()> onLongPress);

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State&) const override {}
    bool accessiblePress() override;

protected:
    // Drops a press-and-hold under way.
    void cancelHold();
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    void pressedAt(QPointF point) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void longPress();

    platform::Scheduler& scheduler_;
    std::function<void()> onTap_;
    std::function<void()> onLongPress_;
    bool framed_;
    bool longPressed_ = false;
    platform::TimerHandle holdTimer_;
};

// The icon of an item on the phone screens: the site tile for a login, the
// kind's category tile otherwise (or always the site tile when asked). The
// site tile shows the site's icon from the site-icon service once it has it,
// its letter tile meanwhile.
QWidget* makeMobileItemGlyph(rx::Container& container, const VaultItem& item, qreal size, qreal radius,
                             bool siteTileAlways = false, QWidget* parent = nullptr);
// What the site icon of an item is looked up by: its first website, else a
// passkey's relying party, else its host; empty asks for nothing.
QString mobileSiteIconKey(const VaultItem& item);
// The host a site tile shows the letter of: a passkey's relying party, else the host.
inline std::optional<QString> mobileTileHost(const VaultItem& item)
{
    return item.isPasskey() ? item.passkeyRpId() : item.host();
}

// A list row of the search tab and of the home tab's recent box: icon,
// title over subtitle, chevron. A tap opens the item, a long press its quick actions.
// A row can be bound to another item, so a list refilled on every keystroke
// reuses its rows instead of making them again.
class MobileItemRow : public MobilePressable {
    Q_OBJECT
public:
    MobileItemRow(rx::Container& container, VaultItem item, bool framed, QWidget* parent = nullptr);
    const VaultItem& item() const { return item_; }
    // Shows `item` from now on: texts, icon, tap and quick actions.
    void setItem(VaultItem item);
    QSize sizeHint() const override;

private:
    void showTexts();
    void replaceGlyph();

    rx::Container& container_;
    VaultItem item_;
    QHBoxLayout* layout_ = nullptr;
    QWidget* glyph_ = nullptr;
    ZavixLabel* title_ = nullptr;
    ZavixLabel* subtitle_ = nullptr;
};

// Selects the item and pushes its page.
void openMobileItem(rx::Container& container, const QString& itemId);
// Pushes the item's editor.
void editMobileItem(rx::Container& container, const QString& itemId);

} // namespace pelmora::ui
