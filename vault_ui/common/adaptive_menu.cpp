/*
 * Shows a list of choices as an anchored menu or as a bottom sheet, and reports the picked
 * position in the list, or nullopt, through one callback. The menu path hands the entries to
 * openZavixMenu(), while the sheet path builds its own focusable rows in a scroll area. A tapped
 * row does not answer directly: it stores its index and closes the layer, and the layer's closing
 * callback then replies. Both paths share a wrapper that lets the callback run once.
 */
#include "vault_ui/common/adaptive_menu.h"

#include "vault_ui/common/layout_mode.h"
#include "vault_ui/common/mobile_sheet.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace pelmora::ui {

namespace {
const AdaptiveMenuMetrics& am = kAdaptiveMenuMetrics;
}

AdaptiveMenuRow::AdaptiveMenuRow(AdaptiveMenuEntry entry, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      entry_(std::move(entry)), onTap_(std::move(onTap))
{
    setAccessibleName(entry_.label);
    setFixedHeight(am.rowHeight);
    refreshInteractive();
}

QColor AdaptiveMenuRow::foreground() const
{
    return entry_.destructive ? scheme().danger : scheme().text;
}

QSize AdaptiveMenuRow::sizeHint() const
{
    return {240, am.rowHeight};
}

void AdaptiveMenuRow::activate()
{
    if (onTap_)
        onTap_();
}

void AdaptiveMenuRow::keyPressEvent(QKeyEvent* event)
{
    const bool down = event->key() == Qt::Key_Down;
    if ((down || event->key() == Qt::Key_Up) && event->modifiers() == Qt::NoModifier && parentWidget()) {
        // Direct children come in the order they were created, which buildRows() makes the order
        // on screen. Restacking rows with raise() or lower() would upset the arrow keys.
        const QList<AdaptiveMenuRow*> rows = parentWidget()->findChildren<AdaptiveMenuRow*>(Qt::FindDirectChildrenOnly);
        const qsizetype next = rows.indexOf(this) + (down ? 1 : -1);
        // No wrapping: with three rows, Down on the last gives 3, which is out of range, and the
        // focus stays. The key still counts as handled, so it does not travel on to a parent.
        if (next >= 0 && next < rows.size()) {
            rows[next]->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // The row does not know its scroll area, so it climbs the parents to the nearest one
            // and brings the newly focused row into view.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                    scroll->ensureWidgetVisible(rows[next], 0, 0);
                    break;
                }
        }
        return;
    }
    ZavixInteractive::keyPressEvent(event);
}

void AdaptiveMenuRow::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isPressed())
        p.fillRect(rect(), s.selection);
    else if (isHovered() || hasFocusRing())
        p.fillRect(rect(), s.hover);
    const QColor fg = foreground();
    const qreal cy = height() / 2.0;
    qreal x = am.padX;
    if (entry_.icon) {
        paintIcon(p, QRectF(x, cy - am.iconSize / 2, am.iconSize, am.iconSize), *entry_.icon, am.iconSize, fg);
        x += am.iconSize + am.iconGap;
    }
    // A selected row keeps the check's width and 8 more pixels free, so a long label is elided
    // before it reaches the mark.
    const qreal right = width() - am.padX - (entry_.selected ? am.checkSize + 8 : 0);
    drawElidedText(p, QRectF(x, 0, right - x, height()), entry_.label, zavixFont(am.labelSize, 500), fg);
    if (entry_.selected)
        paintIcon(p, QRectF(width() - am.padX - am.checkSize, cy - am.checkSize / 2, am.checkSize, am.checkSize),
                  ZavixIcons::check, am.checkSize, s.accent);
}

bool adaptiveMenuUsesSheet(const QWidget* context, const QWidget* anchor)
{
    // A missing anchor forces the sheet in every layout. openAdaptiveMenu() relies on this when it
    // uses the anchor without a test.
    return !anchor || layoutModeOf(context) == LayoutMode::mobile;
}

namespace {

// The rows, as tall as they are; a list longer than the sheet scrolls.
QWidget* buildRows(const QList<AdaptiveMenuEntry>& entries, const std::function<void(int)>& onPick)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kNoMargins);
    layout->setSpacing(kSpace0);
    // Each row copies onPick and its own index, because the parameter is a reference that may end
    // with this call.
    for (int i = 0; i < entries.size(); ++i)
        layout->addWidget(new AdaptiveMenuRow(entries[i], [onPick, i] { onPick(i); }, column));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("adaptiveMenuRows"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    // Only as tall as its rows.
    scroll->setMinimumHeight(0);
    // Exact because every row has the same fixed height and the layout adds no spacing or margins.
    // The value travels as a property since the function returns a plain QWidget.
    const int rows = int(entries.size()) * am.rowHeight;
    scroll->setProperty("naturalHeight", rows);
    return scroll;
}

// Reports the full height of the rows as its size hint, because a QScrollArea caps its own hint by
// the font's size. Given less room, it shrinks the scroll area with it and the rows scroll.
class RowsSlot : public QWidget {
public:
    explicit RowsSlot(QWidget* rows, int natural) : rows_(rows), natural_(natural)
    {
        rows_->setParent(this);
    }
    QSize sizeHint() const override { return {240, natural_}; }

protected:
    void resizeEvent(QResizeEvent*) override { rows_->setGeometry(rect()); }

private:
    QWidget* rows_;
    int natural_;
};

} // namespace

QWidget* openAdaptiveMenu(QWidget* context, QList<AdaptiveMenuEntry> entries, const AdaptiveMenuOptions& options,
                          std::function<void(std::optional<int>)> onResult)
{
    // One answer, whichever way the menu ends.
    auto answer = std::make_shared<std::function<void(std::optional<int>)>>(std::move(onResult));
    auto reply = [answer](std::optional<int> index) {
        // Emptied before the call, so a second reply, even one made from inside the callback,
        // finds nothing to run. The explicit nullptr matters: a moved-from std::function is not
        // guaranteed to be empty.
        if (auto callback = std::move(*answer)) {
            *answer = nullptr;
            callback(index);
        }
    };

    if (!adaptiveMenuUsesSheet(context, options.anchor)) {
        QList<ZavixMenuItem> items;
        QVariantList checked;
        for (int i = 0; i < entries.size(); ++i) {
            items.append({QVariant(i), entries[i].label, entries[i].icon, false});
            if (entries[i].selected)
                checked.append(QVariant(i));
        }
        ZavixMenuOptions menuOptions;
        menuOptions.minWidth = options.minWidth;
        if (!checked.isEmpty())
            menuOptions.checkedValues = checked;
        QWidget* anchor = options.anchor;
        // The anchor's rectangle in the coordinates of its window.
        const QRect box(anchor->mapTo(anchor->window(), QPoint(0, 0)), anchor->size());
        return openZavixMenu(box, context, std::move(items), menuOptions, [reply](ZavixMenuResult r) {
            reply(r ? std::optional<int>(r->toInt()) : std::nullopt);
        });
    }

    // The rows need the layer to close it, and the layer needs the rows as content, so this
    // pointer is made empty and filled once the sheet is open.
    auto layer = std::make_shared<QPointer<OverlayLayer>>();
    auto chosen = std::make_shared<std::optional<int>>();
    QWidget* rows = buildRows(entries, [layer, chosen](int i) {
        // The first tap wins; more taps while the sheet closes change nothing. The test asks
        // whether the optional holds a value, so row 0 counts as a choice.
        if (*chosen || !*layer)
            return;
        *chosen = i;
        (*layer)->close();
    });
    const int natural = rows->property("naturalHeight").toInt();
    // The cast holds because buildRows() returns its QScrollArea.
    if (const Theme* theme = Theme::of(context))
        static_cast<QScrollArea*>(rows)->verticalScrollBar()->setStyle(theme->style());
    auto* body = new MobileSheet(options.sheetTitle, new RowsSlot(rows, natural), 0.85);
    *layer = openBottomSheet(context, body, [reply, chosen] { reply(*chosen); },
                             kMobileSheetMetrics.modalHeightFactor);
    // The keys start at the selected row, else the first.
    const QList<AdaptiveMenuRow*> made = rows->findChildren<AdaptiveMenuRow*>();
    AdaptiveMenuRow* start = made.isEmpty() ? nullptr : made.first();
    for (AdaptiveMenuRow* r : made)
        if (r->entry().selected) {
            start = r;
            break;
        }
    if (start)
        start->setFocus(Qt::PopupFocusReason);
    return body;
}

} // namespace pelmora::ui
