#pragma once

// Serves the host's calls on the global-shortcut channel "pelmora/hotkey":
// "hotkeyFired" publishes a HotkeyEvent, "syncLockState" re-reads the lock
// state from the core, "openItem" {"editItemId"} opens that item's editor.
// The container's default attaches nothing; the entry points install the
// channel-backed service, which attaches its handler when it is made.

#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

inline constexpr char kHotkeyChannel[] = "pelmora/hotkey";

// One per press; its arrival is the event. `serial` tells equal presses apart.
struct HotkeyEvent {
    QString frontmostApp;
    qint64 pressedAtMs = 0;
    quint64 serial = 0;
    friend bool operator==(const HotkeyEvent&, const HotkeyEvent&) = default;
};

inline const rx::StateProvider<std::optional<HotkeyEvent>> hotkeyFiredProvider{
    [](rx::Ref&) { return std::optional<HotkeyEvent>(); }, "hotkeyFiredProvider"};

class HotkeyService {
public:
    virtual ~HotkeyService() = default;
};

class PlaceholderHotkeyService final : public HotkeyService {};

class ChannelHotkeyService final : public HotkeyService {
public:
    using AskUnlocked = std::function<QCoro::Task<bool>()>;

    ChannelHotkeyService(channels::Endpoint& endpoint, rx::Container& container, AskUnlocked isUnlocked,
                         log::Logger logger);
    ~ChannelHotkeyService() override;

    QCoro::Task<QVariant> handle(channels::MethodCall call);

private:
    QCoro::Task<void> syncLockState();

    channels::MethodChannel channel_;
    rx::Container* container_;
    AskUnlocked isUnlocked_;
    log::Logger log_;
    quint64 presses_ = 0;
    // Expires with the service: a core answer resumed after it is dropped.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

inline const rx::Provider<std::shared_ptr<HotkeyService>> hotkeyServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<HotkeyService> { return std::make_shared<PlaceholderHotkeyService>(); },
    "hotkeyServiceProvider"};

} // namespace pelmora
