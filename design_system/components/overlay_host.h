#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelmora::platform {
class Scheduler;
}

namespace pelmora {

// The one overlay host of a window: a child widget layered over the window's
// content that carries dialogs, menus, large views and toasts. Modal layers
// cover the whole window; other layers (toasts) take clicks only where they
// are. Hidden while it holds nothing.
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget* window);
    ~OverlayHost() override;

    // The host of the widget's window, created on first use.
    static OverlayHost* of(QWidget* widget);

    void addLayer(QWidget* layer, bool modal);
    void removeLayer(QWidget* layer);
    bool hasModalLayer() const;
    QList<QWidget*> layers() const;

    // Timers of the overlays (toast durations); the Qt scheduler unless one is given.
    platform::Scheduler& scheduler();
    void setScheduler(platform::Scheduler* scheduler);

    // Overlays open and close at once when off (tests, the gallery).
    bool animationsEnabled() const { return animations_; }
    void setAnimationsEnabled(bool on) { animations_ = on; }

signals:
    void geometryChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layer {
        QPointer<QWidget> widget;
        bool modal;
        // Where the focus was in the modal layer under this one when it opened.
        QPointer<QWidget> focusBelow = {};
    };
    void refresh();
    // After a modal layer went, the one now on top takes the keys again (its
    // Esc, its Tab chain): at the widget that had the focus, else its own.
    void focusTopLayer(QWidget* preferred);
    // Gives the focus back to where it was before the first modal layer.
    void restoreFocus();
    // The focus to the widget that had it before the first modal layer, if
    // it can still take it; false otherwise.
    bool handFocusBack();

    QWidget* window_;
    QList<Layer> layers_;
    QPointer<QWidget> focusBefore_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    platform::Scheduler* scheduler_ = nullptr;
    bool animations_ = true;
};

} // namespace pelmora
