/*
 * Lets an input find the bridge of its window and call the host's hooks through it. attach()
 * stores the bridge as a property on the window, of() looks it up from a widget, and enable() and
 * disable() run a hook if one is set.
 */
#include "design_system/components/secure_input_bridge.h"

#include "design_system/theme/window_attached.h"

#include <QVariant>
#include <QWidget>

namespace pelmora {

namespace {
constexpr const char* kSecureInputBridgeProperty = "pelmoraSecureInputBridge";
}

SecureInputBridge::SecureInputBridge(QObject* parent) : QObject(parent) {}

void SecureInputBridge::enable() const
{
    if (enableHook) {
        // A hook never lets an exception out into the input's focus handling.
        try {
            enableHook();
        } catch (...) {
        }
    }
}

void SecureInputBridge::disable() const
{
    if (disableHook) {
        try {
            disableHook();
        } catch (...) {
        }
    }
}

void SecureInputBridge::attach(QWidget* window)
{
    // Only a pointer is stored: the window does not become the owner, and attaching another bridge
    // replaces this one.
    if (window)
        window->setProperty(kSecureInputBridgeProperty, QVariant::fromValue<QObject*>(this));
}

SecureInputBridge* SecureInputBridge::of(const QWidget* widget)
{
    return nearestAttached<SecureInputBridge>(widget, kSecureInputBridgeProperty);
}

} // namespace pelmora
