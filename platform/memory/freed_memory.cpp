#include "platform/memory/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelmora::platform {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void limitRetainedMemory()
{
#if defined(__GLIBC__)
    // Fixed values also switch the dynamic raising off: blocks of 256 KiB
    // and more are mapped and unmapped on their own, and a heap's free top
    // above 1 MiB is returned when it is freed.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace pelmora::platform
