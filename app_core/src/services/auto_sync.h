#pragma once

#include "platform/rx/rx.h"

#include <memory>

namespace pelmora {

// Runs sync after local changes. Until sync exists, scheduling does nothing;
// the vault service already calls it after every successful write.
class AutoSyncCoordinator {
public:
    virtual ~AutoSyncCoordinator() = default;
    // Restarts the debounce after which one sync run happens.
    virtual void schedule() {}
};

// The one coordinator of the UI instance.
inline const rx::Provider<std::shared_ptr<AutoSyncCoordinator>> autoSyncProvider{
    [](rx::Ref&) { return std::make_shared<AutoSyncCoordinator>(); }, "autoSyncProvider"};

} // namespace pelmora
