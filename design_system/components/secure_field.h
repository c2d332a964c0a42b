#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/component_texts.h"
#include "design_system/tokens/secure_field_rules.h"

#include <QPointer>

#include <functional>

namespace pelmora {

class TextView;
class ZavixIconButton;
class SecureFieldSplitButton;


// The component's texts; every caller passes these defaults, so they are
// the same (Chinese) in both interface languages.
struct SecureFieldStrings {
    QString copy = componentText(true, ComponentText::copy);
    QString show = componentText(true, ComponentText::show);
    QString hide = componentText(true, ComponentText::hide);
    QString large = componentText(true, ComponentText::showLarge);
    QString largeNote = componentText(true, ComponentText::showLargeNote);
};

struct SecureFieldOptions {
    QString label;
    QString value;
    bool secret = false;
    SecureFieldMask mask = SecureFieldMask::none;
    bool monospace = false;
    bool multiline = false;
    bool copyable = false;
    // Shown on hover instead of the split button (taken over by the field).
    ZavixIconButton* action = nullptr;
    // Always shown after a non-empty value (taken over by the field).
    QWidget* trailing = nullptr;
    // What copying does with the raw value; without it, the plain clipboard.
    std::function<void(const QString&)> onCopy;
    SecureFieldStrings strings;
};

// The read-only row that shows one value of an item: masked until revealed
// when secret, copies on click, and offers a large view grouped in fives.
class SecureField : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    explicit SecureField(SecureFieldOptions options, QWidget* parent = nullptr);
    // A value this row is the last to hold is wiped when replaced or gone.
    ~SecureField() override;

    const SecureFieldOptions& options() const { return options_; }
    SecureFieldMask effectiveMaskValue() const;
    bool isMaskable() const;
    bool isShown() const { return show_; }
    bool isHiddenValue() const { return isMaskable() && !show_; }
    // The text the row shows: masked, clear or "—".
    QString displayedText() const;
    // True when the revealed value is drawn in colours.
    bool drawsColored() const;
    bool isMenuOpen() const { return menuOpen_; }
    // The hover actions as they are now (null when not shown).
    SecureFieldSplitButton* splitButton() const;
    ZavixIconButton* actionButton() const { return options_.action; }
    OverlayLayer* largeView() const { return large_; }

    void setValue(const QString& value);
    void copy();
    void openSplitMenu();
    void toggleShown();
    void showLarge();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A copyable row is a button named by its label; the value itself is
    // never handed to assistive tools while it is masked.
    QAccessible::Role accessibleRole() const override;
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;
    bool exposesChildren() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Hovering shows the actions; a tap copies when the row is copyable.
    void interactionChanged() override { refreshActions(); }
    void activate() override;

private:
    void refreshActions();
    // Room right of the value: the trailing element and the hover actions
    // (only while shown, unless evenWhenHidden).
    qreal rightReserve(bool evenWhenHidden) const;
    // The value as it is painted, also used to measure it.
    TextView valueView() const;
    bool actionsVisible() const;

    SecureFieldOptions options_;
    bool show_;
    bool menuOpen_ = false;
    SecureFieldSplitButton* split_ = nullptr;
    QPointer<OverlayLayer> large_;
};

// The copy / menu split button shown on hover.
class SecureFieldSplitButton : public ThemedWidget, public AccessibleComponent {
    Q_OBJECT
public:
    SecureFieldSplitButton(QString copyLabel, QWidget* parent);

    QRect copyPart() const;
    QRect menuPart() const;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State&) const override {}
    bool accessiblePress() override
    {
        emit copyClicked();
        return true;
    }

signals:
    void copyClicked();
    void menuClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString copyLabel_;
    int hoveredPart_ = -1;
};

} // namespace pelmora
