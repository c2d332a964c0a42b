/*
 * Draws one labelled value as a row, masked or clear, and gives it copy, reveal and large-view
 * actions. Hover or an open menu makes actionsVisible() true; refreshActions() then shows the
 * action widget, places it and repaints. The split button only emits signals: the field answers
 * them with copy() or openSplitMenu(), and the menu's result leads to toggleShown() or
 * showLarge(). Measuring and painting both go through valueView() and rightReserve(), so the row's
 * height and its drawn text must be changed together.
 */
#include "design_system/components/secure_field.h"

#include "design_system/components/colored_password_text.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/secure_field_tokens.h"
#include "platform/memory/wipe_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace pelmora {

namespace {

const ZavixSecureFieldMetrics& kSecureFieldM = kSecureFieldMetrics;
// Stands in for an empty value on screen only. copy() reads options_.value and returns early when
// that is empty, so the dash never reaches the clipboard.
const QString kEmpty = QStringLiteral("—");

QFont secureFieldLabelFont()
{
    return zavixFont(kSecureFieldM.labelSize, 500);
}
// Rounded up to a whole pixel because heightForWidth() and paintEvent() both add it to their sums;
// a different rounding in one of them would shift the value against the measured height.
qreal labelHeight()
{
    return std::ceil(QFontMetricsF(secureFieldLabelFont()).height());
}

QFont copyFont()
{
    return zavixFont(kSecureFieldM.split.textSize, 600);
}

// The large view: the value big and grouped for reading, always in the clear.
class LargeView : public OverlayLayer {
public:
    // Takes the label, note and grouped value as they are now, so a later setValue() on the field
    // does not change a view that is already open. The grouped text is for reading only: the copy
    // button goes back to the field and copies its raw value.
    LargeView(SecureField* field)
        : OverlayLayer(field, withOpacity(field->scheme().background, kSecureFieldM.large.barrierOpacity), true,
                       kSecureFieldM.large.motion)
    {
        auto* card = new QWidget;
        card->setAttribute(Qt::WA_TranslucentBackground);
        copy_ = new ZavixIconButton(
            ZavixIcons::copy,
            [this, f = QPointer<SecureField>(field)] {
                if (f)
                    f->copy();
                close();
            },
            field->options().strings.copy, kSecureFieldM.large.copyButton, false, card);
        label_ = field->options().label;
        note_ = field->options().strings.largeNote;
        grouped_ = groupForReading(field->options().value);
        setAccessibleName(label_);
        setContent(card);
    }

protected:
    // Built anew on each call and used by both contentGeometry() and paintContentBackdrop(), so
    // the height reserved for the value matches the text that is drawn. Both must pass the same
    // width, the inner width less valueInset on each side.
    TextView valueView() const
    {
        TextView v = ColoredPasswordText::makeView(grouped_, kSecureFieldM.large.valueSize, 600, kSecureFieldM.large.valueSpacing, 0, true,
                                                   ColoredPasswordText::Overflow::clip, scheme());
        v.setAlignment(Qt::AlignHCenter);
        return v;
    }
    TextView noteView() const { return TextView(note_, zavixFont(kSecureFieldM.large.noteSize), 0); }

    QRect contentGeometry() const override
    {
        const auto& m = kSecureFieldM.large;
        // The card follows the window less a margin on both sides, held between minWidth and
        // maxWidth. With a margin of 20, a 400 wide window asks for 360. In a very narrow window
        // minWidth wins, so the card can be wider than the window.
        const int w = std::min(m.maxWidth, std::max(m.minWidth, width() - 2 * m.windowMargin));
        const qreal inner = w - m.padLeft - m.padRight;
        const qreal h = m.padTop + m.header + m.headerGap + valueView().heightForWidth(inner - 2 * m.valueInset) +
                        m.noteGap + noteView().heightForWidth(inner) + m.padBottom;
        const int hh = int(std::ceil(h));
        // The button is a real child widget while the rest of the card is painted, so it has to be
        // placed by hand whenever the geometry is worked out. Its coordinates are relative to the
        // card, not to the window.
        copy_->move(int(w - m.padRight - m.copyButton), int(m.padTop - m.headerRaise));
        // Centred both ways, but the top is never negative: a card taller than the window starts
        // at 0 and keeps its header in view.
        return QRect((width() - w) / 2, std::max(0, (height() - hh) / 2), w, hh);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        // The card itself: drawn here so it moves with the opening motion.
        const ZavixColorScheme& s = scheme();
        const auto& m = kSecureFieldM.large;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // A stroke is centred on its path, so the rectangle is pulled in by half the border. A
        // border of 1 gives an inset of 0.5 and the whole line stays inside r.
        const qreal half = m.borderWidth / 2;
        p.setPen(QPen(s.divider, m.borderWidth));
        p.setBrush(s.surface);
        p.drawRoundedRect(r.adjusted(half, half, -half, -half), m.radius, m.radius);
        const qreal inner = r.width() - m.padLeft - m.padRight;
        const qreal left = r.left() + m.padLeft;
        qreal y = r.top() + m.padTop;
        drawElidedText(p, QRectF(left, y - m.headerRaise, inner - m.labelReserve, m.header), label_,
                       zavixFont(m.labelSize, 600), s.textSecondary);
        // The header is drawn headerRaise higher than padTop, and this step carries the same shift
        // on to the value and the note. contentGeometry() does not subtract it, so that much extra
        // space remains below the note.
        y += m.header - m.headerRaise + m.headerGap;
        const TextView v = valueView();
        const qreal vh = v.heightForWidth(inner - 2 * m.valueInset);
        v.paint(p, QPointF(left + m.valueInset, y), inner - 2 * m.valueInset, s.text);
        y += vh + m.noteGap;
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

// The size is fixed once from the label, which has no setter. SecureField relies on this:
// rightReserve() reads width() while resizeEvent() places by sizeHint(), and the two must agree.
SecureFieldSplitButton::SecureFieldSplitButton(QString copyLabel, QWidget* parent)
    : ThemedWidget(parent), copyLabel_(std::move(copyLabel))
{
    ensureAccessibleFactory();
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleName(copyLabel_);
}

QSize SecureFieldSplitButton::sizeHint() const
{
    const auto& m = kSecureFieldM.split;
    const int copyW = int(std::ceil(textWidth(copyLabel_, copyFont()) + 2 * m.copyPadX));
    const int h = std::max<int>(int(std::ceil(QFontMetricsF(copyFont()).height())) + 2 * m.padY, m.minHeight);
    // The extra 1 is the divider's column. With a copy part of 40 and a menuWidth of 24 the button
    // is 65 wide: copy covers x 0 to 39, the divider is at 40 and the menu covers 41 to 64.
    return {copyW + 1 + m.menuWidth, h};
}

QRect SecureFieldSplitButton::copyPart() const
{
    const int copyW = int(std::ceil(textWidth(copyLabel_, copyFont()) + 2 * kSecureFieldM.split.copyPadX));
    return QRect(0, 0, copyW, height());
}

QRect SecureFieldSplitButton::menuPart() const
{
    const QRect c = copyPart();
    // QRect::right() is the last column inside the rectangle, 39 for a width of 40, so adding 2
    // steps over the divider at 40 and starts the menu part at 41.
    return QRect(c.right() + 2, 0, width() - c.width() - 1, height());
}

void SecureFieldSplitButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // 0 is the copy part, 1 the menu part and -1 neither, which includes the divider column.
    // paintEvent() tests the same numbers.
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

// The release position alone decides which signal goes out. Letting go on the divider or outside
// the button emits nothing.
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
    const auto& m = kSecureFieldM.split;
    const qreal half = m.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath shape;
    shape.addRoundedRect(box, m.radius, m.radius);
    p.fillPath(shape, s.surface);
    p.save();
    // The hover fill is a plain rectangle, so it is clipped to the rounded shape to keep its
    // corners from sticking out. The clip ends before the text and the outline are drawn, and the
    // outline comes last to lie over the edge of the fill.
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
    p.fillRect(QRectF(c.right() + 1, (height() - m.dividerHeight) / 2.0, m.dividerWidth, m.dividerHeight), s.divider);
    paintIcon(p, QRectF(menuPart()), ZavixIcons::chevronDown, m.chevron, s.textSecondary);
    p.setPen(QPen(s.divider, m.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

SecureField::SecureField(SecureFieldOptions options, QWidget* parent)
    : ZavixInteractive({.pointerCursor = false}, parent), options_(std::move(options))
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    // A field without a mask starts as shown, a masked one as hidden. This has to be set before
    // refreshActions() runs at the end.
    show_ = effectiveMaskValue() == SecureFieldMask::none;
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(options_.label);
    // A supplied action takes the place of the split button, so split_ stays null whenever there
    // is an action or the field is not copyable. Code that uses split_ has to test it first.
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
    refreshActions();
}

SecureField::~SecureField()
{
    wipeString(options_.value);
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
    const QString shown = isHiddenValue() ? applyMask(options_.value, effectiveMaskValue()) : options_.value;
    return shown.isEmpty() ? kEmpty : shown;
}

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
    // The old string is moved out, not copied, because QString shares its buffer: a copy would
    // make this row hold it twice at the moment of the wipe.
    QString old = std::exchange(options_.value, value);
    wipeString(old);
    refreshActions();
    updateGeometry();
    update();
}

// The one condition behind the visibility, the placement, the reserved width and the hover
// background. menuOpen_ is part of it so that the button stays in place while the pointer is away
// on the menu.
bool SecureField::actionsVisible() const
{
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
    // Showing or hiding a child does not resize the field, so the placement is run by hand.
    // resizeEvent() must therefore never read its event, which is null here.
    resizeEvent(nullptr);
    update();
}

// Has to mirror resizeEvent(). With a trailing width of 20, a gap of 8 and an action of 30 the
// result is 58, or 28 while the action is hidden and evenWhenHidden is false. An empty value
// reserves nothing, as neither element is shown then.
qreal SecureField::rightReserve(bool evenWhenHidden) const
{
    if (options_.value.isEmpty())
        return 0;
    qreal r = 0;
    if (options_.trailing)
        r += options_.trailing->sizeHint().width() + kSecureFieldM.trailingGap;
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
        return ColoredPasswordText::makeView(options_.value, kSecureFieldM.valueSize, 500, kSecureFieldM.revealedSpacing, 0, true,
                                             ColoredPasswordText::Overflow::clip, scheme());
    // Revealed monospace values open up their letters for reading.
    const bool spaced = options_.monospace && !isHiddenValue();
    TextView v(displayedText(), zavixFont(kSecureFieldM.valueSize, 400, spaced ? kSecureFieldM.revealedSpacing : -0.1, options_.monospace),
               kSecureFieldM.valueSize * kSecureFieldM.valueLineHeight);
    v.setMaxLines(options_.multiline ? 0 : 1);
    return v;
}

int SecureField::heightForWidth(int width) const
{
    // Room for the hover actions even while hidden, so showing them never reflows the row.
    const qreal inner = std::max<qreal>(kSecureFieldM.minMeasureWidth, width - 2 * kSecureFieldM.padding - rightReserve(true));
    // Measured at the narrowest text width, with the actions shown, so text that wraps more on
    // hover still fits. The lower bound on inner keeps a very small width from giving a zero or
    // negative measure.
    qreal h = labelHeight() + kSecureFieldM.labelGap + valueView().heightForWidth(inner);
    if (options_.action)
        h = std::max<qreal>(h, options_.action->height());
    if (split_)
        h = std::max<qreal>(h, split_->height());
    return int(std::ceil(h + 2 * kSecureFieldM.padding));
}

QSize SecureField::sizeHint() const
{
    return {kSecureFieldM.widthHint, heightForWidth(kSecureFieldM.widthHint)};
}

QSize SecureField::minimumSizeHint() const
{
    return {kSecureFieldM.minWidth, heightForWidth(kSecureFieldM.minWidth)};
}

void SecureField::resizeEvent(QResizeEvent*)
{
    // From the right: the hover action (or split button), then the trailing element.
    qreal right = width() - kSecureFieldM.padding;
    // Places one widget against the right edge and moves that edge to the widget's left side. In a
    // row 300 wide with padding 12, an action of 30 lands at x 258; after a gap of 8 a trailing
    // element of 20 lands at 230, which is also where paintEvent() ends the value. A widget
    // without a valid size hint keeps its present size.
    auto place = [&](QWidget* w) {
        const QSize s = w->sizeHint().isValid() ? w->sizeHint() : w->size();
        const int y = options_.multiline ? int(kSecureFieldM.padding) : (height() - s.height()) / 2;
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
        right -= kSecureFieldM.trailingGap;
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
    const qreal valueRight = width() - kSecureFieldM.padding - rightReserve(false);
    const qreal inner = std::max<qreal>(kSecureFieldM.minPaintWidth, valueRight - kSecureFieldM.padding);
    // Measured and painted from one view, so the text is laid out once.
    const TextView v = valueView();
    const qreal contentH = labelHeight() + kSecureFieldM.labelGap + v.heightForWidth(inner);
    // A single-line row centres its label and value but never rises above the padding: height 60
    // and content 40 give 10, which a padding of 12 raises to 12. A multiline row starts at the
    // top, as its actions do.
    qreal y = options_.multiline ? kSecureFieldM.padding : std::max(kSecureFieldM.padding, (height() - contentH) / 2);
    drawElidedText(p, QRectF(kSecureFieldM.padding, y, inner, labelHeight()), options_.label, secureFieldLabelFont(), s.textSecondary);
    y += labelHeight() + kSecureFieldM.labelGap;
    if (drawsColored()) // wraps without a line limit: kept inside the row
        p.setClipRect(QRectF(kSecureFieldM.padding, y, inner, height() - y));
    v.paint(p, QPointF(kSecureFieldM.padding, y), inner, options_.value.isEmpty() ? s.textTertiary : s.text);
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
        // The callback may replace the value or destroy this field. Local copies keep the function
        // and the string it was given alive until it returns.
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
    updateGeometry();
    update();
}

void SecureField::openSplitMenu()
{
    QWidget* anchor = split_;
    if (!anchor || !anchor->isVisible())
        return;
    const QRect part = split_->menuPart();
    // The menu is given its anchor in window coordinates, so the chevron part is mapped out of the
    // split button first.
    const QRect box(split_->mapTo(window(), part.topLeft()), part.size());
    // Set before refreshActions() so the actions stay visible while the menu is open. The result
    // handler clears it before its own refresh, even when nothing was chosen, or the row would
    // keep its hover look.
    menuOpen_ = true;
    refreshActions();
    QList<ZavixMenuItem> items;
    // An unmasked value has nothing to reveal, so its menu offers only the large view. The ids
    // given here are the strings the handler compares with.
    if (isMaskable())
        items.append({QStringLiteral("show"), show_ ? options_.strings.hide : options_.strings.show, std::nullopt, false});
    items.append({QStringLiteral("large"), options_.strings.large, std::nullopt, false});
    QPointer<SecureField> self(this);
    openZavixMenu(box, this, items, {}, [self](ZavixMenuResult r) {
        if (!self)
            return;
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
    // large_ is a QPointer and turns null when the view is destroyed. Until then a second request
    // is ignored, so one field has at most one large view.
    if (!isVisible() || large_)
        return;
    auto* view = new LargeView(this);
    large_ = view;
    view->open();
}

} // namespace pelmora
