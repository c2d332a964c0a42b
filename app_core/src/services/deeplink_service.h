#pragma once

// Receives the host's "pelmora:" links. Creating the service attaches its
// channel handler; the default attaches nothing until the host-backed
// service replaces it.

#include "platform/rx/rx.h"

#include <memory>

namespace pelmora {

class DeeplinkService {
public:
    virtual ~DeeplinkService() = default;
};

class PlaceholderDeeplinkService final : public DeeplinkService {};

inline const rx::Provider<std::shared_ptr<DeeplinkService>> deeplinkServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<DeeplinkService> { return std::make_shared<PlaceholderDeeplinkService>(); },
    "deeplinkServiceProvider"};

} // namespace pelmora
