/*
 * Shows a card that asks for a decision and reports one ConfirmAnswer. open() builds the card,
 * puts it in a ConfirmLayer over the context and returns at once; show() wraps that in a coroutine
 * that waits for the answer. Buttons and the layer's dismissal all end in finish(), and a card
 * destroyed unanswered reports from its destructor; done_ keeps the two from both answering.
 * Geometry is computed by hand: the same height helpers serve measuring, button placement and
 * painting, so they must change together.
 */
#include "design_system/components/confirm_dialog.h"
#include "design_system/theme/component_texts.h"

#include "platform/async/completer.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
TextView confirmDialogTitleView(const QString& t)
{
    const ZavixTextStyle st = ZavixTextStyles::title();
    return TextView(t, st.font(), st.lineHeight());
}

TextView messageView(const QString& t, const ZavixDialogMetrics& m)
{
    return TextView(t, zavixFont(m.messageSize), m.messageSize * m.messageLineHeight);
}
} // namespace

class ConfirmLayer : public OverlayLayer {
public:
    ConfirmLayer(QWidget* context, ConfirmDialog* card)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, card->metrics_.motion), card_(card)
    {
        setAccessibleName(componentText(context, ComponentText::dismiss));
        setContent(card);
        // The card is the connection's context object, so the lambda cannot run after the card is
        // destroyed.
        connect(this, &OverlayLayer::dismissed, card, [card] { card->finish(ConfirmAnswer::dismissed); });
    }

protected:
    QRect contentGeometry() const override
    {
        const int w = ConfirmDialog::cardWidthFor(width());
        const int h = card_->heightForWidth(w);
        // Centred: a card 300 high in a layer 800 high starts at 250. One taller than the layer
        // starts at 0, so its top stays in view and the overflow falls at the bottom.
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, card_->metrics_.radius, s, &shadows_);
    }

private:
    ConfirmDialog* card_;
    ShadowCache shadows_;
};

bool ConfirmDialog::isNarrow() const
{
    // Judged by the parent's width, not the card's own; a card without a parent counts as wide.
    return parentWidget() && narrowFor(parentWidget()->width());
}

int ConfirmDialog::cardWidthFor(int windowWidth)
{
    const ZavixDialogMetrics& m = kDialogMetrics;
    const int available = narrowFor(windowWidth) ? windowWidth - 2 * m.narrowMargin : windowWidth;
    // The outer limit stops a window narrower than its two margins from giving a negative width.
    return std::max(0, std::min(m.maxWidth, available));
}

ConfirmDialog::ConfirmDialog(QString confirmLabel, QString message, QString title, Options options,
                             const ZavixDialogMetrics& metrics)
    : metrics_(metrics), title_(std::move(title)), message_(std::move(message)), options_(std::move(options))
{
    setAttribute(Qt::WA_TranslucentBackground);
    ZavixButton::Options md;
    md.size = ZavixButtonSize::md;

    ZavixButton::Options c = md;
    c.variant = ZavixButtonVariant::primary;
    c.danger = options_.dangerConfirm;
    confirm_ = new ZavixButton(confirmLabel, [this] { finish(ConfirmAnswer::confirmed); }, c, this);
    // Without a label secondary_ stays null, and the bar height and button layout then leave it
    // out.
    if (options_.secondaryLabel) {
        ZavixButton::Options s = md;
        s.variant = ZavixButtonVariant::secondary;
        s.danger = options_.secondaryDanger;
        secondary_ = new ZavixButton(*options_.secondaryLabel, [this] { finish(ConfirmAnswer::secondary); }, s, this);
    }
    ZavixButton::Options g = md;
    g.variant = ZavixButtonVariant::ghost;
    // Cancel gives the same answer as dismissing the layer, so callers cannot tell the two apart.
    cancel_ = new ZavixButton(options_.cancelLabel.value_or(componentText(true, ComponentText::cancel)), [this] { finish(ConfirmAnswer::dismissed); },
                              g, this);
    if (options_.body)
        body_ = options_.body(this);
    // The card itself takes no focus: a button does (showEvent).
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title_);
    setAccessibleDescription(message_);
}

ConfirmDialog* ConfirmDialog::open(QWidget* context, QString confirmLabel, QString message, QString title,
                                   Options options, std::function<void(ConfirmAnswer)> onResult)
{
    auto* card = new ConfirmDialog(std::move(confirmLabel), std::move(message), std::move(title), std::move(options));
    // The callback and the layer are set before the layer opens, so an answer given from then on
    // finds both.
    card->onResult_ = std::move(onResult);
    auto* layer = new ConfirmLayer(context, card);
    card->layer_ = layer;
    layer->open();
    return card;
}

QCoro::Task<ConfirmAnswer> ConfirmDialog::show(QWidget* context, QString confirmLabel, QString message,
                                               QString title, Options options)
{
    // The callback completes a copy of the completer while the coroutine awaits the original. An
    // unanswered card still resumes it, through the destructor's "dismissed".
    async::Completer<ConfirmAnswer> answer;
    open(context, std::move(confirmLabel), std::move(message), std::move(title), std::move(options),
         [answer](ConfirmAnswer a) { answer.complete(a); });
    co_return co_await answer;
}

ConfirmDialog::~ConfirmDialog()
{
    // Torn down unanswered (its layer, overlay host or window went away):
    // the answer is "dismissed", delivered once the teardown is over so the
    // awaiting code never runs inside it.
    if (done_)
        return;
    done_ = true;
    // The posted lambda holds its own copy of the callback, so running it later reads no member of
    // the destroyed card.
    if (auto callback = std::move(onResult_))
        postGuarded(this, "ConfirmDialog.onResult", [callback] { callback(ConfirmAnswer::dismissed); });
}

void ConfirmDialog::finish(ConfirmAnswer answer)
{
    if (done_)
        return;
    // Set before the layer closes: should closing emit dismissed, the nested call returns at the
    // check above and the first answer stands. The callback is moved to a local for the same
    // reason and runs after the close has been requested.
    done_ = true;
    auto callback = std::move(onResult_);
    if (layer_)
        layer_->close();
    if (callback)
        guardedCall(this, "ConfirmDialog.onResult", [&] { callback(answer); });
}

qreal ConfirmDialog::messageBottom(int width) const
{
    const ZavixDialogMetrics& m = metrics_;
    const qreal inner = width - 2 * m.padding;
    // Adds up the same steps paintEvent takes downwards: padding, tile, gap, title, gap, message.
    // A step changed in one place only would shift the body and the bar against the painted text.
    return m.padding + m.tile + m.tileGap + confirmDialogTitleView(title_).heightForWidth(inner) + m.titleGap +
           messageView(message_, m).heightForWidth(inner);
}

int ConfirmDialog::bodyHeight(int dialogWidth) const
{
    if (!body_)
        return 0;
    // A body that wraps (a text box) is as tall as it needs at the width it gets.
    const int width = dialogWidth - 2 * int(metrics_.padding);
    const int wanted = body_->hasHeightForWidth() ? body_->heightForWidth(width) : body_->sizeHint().height();
    // The minimum height is the floor, which also covers a body whose size hint is invalid (-1).
    return std::max(wanted, body_->minimumHeight());
}

qreal ConfirmDialog::upperHeight(int width) const
{
    const ZavixDialogMetrics& m = metrics_;
    const qreal body = body_ ? m.messageGap + bodyHeight(width) : 0;
    // With a body there is a gap on both sides of it; without one, a single gap parts the message
    // from the bar.
    return messageBottom(width) + body + m.messageGap;
}

qreal ConfirmDialog::barHeight() const
{
    const ZavixDialogMetrics& m = metrics_;
    // Stacked when narrow, one row otherwise; the divider above takes 1.
    const int rows = isNarrow() ? (secondary_ ? 3 : 2) : 1;
    // For example, with padding 12, button height 40 and gap 8, three stacked buttons take 12 +
    // 120 + 16 + 12 + 1 = 161, and a single row takes 65.
    return m.barPadY + rows * m.buttonHeight + (rows - 1) * m.buttonGap + m.barPadY + 1;
}

int ConfirmDialog::heightForWidth(int width) const
{
    return int(std::ceil(upperHeight(width) + barHeight()));
}

QSize ConfirmDialog::sizeHint() const
{
    return {metrics_.maxWidth, heightForWidth(metrics_.maxWidth)};
}

ZavixButton* ConfirmDialog::defaultButton() const
{
    // Enter answers as a careful person would: a destructive action asks to
    // be chosen on purpose.
    return options_.dangerConfirm || options_.cancelIsDefault ? cancel_ : confirm_;
}

void ConfirmDialog::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // Shown once for its snapshot and again when it has settled; each time
    // the default button holds the focus unless another button does.
    QWidget* focus = window() ? window()->focusWidget() : nullptr;
    // Focus is left alone only if it sits on a visible widget inside the card. Focus elsewhere in
    // the window is pulled in, and an answered card no longer takes it.
    if (!done_ && !(focus && isAncestorOf(focus) && focus->isVisible()))
        defaultButton()->setFocus(Qt::TabFocusReason);
}

void ConfirmDialog::resizeEvent(QResizeEvent*)
{
    layoutButtons();
}

void ConfirmDialog::layoutButtons()
{
    const ZavixDialogMetrics& m = metrics_;
    // The extra 1 skips the divider that paintEvent draws at this rounded-up height.
    const int barTop = int(std::ceil(upperHeight(width()))) + 1;
    if (body_) {
        const int top = int(std::ceil(messageBottom(width()) + m.messageGap));
        const int pad = int(m.padding);
        body_->setGeometry(pad, top, width() - 2 * pad, bodyHeight(width()));
    }
    QList<ZavixButton*> order{confirm_};
    if (secondary_)
        order.append(secondary_);
    order.append(cancel_);
    // Stacked buttons take the full width between the insets, with confirm on top and cancel at
    // the bottom.
    if (isNarrow()) {
        int y = barTop + m.barPadY;
        for (ZavixButton* b : order) {
            b->setGeometry(m.barInsetX, y, width() - 2 * m.barInsetX, m.buttonHeight);
            y += m.buttonHeight + m.buttonGap;
        }
        return;
    }
    // Right-aligned row in the order confirm, secondary, cancel.
    int x = width() - m.barInsetX;
    // Placed from the right edge, hence the reverse walk. At width 400, inset 20 and gap 10, a
    // cancel button 80 wide starts at 300 and the next one ends at 290.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int w = (*it)->sizeHint().width();
        x -= w;
        (*it)->setGeometry(x, barTop + m.barPadY, w, m.buttonHeight);
        x -= m.buttonGap;
    }
}

void ConfirmDialog::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const ZavixDialogMetrics& m = metrics_;
    const ToneColors tone = confirmToneColors(s, options_.tone);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, m.radius, m.radius);
    p.fillPath(shape, s.surface);
    p.save();
    // The bar is a plain rectangle, so the clip cuts its lower corners to the card's rounding. The
    // restore ends the clip before the rest is drawn.
    p.setClipPath(shape);
    const qreal barTop = std::ceil(upperHeight(width()));
    p.fillRect(QRectF(0, barTop, box.width(), box.height() - barTop), s.fill);
    p.fillRect(QRectF(0, barTop, box.width(), 1), s.divider);
    p.restore();

    // Icon tile, title and message.
    const QRectF tile(m.padding, m.padding, m.tile, m.tile);
    p.setPen(Qt::NoPen);
    p.setBrush(tone.background);
    p.drawRoundedRect(tile, m.tileRadius, m.tileRadius);
    paintIcon(p, tile, options_.icon, m.tileIcon, tone.foreground);
    const qreal inner = box.width() - 2 * m.padding;
    qreal y = tile.bottom() + m.tileGap;
    const TextView title = confirmDialogTitleView(title_);
    const qreal th = title.heightForWidth(inner);
    title.paint(p, QPointF(m.padding, y), inner, s.text);
    y += th + m.titleGap;
    messageView(message_, m).paint(p, QPointF(m.padding, y), inner, s.textSecondary);

    // A pen is centred on its path, so the outline moves in by half its width to stay inside the
    // widget; the radius shrinks by as much to keep the corners concentric. It is drawn last, over
    // the fills.
    const qreal half = m.borderWidth / 2;
    p.setPen(QPen(s.border, m.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), m.radius - half, m.radius - half);
}

} // namespace pelmora
