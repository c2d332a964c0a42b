/*
 * Declares the widget for a single toast, which keeps the message and its options and paints a
 * pill smaller than the widget itself. Placement, entry, exit and the timeout are separate calls,
 * and the signals let others follow the exit and the action.
 */
#pragma once

#include "design_system/components/zavix_toast.h"
#include "platform/clock/scheduler.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/themed_widget.h"

class QVariantAnimation;

namespace pelmora {

class ToastAction;

// The toast pill, drawn inside margins that hold its shadows.
class ToastWidget : public ThemedWidget {
    Q_OBJECT
public:
    ToastWidget(QString message, ToastOptions options, QWidget* parent);

    const QString& message() const { return message_; }
    ToastTone tone() const { return options_.tone; }
    ZavixIcons icon() const { return options_.icon; }
    bool hasAction() const;
    QWidget* action() const;
    bool isExiting() const { return exiting_; }
    // Pill bounds within the widget.
    QRectF pillRect() const;

    void placeIn(const QRect& area);
    void enter(bool animate);
    void exit(bool animate);
    void armTimer(platform::Scheduler& scheduler, std::function<void()> onTimeout);

signals:
    void exited();
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF pillSizeFor(qreal maxWidth) const;
    // The pill's width besides the message.
    qreal chromeWidth() const;
    qreal textWidthFor(qreal maxPillWidth) const;

    QString message_;
    ToastOptions options_;
    // Null by default, unlike anim_ below, which has no initialiser and has to be set by the
    // constructor before it is read.
    ToastAction* action_ = nullptr;
    qreal progress_ = 0;
    bool exiting_ = false;
    QVariantAnimation* anim_;
    platform::TimerHandle timer_;
    ShadowCache shadows_;
};

} // namespace pelmora
