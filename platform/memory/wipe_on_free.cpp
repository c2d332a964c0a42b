// Every heap block this process frees is overwritten first. Secrets pass
// through buffers no holder of ours owns or sees go: Qt's temporaries and
// text documents, the JSON parser's values, closures and coroutine frames,
// a short string kept inside an object that is freed. glibc's free leaves
// all but a block's first sixteen bytes as they were, and its realloc frees
// the block it moved away from as it was, so wiping at each holder alone
// can never be complete.
//
// Linked into every executable (never into a library), where it replaces
// the C library's allocation entry points for the whole process, the
// libraries loaded later included; the blocks themselves still come from
// glibc. Sanitized builds keep their own allocator, told to fill what is
// freed instead.

#include <errno.h>
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMORA_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELMORA_SANITIZED_ALLOCATOR 1
#endif

#if defined(PELMORA_SANITIZED_ALLOCATOR)

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PELMORA_ASAN 1
#endif

#if defined(PELMORA_ASAN)
// The sanitizer's allocator keeps freed blocks aside as they were; the same
// rule there: whatever is freed is filled first, up to 32 MiB, glibc's
// largest mapping threshold (a larger block is always mapped alone, and so
// goes back to the kernel unwiped in the other builds too).
extern "C" const char* __asan_default_options()
{
    return "max_free_fill_size=33554432:free_fill_byte=0";
}
#endif

#elif defined(__GLIBC__)

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// A block glibc mapped on its own (its size word says so) goes back to the
// kernel when freed, and the kernel clears pages before it hands them out
// again: nothing to wipe, and no reason to touch every page of it first.
bool mappedAlone(const void* block)
{
    constexpr size_t kIsMmapped = 0x2;
    return (static_cast<const size_t*>(block)[-1] & kIsMmapped) != 0;
}

void wipeBlock(void* block)
{
    if (!mappedAlone(block))
        ::explicit_bzero(block, ::malloc_usable_size(block));
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    return __libc_calloc(count, size);
}

void free(void* block)
{
    if (!block)
        return;
    wipeBlock(block);
    __libc_free(block);
}

void* realloc(void* block, size_t size)
{
    if (!block)
        return __libc_malloc(size);
    if (size == 0) {
        // As glibc does: the block is freed and there is nothing to return.
        free(block);
        return nullptr;
    }
    // Moved by remapping its pages: no copy is left behind.
    if (mappedAlone(block))
        return __libc_realloc(block, size);
    const size_t usable = ::malloc_usable_size(block);
    if (size <= usable) {
        // Shrinks where it is; the tail it gives back is wiped first.
        ::explicit_bzero(static_cast<char*>(block) + size, usable - size);
        return __libc_realloc(block, size);
    }
    // Grows into a new block here, so the old one is wiped before it is
    // freed (glibc's own move would free it as it was).
    void* grown = __libc_malloc(size);
    if (!grown)
        return nullptr; // errno is set; the old block stays the caller's
    ::memcpy(grown, block, usable);
    free(block);
    return grown;
}

void* reallocarray(void* block, size_t count, size_t size)
{
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

} // extern "C"

#endif
