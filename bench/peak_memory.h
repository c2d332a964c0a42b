// This process's resident memory and its peak, from /proc/self/status.
#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

namespace pelmora::bench {

// A field of /proc/self/status ("VmRSS", "VmHWM"), in KiB.
inline double statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size()));
    return 0;
}

// Freed memory handed back and the peak resident mark (VmHWM) set to now;
// returns the resident KiB then.
inline double peakMarkReset()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS");
}

} // namespace pelmora::bench
