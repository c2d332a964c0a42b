/*
 * Shows a site's icon cropped to a rounded square, or a gradient tile with one letter when there
 * is no decoded image. The setters only store their value and schedule a repaint, so the choice
 * between the two is made afresh in each paint event from whether the image is null. The tile's
 * colours are derived from host and title at paint time, through the same index function that
 * callers can query, so the two agree.
 */
#include "design_system/icons/brand_favicon.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/brand_rules.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

BrandFavicon::BrandFavicon(std::optional<QString> host, QString title, QByteArray bytes, qreal size, qreal radius,
                           QWidget* parent)
    : QWidget(parent), host_(std::move(host)), title_(std::move(title)), size_(size), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setBytes(bytes);
}

void BrandFavicon::setBytes(const QByteArray& bytes)
{
    // Bytes that do not decode fall back to the letter tile.
    image_ = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    update();
}

void BrandFavicon::setTitle(const QString& title)
{
    title_ = title;
    update();
}

void BrandFavicon::setHost(const std::optional<QString>& host)
{
    host_ = host;
    update();
}

int BrandFavicon::pairIndex() const
{
    return faviconPairIndexFor(host_, title_);
}

QSize BrandFavicon::sizeHint() const
{
    // Rounds up so that a fractional size still fits: 20.5 gives a 21 pixel widget, while painting
    // keeps to the exact 20.5 square.
    const int s = int(std::ceil(size_));
    return {s, s};
}

void BrandFavicon::paintPlaceholder(QPainter& painter, const QRectF& box, qreal radius,
                                    const std::optional<QString>& host, const QString& title)
{
    const auto [start, end] = faviconPair(faviconPairIndexFor(host, title));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBoxShadow(painter, box, radius, {QColor::fromRgba(0x1A000000), QPointF(0, -1), 0, 0});
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, start);
    g.setColorAt(1, end);
    painter.setPen(Qt::NoPen);
    painter.setBrush(g);
    painter.drawRoundedRect(box, radius, radius);
    // The font scales with the box: a width of 40 gives 16.8.
    painter.setFont(zavixFont(0.42 * box.width(), 600, -0.5));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, faviconLetter(title, host));
    painter.restore();
}

void BrandFavicon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF box(0, 0, size_, size_);
    if (image_.isNull()) {
        paintPlaceholder(p, box, radius_, host_, title_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, radius_, radius_);
    p.setClipPath(clip);
    // Scale to cover the square, centred.
    const QSizeF img = image_.size();
    // The larger ratio wins, so no gap is left on either axis. For a 32 box and a 64x32 image the
    // ratios are 0.5 and 1; scale 1 draws 64x32 from x = -16, and the clip cuts 16 off each side.
    // The null check above keeps both divisors nonzero.
    const qreal scale = std::max(box.width() / img.width(), box.height() / img.height());
    const QSizeF drawn = img * scale;
    p.drawImage(QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn),
                image_);
}

} // namespace pelmora
