// The process's memory map held by someone else, as it is while another
// thread maps, unmaps or faults in a large region (every key derivation
// does): while a HeldMemoryMap lives, munmap and mprotect called through the
// C library (libsodium's guarded memory uses both) wait until it goes. The
// calls are defined in held_memory_map.cpp, which a test executable links
// to take them over for the whole process; otherwise they pass straight on.
#pragma once

namespace pelmora::core::testing {

class HeldMemoryMap {
public:
    HeldMemoryMap();
    ~HeldMemoryMap();
    HeldMemoryMap(const HeldMemoryMap&) = delete;
    HeldMemoryMap& operator=(const HeldMemoryMap&) = delete;

    // Lets the waiting calls go on before this goes.
    void release();
    // Waits (up to 30 s) until `calls` calls wait on the map at once.
    static bool awaitWaiting(int calls);
};

} // namespace pelmora::core::testing
