#pragma once

#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/overlay_tokens.h"

#include <QColor>
#include <QPixmap>

class QVariantAnimation;

namespace pelmora {

class OverlayHost;

// A modal layer of the overlay host: a barrier over the window and one
// content widget (a card, a menu). Esc or a click on the barrier dismisses
// it when it is dismissible. Opens and closes with a fade and a scale.
class OverlayLayer : public ThemedWidget {
    Q_OBJECT
public:
    using Motion = ZavixLayerMotion;

    OverlayLayer(QWidget* context, QColor barrier, bool dismissible, Motion motion);
    ~OverlayLayer() override;

    OverlayHost* host() const { return host_; }
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    void open();
    // Closes once; later calls do nothing.
    void close();
    bool isClosing() const { return closing_; }
    // True once the opening motion has finished (at once without animations).
    bool isSettled() const { return settled_; }

signals:
    // Esc or a click on the barrier (only when dismissible).
    void dismissed();
    void closed();

protected:
    // Where the content goes within the layer.
    virtual QRect contentGeometry() const = 0;
    // Painted under the content (shadows), in the content's coordinates.
    virtual void paintContentBackdrop(QPainter& painter, const QRectF& contentRect);
    virtual void onDismiss();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void relayout();

private:
    void startMotion(bool opening);

    OverlayHost* host_;
    QColor barrier_;
    bool dismissible_;
    Motion motion_;
    QWidget* content_ = nullptr;
    QPixmap snapshot_;
    qreal progress_ = 0;
    bool closing_ = false;
    bool settled_ = false;
    QVariantAnimation* anim_;
};

} // namespace pelmora
