// The six C entry points of the vault core. Nothing here may throw: every
// failure becomes a reply or a neutral result.
#include "bridge_wire/core_abi.h"
#include "bridge_wire/content_hash.h"
#include "vault_core/assembly/vault_core.h"

#include <cstdio>
#include <exception>

using pelmora::core::processCore;

extern "C" {

int32_t pelmora_core_content_hash(void) { return pelmora::wire::contentHash(); }

void pelmora_core_store_post_fn(PelmoraPostFn post)
{
    // processCore() belongs inside the try because the first call constructs the whole core, and
    // an exception from that must not cross the C boundary. If construction throws, the static
    // stays unset and the next call tries again.
    try {
        processCore().addPostFunction(post);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Pelmora] core: post function not stored: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Pelmora] core: post function not stored: unknown error\n");
    }
}

// Ignores its argument and reports 0 every time.
intptr_t pelmora_core_init_vm_api(void*) { return 0; }

void pelmora_core_dispatch(int32_t func_id, int64_t port, uint8_t* ptr, int32_t allocated_len, int32_t written_len)
{
    // The function returns nothing, so an exception that gets out of dispatch() ends as a line on
    // stderr.
    try {
        processCore().dispatch(func_id, port, ptr, allocated_len, written_len);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Pelmora] core: dispatch failed: %s\n", e.what());
    } catch (...) {
        // Catches what does not derive from std::exception, which carries no text to print.
        std::fprintf(stderr, "[Pelmora] core: dispatch failed: unknown error\n");
    }
}

uint8_t* pelmora_core_new_byte_vec(int32_t len) { return pelmora::core::newByteVector(len); }

uint8_t* pelmora_core_resize_byte_vec(uint8_t* ptr, int32_t old_len, int32_t new_len)
{
    return pelmora::core::resizeByteVector(ptr, old_len, new_len);
}

} // extern "C"
