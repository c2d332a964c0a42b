#pragma once

#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

namespace pelmora::host {

// The quick-access panel window for the panel's UI instance. Serves
// cn.lumotek.pelmora.qa_panel: "close" hides the panel, "openMain" brings up
// the main window (and asks the main instance to edit {"editItemId"} when
// one is given), "setPinned" {"pinned"} keeps the panel on screen when the
// focus leaves it. Tells the panel instance "shown" (with the front-most
// application) and "hidden" as the window shows and hides. The panel's dialog
// ends a moment after "hidden" and then sends "close"; a showing begun before
// that "close" is told "shown" only once it has come, so the late "close"
// never hides it.
// The panel window as the host shows it: a frameless tool window that stays
// on top of the application in front, as large as the quick-access card
// (780 × 520), hidden until the host shows it. Whoever assembles the
// application marks it opaque when no compositor runs (compositorRunning):
// the panel then shapes it to its card.
std::unique_ptr<QWidget> makeQaPanelWindow();

class QaPanelHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "cn.lumotek.pelmora.qa_panel";
    static constexpr const char* kHotkeyChannel = "pelmora/hotkey";
    static constexpr const char* kPanelInstance = "qa";
    static constexpr const char* kMainInstance = "main";

    QaPanelHost(channels::ChannelHub& hub, QWidget* panel, QWidget* mainWindow, log::Logger logger = log::Logger(),
                QObject* parent = nullptr);
    ~QaPanelHost() override;

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;

    QCoro::Task<QVariant> handle(channels::MethodCall call);

    // Shows the panel over the application in front and tells the panel
    // instance, handing on `frontmost` ({"identity", "name", "iconPng"} or empty).
    void showPanel(const QVariantMap& frontmost);
    // The global shortcut was pressed with `frontmost` in front: the main
    // instance hears "hotkeyFired", then the panel shows.
    void shortcutPressed(const QVariantMap& frontmost);
    // Hides the panel; the panel instance is told once per showing, and the
    // main instance is asked to re-read the lock state ("syncLockState").
    void hidePanel();

    bool shown() const { return shown_; }
    // The application the panel is shown over; none while it is hidden.
    std::optional<QVariantMap> shownOver() const;
    bool pinned() const { return pinned_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tellShown();
    void raiseMainWindow();
    void scheduleFocusCheck();
    void checkFocus();
    void tellApp(const QString& instance, const QString& channel, const QString& method, QVariant arguments = {});

    channels::ChannelHub* hub_;
    QPointer<QWidget> panel_;
    QPointer<QWidget> main_;
    log::Logger log_;
    // The window is up for a showing.
    bool shown_ = false;
    // The panel instance was told "shown" for this showing.
    bool told_ = false;
    // A "shown" went out and its showing's "close" has not come back yet.
    bool awaitingClose_ = false;
    quint64 shownSent_ = 0;
    bool pinned_ = false;
    QVariantMap frontmost_;
    // The panel held the focus since it was shown: only then is a focus
    // change a loss (the window manager activates it a moment after showing).
    bool hadFocus_ = false;
    bool checkPending_ = false;
};

} // namespace pelmora::host
