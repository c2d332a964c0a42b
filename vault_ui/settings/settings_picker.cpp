/*
 * Builds a bottom sheet of choices and the rows it is made of. showPickerSheet wraps the action of
 * each choice in a guard shared by the whole sheet, stacks the rows in a column, puts the column
 * in a scroll area and opens the sheet; hover, arrows, focus scrolling and painting are then
 * handled by the rows themselves. The height of a row is worked out in heightForWidth for the
 * layout and again in paintEvent for drawing. Both must keep using the same fonts, labelWidth and
 * pickerWrappedHeight, or the text no longer fits the space reserved for it.
 */
#include "vault_ui/settings/settings_picker.h"

#include "vault_ui/common/mobile_sheet.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelmora::ui {

namespace {
const SettingsPickerMetrics& kPickerM = kSettingsPickerMetrics;

QFont pickerLabelFont(bool selected)
{
    return zavixFont(kPickerM.labelSize, selected ? 600 : 400);
}

QFont pickerSecondFont()
{
    return zavixFont(kPickerM.secondSize);
}

// Rounded up to whole pixels so the last line is not cut. The width is held to at least 1 because
// labelWidth goes negative in a very narrow row; 1e6 is just a height no text reaches.
int pickerWrappedHeight(const QString& text, const QFont& font, qreal width)
{
    const QRectF box = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max<qreal>(1, width), 1e6),
                                                        Qt::TextWordWrap, text);
    return int(std::ceil(box.height()));
}

// The rows under the handle: as tall as they are, scrolling in a shorter sheet.
class PickerRowsSlot : public QWidget {
public:
    // The slot becomes the scroll area's parent and so its owner; the column belongs to the scroll
    // area and is only asked for its height here.
    PickerRowsSlot(QScrollArea* scroll, QWidget* column) : scroll_(scroll), column_(column) { scroll_->setParent(this); }
    bool hasHeightForWidth() const override { return true; }
    // Asks the column, not the scroll area, since a scroll area's own hint does not follow its
    // content's wrapped height.
    int heightForWidth(int width) const override { return column_->heightForWidth(width); }
    QSize sizeHint() const override { return {360, column_->sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { scroll_->setGeometry(rect()); }

private:
    QScrollArea* scroll_;
    QWidget* column_;
};
} // namespace

SettingsPickerRow::SettingsPickerRow(PickerChoice choice, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      choice_(std::move(choice))
{
    setAccessibleName(choice_.label);
    if (choice_.secondLine)
        setAccessibleDescription(*choice_.secondLine);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refreshInteractive();
}

// The room for the check is taken off unselected rows too, so a text wraps at the same place in
// each row. A width of 360 leaves 360 - 40 - 18 - 12 = 290.
qreal SettingsPickerRow::labelWidth(int width) const
{
    return width - 2 * kPickerM.padX - kPickerM.checkSize - kPickerM.checkGap;
}

int SettingsPickerRow::heightForWidth(int width) const
{
    const int label = int(std::ceil(QFontMetricsF(pickerLabelFont(choice_.selected)).height()));
    int text = label;
    if (choice_.secondLine)
        text += kPickerM.lineGap + pickerWrappedHeight(*choice_.secondLine, pickerSecondFont(), labelWidth(width));
    return std::max(kPickerM.minHeight, text + 2 * kPickerM.padY);
}

QSize SettingsPickerRow::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void SettingsPickerRow::activate()
{
    if (choice_.onTap)
        choice_.onTap();
}

void SettingsPickerRow::focusInEvent(QFocusEvent* event)
{
    ZavixInteractive::focusInEvent(event);
    // A row reached with the arrows scrolls into view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(this, 0, 0);
            // Only the nearest scroll area moves; any further out are left alone.
            break;
        }
}

void SettingsPickerRow::keyPressEvent(QKeyEvent* event)
{
    const bool down = event->key() == Qt::Key_Down;
    if ((down || event->key() == Qt::Key_Up) && event->modifiers() == Qt::NoModifier && parentWidget()) {
        QList<SettingsPickerRow*> rows;
        // Not isVisible(): keys pressed while the sheet still rises (drawn
        // from a picture, its rows hidden) move all the same.
        for (SettingsPickerRow* r : parentWidget()->findChildren<SettingsPickerRow*>(Qt::FindDirectChildrenOnly))
            if (!r->isHidden())
                rows.append(r);
        // Ordered by position, so Up and Down follow what is seen. Rows with the same y, as before
        // the first layout, keep their creation order.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const SettingsPickerRow* a, const SettingsPickerRow* b) { return a->y() < b->y(); });
        // There is no wrap-around: with three rows, Down on index 2 gives 3, which is out of
        // range, and the focus stays.
        const qsizetype next = rows.indexOf(this) + (down ? 1 : -1);
        if (next >= 0 && next < rows.size())
            rows[next]->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // The key is consumed at the ends as well, so it does not travel on to the parent widgets.
        return;
    }
    ZavixInteractive::keyPressEvent(event);
}

void SettingsPickerRow::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (choice_.selected)
        p.fillRect(rect(), s.selection);
    else if (isHovered() || isPressed())
        p.fillRect(rect(), s.hover);

    const qreal x = kPickerM.padX;
    const qreal w = labelWidth(width());
    const QFont label = pickerLabelFont(choice_.selected);
    const qreal labelHeight = std::ceil(QFontMetricsF(label).height());
    if (choice_.secondLine) {
        const qreal second = pickerWrappedHeight(*choice_.secondLine, pickerSecondFont(), w);
        // Centres the two lines as one block. In the 62 high row above, (62 - 20 - 3 - 15) / 2 =
        // 12, which is padY again.
        const qreal top = (height() - labelHeight - kPickerM.lineGap - second) / 2;
        drawElidedText(p, QRectF(x, top, w, labelHeight), choice_.label, label, s.text);
        p.setFont(pickerSecondFont());
        p.setPen(s.textSecondary);
        p.drawText(QRectF(x, top + labelHeight + kPickerM.lineGap, w, second), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   *choice_.secondLine);
    } else {
        drawElidedText(p, QRectF(x, 0, w, height()), choice_.label, label, s.text);
    }
    if (choice_.selected)
        paintIcon(p,
                  QRectF(width() - kPickerM.padX - kPickerM.checkSize, (height() - kPickerM.checkSize) / 2, kPickerM.checkSize, kPickerM.checkSize),
                  ZavixIcons::check, kPickerM.checkSize, s.accent);
    // The keyboard focus: an accent outline inside the row.
    if (hasFocusRing()) {
        p.setPen(QPen(s.accent, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 wide pen is centred on its path, so an inset of 3 puts the outline between 2 and 4
        // pixels from the edge.
        const qreal in = kPickerM.focusInset;
        p.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), kPickerM.focusRadius, kPickerM.focusRadius);
    }
}

OverlayLayer* showPickerSheet(QWidget* context, QList<PickerChoice> choices)
{
    // The row actions are made before the sheet exists, so they share this holder, which is filled
    // once openBottomSheet returns. The QPointer inside turns null when the layer is destroyed.
    auto layer = std::make_shared<QPointer<OverlayLayer>>();
    // One flag for all rows: an answer on one row also blocks the others.
    auto done = std::make_shared<bool>(false);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("pickerRows"));
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    SettingsPickerRow* first = nullptr;
    SettingsPickerRow* current = nullptr;
    for (PickerChoice& choice : choices) {
        // One answer: a second tap while the sheet closes runs nothing.
        std::function<void()> action = std::move(choice.onTap);
        // The flag is set before close() and the action, so a repeated call from either of them
        // does nothing. The action comes after close(), and may itself be empty.
        choice.onTap = [layer, done, action] {
            if (*done || !*layer)
                return;
            *done = true;
            (*layer)->close();
            if (action)
                action();
        };
        auto* row = new SettingsPickerRow(std::move(choice), column);
        rows->addWidget(row);
        first = first ? first : row;
        // If several choices are marked selected, the first one gets the focus; with none marked
        // it goes to the first row.
        if (row->isSelected() && !current)
            current = row;
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pickerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the column follow the viewport's width, which the wrapping of the second lines depends
    // on.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(column);
    // setWidget turns the column's fill on: off again, so the rows stand on
    // the sheet's own surface from the handle to the bottom edge.
    column->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // setStyle does not take ownership, so the style has to outlive the scroll bar. Without a
    // theme the bar keeps its default look.
    if (const Theme* theme = Theme::of(context))
        scroll->verticalScrollBar()->setStyle(theme->style());

    auto* body = new MobileSheet(std::nullopt, new PickerRowsSlot(scroll, column), kPickerM.maxHeightFactor);
    body->setObjectName(QStringLiteral("pickerSheet"));
    *layer = openBottomSheet(context, body);
    // The keys start from the current value.
    if (SettingsPickerRow* start = current ? current : first)
        start->setFocus(Qt::PopupFocusReason);
    return *layer;
}

} // namespace pelmora::ui
