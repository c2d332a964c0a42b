// The C entry points of the vault core, as the bridge client finds them among
// the symbols of the running process. Shared by the core (which defines them)
// and the client (which looks them up by name through its resolver).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One reply as the core hands it to the post function. The post function
// copies the bytes; the core keeps ownership of the buffer.
typedef struct PelmoraMessage {
    const uint8_t* data;
    uint32_t len;
} PelmoraMessage;

// Posts one reply to a reply port. Callable from any thread of the core.
typedef bool (*PelmoraPostFn)(int64_t port, const PelmoraMessage* message);

#define PELMORA_SYM_CONTENT_HASH "pelmora_core_content_hash"
#define PELMORA_SYM_STORE_POST_FN "pelmora_core_store_post_fn"
#define PELMORA_SYM_INIT_VM_API "pelmora_core_init_vm_api"
#define PELMORA_SYM_DISPATCH "pelmora_core_dispatch"
#define PELMORA_SYM_NEW_BYTE_VEC "pelmora_core_new_byte_vec"
#define PELMORA_SYM_RESIZE_BYTE_VEC "pelmora_core_resize_byte_vec"

// The 32-bit content hash of the operation table and every wire layout.
int32_t pelmora_core_content_hash(void);
// Hands over the function the core posts every reply with.
void pelmora_core_store_post_fn(PelmoraPostFn post);
// Initialises the core's side of the VM API; the result is not examined.
intptr_t pelmora_core_init_vm_api(void* data);
// Runs operation func_id with the request vector (allocated by the core,
// written_len bytes used of allocated_len). The core owns the vector from here
// on and posts exactly one reply to port.
void pelmora_core_dispatch(int32_t func_id, int64_t port, uint8_t* ptr, int32_t allocated_len, int32_t written_len);
// A fresh request vector of len bytes.
uint8_t* pelmora_core_new_byte_vec(int32_t len);
// Grows a request vector; the bytes may move.
uint8_t* pelmora_core_resize_byte_vec(uint8_t* ptr, int32_t old_len, int32_t new_len);

#ifdef __cplusplus
}
#endif
