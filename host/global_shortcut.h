#pragma once

#include "app_core/services/settings/setting_values.h"
#include "platform/channels/method_channel.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora::host {

// A key with its X modifier mask (Shift 1, Control 4, Mod1/Alt 8, Mod4/Super 64).
struct ShortcutKey {
    // The X11 modifier masks and key symbols the shortcuts use.
    static constexpr quint16 kShift = 1;
    static constexpr quint16 kControl = 4;
    static constexpr quint16 kAlt = 8;    // Mod1
    static constexpr quint16 kSuper = 64; // Mod4
    static constexpr quint32 kKeysymSpace = 0x20;
    static constexpr quint32 kKeysymBackslash = 0x5c;

    quint16 modifiers = 0;
    quint32 keysym = 0;
    friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;
};

// The key of a shortcut label as the settings show it: ⌘ is Ctrl, ⌥ is Alt,
// ⌃ is Super and ⇧ is Shift, followed by "\", "Space" or one letter.
std::optional<ShortcutKey> shortcutKeyOfLabel(const QString& label);

// Holds one system-wide key grab at a time.
class KeyGrabber {
public:
    using Pressed = std::function<void()>;
    virtual ~KeyGrabber() = default;
    // Releases the previous grab, then grabs `key`; false when another client
    // holds it (nothing is then held). `pressed` runs on the event loop.
    virtual bool grab(const ShortcutKey& key, Pressed pressed) = 0;
    virtual void release() = 0;
};

// The root-window key grab through Qt's X11 connection; null when Qt does not run on X11.
std::unique_ptr<KeyGrabber> makeX11KeyGrabber();

// The application in front as the X server knows it: {"identity": executable
// name (window class when the process cannot be read), "name": window class,
// "iconPng": bytes when the window has an icon}; empty when nothing is in front.
QVariantMap captureX11FrontmostApp();

class PortalGlobalShortcuts;

// Serves cn.lumotek.pelmora.hotkey.config "setChoice" {"code"}: grabs the
// chosen shortcut, or, when another application holds it, the next free one
// in the settings' order (the automatic choice starts at the first). Answers
// {"registered": label, "degraded": whether that is not the first candidate}.
// With a portal (a Wayland session) that the desktop serves, the chosen
// shortcut is bound there instead; a refusal is the call's error. Without
// either the call fails with "unavailable".
class GlobalShortcutHost {
public:
    static constexpr const char* kChannel = "cn.lumotek.pelmora.hotkey.config";

    struct Registration {
        std::optional<QString> label;
        bool degraded = false;
    };

    GlobalShortcutHost(std::unique_ptr<KeyGrabber> grabber, KeyGrabber::Pressed pressed);
    GlobalShortcutHost(std::unique_ptr<KeyGrabber> grabber, KeyGrabber::Pressed pressed,
                       std::unique_ptr<PortalGlobalShortcuts> portal);
    ~GlobalShortcutHost();

    Registration setChoice(HotkeyChoice choice);
    const std::optional<QString>& registeredLabel() const { return registered_; }

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;
    QCoro::Task<QVariant> handle(channels::MethodCall call);

private:
    std::unique_ptr<KeyGrabber> grabber_;
    KeyGrabber::Pressed pressed_;
    std::unique_ptr<PortalGlobalShortcuts> portal_;
    std::optional<QString> registered_;
};

} // namespace pelmora::host
