/*
 * Shows a titled card with a scrolling body and a button bar on an overlay layer. open() creates
 * the card and its layer and links them both ways: the layer asks the card for its height when
 * placing it, and the card closes or refits through the layer. Closing by a button, by code or by
 * dismissing the layer ends in SettingsDialog::close, which announces it once. The size is worked
 * out by hand in heightForWidth, which has to match the layout built in the constructor.
 */
#include "vault_ui/settings/settings_dialog.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {
const ZavixDialogMetrics& kSettingsDialogM = kDialogMetrics;

// Places the card in the middle of the window and paints the shadow around it, which the card
// cannot do because it paints only inside its own rectangle.
class SettingsDialogLayer : public OverlayLayer {
public:
    SettingsDialogLayer(QWidget* context, SettingsDialog* card, bool dismissible)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), dismissible, kSettingsDialogM.motion), card_(card)
    {
        setContent(card);
        // Sends an outside dismissal through the card's own close(), so closed() is emitted for it
        // as well.
        connect(this, &OverlayLayer::dismissed, card, [card] { card->close(); });
    }

    void refit()
    {
        // Asks contentGeometry for a new rectangle; the repaint after it moves the shadow, which
        // lies outside the card.
        relayout();
        update();
    }

protected:
    QRect contentGeometry() const override
    {
        const int margin = 24;
        // At least 24 stays free on each side: in a window 400 wide the card gets at most 400 - 48
        // = 352, however wide its content may be.
        const int w = std::min(card_->maxContentWidth() + int(2 * kSettingsDialogM.padding), width() - 2 * margin);
        // The height is asked for the width already limited above, since wrapped text grows taller
        // as the card gets narrower.
        const int h = std::min(card_->heightForWidth(w), height() - 2 * margin);
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kSettingsDialogM.radius, s, &shadows_);
    }

private:
    SettingsDialog* card_;
    ShadowCache shadows_;
};
} // namespace

SettingsDialog::SettingsDialog(QString title, QWidget* body, int maxContentWidth)
    : body_(body), maxContentWidth_(maxContentWidth)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Has to come before the title is moved into the heading below, which may leave it empty.
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kSettingsDialogM.padding), int(kSettingsDialogM.padding), int(kSettingsDialogM.padding), kSettingsDialogM.barPadY);
    column->setSpacing(0);
    auto* heading = new ZavixLabel(std::move(title), ZavixTextStyles::title(), ZavixColorRole::text, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    // The heading must remain the layout's first item, as heightForWidth finds it with itemAt(0).
    column->addWidget(heading);
    // The same 14 is added in heightForWidth; change both together.
    column->addSpacing(14);
    // The content scrolls when the window is too short for it.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body_);
    // setWidget turns the body's fill on; the card's own surface shows through.
    body_->setAutoFillBackground(false);
    // A body that wraps its text is sized by its height for the width the
    // scroll area gives it. Left alone, its layout would set its minimum from
    // the children's minimums, which wrapped text measures at a narrow width,
    // making the body taller than its content: a blank band and a scroll bar.
    if (body_->hasHeightForWidth())
        body_->setMinimumSize(1, 1);
    column->addWidget(scroll, 1);
    column->addSpacing(int(kSettingsDialogM.messageGap));
    bar_ = new QHBoxLayout;
    bar_->setSpacing(kSettingsDialogM.buttonGap);
    // The leading stretch pushes the buttons to the right, where they stand in the order of the
    // addButton calls.
    bar_->addStretch(1);
    column->addLayout(bar_);
}

SettingsDialog* SettingsDialog::open(QWidget* context, QString title, QWidget* body, int maxContentWidth,
                                     bool dismissible)
{
    auto* card = new SettingsDialog(std::move(title), body, maxContentWidth);
    auto* layer = new SettingsDialogLayer(context, card, dismissible);
    // Set before the layer opens, so close() and refit() reach it from the start.
    card->layer_ = layer;
    layer->open();
    return card;
}

SettingsDialog::~SettingsDialog() = default;

ZavixButton* SettingsDialog::addButton(const QString& label, bool primary, std::function<void()> onPressed)
{
    ZavixButton::Options o;
    o.variant = primary ? ZavixButtonVariant::primary : ZavixButtonVariant::ghost;
    o.size = ZavixButtonSize::md;
    auto* button = new ZavixButton(label, std::move(onPressed), o, this);
    bar_->addWidget(button);
    return button;
}

void SettingsDialog::keyPressEvent(QKeyEvent* event)
{
    // Without a handler, or with a modifier held, Escape goes on to the base class like other
    // keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape_) {
        onEscape_();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void SettingsDialog::close()
{
    // A handler of closed() or the layer's dismissed signal can lead back here, so the flag is set
    // before anything is emitted and closed() goes out once.
    if (closing_)
        return;
    closing_ = true;
    // Emitted while the layer still stands, so handlers can use the widgets in the body.
    emit closed();
    if (layer_)
        layer_->close();
}

void SettingsDialog::refit()
{
    // The cast relies on open() having stored a SettingsDialogLayer here.
    if (layer_)
        static_cast<SettingsDialogLayer*>(layer_.data())->refit();
}

int SettingsDialog::heightForWidth(int width) const
{
    // The body's own height plus the fixed parts around it.
    const int inner = width - int(2 * kSettingsDialogM.padding);
    const int bodyH = body_->hasHeightForWidth() ? body_->heightForWidth(inner) : body_->sizeHint().height();
    const QMargins m = layout()->contentsMargins();
    // These are the margins and the two addSpacing gaps of the constructor. A part added to the
    // layout there has to be added here too, or the body gets too little room and scrolls.
    int fixed = m.top() + m.bottom() + 14 + int(kSettingsDialogM.messageGap);
    fixed += layout()->itemAt(0)->widget()->heightForWidth(inner);
    // The bar is counted from the metrics rather than from its buttons, so the height is the same
    // before and after addButton.
    fixed += kSettingsDialogM.buttonHeight + 4;
    return fixed + bodyH + 2;
}

QSize SettingsDialog::sizeHint() const
{
    // The wished size, with no regard to the window; contentGeometry applies that limit.
    const int w = maxContentWidth_ + int(2 * kSettingsDialogM.padding);
    return {w, heightForWidth(w)};
}

void SettingsDialog::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, kSettingsDialogM.radius, kSettingsDialogM.radius);
    p.fillPath(shape, s.surface);
    // A pen is centred on its path, so the outline is drawn half its width further in. With a
    // border of 1 it runs at 0.5 and covers 0 to 1, and no part is cut off at the widget's edge.
    const qreal half = kSettingsDialogM.borderWidth / 2;
    p.setPen(QPen(s.border, kSettingsDialogM.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), kSettingsDialogM.radius - half, kSettingsDialogM.radius - half);
}

} // namespace pelmora::ui
