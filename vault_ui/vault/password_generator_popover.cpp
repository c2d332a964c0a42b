/*
 * Opens a password generator from a gear button, as a floating card or, on the mobile layout, as a
 * bottom sheet. toggle picks the form; both build their panel through makePanel, which reads the
 * field's current value and routes generated text back to onUse_. The card sits in an overlay
 * layer whose dismissal leads back to closeCard, so open_ and the gear's active state follow it.
 * openings_ has to be raised before makePanel, which puts the count in the panel's name.
 */
#include "vault_ui/vault/password_generator_popover.h"

#include "vault_ui/common/layout_mode.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/generator/password_generator_panel.h"
#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

// Works with the assumed card size, not the real one. In an 800 x 600 overlay a 28 px gear at
// (500, 100) gives left 500 + 28 - 340 = 188 and top 100 + 28 + 8 = 136. With the gear at y 500
// the card would end at 896, so it goes above, at 500 - 360 - 8 = 132.
QPoint popoverCardPosition(const QRect& button, const QSize& overlay)
{
    const int w = kPopoverCardSize.width();
    const int h = kPopoverCardSize.height();
    const int m = kPopoverMargin;
    int left = button.x() + button.width() - w;
    if (left < m)
        left = m;
    // Runs after the left clamp, so the right margin wins in an overlay too narrow for both: at a
    // width of 350 left becomes 2, not 8.
    if (left + w > overlay.width() - m)
        left = overlay.width() - w - m;
    int top = button.y() + button.height() + m;
    if (top + h > overlay.height() - m) {
        const int above = button.y() - h - m;
        // When there is no room above either, the card stays below the gear.
        if (above >= m)
            top = above;
    }
    return {left, top};
}

namespace {

// The card: a bordered, rounded surface around a compact panel.
class PopoverCard : public ThemedWidget {
public:
    explicit PopoverCard(QWidget* parent = nullptr) : ThemedWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        // The insets keep the panel off the border that paintEvent draws.
        layout->setContentsMargins(kBorderInsets);
    }
    void setPanel(QWidget* panel) { layout()->addWidget(panel); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusXl, scheme().surface, scheme().border);
    }
};

// A transparent layer under the card: a tap outside closes the card and
// reaches nothing beneath it.
class CardLayer : public OverlayLayer {
public:
    CardLayer(QWidget* context, QRect button, PopoverCard* card)
        : OverlayLayer(context, QColor(0, 0, 0, 0), true, ZavixLayerMotion{120, 90, 0.98}), button_(button),
          card_(card)
    {
        setContent(card);
    }

protected:
    QRect contentGeometry() const override
    {
        const QPoint at = popoverCardPosition(button_, size());
        // A short panel gets a short card; a tall one is cut to the height the position was worked
        // out for.
        const int h = std::min(card_->sizeHint().height(), kPopoverCardSize.height());
        return QRect(at, QSize(kPopoverCardSize.width(), h));
    }
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kRadiusXl, s, &shadows_);
    }

private:
    QRect button_;
    PopoverCard* card_;
    ShadowCache shadows_;
};

} // namespace

PasswordGeneratorPopover::PasswordGeneratorPopover(rx::Container& container, std::function<QString()> currentPassword,
                                                   std::function<void(const QString&)> onUse, QWidget* parent)
    : QWidget(parent), container_(container), currentPassword_(std::move(currentPassword)), onUse_(std::move(onUse))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kNoMargins);
    gear_ = new ZavixIconButton(ZavixIcons::settings, [this] { toggle(); },
                                pick(this, QStringLiteral("Password generator"), QStringLiteral("密码生成器")), 28,
                                false, this);
    layout->addWidget(gear_);
}

PasswordGeneratorPopover::~PasswordGeneratorPopover()
{
    // The card goes with the row that holds the gear.
    if (card_)
        card_->close();
}

PasswordGeneratorPanel* PasswordGeneratorPopover::makePanel(QWidget* parent)
{
    PasswordGeneratorPanelConfig config;
    config.compact = true;
    const QString current = currentPassword_ ? currentPassword_() : QString();
    // An empty field leaves initialPassword as the config has it by default.
    if (!current.isEmpty())
        config.initialPassword = current;
    config.maskInitial = fieldMasked_ && fieldMasked_();
    QPointer<PasswordGeneratorPopover> self(this);
    // The panel sits in the card or sheet, not in this widget, and may still generate after this
    // widget is gone; hence the guarded pointer instead of a plain this.
    config.onGenerated = [self](const QString& text) {
        if (self && self->onUse_)
            self->onUse_(text);
    };
    auto* panel = new PasswordGeneratorPanel(container_, config, parent);
    panel->setObjectName(QStringLiteral("gen-panel-%1").arg(openings_));
    panel_ = panel;
    return panel;
}

void PasswordGeneratorPopover::toggle()
{
    // The sheet leaves open_ and the gear's active state alone, so on the mobile layout every
    // toggle asks for a new sheet.
    if (layoutModeOf(this) == LayoutMode::mobile) {
        openSheet();
        return;
    }
    if (open_)
        closeCard();
    else
        openCard();
}

void PasswordGeneratorPopover::openCard()
{
    open_ = true;
    ++openings_;
    gear_->setActive(true);
    auto* card = new PopoverCard;
    // The card has no parent to inherit a locale from, so it gets this widget's before the panel
    // is built inside it.
    card->setLocale(locale());
    card->setPanel(makePanel(card));
    // Window coordinates, since popoverCardPosition sets this rectangle against the size of the
    // layer.
    const QRect button(gear_->mapTo(window(), QPoint(0, 0)), gear_->size());
    auto* layer = new CardLayer(this, button, card);
    QPointer<PasswordGeneratorPopover> self(this);
    connect(layer, &OverlayLayer::dismissed, this, [this] { closeCard(); });
    card_ = layer;
    layer->open();
}

void PasswordGeneratorPopover::closeCard()
{
    open_ = false;
    gear_->setActive(false);
    if (card_)
        card_->close();
    card_ = nullptr;
}

void PasswordGeneratorPopover::openSheet()
{
    // The keyboard goes first.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    QPointer<PasswordGeneratorPopover> self(this);
    sheetDelay_ = container_.scheduler().singleShot(120, [self] {
        // The widget may be deleted or its window hidden during the delay; then no sheet opens and
        // openings_ is not raised.
        if (!self || !self->window()->isVisible())
            return;
        ++self->openings_;
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        if (const Theme* theme = Theme::of(self))
            scroll->verticalScrollBar()->setStyle(theme->style());
        auto* holder = new QWidget;
        holder->setLocale(self->locale());
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(kSpace16, kSpace4, kSpace16, kSpace8);
        PasswordGeneratorPanel* panel = self->makePanel(holder);
        // Replaces the gen-panel name that makePanel has just given, so a sheet's panel can be
        // told from a card's.
        panel->setObjectName(QStringLiteral("gen-sheet-%1").arg(self->openings_));
        column->addWidget(panel);
        scroll->setWidget(holder);
        // setWidget turns the holder's fill on; the sheet's surface shows through.
        holder->setAutoFillBackground(false);
        // Measured once the panel is in the column; earlier the hint would cover little more than
        // the margins.
        scroll->setMinimumHeight(holder->sizeHint().height());
        auto* body = new MobileSheet(pick(self, QStringLiteral("Password generator"), QStringLiteral("密码生成器")),
                                     scroll, 0.85);
        openBottomSheet(self, body, {}, kMobileSheetMetrics.modalHeightFactor);
    });
}

} // namespace pelmora::ui
