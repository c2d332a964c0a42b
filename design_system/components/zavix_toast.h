#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/tones.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

struct ToastOptions {
    std::optional<QString> actionLabel;
    int durationMs = 2000;
    ZavixIcons icon = ZavixIcons::check;
    std::function<void()> onAction;
    ToastTone tone = ToastTone::success;
};

// The one outcome toast: a dark pill near the bottom of the window with a
// coloured dot, the message and at most one action. One toast at a time: a
// new one sends the shown one out and drops any that were waiting.
class ToastManager {
public:
    ToastManager() = delete;
    static void show(QWidget* context, const QString& message, ToastOptions options = {});
};

class ToastWidget;

// Per overlay host: the toast on screen and the one waiting for it to leave.
class ToastQueue : public QObject {
    Q_OBJECT
public:
    explicit ToastQueue(QObject* host);

    void request(const QString& message, ToastOptions options);
    ToastWidget* current() const;
    // Hides the toast on screen with its exit motion.
    void dismissCurrent();

signals:
    // A toast came on screen (its message); for diagnostics and tests.
    void shown(const QString& message);

private:
    struct Request {
        QString message;
        ToastOptions options;
    };
    void present(Request request);
    void onExited();

    std::optional<Request> pending_;
    ToastWidget* current_ = nullptr;
};

} // namespace pelmora
