#pragma once

// Tells the host which global shortcut the user chose. The default sends
// nothing until the host-backed service replaces it.

#include "app_core/services/setting_values.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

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

inline const rx::Provider<std::shared_ptr<HotkeyConfigService>> hotkeyConfigServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<HotkeyConfigService> { return std::make_shared<PlaceholderHotkeyConfigService>(); },
    "hotkeyConfigServiceProvider"};

} // namespace pelmora
