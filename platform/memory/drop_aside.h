// Letting large values go off the GUI thread: freeing a large vault's
// records, tables or reports took it tens of milliseconds at a time.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace pelmora::platform {

// Runs `job` on a thread kept for freeing, one job after another in the
// order they were handed over. Without an application (the process is
// ending) the job runs here.
void runAside(std::function<void()> job);

// Destroys `value` on that thread. The value must own what it frees: no
// object tied to the caller's thread.
template<class T>
void dropAside(T value)
{
    // Moved into the job, not copied: a copy kept here until this returns
    // would be the last owner whenever the job ran first, and the value
    // would be destroyed on this thread after all.
    auto held = std::make_shared<T>(std::move(value));
    runAside([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace pelmora::platform
