/*
 * Shows a pop-up menu and hands back one answer, the picked value or nothing. openZavixMenu()
 * builds a panel of rows and puts it in a MenuLayer, which places it by the anchor, draws its
 * shadow and takes the keys. A pick runs from the row's or the panel's highlight through the
 * panel's picked signal to MenuLayer::finish(), which closes the layer and calls the callback;
 * done_ keeps a second answer from getting out. The showZavixMenu() forms wrap that callback in an
 * awaitable task.
 */
#include "design_system/components/zavix_menu.h"
#include "design_system/theme/component_texts.h"

#include "platform/async/completer.h"
#include "design_system/components/accessible.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

bool contains(const QVariantList& list, const QVariant& v)
{
    return std::any_of(list.begin(), list.end(), [&](const QVariant& x) { return x == v; });
}

} // namespace

ZavixMenuRow::ZavixMenuRow(ZavixMenuItem item, bool checked, bool showMark, QWidget* parent,
                           const ZavixMenuMetrics& metrics)
    : ZavixInteractive({.pointerCursor = true}, parent), metrics_(metrics), item_(std::move(item)),
      checked_(checked), showMark_(showMark)
{
    ensureAccessibleFactory();
    setAccessibleName(item_.label);
    // The base constructor does not apply the cursor, so it is done here. The row takes no focus;
    // keys reach it through the layer and the panel.
    refreshInteractive();
}

QFont ZavixMenuRow::labelFont() const
{
    // Checked labels are heavier and so may be wider, which is why naturalWidth() measures with
    // this font too.
    return zavixFont(metrics_.labelSize, checked_ ? 600 : 500, metrics_.labelSpacing);
}

// Has to take the same steps as x in paintEvent(), or the measured width no longer fits what is
// drawn. With, say, a pad of 12, a mark of 16 and a gap of 8, the label of a row without an icon
// starts at 36.
qreal ZavixMenuRow::labelLeft() const
{
    qreal x = metrics_.rowPadX;
    if (showMark_)
        x += metrics_.markSize + metrics_.markGap;
    if (item_.icon)
        x += metrics_.iconSize + metrics_.iconGap;
    return x;
}

qreal ZavixMenuRow::naturalWidth() const
{
    return labelLeft() + textWidth(item_.label, labelFont()) + metrics_.rowPadX;
}

void ZavixMenuRow::setHighlighted(bool on, bool byKeyboard)
{
    if (highlighted_ != on || byKeyboard_ != byKeyboard) {
        highlighted_ = on;
        // The keyboard flag is kept only together with the highlight, so it cannot outlast it.
        byKeyboard_ = on && byKeyboard;
        update();
    }
}

// Replaces the base's repaint: the row only reports the hover, and the panel answers with
// setHighlighted(), which repaints as needed. Nothing is sent when the pointer leaves, so the last
// highlight stays as the starting point for the arrow keys.
void ZavixMenuRow::interactionChanged()
{
    if (isHovered())
        emit hovered();
}

void ZavixMenuRow::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const ZavixMenuMetrics& m = metrics_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (highlighted_)
        p.fillRect(rect(), s.hover);
    if (isKeyboardHighlighted()) {
        p.setPen(QPen(s.accent, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-wide pen reaches 1 to each side of its path, so the inset of 1 keeps the ring
        // inside the row at top and bottom.
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 4, 4);
    }
    qreal x = m.rowPadX;
    const qreal cy = height() / 2.0;
    if (showMark_) {
        if (checked_)
            paintIcon(p, QRectF(x, cy - m.markSize / 2, m.markSize, m.markSize), ZavixIcons::check, m.markGlyph,
                      s.accent);
        // The space is taken even when the row is unchecked, so labels line up with those of
        // checked rows.
        x += m.markSize + m.markGap;
    }
    if (item_.icon) {
        paintIcon(p, QRectF(x, cy - m.iconSize / 2, m.iconSize, m.iconSize), *item_.icon, m.iconSize,
                  item_.destructive ? s.danger : s.textSecondary);
        x += m.iconSize + m.iconGap;
    }
    drawElidedText(p, QRectF(x, 0, width() - x - m.rowPadX, height()), item_.label, labelFont(),
                   item_.destructive ? s.danger : s.text);
}

// The mark column depends on whether a selection option was given, not on whether it matches: an
// empty checkedValues list still reserves the column in every row.
ZavixMenuPanel::ZavixMenuPanel(QList<ZavixMenuItem> items, const ZavixMenuOptions& options, QWidget* parent,
                               const ZavixMenuMetrics& metrics)
    : ThemedWidget(parent), metrics_(metrics), items_(std::move(items)),
      showMark_(options.selected.has_value() || options.checkedValues.has_value()), minWidth_(options.minWidth)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(componentText(parent, ComponentText::menu));
    for (const ZavixMenuItem& item : items_) {
        const bool checked = (options.selected && *options.selected == item.value) ||
                             (options.checkedValues && contains(*options.checkedValues, item.value));
        auto* row = new ZavixMenuRow(item, checked, showMark_, this, metrics_);
        // Taken before the append, so it is the row's own position in rows_.
        const int index = int(rows_.size());
        connect(row, &ZavixMenuRow::activated, this, [this, row] { emit picked(row->item().value); });
        // Hovering also moves highlighted_, so the arrow keys go on from the row under the
        // pointer.
        connect(row, &ZavixMenuRow::hovered, this, [this, index] {
            highlighted_ = index;
            for (int i = 0; i < rows_.size(); ++i)
                rows_[i]->setHighlighted(i == index);
        });
        rows_.append(row);
    }
}

QSize ZavixMenuPanel::sizeHint() const
{
    qreal w = minWidth_;
    int h = 2 * metrics_.padY;
    for (int i = 0; i < rows_.size(); ++i) {
        w = std::max(w, rows_[i]->naturalWidth());
        h += (items_[i].dividerBefore ? metrics_.dividerHeight : 0) + metrics_.rowHeight;
    }
    // minWidth_ wins over the maximum: with a minimum of 300 and a maximum of 280 the panel is 300
    // wide. Otherwise long labels stop at the maximum and are elided by the row.
    const qreal widest = std::max<qreal>(metrics_.maxWidth, minWidth_);
    return {int(std::ceil(std::min<qreal>(std::max<qreal>(w, minWidth_), widest))), h};
}

// Walks down the entries with the same steps as sizeHint() and paintEvent(); a change to the
// spacing has to be made in all three, or rows, dividers and panel height drift apart.
void ZavixMenuPanel::resizeEvent(QResizeEvent*)
{
    int y = metrics_.padY;
    for (int i = 0; i < rows_.size(); ++i) {
        if (items_[i].dividerBefore)
            y += metrics_.dividerHeight;
        rows_[i]->setGeometry(0, y, width(), metrics_.rowHeight);
        y += metrics_.rowHeight;
    }
}

void ZavixMenuPanel::moveHighlight(int step)
{
    if (rows_.isEmpty())
        return;
    const int n = int(rows_.size());
    // A negative index means no highlight yet: down starts at the first row, up at the last.
    // Adding n keeps the sum from going negative for a step of -1; with 4 rows, up from 0 gives (0
    // - 1 + 4) % 4 = 3 and down from 3 gives 0.
    highlighted_ = highlighted_ < 0 ? (step > 0 ? 0 : n - 1) : (highlighted_ + step + n) % n;
    for (int i = 0; i < n; ++i)
        rows_[i]->setHighlighted(i == highlighted_, true);
}

void ZavixMenuPanel::pickHighlighted()
{
    // With nothing highlighted no value is sent and the menu stays open.
    if (highlighted_ >= 0 && highlighted_ < rows_.size())
        emit picked(rows_[highlighted_]->item().value);
}

void ZavixMenuPanel::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half its width of inset keeps the whole border inside the
    // widget.
    const qreal half = metrics_.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(QPen(s.divider, metrics_.borderWidth));
    p.setBrush(s.surface);
    p.drawRoundedRect(box, metrics_.radius, metrics_.radius);
    // Dividers sit in the middle of their entries.
    int y = metrics_.padY;
    for (int i = 0; i < rows_.size(); ++i) {
        if (items_[i].dividerBefore) {
            p.fillRect(QRectF(0, y + metrics_.dividerHeight / 2, width(), 1), s.divider);
            y += metrics_.dividerHeight;
        }
        y += metrics_.rowHeight;
    }
}

QRect zavixMenuGeometry(const QRect& anchor, const QSize& menuSize, const QSize& window, qreal minWidth)
{
    const qreal anchorRight = anchor.x() + anchor.width();
    const qreal left = anchorRight - minWidth;
    const qreal right = window.width() - anchorRight;
    const qreal top = anchor.y() + anchor.height() + kMenuMetrics.anchorGap;
    // In a window 800 wide, an anchor ending at 740 with minWidth 140 has 600 on the left and 60
    // on the right, so a menu 200 wide starts at 540 and ends at 740.
    qreal x = left > right ? window.width() - right - menuSize.width() : left;
    qreal y = top;
    const qreal pad = kMenuMetrics.windowPad;
    // std::clamp needs its upper bound no lower than its lower one. A menu wider than the window
    // would break that, so the bound is raised to pad and the menu starts there.
    x = std::clamp<qreal>(x, pad, std::max<qreal>(pad, window.width() - pad - menuSize.width()));
    // A menu too tall for the space below is moved up, not flipped, and may cover the anchor: with
    // 600 of height, a pad of 8 and a menu of 200, a top of 450 becomes 392.
    if (y + menuSize.height() > window.height() - pad)
        y = std::max<qreal>(pad, window.height() - pad - menuSize.height());
    return QRect(int(std::round(x)), int(std::round(y)), menuSize.width(), menuSize.height());
}

namespace {

class MenuLayer : public OverlayLayer {
public:
    MenuLayer(QWidget* context, QRect anchor, ZavixMenuPanel* panel, qreal minWidth,
              std::function<void(ZavixMenuResult)> onResult)
        : OverlayLayer(context, QColor(0, 0, 0, 0), true, panel->metrics().motion), anchor_(anchor), panel_(panel),
          minWidth_(minWidth), onResult_(std::move(onResult))
    {
        setContent(panel);
        connect(panel, &ZavixMenuPanel::picked, this, [this](const QVariant& v) { finish(v); });
        connect(this, &OverlayLayer::dismissed, this, [this] { finish(std::nullopt); });
    }

    ~MenuLayer() override
    {
        // Torn down while open (its host or window went away): "dismissed",
        // once the teardown is over.
        if (done_)
            return;
        done_ = true;
        // The callback is captured by the posted lambda, as the layer's own members are gone by
        // the time it runs.
        if (auto callback = std::move(onResult_))
            postGuarded(this, "ZavixMenu.onResult", [callback] { callback(std::nullopt); });
    }

    void finish(ZavixMenuResult result)
    {
        if (done_)
            return;
        // Set before close(), so a dismissed signal arriving during the close finds the menu
        // already answered. The callback is moved out first as well and runs last.
        done_ = true;
        auto callback = std::move(onResult_);
        close();
        if (callback)
            guardedCall(this, "ZavixMenu.onResult", [&] { callback(std::move(result)); });
    }

protected:
    QRect contentGeometry() const override
    {
        // The anchor is in window coordinates while size() is the layer's, so this relies on the
        // layer covering the window.
        return zavixMenuGeometry(anchor_, panel_->sizeHint(), size(), minWidth_);
    }
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        // Drawn by the layer because the shadow falls outside the panel's own rectangle, where the
        // panel cannot paint.
        for (const BoxShadow& s : menuShadows())
            paintBoxShadow(p, r, panel_->metrics().radius, s, &shadows_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        switch (e->key()) {
        case Qt::Key_Down:
            panel_->moveHighlight(1);
            return;
        case Qt::Key_Up:
            panel_->moveHighlight(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            panel_->pickHighlighted();
            return;
        default:
            OverlayLayer::keyPressEvent(e);
        }
    }

private:
    QRect anchor_;
    ZavixMenuPanel* panel_;
    qreal minWidth_;
    std::function<void(ZavixMenuResult)> onResult_;
    bool done_ = false;
    ShadowCache shadows_;
};

} // namespace

QWidget* openZavixMenu(QRect anchorInWindow, QWidget* context, QList<ZavixMenuItem> items, ZavixMenuOptions options,
                       std::function<void(ZavixMenuResult)> onResult)
{
    auto* panel = new ZavixMenuPanel(std::move(items), options);
    // Made before it has a parent: named in the language of where it opens.
    panel->setAccessibleName(componentText(context, ComponentText::menu));
    auto* layer = new MenuLayer(context, anchorInWindow, panel, options.minWidth, std::move(onResult));
    layer->open();
    return panel;
}

QCoro::Task<ZavixMenuResult> showZavixMenu(QRect anchorInWindow, QWidget* context, QList<ZavixMenuItem> items,
                                           ZavixMenuOptions options)
{
    async::Completer<ZavixMenuResult> answer;
    openZavixMenu(anchorInWindow, context, std::move(items), std::move(options),
                  [answer](ZavixMenuResult r) { answer.complete(std::move(r)); });
    // QCoro tasks start at once, so the menu is already open when the caller gets the task; only
    // the answer is waited for here.
    co_return co_await answer;
}

QCoro::Task<ZavixMenuResult> showZavixMenu(QWidget* anchor, QList<ZavixMenuItem> items, ZavixMenuOptions options)
{
    // The anchor's place is read once, at the call; the menu does not follow the widget if it
    // moves later.
    const QRect box(anchor->mapTo(anchor->window(), QPoint(0, 0)), anchor->size());
    return showZavixMenu(box, anchor, std::move(items), std::move(options));
}

} // namespace pelmora
