#pragma once

// Tells the host which global shortcut the user chose and records which one
// the host registered. The container's default sends nothing; the entry
// points install the channel-backed service.

#include "app_core/services/settings/setting_values.h"
#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

inline constexpr char kHotkeyConfigChannel[] = "cn.lumotek.pelmora.hotkey.config";

class HotkeyConfigService {
public:
    virtual ~HotkeyConfigService() = default;
    // setChoice with the current hotkeyChoiceProvider.
    virtual QCoro::Task<void> pushInitial() = 0;
    virtual QCoro::Task<void> setChoice(HotkeyChoice choice) = 0;
};

class PlaceholderHotkeyConfigService final : public HotkeyConfigService {
public:
    QCoro::Task<void> pushInitial() override { co_return; }
    QCoro::Task<void> setChoice(HotkeyChoice) override { co_return; }
};

// "setChoice" {"code"} on the host's configuration channel. The reply's
// trimmed "registered" label goes to registeredHotkeyLabelProvider; when the
// host reports "degraded", a label not yet noticed (the stored
// "pref.hotkey_notice_shown_for") is raised in hotkeyFallbackNoticeProvider.
// A host error or a host not ready yet is logged; a reply that is not a map
// is raised.
class ChannelHotkeyConfigService final : public HotkeyConfigService {
public:
    ChannelHotkeyConfigService(channels::Endpoint& endpoint, rx::Container& container, log::Logger logger);

    QCoro::Task<void> pushInitial() override;
    QCoro::Task<void> setChoice(HotkeyChoice choice) override;

private:
    channels::MethodChannel channel_;
    rx::Container* container_;
    log::Logger log_;
    // Expires with the service: a reply resumed after it is dropped.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

inline const rx::Provider<std::shared_ptr<HotkeyConfigService>> hotkeyConfigServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<HotkeyConfigService> { return std::make_shared<PlaceholderHotkeyConfigService>(); },
    "hotkeyConfigServiceProvider"};

} // namespace pelmora
