#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/tokens/overlay_tokens.h"

namespace pelmora {

class ZavixMenuRow;

// The drawn menu: rows of 26, dividers of 9, 8 of padding above and below.
class ZavixMenuPanel : public ThemedWidget {
    Q_OBJECT
public:
    ZavixMenuPanel(QList<ZavixMenuItem> items, const ZavixMenuOptions& options, QWidget* parent = nullptr,
                   const ZavixMenuMetrics& metrics = kMenuMetrics);
    const ZavixMenuMetrics& metrics() const { return metrics_; }

    QList<ZavixMenuRow*> rows() const { return rows_; }
    bool showsMark() const { return showMark_; }
    QSize sizeHint() const override;
    void moveHighlight(int step);
    void pickHighlighted();

signals:
    void picked(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const ZavixMenuMetrics& metrics_;
    QList<ZavixMenuItem> items_;
    QList<ZavixMenuRow*> rows_;
    bool showMark_;
    qreal minWidth_;
    int highlighted_ = -1;
};

// One entry: optional check column, optional icon, the label.
class ZavixMenuRow : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixMenuRow(ZavixMenuItem item, bool checked, bool showMark, QWidget* parent,
                 const ZavixMenuMetrics& metrics = kMenuMetrics);

    const ZavixMenuItem& item() const { return item_; }
    bool isChecked() const { return checked_; }
    bool showsMark() const { return showMark_; }
    // A row the arrows reached also shows the accent outline: the pale
    // hover fill alone is hard to follow by keyboard.
    void setHighlighted(bool on, bool byKeyboard = false);
    bool isKeyboardHighlighted() const { return highlighted_ && byKeyboard_; }
    qreal naturalWidth() const;
    // Left edge of the label inside the row.
    qreal labelLeft() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::MenuItem; }
    void accessibleState(QAccessible::State& state) const override
    {
        state.checkable = showMark_;
        state.checked = checked_;
    }
    bool accessiblePress() override
    {
        emit activated();
        return true;
    }

signals:
    void activated();
    void hovered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override { emit activated(); }
    // The panel keeps the one highlighted row; the pointer only asks for it.
    void interactionChanged() override;

private:
    QFont labelFont() const;

    const ZavixMenuMetrics& metrics_;
    ZavixMenuItem item_;
    bool checked_;
    bool showMark_;
    bool highlighted_ = false;
    bool byKeyboard_ = false;
};

} // namespace pelmora
