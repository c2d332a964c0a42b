#pragma once

// Serves the host's calls on the global-shortcut channel. Creating the
// service attaches its handler; the default attaches nothing until the
// host-backed service replaces it.

#include "platform/rx/rx.h"

#include <memory>

namespace pelmora {

class HotkeyService {
public:
    virtual ~HotkeyService() = default;
};

class PlaceholderHotkeyService final : public HotkeyService {};

inline const rx::Provider<std::shared_ptr<HotkeyService>> hotkeyServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<HotkeyService> { return std::make_shared<PlaceholderHotkeyService>(); },
    "hotkeyServiceProvider"};

} // namespace pelmora
