#pragma once

#include <memory>

namespace pelmora::ui {

// A screen's liveness token: its owner holds the shared_ptr and sets it to
// false (or drops it) when the screen goes; work that resumes later checks it.
inline bool isLive(const std::weak_ptr<bool>& alive)
{
    const std::shared_ptr<bool> live = alive.lock();
    return live && *live;
}

} // namespace pelmora::ui
