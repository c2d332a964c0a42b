/*
 * Builds a popup menu, places it near an anchor and delivers exactly one kind of answer: the
 * picked value, or nullopt when it is dismissed. Rows report hovering and clicks to the panel,
 * which holds the single highlight shared by mouse and keyboard and emits picked(). The layer
 * around the panel forwards keys to it and passes the outcome to the callback once. The coroutine
 * functions wrap that callback in an awaitable. Row positions are computed separately in sizing,
 * layout and painting, so those three must change together.
 */
#include "design_system/components/zavix_menu.h"

#include "platform/async/completer.h"
#include "design_system/components/accessible.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
constexpr int kRowHeight = 26;
constexpr int kDividerHeight = 9;
constexpr int kPadY = 8;
constexpr int kMaxWidth = 280;

QFont labelFont(bool checked)
{
    // Checked labels are heavier and so wider; measuring and painting must pass the same flag.
    return zavixFont(12, checked ? 600 : 500, -0.1);
}

bool contains(const QVariantList& list, const QVariant& v)
{
    return std::any_of(list.begin(), list.end(), [&](const QVariant& x) { return x == v; });
}

} // namespace


ZavixMenuRow::ZavixMenuRow(ZavixMenuItem item, bool checked, bool showMark, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), checked_(checked), showMark_(showMark)
{
    ensureAccessibleFactory();
    setAccessibleName(item_.label);
    setCursor(Qt::PointingHandCursor);
}

// With both a mark and an icon the label starts at 10 + 20 + 21 = 51. paintEvent() walks the same
// steps, so a change here belongs there too.
qreal ZavixMenuRow::labelLeft() const
{
    qreal x = 10;
    // The column is reserved on unchecked rows as well, which keeps the labels of a menu with
    // marks aligned.
    if (showMark_)
        x += 14 + 6;
    if (item_.icon)
        x += 13 + 8;
    return x;
}

qreal ZavixMenuRow::naturalWidth() const
{
    return labelLeft() + textWidth(item_.label, labelFont(checked_)) + 10;
}

void ZavixMenuRow::setHighlighted(bool on)
{
    if (highlighted_ != on) {
        highlighted_ = on;
        update();
    }
}

void ZavixMenuRow::enterEvent(QEnterEvent*)
{
    // The row does not highlight itself: the panel answers this signal and clears the other rows,
    // including one reached by keyboard.
    emit hovered();
}

void ZavixMenuRow::mouseReleaseEvent(QMouseEvent* e)
{
    // The row keeps no press state; a left release inside it is what counts as the choice.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit activated();
}

void ZavixMenuRow::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = zavix(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (highlighted_)
        p.fillRect(rect(), s.hover);
    qreal x = 10;
    const qreal cy = height() / 2.0;
    if (showMark_) {
        if (checked_)
            paintIcon(p, QRectF(x, cy - 7, 14, 14), ZavixIcons::check, 12, s.accent);
        x += 14 + 6;
    }
    if (item_.icon) {
        paintIcon(p, QRectF(x, cy - 6.5, 13, 13), *item_.icon, 13, s.textSecondary);
        x += 13 + 8;
    }
    drawElidedText(p, QRectF(x, 0, width() - x - 10, height()), item_.label, labelFont(checked_), s.text);
}

// The mark column depends on which options are given, not on any match, so an empty list of
// checked values still reserves it.
ZavixMenuPanel::ZavixMenuPanel(QList<ZavixMenuItem> items, const ZavixMenuOptions& options, QWidget* parent)
    : QWidget(parent), items_(std::move(items)),
      showMark_(options.selected.has_value() || options.checkedValues.has_value()), minWidth_(options.minWidth)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("menu"));
    for (const ZavixMenuItem& item : items_) {
        const bool checked = (options.selected && *options.selected == item.value) ||
                             (options.checkedValues && contains(*options.checkedValues, item.value));
        auto* row = new ZavixMenuRow(item, checked, showMark_, this);
        // Taken before the append, so it equals the position the row is about to get.
        const int index = int(rows_.size());
        connect(row, &ZavixMenuRow::activated, this, [this, row] { emit picked(row->item().value); });
        connect(row, &ZavixMenuRow::hovered, this, [this, index] {
            highlighted_ = index;
            for (int i = 0; i < rows_.size(); ++i)
                rows_[i]->setHighlighted(i == index);
        });
        rows_.append(row);
    }
}

// The widest row sets the width, within minWidth_ and the larger of 280 and minWidth_. With a
// minimum of 200 a 320 px row gives 280; with a minimum of 300 it gives 300. Three rows and one
// divider are 16 + 78 + 9 = 103 high.
QSize ZavixMenuPanel::sizeHint() const
{
    qreal w = minWidth_;
    int h = 2 * kPadY;
    for (int i = 0; i < rows_.size(); ++i) {
        w = std::max(w, rows_[i]->naturalWidth());
        h += (items_[i].dividerBefore ? kDividerHeight : 0) + kRowHeight;
    }
    return {int(std::ceil(std::min<qreal>(std::max<qreal>(w, minWidth_), std::max<qreal>(kMaxWidth, minWidth_)))), h};
}

void ZavixMenuPanel::resizeEvent(QResizeEvent*)
{
    int y = kPadY;
    for (int i = 0; i < rows_.size(); ++i) {
        if (items_[i].dividerBefore)
            y += kDividerHeight;
        rows_[i]->setGeometry(0, y, width(), kRowHeight);
        y += kRowHeight;
    }
}

void ZavixMenuPanel::moveHighlight(int step)
{
    if (rows_.isEmpty())
        return;
    const int n = int(rows_.size());
    // A negative index means no highlight yet: down then starts at the first row and up at the
    // last. Otherwise it wraps, and adding n keeps the remainder from going negative: with four
    // rows, up from 0 gives (0 - 1 + 4) % 4 = 3.
    highlighted_ = highlighted_ < 0 ? (step > 0 ? 0 : n - 1) : (highlighted_ + step + n) % n;
    for (int i = 0; i < n; ++i)
        rows_[i]->setHighlighted(i == highlighted_);
}

void ZavixMenuPanel::pickHighlighted()
{
    // Without a highlight nothing is emitted and the menu stays open.
    if (highlighted_ >= 0 && highlighted_ < rows_.size())
        emit picked(rows_[highlighted_]->item().value);
}

void ZavixMenuPanel::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = zavix(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(s.divider, 1));
    p.setBrush(s.surface);
    p.drawRoundedRect(box, 8, 8);
    // Dividers sit in the middle of their 9 px entries.
    int y = kPadY;
    for (int i = 0; i < rows_.size(); ++i) {
        if (items_[i].dividerBefore) {
            p.fillRect(QRectF(0, y + 4, width(), 1), s.divider);
            y += kDividerHeight;
        }
        y += kRowHeight;
    }
}

// Puts the menu 4 px below the anchor, then keeps it in the window. With more room on the left,
// the right edges of menu and anchor line up: window 800, anchor right edge 700, minimum width 180
// and menu width 240 compare 520 with 100 and give x = 460. Otherwise x is the anchor's right edge
// minus minWidth.
QRect zavixMenuGeometry(const QRect& anchor, const QSize& menuSize, const QSize& window, qreal minWidth)
{
    const qreal anchorRight = anchor.x() + anchor.width();
    const qreal left = anchorRight - minWidth;
    const qreal right = window.width() - anchorRight;
    const qreal top = anchor.y() + anchor.height() + 4;
    qreal x = left > right ? window.width() - right - menuSize.width() : left;
    qreal y = top;
    constexpr qreal pad = 8;
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
    // requires. A menu too wide for the window therefore starts at 8 and runs over on the right.
    x = std::clamp<qreal>(x, pad, std::max<qreal>(pad, window.width() - pad - menuSize.width()));
    // A menu that would pass the bottom moves up and may cover its anchor: 200 px high at y = 500
    // in a 600 px window ends up at 392.
    if (y + menuSize.height() > window.height() - pad)
        y = std::max<qreal>(pad, window.height() - pad - menuSize.height());
    return QRect(int(std::round(x)), int(std::round(y)), menuSize.width(), menuSize.height());
}

namespace {

// Holds the open menu and owns its callback. Picking, dismissal and destruction can all try to
// answer; done_ lets just the first of them through.
class MenuLayer : public OverlayLayer {
public:
    MenuLayer(QWidget* context, QRect anchor, ZavixMenuPanel* panel, qreal minWidth,
              std::function<void(ZavixMenuResult)> onResult)
        : OverlayLayer(context, QColor(0, 0, 0, 0), true, Motion{100, 80, 0.98}), anchor_(anchor), panel_(panel),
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
        // The lambda takes the callback with it, since this object's members no longer exist when
        // it runs.
        if (auto callback = std::move(onResult_))
            postGuarded(this, "ZavixMenu.onResult", [callback] { callback(std::nullopt); });
    }

    void finish(ZavixMenuResult result)
    {
        if (done_)
            return;
        // Set before close(), so a dismissal or destruction that follows from closing cannot send
        // a second answer.
        done_ = true;
        auto callback = std::move(onResult_);
        close();
        if (callback)
            guardedCall(this, "ZavixMenu.onResult", [&] { callback(std::move(result)); });
    }

protected:
    QRect contentGeometry() const override
    {
        return zavixMenuGeometry(anchor_, panel_->sizeHint(), size(), minWidth_);
    }
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        // Elevation 8, shadow black at 0.12.
        paintBoxShadow(p, r, 8, {withOpacity(Qt::black, 0.12), QPointF(0, 4), 10, 0}, &shadows_);
        paintBoxShadow(p, r, 8, {withOpacity(Qt::black, 0.06), QPointF(0, 1), 3, 0}, &shadows_);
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
            // Keys the menu does not use keep the behaviour of the base layer.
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

// Returns the panel, not the layer around it. The same minWidth goes to both, because the panel
// sizes itself by it and the layer places the menu by it.
QWidget* openZavixMenu(QRect anchorInWindow, QWidget* context, QList<ZavixMenuItem> items, ZavixMenuOptions options,
                       std::function<void(ZavixMenuResult)> onResult)
{
    auto* panel = new ZavixMenuPanel(std::move(items), options);
    auto* layer = new MenuLayer(context, anchorInWindow, panel, options.minWidth, std::move(onResult));
    layer->open();
    return panel;
}

QCoro::Task<ZavixMenuResult> showZavixMenu(QRect anchorInWindow, QWidget* context, QList<ZavixMenuItem> items,
                                           ZavixMenuOptions options)
{
    async::Completer<ZavixMenuResult> answer;
    // Dismissal completes the awaited answer too, with nullopt, so the coroutine does not wait for
    // a pick that never comes.
    openZavixMenu(anchorInWindow, context, std::move(items), std::move(options),
                  [answer](ZavixMenuResult r) { answer.complete(std::move(r)); });
    co_return co_await answer;
}

QCoro::Task<ZavixMenuResult> showZavixMenu(QWidget* anchor, QList<ZavixMenuItem> items, ZavixMenuOptions options)
{
    // The layer works in window coordinates, so the anchor's corner is mapped to its top-level
    // window first.
    const QRect box(anchor->mapTo(anchor->window(), QPoint(0, 0)), anchor->size());
    return showZavixMenu(box, anchor, std::move(items), std::move(options));
}

} // namespace pelmora
