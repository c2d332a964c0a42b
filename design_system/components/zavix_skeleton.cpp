/*
 * Draws pulsing placeholder bars, and builds a column of them and a list row out of the same
 * widget. Each bar runs its own looping animation, made on first show and stopped while hidden;
 * its value goes through pulseColor to give the colour of the next paint. colorAt computes the
 * same curve from a time alone. The column and the row only create and lay out bars, which they
 * own as child widgets.
 */
#include "design_system/components/zavix_skeleton.h"

#include "design_system/tokens/display_tokens.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {
const ZavixSkeletonMetrics& kSkeletonM = kSkeletonMetrics;
constexpr int kHalfPulseMs = kSkeletonMetrics.halfPulseMs;

// The pulse colour at a controller value (0: fill, 1: border).
QColor pulseColor(const ZavixColorScheme& s, qreal value)
{
    return lerpColor(s.fill, s.border, QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(value));
}

// 0 to 999 from the system clock, a cheap source of variation rather than real randomness.
int microsecondPart()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return int(us % 1000);
}
} // namespace

ZavixSkeleton::ZavixSkeleton(qreal width, qreal height, qreal radius, QWidget* parent)
    : ThemedWidget(parent), width_(width), height_(height), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (width_ >= 0) {
        setFixedSize(int(std::ceil(width_)), int(std::ceil(height_)));
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(height_)));
    }
}

QColor ZavixSkeleton::colorAt(const ZavixColorScheme& s, qint64 elapsedMs)
{
    // The second modulo keeps a negative time in range, as % keeps the sign in C++. With a half of
    // 1600 ms, -400 becomes 2800 and 2000 stays 2000.
    const qint64 phase = ((elapsedMs % (2 * kHalfPulseMs)) + 2 * kHalfPulseMs) % (2 * kHalfPulseMs);
    // Folds the second half back: 2000 gives (3200 - 2000) / 1600 = 0.75.
    const qreal v = phase <= kHalfPulseMs ? qreal(phase) / kHalfPulseMs : qreal(2 * kHalfPulseMs - phase) / kHalfPulseMs;
    return pulseColor(s, v);
}

QColor ZavixSkeleton::currentColor() const
{
    return pulseColor(scheme(), value_);
}

QSize ZavixSkeleton::sizeHint() const
{
    return {width_ >= 0 ? int(std::ceil(width_)) : kSkeletonM.widthHint, int(std::ceil(height_))};
}

void ZavixSkeleton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (ctrl_) {
        ctrl_->start(); // resumes after being hidden
        return;
    }
    // One controller run forward and back: 0 → 1 in 1.6 s, then back.
    ctrl_ = new QVariantAnimation(this);
    // The animation itself stays linear, since pulseColor does the easing; easing here too would
    // apply it twice.
    ctrl_->setDuration(2 * kHalfPulseMs);
    ctrl_->setStartValue(0.0);
    ctrl_->setKeyValueAt(0.5, 1.0);
    ctrl_->setEndValue(0.0);
    ctrl_->setLoopCount(-1);
    connect(ctrl_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toReal();
        update();
    });
    ctrl_->start();
}

// ctrl_ is null until the first show. After a stop, the next start begins the cycle at 0 again.
void ZavixSkeleton::hideEvent(QHideEvent* event)
{
    // No pulse for placeholders nobody sees.
    if (ctrl_)
        ctrl_->stop();
    QWidget::hideEvent(event);
}

void ZavixSkeleton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentColor());
    // width() is the laid-out width, as width_ is negative for a stretched bar; height_ keeps its
    // fraction.
    p.drawRoundedRect(QRectF(0, 0, width(), height_), radius_, radius_);
}

qreal ZavixSkeletonLines::barWidth(int index)
{
    switch (index) {
    case 0:
    case 1:
        return -1;
    case 2:
        return 220;
    case 3:
        return 180;
    case 4:
        return 120;
    default:
        return 200;
    }
}

ZavixSkeletonLines::ZavixSkeletonLines(int lines, qreal spacing, QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(int(spacing));
    for (int i = 0; i < lines; ++i) {
        const qreal w = barWidth(i);
        auto* bar = new ZavixSkeleton(w, kSkeletonM.lineHeight, kSkeletonM.lineRadius, this);
        // An aligned widget gets only its size hint, so a bar meant to fill the row is added
        // without alignment.
        if (w < 0)
            col->addWidget(bar);
        else
            col->addWidget(bar, 0, Qt::AlignLeft);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The title is 140 to 199 wide and the subtitle 100 to 179: a clock part of 457 gives 140 + 37 =
// 177 and 100 + 57 = 157. Lengths are picked once, so a tile keeps them.
ZavixSkeletonListTile::ZavixSkeletonListTile(QWidget* parent)
    : QWidget(parent), titleWidth_(140 + microsecondPart() % 60), subtitleWidth_(100 + microsecondPart() % 80)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSkeletonM.tilePadX, kSkeletonM.tilePadY, kSkeletonM.tilePadX, kSkeletonM.tilePadY);
    row->setSpacing(kSkeletonM.tileGap);
    row->addWidget(new ZavixSkeleton(kSkeletonM.tileIcon, kSkeletonM.tileIcon, kSkeletonM.tileIconRadius, this), 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(kSkeletonM.tileLineGap);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new ZavixSkeleton(titleWidth_, kSkeletonM.tileTitleHeight, kSkeletonM.lineRadius, this), 0, Qt::AlignLeft);
    col->addWidget(new ZavixSkeleton(subtitleWidth_, kSkeletonM.tileSubtitleHeight, kSkeletonM.lineRadius, this), 0, Qt::AlignLeft);
    row->addLayout(col, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace pelmora
