/*
 * Keeps at most one sodium_malloc block per object: constructors allocate it, moves hand the
 * pointer over and leave the source empty, and release() frees it for both the destructor and move
 * assignment.
 */
#include "secure_bytes.h"

#include <cstring>
#include <new>
#include <utility>

#include <sodium.h>

namespace pelmora::core::tools {

SecureBytes::SecureBytes(std::size_t size) : size_(size) {
    // sodium_init returns 1 when it has already run, so calling it per object is fine.
    if (sodium_init() < 0) throw std::bad_alloc();
    if (size == 0) return;
    data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
    if (!data_) throw std::bad_alloc();
}

SecureBytes::SecureBytes(const std::uint8_t* data, std::size_t size) : SecureBytes(size) {
    // With size 0, data_ is null and must not reach memcpy.
    if (size > 0) std::memcpy(data_, data, size);
}

SecureBytes::~SecureBytes() {
    release();
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecureBytes::release() {
    // sodium_free wipes before it frees.
    if (data_) sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace pelmora::core::tools
