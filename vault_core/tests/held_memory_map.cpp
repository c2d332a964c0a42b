/*
 * Makes two memory calls of the whole process stop at a gate that tests open and close. Both
 * replacements pass through waitWhileHeld, which counts the caller and parks it on the condition
 * variable of the one shared Hold. Being held is a flag, not a count, so one release lets go of
 * all waiting calls.
 */
#include "vault_core/tests/held_memory_map.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace pelmora::core::testing {

namespace {

struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;
};

// Reached from the C library's callers on any thread, also before main.
Hold& hold()
{
    static Hold h;
    return h;
}

// Initialised at compile time, so calls made before main read a valid false and skip the mutex.
std::atomic<bool> anyHeld{false};

void waitWhileHeld()
{
    if (!anyHeld.load())
        return;
    Hold& h = hold();
    std::unique_lock lock(h.mutex);
    // The hold may have ended between the unlocked check and taking the mutex.
    if (!h.held)
        return;
    ++h.waiting;
    // Wakes awaitWaiting, which shares this condition variable.
    h.changed.notify_all();
    h.changed.wait(lock, [&] { return !h.held; });
    --h.waiting;
}

} // namespace

HeldMemoryMap::HeldMemoryMap()
{
    std::lock_guard lock(hold().mutex);
    hold().held = true;
    anyHeld.store(true);
}

HeldMemoryMap::~HeldMemoryMap() { release(); }

void HeldMemoryMap::release()
{
    {
        std::lock_guard lock(hold().mutex);
        hold().held = false;
        anyHeld.store(false);
    }
    hold().changed.notify_all();
}

bool HeldMemoryMap::awaitWaiting(int calls)
{
    Hold& h = hold();
    std::unique_lock lock(h.mutex);
    return h.changed.wait_for(lock, std::chrono::seconds(30), [&] { return h.waiting >= calls; });
}

} // namespace pelmora::core::testing

// Taking over the C library's definitions: the system calls themselves,
// once the map is free.
extern "C" int munmap(void* addr, std::size_t len)
{
    pelmora::core::testing::waitWhileHeld();
    return static_cast<int>(::syscall(SYS_munmap, addr, len));
}

extern "C" int mprotect(void* addr, std::size_t len, int prot)
{
    pelmora::core::testing::waitWhileHeld();
    return static_cast<int>(::syscall(SYS_mprotect, addr, len, prot));
}
