/*
 * Shows a password score in one of two forms, fixed at construction by whether a label is given: a
 * bar that stretches with its layout, or a text followed by a coloured dot. The score picks the
 * colour in both forms and the filled share in the bar. Only the labelled form has a tooltip and
 * accessible texts, which refreshTooltip() renews whenever the score changes.
 */
#include "design_system/components/password_strength_meter.h"

#include "design_system/components/zavix_tooltip.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/control_tokens.h"
#include "design_system/tokens/display_tokens.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
const ZavixStrengthMeterMetrics& kPasswordStrengthMeterM = kStrengthMeterMetrics;

QFont passwordStrengthMeterLabelFont()
{
    return zavixFont(kPasswordStrengthMeterM.labelSize, 500, -0.1);
}
} // namespace

PasswordStrengthMeter::PasswordStrengthMeter(int score, std::optional<QString> label,
                                             std::optional<QString> description, QWidget* parent)
    : ThemedWidget(parent), score_(score), label_(std::move(label)), description_(std::move(description))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(label_ ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshTooltip();
    if (label_) {
        setAccessibleName(*label_);
        // The tooltip gets a function instead of a text, which reads the toolTip() property that
        // setScore() keeps current.
        tooltip_ = new ZavixTooltip(this, [this] { return toolTip(); }, kPasswordStrengthMeterM.tooltipDelayMs);
    }
}

void PasswordStrengthMeter::setScore(int score)
{
    // The size hint depends on the label and not on the score, so a repaint is enough and the
    // layout need not be told.
    score_ = score;
    refreshTooltip();
    update();
}

QString PasswordStrengthMeter::tooltipText() const
{
    // A description that was given stays the same for every score, even if it is empty; without
    // one the text follows the score.
    return description_.value_or(defaultStrengthDescription(score_));
}

void PasswordStrengthMeter::refreshTooltip()
{
    // The bar form shows no description.
    setToolTip(label_ ? tooltipText() : QString());
    if (label_)
        setAccessibleDescription(tooltipText());
}

QSize PasswordStrengthMeter::sizeHint() const
{
    if (!label_)
        return {kPasswordStrengthMeterM.barWidthHint, int(kPasswordStrengthMeterM.barHeight)};
    // Rounded up so that a fractional width does not cut the dot: a sum of 61.2 asks for 62. The
    // parts match those paintEvent() lays out.
    const int w = int(std::ceil(textWidth(*label_, passwordStrengthMeterLabelFont()) + kPasswordStrengthMeterM.dotGap + kPasswordStrengthMeterM.dot));
    return {w, int(std::ceil(kPasswordStrengthMeterM.labelSize * kPasswordStrengthMeterM.labelLineHeight))};
}

void PasswordStrengthMeter::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const QColor color = strengthColor(s, score_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (!label_) {
        const auto [filled, rest] = strengthBarWeights(score_);
        const qreal h = kPasswordStrengthMeterM.barHeight;
        const qreal y = (height() - h) / 2;
        // The weights share out the width: 3 filled and 1 rest on 200 pixels fill 150. Their sum
        // must not be zero. The track spans the full width below the fill, so it shows behind the
        // fill's rounded end, and is left out when nothing remains.
        const qreal w = width() * qreal(filled) / qreal(filled + rest);
        if (rest > 0) {
            p.setBrush(s.divider);
            p.drawRoundedRect(QRectF(0, y, width(), h), h / 2, h / 2);
        }
        p.setBrush(color);
        p.drawRoundedRect(QRectF(0, y, w, h), h / 2, h / 2);
        return;
    }
    const qreal tw = textWidth(*label_, passwordStrengthMeterLabelFont());
    // The extra pixel gives the text slightly more room than measured, so rounding does not elide
    // it.
    drawElidedText(p, QRectF(0, 0, tw + 1, height()), *label_, passwordStrengthMeterLabelFont(), s.textSecondary);
    p.setBrush(color);
    // Centred on the height: a dot of 6 in a height of 20 starts at 7.
    p.drawEllipse(QRectF(tw + kPasswordStrengthMeterM.dotGap, height() / 2.0 - kPasswordStrengthMeterM.dot / 2, kPasswordStrengthMeterM.dot, kPasswordStrengthMeterM.dot));
}

} // namespace pelmora
