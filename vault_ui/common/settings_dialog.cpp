#include "vault_ui/common/settings_dialog.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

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

// The title's glyph, in the accent colour of the theme in effect.
class SettingsDialogTitleIcon : public ZavixIcon {
public:
    SettingsDialogTitleIcon(ZavixIcons icon, ZavixColorRole role, QWidget* parent)
        : ZavixIcon(icon, 18, std::nullopt, parent), role_(role)
    {
        setColor(scheme().role(role_));
    }

protected:
    void themeChanged() override
    {
        setColor(scheme().role(role_));
        ZavixIcon::themeChanged();
    }

private:
    ZavixColorRole role_;
};

class SettingsDialogLayer : public OverlayLayer {
public:
    SettingsDialogLayer(QWidget* context, SettingsDialog* card, bool dismissible)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), dismissible, kSettingsDialogM.motion), card_(card)
    {
        setContent(card);
        connect(this, &OverlayLayer::dismissed, card, [card] { card->close(); });
    }

    void refit()
    {
        relayout();
        update();
    }

protected:
    QRect contentGeometry() const override
    {
        const int margin = 24;
        const int w = std::min(card_->maxContentWidth() + int(2 * kSettingsDialogM.padding), width() - 2 * margin);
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

SettingsDialog::SettingsDialog(QString title, QWidget* body, int maxContentWidth, std::optional<ZavixIcons> titleIcon,
                               ZavixColorRole titleIconRole)
    : body_(body), maxContentWidth_(maxContentWidth)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kSettingsDialogM.padding), int(kSettingsDialogM.padding), int(kSettingsDialogM.padding), kSettingsDialogM.barPadY);
    column->setSpacing(kSpace0);
    // A dialog whose body carries its own heading (the about card) has none.
    if (!title.isEmpty()) {
        auto* heading = new ZavixLabel(std::move(title), ZavixTextStyles::title(), ZavixColorRole::text, this);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        heading_ = heading;
        if (titleIcon) {
            auto* row = new QHBoxLayout;
            row->setSpacing(kSpace8);
            auto* icon = new SettingsDialogTitleIcon(*titleIcon, titleIconRole, this);
            icon->setObjectName(QStringLiteral("dialogTitleIcon"));
            titleIcon_ = icon;
            row->addWidget(icon, 0, Qt::AlignVCenter);
            row->addWidget(heading, 1);
            column->addLayout(row);
        } else {
            column->addWidget(heading);
        }
        column->addSpacing(kSpace14);
    }
    // The content scrolls when the window is too short for it.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of the Tab chain of its own: the controls inside are the stops.
    scroll->setFocusPolicy(Qt::NoFocus);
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
    bar_->addStretch(1);
    column->addLayout(bar_);
}

SettingsDialog* SettingsDialog::open(QWidget* context, QString title, QWidget* body, int maxContentWidth,
                                     bool dismissible, std::optional<ZavixIcons> titleIcon, ZavixColorRole titleIconRole)
{
    auto* card = new SettingsDialog(std::move(title), body, maxContentWidth, titleIcon, titleIconRole);
    auto* layer = new SettingsDialogLayer(context, card, dismissible);
    card->layer_ = layer;
    layer->open();
    return card;
}

SettingsDialog::~SettingsDialog() = default;

ZavixButton* SettingsDialog::addButton(const QString& label, bool primary, std::function<void()> onPressed)
{
    return addButton(label, primary ? ZavixButtonVariant::primary : ZavixButtonVariant::ghost, ZavixButtonSize::md,
                     std::move(onPressed));
}

ZavixButton* SettingsDialog::addButton(const QString& label, ZavixButtonVariant variant, ZavixButtonSize size,
                                       std::function<void()> onPressed)
{
    ZavixButton::Options o;
    o.variant = variant;
    o.size = size;
    return addButton(label, o, std::move(onPressed));
}

ZavixButton* SettingsDialog::addButton(const QString& label, const ZavixButtonOptions& options,
                                       std::function<void()> onPressed)
{
    auto* button = new ZavixButton(label, std::move(onPressed), options, this);
    bar_->addWidget(button);
    return button;
}

void SettingsDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape_) {
        onEscape_();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void SettingsDialog::close()
{
    if (closing_)
        return;
    closing_ = true;
    emit closed();
    if (layer_)
        layer_->close();
}

void SettingsDialog::refit()
{
    if (layer_)
        static_cast<SettingsDialogLayer*>(layer_.data())->refit();
}

int SettingsDialog::heightForWidth(int width) const
{
    // The body's own height plus the fixed parts around it.
    const int inner = width - int(2 * kSettingsDialogM.padding);
    const int bodyH = body_->hasHeightForWidth() ? body_->heightForWidth(inner) : body_->sizeHint().height();
    const QMargins m = layout()->contentsMargins();
    int fixed = m.top() + m.bottom() + int(kSettingsDialogM.messageGap);
    if (heading_) {
        // The title's row: the glyph before it takes its width and can be the taller.
        const int textWidth = titleIcon_ ? inner - titleIcon_->sizeHint().width() - 8 : inner;
        int titleH = heading_->heightForWidth(textWidth);
        if (titleIcon_)
            titleH = std::max(titleH, titleIcon_->sizeHint().height());
        fixed += titleH + 14;
    }
    fixed += kSettingsDialogM.buttonHeight + 4;
    return fixed + bodyH + 2;
}

QSize SettingsDialog::sizeHint() const
{
    const int w = maxContentWidth_ + int(2 * kSettingsDialogM.padding);
    return {w, heightForWidth(w)};
}

void SettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDialogCard(p, QRectF(rect()), kSettingsDialogM.radius, kSettingsDialogM.borderWidth, scheme().surface, scheme().border);
}

} // namespace pelmora::ui
