#pragma once

#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"

#include "platform/async/completer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora::ui {

// One choice of an adaptive menu.
template<typename T>
struct AdaptiveMenuItem {
    T value;
    QString label;
    std::optional<ZavixIcons> icon;
    bool destructive = false;  // drawn in the danger colour in the sheet
};

struct AdaptiveMenuOptions {
    // The control that opened the menu; without one the menu is a sheet.
    QPointer<QWidget> anchor;
    qreal minWidth = 180;
    std::optional<QString> sheetTitle;
};

// One row as the menu shows it, the value type left behind.
struct AdaptiveMenuEntry {
    QString label;
    std::optional<ZavixIcons> icon;
    bool destructive = false;
    bool selected = false;
};

// Sizes of the sheet form's rows.
struct AdaptiveMenuMetrics {
    int rowHeight = 52;
    int padX = 20;
    qreal iconSize = 18;
    qreal iconGap = 14;
    qreal labelSize = 15;
    qreal checkSize = 18;
};
inline constexpr AdaptiveMenuMetrics kAdaptiveMenuMetrics{};

// One row of the sheet form: icon, label, a check mark when selected.
class AdaptiveMenuRow : public ZavixInteractive {
    Q_OBJECT
public:
    AdaptiveMenuRow(AdaptiveMenuEntry entry, std::function<void()> onTap, QWidget* parent = nullptr);
    const AdaptiveMenuEntry& entry() const { return entry_; }
    QColor foreground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Up and Down move to the row above or below.
    void keyPressEvent(QKeyEvent* event) override;
    void activate() override;

private:
    AdaptiveMenuEntry entry_;
    std::function<void()> onTap_;
};

// Whether the menu opens as a sheet: on the phone layout, or without an anchor.
bool adaptiveMenuUsesSheet(const QWidget* context, const QWidget* anchor);

// Opens the menu and reports the index of the chosen entry, or nothing when
// dismissed. Returns the sheet body or the anchored menu's panel.
QWidget* openAdaptiveMenu(QWidget* context, QList<AdaptiveMenuEntry> entries, const AdaptiveMenuOptions& options,
                          std::function<void(std::optional<int>)> onResult);

// A choice list: a bottom sheet of large rows on the phone layout or without
// an anchor, the anchored pop-up menu otherwise. Answers the chosen value, or
// nothing when the menu is dismissed.
template<typename T>
QCoro::Task<std::optional<T>> showAdaptiveMenu(QWidget* context, QList<AdaptiveMenuItem<T>> items,
                                               AdaptiveMenuOptions options = {},
                                               std::optional<T> selected = std::nullopt)
{
    QList<AdaptiveMenuEntry> entries;
    entries.reserve(items.size());
    for (const AdaptiveMenuItem<T>& item : items)
        entries.append({item.label, item.icon, item.destructive, selected && *selected == item.value});
    async::Completer<std::optional<int>> answer;
    openAdaptiveMenu(context, std::move(entries), options,
                     [answer](std::optional<int> index) { answer.complete(index); });
    const std::optional<int> index = co_await answer;
    if (!index || *index < 0 || *index >= items.size())
        co_return std::nullopt;
    std::optional<T> value = items[*index].value;
    co_return value;
}

} // namespace pelmora::ui
