/*
 * Shows a labelled value that can be masked, copied, revealed and read in a large overlay. The
 * options hold the raw value; the display text is derived from it on demand, while copying goes
 * back to the raw value. Hovering or an open menu brings up either a custom action or the split
 * button, whose signals lead to copy and openSplitMenu. Measuring, placing and painting share
 * rightReserve, valueView and the same paddings, so these have to change together. The large view
 * takes its text from the field once, when it is built.
 */
#include "design_system/components/secure_field.h"

#include "design_system/components/colored_password_text.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

namespace {

constexpr qreal kPad = 14;
// The trailing element always keeps this gap to what stands before it.
constexpr qreal kTrailingGap = 10;
// Stands in for an empty value on screen only; copy checks the raw value and never puts this on
// the clipboard.
const QString kEmpty = QStringLiteral("—");

QFont labelFont()
{
    return zavixFont(11, 500);
}
qreal labelHeight()
{
    return std::ceil(QFontMetricsF(labelFont()).height());
}

QFont copyFont()
{
    return zavixFont(12, 600);
}

// The large view: the value big and grouped for reading, always in the clear.
class LargeView : public OverlayLayer {
public:
    LargeView(SecureField* field)
        : OverlayLayer(field, withOpacity(field->scheme().background, 0.55), true, Motion{150, 150, 0.96})
    {
        auto* card = new QWidget;
        card->setAttribute(Qt::WA_TranslucentBackground);
        // The button goes through the field's copy, so it delivers the raw value and respects
        // onCopy, not the grouped text on the card. The pointer guards against a field that was
        // destroyed in the meantime; the overlay closes either way.
        copy_ = new ZavixIconButton(
            ZavixIcons::copy,
            [this, f = QPointer<SecureField>(field)] {
                if (f)
                    f->copy();
                close();
            },
            field->options().strings.copy, 32, false, card);
        label_ = field->options().label;
        note_ = field->options().strings.largeNote;
        grouped_ = groupForReading(field->options().value);
        setAccessibleName(label_);
        setContent(card);
    }

protected:
    // Built anew for measuring and for painting, so both use the same font and wrapping and the
    // colours come from the current scheme.
    TextView valueView() const
    {
        TextView v = ColoredPasswordText::makeView(grouped_, 28, 600, 1.2, 0, true,
                                                   ColoredPasswordText::Overflow::clip, scheme());
        v.setAlignment(Qt::AlignHCenter);
        return v;
    }
    TextView noteView() const { return TextView(note_, zavixFont(11), 0); }

    QRect contentGeometry() const override
    {
        // The card keeps 24 free on each side and stays between 200 and 540 wide: an overlay 400
        // wide gives 352, one 1000 wide gives 540. At 540 the inner width is 496 and the value
        // wraps at 472.
        const int w = std::min(540, std::max(200, width() - 48));
        const qreal inner = w - 28 - 16;
        // These terms have to cover the steps in paintContentBackdrop. There the value starts 66
        // below the card's top and the note 14 below the value, which leaves 30 under the note.
        const qreal h = 22 + 32 + 18 + valueView().heightForWidth(inner - 24) + 14 + noteView().heightForWidth(inner) + 24;
        const int hh = int(std::ceil(h));
        // The position is relative to the card: 16 from its right edge and 16 from its top, level
        // with the label's box. The label gives up 40 of its width, the button's 32 and a gap of
        // 8.
        copy_->move(w - 16 - 32, 22 - 6);
        return QRect((width() - w) / 2, std::max(0, (height() - hh) / 2), w, hh);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        // The card itself: drawn here so it moves with the opening motion.
        const ZavixColorScheme& s = scheme();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(s.divider, 1));
        p.setBrush(s.surface);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const qreal inner = r.width() - 28 - 16;
        const qreal left = r.left() + 28;
        qreal y = r.top() + 22;
        drawElidedText(p, QRectF(left, y - 6, inner - 40, 32), label_, zavixFont(12, 600), s.textSecondary);
        y += 32 - 6 + 18;
        const TextView v = valueView();
        const qreal vh = v.heightForWidth(inner - 24);
        v.paint(p, QPointF(left + 12, y), inner - 24, s.text);
        y += vh + 14;
        noteView().paint(p, QPointF(left, y), inner, s.textTertiary);
        p.restore();
    }

    void onDismiss() override { close(); }

private:
    ZavixIconButton* copy_ = nullptr;
    QString label_;
    QString note_;
    QString grouped_;
};

} // namespace

SecureFieldSplitButton::SecureFieldSplitButton(QString copyLabel, QWidget* parent)
    : ThemedWidget(parent), copyLabel_(std::move(copyLabel))
{
    ensureAccessibleFactory();
    // Without tracking, move events arrive only while a button is held down, and the hover
    // highlight would not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleName(copyLabel_);
}

// The width is the copy part, 1 for the divider and 24 for the menu part. A label 30.2 wide gives
// 55 + 1 + 24 = 80.
QSize SecureFieldSplitButton::sizeHint() const
{
    const int copyW = int(std::ceil(textWidth(copyLabel_, copyFont()) + 24));
    const int menuW = 12 + 12;
    const int h = std::max<int>(int(std::ceil(QFontMetricsF(copyFont()).height())) + 12, 26);
    return {copyW + 1 + menuW, h};
}

QRect SecureFieldSplitButton::copyPart() const
{
    // This must stay the same formula as in sizeHint, or the menu part would no longer be 24 wide.
    const int copyW = int(std::ceil(textWidth(copyLabel_, copyFont()) + 24));
    return QRect(0, 0, copyW, height());
}

QRect SecureFieldSplitButton::menuPart() const
{
    const QRect c = copyPart();
    // QRect's right() is the last column inside the rectangle. With a copy part 55 wide it is 54,
    // the divider stands at 55 and the menu part runs from 56 for 24 columns.
    return QRect(c.right() + 2, 0, width() - c.width() - 1, height());
}

void SecureFieldSplitButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // The divider belongs to neither part and counts as -1, like a position outside.
    const int part = copyPart().contains(pos) ? 0 : (menuPart().contains(pos) ? 1 : -1);
    if (part != hoveredPart_) {
        hoveredPart_ = part;
        update();
    }
}

void SecureFieldSplitButton::leaveEvent(QEvent*)
{
    hoveredPart_ = -1;
    update();
}

// The position at release decides, so dragging off a part before letting go cancels the click, and
// a release on the divider does nothing.
void SecureFieldSplitButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    if (copyPart().contains(pos))
        emit copyClicked();
    else if (menuPart().contains(pos))
        emit menuClicked();
}

void SecureFieldSplitButton::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    p.fillPath(shape, s.surface);
    p.save();
    // The hover fill is a plain rectangle; the clip keeps it inside the rounded corners. The
    // outline is drawn last, over the fills.
    p.setClipPath(shape);
    if (hoveredPart_ == 0)
        p.fillRect(copyPart(), s.fill);
    if (hoveredPart_ == 1)
        p.fillRect(menuPart(), s.fill);
    p.restore();
    const QRect c = copyPart();
    p.setFont(copyFont());
    p.setPen(s.text);
    p.drawText(c, Qt::AlignCenter, copyLabel_);
    p.fillRect(QRectF(c.right() + 1, (height() - 22) / 2.0, 0.5, 22), s.divider);
    paintIcon(p, QRectF(menuPart()), ZavixIcons::chevronDown, 12, s.textSecondary);
    p.setPen(QPen(s.divider, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

SecureField::SecureField(SecureFieldOptions options, QWidget* parent)
    : ZavixInteractive({.pointerCursor = false}, parent), options_(std::move(options))
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    // An unmasked field starts as shown, a masked one as hidden.
    show_ = effectiveMaskValue() == SecureFieldMask::none;
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(options_.label);
    // A custom action takes the place of the split button, so at most one of the two exists. The
    // action and the trailing widget become children of the field and are deleted with it.
    if (options_.action) {
        options_.action->setParent(this);
        options_.action->hide();
    } else if (options_.copyable) {
        split_ = new SecureFieldSplitButton(options_.strings.copy, this);
        split_->hide();
        connect(split_, &SecureFieldSplitButton::copyClicked, this, &SecureField::copy);
        connect(split_, &SecureFieldSplitButton::menuClicked, this, &SecureField::openSplitMenu);
    }
    if (options_.trailing)
        options_.trailing->setParent(this);
    // Comes last because it shows and places the children set up above.
    refreshActions();
}

SecureFieldMask SecureField::effectiveMaskValue() const
{
    return effectiveMask(options_.mask, options_.secret);
}

bool SecureField::isMaskable() const
{
    return effectiveMaskValue() != SecureFieldMask::none;
}

QString SecureField::displayedText() const
{
    // The emptiness test follows the masking, so a mask that yields no text also shows the dash.
    const QString shown = isHiddenValue() ? applyMask(options_.value, effectiveMaskValue()) : options_.value;
    return shown.isEmpty() ? kEmpty : shown;
}

// The coloured view is given the raw value, so the check for a hidden value here is what keeps it
// from being drawn in the clear.
bool SecureField::drawsColored() const
{
    return isMaskable() && options_.monospace && !isHiddenValue() && !options_.value.isEmpty();
}

SecureFieldSplitButton* SecureField::splitButton() const
{
    return split_ && split_->isVisible() ? split_ : nullptr;
}

void SecureField::setValue(const QString& value)
{
    // Whether the value is shown is left as it was, so a revealed field also reveals its new
    // value. The new text may need another height, hence the call to updateGeometry.
    options_.value = value;
    refreshActions();
    updateGeometry();
    update();
}

bool SecureField::actionsVisible() const
{
    // The open menu counts like hovering; otherwise the split button would vanish as soon as the
    // pointer moved off the row into the menu.
    return !options_.value.isEmpty() && (isHovered() || menuOpen_);
}

void SecureField::refreshActions()
{
    const bool nonEmpty = !options_.value.isEmpty();
    if (options_.trailing)
        options_.trailing->setVisible(nonEmpty);
    if (options_.action)
        options_.action->setVisible(actionsVisible());
    else if (split_)
        split_->setVisible(actionsVisible());
    setCursor(options_.copyable && nonEmpty ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Showing or hiding a child doesn't resize the field, so the placement is run by hand. The
    // handler ignores its argument, which makes null acceptable, and it must go on doing so.
    resizeEvent(nullptr);
    update();
}

// The width kept free at the right for child widgets. With a trailing element 20 wide and a split
// button of 80 it is 110 when measuring; when painting without hover it is 30. An empty value
// shows neither, so it reserves nothing.
qreal SecureField::rightReserve(bool evenWhenHidden) const
{
    if (options_.value.isEmpty())
        return 0;
    qreal r = 0;
    if (options_.trailing)
        r += options_.trailing->sizeHint().width() + kTrailingGap;
    if (evenWhenHidden || actionsVisible()) {
        if (options_.action)
            r += options_.action->width();
        else if (split_)
            r += split_->width();
    }
    return r;
}

TextView SecureField::valueView() const
{
    if (drawsColored())
        return ColoredPasswordText::makeView(options_.value, 13, 500, 0.4, 0, true,
                                             ColoredPasswordText::Overflow::clip, scheme());
    // Revealed monospace values open up their letters for reading.
    const bool spaced = options_.monospace && !isHiddenValue();
    TextView v(displayedText(), zavixFont(13, 400, spaced ? 0.4 : -0.1, options_.monospace), 13 * 1.5);
    v.setMaxLines(options_.multiline ? 0 : 1);
    return v;
}

int SecureField::heightForWidth(int width) const
{
    // Room for the hover actions even while hidden, so showing them never reflows the row.
    const qreal inner = std::max<qreal>(40, width - 2 * kPad - rightReserve(true));
    qreal h = labelHeight() + 4 + valueView().heightForWidth(inner);
    if (options_.action)
        h = std::max<qreal>(h, options_.action->height());
    if (split_)
        h = std::max<qreal>(h, split_->height());
    return int(std::ceil(h + 2 * kPad));
}

QSize SecureField::sizeHint() const
{
    return {320, heightForWidth(320)};
}

QSize SecureField::minimumSizeHint() const
{
    return {120, heightForWidth(120)};
}

void SecureField::resizeEvent(QResizeEvent*)
{
    // From the right: the hover action (or split button), then the trailing element.
    qreal right = width() - kPad;
    // Each call puts a widget against the current right edge and moves that edge left. In a field
    // 320 wide a split button of 80 lands at x 226 and a trailing element of 20 at 196; without
    // hover the element sits at 276. These offsets match rightReserve.
    auto place = [&](QWidget* w) {
        const QSize s = w->sizeHint().isValid() ? w->sizeHint() : w->size();
        const int y = options_.multiline ? int(kPad) : (height() - s.height()) / 2;
        w->setGeometry(int(right - s.width()), y, s.width(), s.height());
        right -= s.width();
    };
    if (actionsVisible()) {
        if (options_.action)
            place(options_.action);
        else if (split_)
            place(split_);
    }
    if (options_.trailing && !options_.value.isEmpty()) {
        right -= kTrailingGap;
        place(options_.trailing);
    }
}

void SecureField::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (actionsVisible())
        p.fillRect(rect(), s.fill);
    // Only what is visible now is subtracted, so the text may run wider than it was measured and
    // still fits the row's height.
    const qreal valueRight = width() - kPad - rightReserve(false);
    const qreal inner = std::max<qreal>(20, valueRight - kPad);
    // Measured and painted from one view, so the text is laid out once.
    const TextView v = valueView();
    const qreal contentH = labelHeight() + 4 + v.heightForWidth(inner);
    // Content is centred in a single-line row but never starts above the top padding, even if the
    // row is too low for it.
    qreal y = options_.multiline ? kPad : std::max(kPad, (height() - contentH) / 2);
    drawElidedText(p, QRectF(kPad, y, inner, labelHeight()), options_.label, labelFont(), s.textSecondary);
    y += labelHeight() + 4;
    if (drawsColored()) // wraps without a line limit: kept inside the row
        p.setClipRect(QRectF(kPad, y, inner, height() - y));
    v.paint(p, QPointF(kPad, y), inner, options_.value.isEmpty() ? s.textTertiary : s.text);
}

void SecureField::activate()
{
    if (options_.copyable)
        copy();
}

QAccessible::Role SecureField::accessibleRole() const
{
    return options_.copyable ? QAccessible::Button : QAccessible::StaticText;
}

void SecureField::accessibleState(QAccessible::State& state) const
{
    // A copyable field with nothing to copy is reported as disabled, and accessiblePress refuses
    // it in the same way.
    state.disabled = options_.copyable && options_.value.isEmpty();
    state.passwordEdit = isHiddenValue();
}

bool SecureField::accessiblePress()
{
    if (!options_.copyable || options_.value.isEmpty())
        return false;
    copy();
    return true;
}

void SecureField::copy()
{
    if (options_.value.isEmpty())
        return;
    // Always the raw value: never the masked, grouped or displayed text.
    if (options_.onCopy) {
        // The callback may change the value or delete the field while it runs; these local copies
        // keep both the function and its argument alive until it returns. A field with onCopy
        // doesn't write to the clipboard itself.
        auto cb = options_.onCopy;
        const QString value = options_.value;
        guardedCall(this, "SecureField.onCopy", [&] { cb(value); });
        return;
    }
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setText(options_.value);
}

void SecureField::toggleShown()
{
    show_ = !show_;
    // Masked and revealed text can wrap to different heights, so the layout has to ask again.
    updateGeometry();
    update();
}

void SecureField::openSplitMenu()
{
    QWidget* anchor = split_;
    if (!anchor || !anchor->isVisible())
        return;
    const QRect part = split_->menuPart();
    // The menu's anchor is given in the window's coordinates, and only the chevron part is used,
    // not the whole button.
    const QRect box(split_->mapTo(window(), part.topLeft()), part.size());
    // Set before refreshActions, which reads it to keep the split button visible.
    menuOpen_ = true;
    refreshActions();
    QList<ZavixMenuItem> items;
    if (isMaskable())
        items.append({QStringLiteral("show"), show_ ? options_.strings.hide : options_.strings.show, std::nullopt, false});
    items.append({QStringLiteral("large"), options_.strings.large, std::nullopt, false});
    // The menu answers later, when the field may already be gone, so the callback holds a guarded
    // pointer instead of this.
    QPointer<SecureField> self(this);
    openZavixMenu(box, this, items, {}, [self](ZavixMenuResult r) {
        if (!self)
            return;
        // Reset before the result is looked at, so closing the menu without a choice also lets the
        // actions hide again.
        self->menuOpen_ = false;
        self->refreshActions();
        if (!r)
            return;
        if (r->toString() == QLatin1String("show"))
            self->toggleShown();
        else if (r->toString() == QLatin1String("large"))
            self->showLarge();
    });
}

void SecureField::showLarge()
{
    // While a large view is recorded in large_, another request does nothing, so views don't stack
    // up.
    if (!isVisible() || large_)
        return;
    auto* view = new LargeView(this);
    large_ = view;
    view->open();
}

} // namespace pelmora
