// Handing freed heap memory back to the system. After a large list is let go
// (a lock, a reload) the allocator keeps the freed pages for reuse, so the
// process would stay at its peak size while locked.
#pragma once

namespace pelmora::platform {

// Returns the allocator's free pages to the system; a no-op where the C
// library cannot. Costs a walk of the heap: call it after big frees, never
// per item.
void releaseFreedMemory();

} // namespace pelmora::platform
