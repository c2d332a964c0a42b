#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace pelmora {

// Connects obscured inputs to the host's secure keyboard entry without the
// design system knowing the host. One per UI instance: the frame installs
// the two hooks on the main window's bridge; the quick-access panel leaves
// them empty, so its inputs never touch secure keyboard entry.
class SecureInputBridge : public QObject {
    Q_OBJECT
public:
    explicit SecureInputBridge(QObject* parent = nullptr);

    std::function<void()> enableHook;
    std::function<void()> disableHook;

    // Call the hook when one is installed; return at once.
    void enable() const;
    void disable() const;

    // Makes the bridge reachable from every input inside the window.
    void attach(QWidget* window);
    static SecureInputBridge* of(const QWidget* widget);
};

} // namespace pelmora
