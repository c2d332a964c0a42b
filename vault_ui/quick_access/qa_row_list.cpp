/*
 * Draws a scrolling list by hand, with headers and items in one vector, and reports hover and
 * clicks through callbacks. Two indices are in use: a row counts headers, an item does not.
 * active_ and the callbacks speak in items, geometry in rows, and rowOf() and itemAt() convert
 * between them. scroll_ is shared by painting, hit testing, the wheel and the centring animation,
 * so code that sets it directly stops the animation first. The highlight moves only when the owner
 * calls setRows() again.
 */
#include "vault_ui/quick_access/qa_row_list.h"

#include "design_system/components/value_animation.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/quick_access/qa_metrics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Rows& qaRows = kQaMetrics.rows;

} // namespace

void paintQaItemMark(QPainter& p, const QRectF& box, const QaRow& row, ZavixBrightness brightness)
{
    // A row marked as a glyph would fall through to the site branches below, so paintRow() draws
    // that kind itself.
    if (row.mark == QaMark::category) {
        CategoryIcon::paint(p, box, row.category, qaRows.markRadius, brightness);
        return;
    }
    if (row.image.isNull()) {
        BrandFavicon::paintPlaceholder(p, box, qaRows.markRadius, row.host, row.title);
        return;
    }
    // The rounded clip has to be undone, or the row's text painted afterwards would be cut to the
    // mark's box.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, qaRows.markRadius, qaRows.markRadius);
    p.setClipPath(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, row.image);
    p.restore();
}

QaRowList::QaRowList()
{
    centring_ = makeAnim(this, qaRows.centreMs, QEasingCurve::OutCubic, [this](qreal v) {
        scroll_ = int(std::lround(v));
        update();
    });
}

void QaRowList::setRows(std::vector<QaRow> rows, int active, QString empty, QaScroll scroll)
{
    // Compared before active_ is overwritten; the decision about a running centring below needs
    // the old value.
    const bool sameActive = active == active_;
    rows_ = std::move(rows);
    active_ = active;
    empty_ = std::move(empty);
    // Assistive tools read the highlighted result, or why there is none.
    const int at = rowOf(active_);
    // rowOf() answers 0 when it finds nothing, so an empty list is caught by the size check.
    if (at >= 0 && at < int(rows_.size())) {
        const QaRow& row = rows_[size_t(at)];
        setAccessibleDescription(row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle);
    } else {
        setAccessibleDescription(empty_);
    }
    // A refresh under a running centring leaves it: it already heads for this row.
    const bool centring = centring_->state() == QAbstractAnimation::Running && sameActive;
    // A centring request always aims anew, even when one is already running.
    if (scroll == QaScroll::centre)
        centreActive();
    else if (!centring)
        keepActiveInView();
    update();
}

void QaRowList::setSiteImage(const QString& key, const QImage& image)
{
    bool changed = false;
    for (QaRow& row : rows_) {
        // Several rows may share a key, so the loop goes on after a match. An image whose rows
        // have since been replaced matches nothing and causes no repaint.
        if (row.mark == QaMark::site && row.siteKey == key) {
            row.image = image;
            changed = true;
        }
    }
    if (changed)
        update();
}

void QaRowList::keepActiveInView()
{
    // Stopped first, or the animation's next step would overwrite the scroll set here.
    centring_->stop();
    const int y = rowTop(rowOf(active_));
    if (y < scroll_)
        scroll_ = y;
    else if (y + qaRows.rowHeight > scroll_ + height())
        scroll_ = y + qaRows.rowHeight - height();
    // Also pulls the scroll back when the new rows are fewer and the old offset lies past their
    // end.
    scroll_ = std::clamp(scroll_, 0, maxScroll());
}

// The active row's middle to the list's middle, as far as the content lets.
// The selection has already moved; only the scroll follows in the motion,
// and a hidden list is simply put there.
void QaRowList::centreActive()
{
    const int row = rowOf(active_);
    // In a list 400 high with ten items and no header, item 5 has its top at 244 and its middle at
    // 268, so the target is 268 - 200 = 68, within the maximum of 88. Item 0 would give -172 and
    // is held at 0.
    centreTarget_ = std::clamp(rowTop(row) + rowHeight(row) / 2 - height() / 2, 0, maxScroll());
    centring_->stop();
    if (!isVisible() || centreTarget_ == scroll_) {
        scroll_ = centreTarget_;
        return;
    }
    // Starts from the present offset, so a key pressed during the motion carries on from there
    // without a jump.
    centring_->setStartValue(qreal(scroll_));
    centring_->setEndValue(qreal(centreTarget_));
    centring_->start();
}

void QaRowList::finishCentring()
{
    // centreTarget_ is stale once the wheel or keepActiveInView() has stopped the motion, so it is
    // applied only while the animation runs.
    if (centring_->state() != QAbstractAnimation::Running)
        return;
    centring_->stop();
    scroll_ = centreTarget_;
}

void QaRowList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rows_.empty()) {
        const ZavixTextStyle st = ZavixTextStyles::body();
        p.setFont(st.font());
        p.setPen(scheme().textSecondary);
        p.drawText(rect().adjusted(qaRows.emptyInset, 0, -qaRows.emptyInset, 0), Qt::AlignCenter | Qt::TextWordWrap, empty_);
        return;
    }
    p.translate(0, -scroll_);
    // Counts items, not rows: with a header first and active_ at 0, the highlight falls on row 1.
    int item = 0;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const QaRow& row = rows_[size_t(i)];
        const QRect r(qaRows.inset, rowTop(i), width() - 2 * qaRows.inset, rowHeight(i));
        if (row.header) {
            paintHeader(p, r, row);
            continue;
        }
        paintRow(p, r, row, item == active_);
        ++item;
    }
}

// The app's own icon, when it sent one that decodes, then the source.
void QaRowList::paintHeader(QPainter& p, const QRect& r, const QaRow& row)
{
    int x = r.left() + qaRows.textInset;
    if (!row.image.isNull()) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(x, r.center().y() - qaRows.appIcon / 2, qaRows.appIcon, qaRows.appIcon), row.image);
        p.restore();
        x += qaRows.appIcon + qaRows.appIconGap;
    }
    const ZavixTextStyle st = ZavixTextStyles::caption();
    p.setFont(st.font());
    p.setPen(scheme().textSecondary);
    const QRect text(x, r.top(), r.right() - qaRows.textInset - x, r.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(row.title, Qt::ElideRight, text.width()));
}

void QaRowList::paintRow(QPainter& p, const QRect& r, const QaRow& row, bool active)
{
    if (active) {
        QPainterPath highlight;
        highlight.addRoundedRect(QRectF(r), qaRows.highlightRadius, qaRows.highlightRadius);
        p.fillPath(highlight, scheme().selection);
    }
    const QColor fg = row.danger ? scheme().danger : scheme().text;
    int x = r.left() + qaRows.textInset;
    if (row.mark != QaMark::glyph) {
        paintQaItemMark(p, QRectF(x, r.center().y() - qaRows.mark / 2, qaRows.mark, qaRows.mark), row, brightness());
        x += qaRows.mark + qaRows.markGap;
    } else if (row.icon) {
        // A pixel low: the glyphs sit on the text's line, not its box.
        const QRectF box(x, r.center().y() - qaRows.glyph / 2 + 1, qaRows.glyph, qaRows.glyph);
        paintIcon(p, box, *row.icon, qaRows.glyph, row.danger ? scheme().danger : scheme().textSecondary);
        x += qaRows.glyph + qaRows.markGap;
    }
    // The trailing text is measured and painted first, unelided, and the title gets what is left.
    // In a list 300 wide with a mark, the title runs from 56 to 281; a trailing text 40 wide moves
    // its end to 233.
    int right = r.right() - qaRows.textInset;
    if (!row.trailing.isEmpty()) {
        const ZavixTextStyle st = ZavixTextStyles::small();
        p.setFont(st.font());
        p.setPen(scheme().textTertiary);
        const int w = p.fontMetrics().horizontalAdvance(row.trailing);
        p.drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, row.trailing);
        right -= w + qaRows.trailingGap;
    }
    const ZavixTextStyle st = ZavixTextStyles::body().withWeight(500);
    p.setFont(st.font());
    p.setPen(fg);
    const int tw = right - x;
    if (row.subtitle.isEmpty()) {
        p.drawText(QRect(x, r.top(), tw, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(row.title, Qt::ElideRight, tw));
        return;
    }
    p.drawText(QRect(x, r.top() + qaRows.titleTop, tw, qaRows.titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(row.title, Qt::ElideRight, tw));
    p.setFont(ZavixTextStyles::caption().font());
    p.setPen(scheme().textSecondary);
    p.drawText(QRect(x, r.top() + qaRows.subtitleTop, tw, qaRows.subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, tw));
}

void QaRowList::mouseMoveEvent(QMouseEvent* e)
{
    const int i = itemAt(e->position().toPoint());
    // The active row is skipped, so moving the pointer within it does not call the owner over and
    // over.
    if (i >= 0 && i != active_ && onHover)
        onHover(i);
}

void QaRowList::mousePressEvent(QMouseEvent* e)
{
    const int i = itemAt(e->position().toPoint());
    if (i >= 0 && onClick)
        onClick(i);
}

void QaRowList::wheelEvent(QWheelEvent* e)
{
    // The wheel takes over from a centring under way.
    centring_->stop();
    // A common wheel notch of 120 moves the content 60 pixels; turning away from the user gives a
    // positive delta and scrolls towards the top.
    scroll_ = std::clamp(scroll_ - e->angleDelta().y() / qaRows.wheelDivisor, 0, maxScroll());
    update();
}

void QaRowList::hideEvent(QHideEvent* e)
{
    // Nothing moves unseen: a centring under way lands at once.
    finishCentring();
    ThemedWidget::hideEvent(e);
}

int QaRowList::maxScroll() const
{
    // Never negative, which the clamps rely on: their upper bound must not fall below 0.
    return std::max(0, contentHeight() - height());
}

int QaRowList::rowHeight(int row) const
{
    return row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].header ? qaRows.headerHeight : qaRows.rowHeight;
}

int QaRowList::rowTop(int row) const
{
    // Given the number of rows, this yields the bottom of the last one, as contentHeight() needs:
    // a header and two items give 4 + 28 + 48 + 48 = 128, and 132 with the lower padding.
    int y = qaRows.pad;
    for (int i = 0; i < row && i < int(rows_.size()); ++i)
        y += rowHeight(i);
    return y;
}

int QaRowList::contentHeight() const
{
    return rowTop(int(rows_.size())) + qaRows.pad;
}

int QaRowList::rowOf(int item) const
{
    int seen = 0;
    for (int i = 0; i < int(rows_.size()); ++i) {
        if (rows_[size_t(i)].header)
            continue;
        // For a header followed by two items, item 1 is row 2. An item out of range falls out of
        // the loop and becomes row 0.
        if (seen++ == item)
            return i;
    }
    return 0;
}

int QaRowList::itemAt(QPoint pos) const
{
    // From widget to content coordinates, the reverse of the shift in paintEvent(). Only the
    // height counts, so the side margins belong to the row beside them, while headers and the
    // padding give -1.
    const int y = pos.y() + scroll_;
    int item = 0;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const int top = rowTop(i);
        if (y >= top && y < top + rowHeight(i))
            return rows_[size_t(i)].header ? -1 : item;
        if (!rows_[size_t(i)].header)
            ++item;
    }
    return -1;
}

} // namespace pelmora::ui
