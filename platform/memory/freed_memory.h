// Handing freed heap memory back to the system. After a large list is let go
// (a lock, a reload) the allocator keeps the freed pages for reuse, so the
// process would stay at its peak size while locked.
#pragma once

namespace pelmora::platform {

// Returns the allocator's free pages to the system; a no-op where the C
// library cannot. Costs a walk of the heap: call it after big frees, never
// per item.
void releaseFreedMemory();

// Keeps the allocator from holding on to what large lists leave behind; call
// once, first thing in main(). By default glibc raises its mmap and trim
// thresholds (up to 32 and 64 MiB) after the first large block is freed, so
// every later list buffer comes from a heap whose free top is never handed
// back: worker threads' heaps, which releaseFreedMemory() cannot shrink,
// stayed at tens of MiB each after a lock.
void limitRetainedMemory();

} // namespace pelmora::platform
