// Clearing what finished calls left on a thread's stack. A string of up to
// fifteen bytes keeps its text inside the object, so a password that passed
// through a frame stays in the stack's memory after the frame is gone, until
// something deeper happens to overwrite it.
#pragma once

namespace pelmora::core {

// Zeroes the stack below the caller's frame as deep as this thread has ever
// used it; far-down pages are handed back to the system instead, so a rare
// deep call does not make every later scrub long. Call it from the top of a
// thread's loop, after a job that may have handled a secret.
void scrubThreadStack() noexcept;

} // namespace pelmora::core
