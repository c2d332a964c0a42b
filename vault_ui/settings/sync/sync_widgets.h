#pragma once

// Small pieces of the sync settings page and its conflict dialog.

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/theme/themed_widget.h"

#include <functional>
#include <initializer_list>
#include <optional>

namespace pelmora::ui {

// A glyph in a colour role of the scheme.
class SyncRoleIcon : public ThemedWidget {
    Q_OBJECT
public:
    SyncRoleIcon(ZavixIcons icon, int size, ZavixColorRole role, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixIcons icon_;
    int size_;
    ZavixColorRole role_;
};

// A small selectable label: accent-tinted while selected.
class SyncPill : public ZavixInteractive {
    Q_OBJECT
public:
    SyncPill(QString text, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QString text_;
    bool selected_;
    std::function<void()> onTap_;
};

// A bordered box with an optional accent border (a selected choice) whose
// children are laid out by the caller; taps and keys run onTap when given.
class SyncChoiceBox : public ZavixInteractive {
    Q_OBJECT
public:
    SyncChoiceBox(bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    bool takesTaps() const override { return bool(onTap_); }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    bool selected_;
    std::function<void()> onTap_;
};

// A plain bordered panel (cards of the page), optionally tinted by a role.
class SyncPanel : public ThemedWidget {
    Q_OBJECT
public:
    explicit SyncPanel(QWidget* parent = nullptr, std::optional<ZavixColorRole> tint = std::nullopt);
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ZavixColorRole> tint_;
};

// A button's look in one call.
ZavixButton::Options syncButtonOptions(ZavixButtonVariant variant, ZavixButtonSize size, std::optional<ZavixIcons> icon);

// Widgets in a row 8 apart, pushed right (or left, stretchAfter).
QWidget* syncButtonRow(QWidget* parent, std::initializer_list<QWidget*> widgets, bool stretchAfter = false);

} // namespace pelmora::ui
