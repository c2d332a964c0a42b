#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/display_tokens.h"
#include "design_system/theme/themed_widget.h"

#include <QPixmap>

#include <optional>

class QVariantAnimation;

namespace pelmora {

class ZavixButton;

// The centred block shown where a list or pane has nothing to show: icon in
// a circle, title, optional subtitle and button. Enters once with a fade, a
// small rise and a scale from 0.96.
class ZavixEmptyState : public ThemedWidget {
    Q_OBJECT
public:
    ZavixEmptyState(ZavixIcons icon, QString title, std::optional<QString> subtitle = std::nullopt,
                    ZavixButton* action = nullptr, QWidget* parent = nullptr);

    void setTexts(const QString& title, std::optional<QString> subtitle);
    ZavixButton* action() const { return action_; }
    // Entrance progress 0..1 (eased) and the values it drives.
    qreal entrance() const { return t_; }
    qreal currentOpacity() const { return t_; }
    qreal currentScale() const { return kEmptyStateMetrics.fromScale + kEmptyStateMetrics.scaleGain * t_; }
    // Offset below the resting place, as a fraction of the block's height.
    qreal currentOffsetFraction() const { return kEmptyStateMetrics.riseFraction * (1 - t_); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRectF blockRect() const;
    qreal blockHeight(qreal width) const;

    ZavixIcons icon_;
    QString title_;
    std::optional<QString> subtitle_;
    ZavixButton* action_;
    QVariantAnimation* ctrl_ = nullptr;
    qreal t_ = 0;
    QPixmap actionSnapshot_;
};

} // namespace pelmora
