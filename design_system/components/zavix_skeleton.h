#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/themed_widget.h"

class QVariantAnimation;

namespace pelmora {

// A pulsing grey placeholder: fill → border → fill, 1.6 s each way.
class ZavixSkeleton : public ThemedWidget {
    Q_OBJECT
public:
    // A width below 0 means as wide as the parent allows.
    ZavixSkeleton(qreal width, qreal height, qreal radius, QWidget* parent = nullptr);

    // The colour at a time into the pulse (ease-in-out, reversing at each end).
    static QColor colorAt(const ZavixColorScheme& scheme, qint64 elapsedMs);
    QColor currentColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal width_;
    qreal height_;
    qreal radius_;
    qreal value_ = 0; // controller value 0..1
    QVariantAnimation* ctrl_ = nullptr;
};

// A column of skeleton bars 12 high: full, full, 220, 180, 120, then 200.
class ZavixSkeletonLines : public QWidget {
    Q_OBJECT
public:
    explicit ZavixSkeletonLines(int lines = 4, qreal spacing = 8, QWidget* parent = nullptr);
    static qreal barWidth(int index); // below 0: full width
};

// The placeholder of one list row: an icon square and two bars whose
// lengths vary from row to row.
class ZavixSkeletonListTile : public QWidget {
    Q_OBJECT
public:
    explicit ZavixSkeletonListTile(QWidget* parent = nullptr);

private:
    qreal titleWidth_;
    qreal subtitleWidth_;
};

} // namespace pelmora
