#include "vault_core/crypto/stack_scrub.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::core {

namespace {

// Below this depth, pages are dropped rather than zeroed.
constexpr std::uintptr_t kZeroedDepth = 128 * 1024;
// Left to the scrubbing code's own calls beneath the zeroed area.
constexpr std::uintptr_t kSlack = 256;

struct ThreadStack {
    bool known = false;
    std::uintptr_t low = 0; // the lowest usable address, 0 if unknown
    std::vector<unsigned char> resident;
};

thread_local ThreadStack t_stack;

std::uintptr_t stackLow()
{
    if (!t_stack.known) {
        t_stack.known = true;
        pthread_attr_t attr;
        if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            if (::pthread_attr_getstack(&attr, &addr, &size) == 0)
                t_stack.low = reinterpret_cast<std::uintptr_t>(addr);
            ::pthread_attr_destroy(&attr);
        }
    }
    return t_stack.low;
}

// The lowest page of [low, top) that has ever been touched (is resident),
// or `top` when none is; `low` is page-aligned.
std::uintptr_t lowestResident(std::uintptr_t low, std::uintptr_t top, std::uintptr_t page)
{
    if (low == 0 || top <= low)
        return top;
    const std::size_t pages = (top - low) / page;
    t_stack.resident.resize(pages);
    if (::mincore(reinterpret_cast<void*>(low), top - low, t_stack.resident.data()) != 0)
        return top > low + kZeroedDepth / 2 ? top - kZeroedDepth / 2 : low; // a main stack not yet grown
    for (std::size_t i = 0; i < pages; ++i)
        if (t_stack.resident[i] & 1)
            return low + i * page;
    return top;
}

// Zeroes the stack from just below this frame down to `deepest` (less the
// slack). No call is made while the area is written, so nothing of ours
// lives in it meanwhile.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) void zeroDownTo(std::uintptr_t deepest)
{
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here <= deepest + kSlack + 64)
        return;
    const std::size_t bytes = ((here - deepest - kSlack - 64) / 16) * 16; // 64: this frame
    // Sixteen bytes a store (alloca's blocks are 16-aligned); volatile, so
    // the stores are neither dropped nor turned into a call.
    using Block = std::uint64_t __attribute__((vector_size(16)));
    auto* area = static_cast<volatile Block*>(__builtin_alloca(bytes));
    for (std::size_t i = 0; i < bytes / sizeof(Block); ++i)
        area[i] = Block{0, 0};
}

} // namespace

void scrubThreadStack() noexcept
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t top = here & ~(page - 1);
    const std::uintptr_t low = (stackLow() + page - 1) & ~(page - 1);
    std::uintptr_t deepest = lowestResident(low, top, page);
    // Pages far below are given back: they read as zeros when touched again.
    const std::uintptr_t keepFrom = top > low + kZeroedDepth ? (top - kZeroedDepth) & ~(page - 1) : low;
    if (deepest < keepFrom) {
        ::madvise(reinterpret_cast<void*>(deepest), keepFrom - deepest, MADV_DONTNEED);
        deepest = keepFrom;
    }
    zeroDownTo(deepest);
}

} // namespace pelmora::core
