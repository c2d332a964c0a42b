#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {
class ZavixToggle;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

// One settings row: icon tile, title and optional second line, then a
// trailing value, a small toggle or a chevron. A row without an action takes
// no input and shows no hover.
struct SettingsRowSpec {
    ZavixIcons icon = ZavixIcons::settings;
    QString title;
    std::optional<QString> sub;
    std::optional<QString> trailing;
    std::optional<bool> toggle;
    bool chevron = false;
    std::function<void()> onTap;
    QString key; // object name, so tests and the renderer find the row

    static SettingsRowSpec text(QString key, ZavixIcons icon, QString title, std::function<void()> onTap,
                                QString trailing, std::optional<QString> sub = std::nullopt);
    static SettingsRowSpec toggleRow(QString key, ZavixIcons icon, QString title, std::function<void()> onTap,
                                     bool value);
    static SettingsRowSpec chevronRow(QString key, ZavixIcons icon, QString title, std::function<void()> onTap,
                                      std::optional<QString> sub = std::nullopt);
    static SettingsRowSpec action(QString key, ZavixIcons icon, QString title, QString sub,
                                  std::function<void()> onTap = {});
};

class SettingsRow : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    explicit SettingsRow(SettingsRowSpec spec, bool divider, QWidget* parent = nullptr);

    const SettingsRowSpec& spec() const { return spec_; }
    // Takes a newer spec of the same shape (the same key, and a second line,
    // a trailing value, a toggle and a chevron alike; a toggle's action too)
    // in place, so the row keeps its focus and hover, also when its action
    // comes or goes; false, and nothing changed, for a spec of another shape.
    bool takeSpec(SettingsRowSpec spec);
    ZavixToggle* toggle() const { return toggle_; }
    bool takesTaps() const override { return bool(spec_.onTap); }
    // Rows in cards of their own that the arrows walk as one list: every row
    // of the window with the same name (by default the arrows stay in the card).
    void setArrowGroup(QString name) { arrowGroup_ = std::move(name); }

    QAccessible::Role accessibleRole() const override;
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    // Up and Down move to the neighbouring row of the same list.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void nameForAccessibility();

    SettingsRowSpec spec_;
    bool divider_;
    QString arrowGroup_;
    ZavixToggle* toggle_ = nullptr;
};

// A small caption over one bordered card holding the rows; the last row has
// no divider under it.
QWidget* makeSettingsGroup(const QString& title, std::vector<SettingsRowSpec> rows, QWidget* parent);
// A group made by makeSettingsGroup takes a newer title and rows in place
// when it holds as many rows, each taking its spec (SettingsRow::takeSpec);
// false, and nothing changed, otherwise.
bool updateSettingsGroup(QWidget* group, const QString& title, std::vector<SettingsRowSpec> rows);

// The top bar of every settings sub-page: a back control with the title.
class SettingsSubPageBar : public ThemedWidget {
    Q_OBJECT
public:
    // onBack runs on a tap; the page decides where back goes.
    SettingsSubPageBar(QString title, std::function<void()> onBack, QWidget* parent = nullptr);
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// Escape and Alt+Left run `back` while the focus is inside the page (a
// dialog over it keeps its own keys).
void addBackKeys(QWidget* page, std::function<void()> back);

} // namespace pelmora::ui
