#pragma once

#include "design_system/theme/themed_widget.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class OverlayLayer;
}

namespace pelmora::ui {

// Sizes of the phone-layout bottom sheet.
struct MobileSheetMetrics {
    qreal radius = 24; // the top corners: rounder than any card, past the radius scale
    int handleWidth = 36;
    int handleHeight = 5;
    int handleTop = 8;
    int handleGap = 8;   // handle to title or content
    qreal titleSize = 17;
    int titleHeight = 36;
    int titleMaxLines = 3;  // a longer title wraps rather than being cut
    int bottomInset = 12;
    // An ordinary modal sheet stays within this share of the window height.
    qreal modalHeightFactor = 9.0 / 16.0;
    // Wider windows get a centred sheet no wider than this.
    int maxWidth = 560;
    // A swipe down this far (or a quarter of the sheet, if less) dismisses it.
    int swipeDismiss = 72;
};
inline constexpr MobileSheetMetrics kMobileSheetMetrics{};

// The body of every bottom sheet: a panel rounded at the top with a grab
// handle, an optional title and the content, never taller than
// maxHeightFactor of the window height.
class MobileSheet : public ThemedWidget {
    Q_OBJECT
public:
    MobileSheet(std::optional<QString> title, QWidget* child, qreal maxHeightFactor = 0.85,
                QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    const std::optional<QString>& title() const { return title_; }
    qreal maxHeightFactor() const { return maxHeightFactor_; }
    // Handle and title above the content, at the sheet's width or another.
    int headerHeight() const { return headerHeightFor(width()); }
    int headerHeightFor(int width) const;
    // The height it takes for a width, capped for a window of this height.
    int heightFor(int width, int windowHeight) const;

signals:
    // The handle was pulled down far enough to let the sheet go.
    void swipedDown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A drag down from the handle or title moves the sheet; let go far
    // enough down, it goes, else it springs back.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPointF> dragFrom_;  // global position of the press
    QPoint restAt_;
    std::optional<QString> title_;
    QWidget* child_;
    qreal maxHeightFactor_;
};

// Opens a modal bottom sheet holding the sheet body, as tall as the body's
// own share of the window allows (its maxHeightFactor) unless given another
// share: the ordinary kind passes kMobileSheetMetrics.modalHeightFactor. A tap
// outside or Esc dismisses it; onClosed runs once when it goes, however it
// goes. Returns the layer, to close it.
OverlayLayer* openBottomSheet(QWidget* context, MobileSheet* body, std::function<void()> onClosed = {},
                              std::optional<qreal> heightFactor = std::nullopt);

// The sheet's box in a window of that size.
QRect bottomSheetGeometry(const QSize& window, int bodyHeight,
                          qreal heightFactor = kMobileSheetMetrics.modalHeightFactor);

} // namespace pelmora::ui
