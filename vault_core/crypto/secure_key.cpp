/*
 * Allocates, fills, moves and frees the 32-byte buffer behind a key. Each object owns its buffer
 * alone: a move passes the pointer on and leaves the source empty, so the buffer is freed once.
 * random() and fromBytes() build on allocate(), which makes sure libsodium is ready first.
 */
#include "vault_core/crypto/secure_key.h"

#include "vault_core/crypto/sodium_init.h"

#include "vault_core/core_error.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace pelmora::core {

SecureKey::~SecureKey() { reset(); }

SecureKey::SecureKey(SecureKey&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }

SecureKey& SecureKey::operator=(SecureKey&& other) noexcept
{
    if (this != &other) {
        reset();
        data_ = other.data_;
        other.data_ = nullptr;
    }
    return *this;
}

SecureKey SecureKey::allocate()
{
    ensureSodium();
    SecureKey k;
    k.data_ = static_cast<std::uint8_t*>(sodium_malloc(kSize));
    if (!k.data_)
        throw std::bad_alloc();
    return k;
}

SecureKey SecureKey::random()
{
    SecureKey k = allocate();
    randombytes_buf(k.data_, kSize);
    return k;
}

SecureKey SecureKey::fromBytes(std::span<const std::uint8_t> bytes)
{
    // Checked before allocating; clone() of an empty key throws here too, as its span has length
    // 0.
    if (bytes.size() != kSize)
        throw CoreError::internal<R::keyWrongSize>();
    SecureKey k = allocate();
    std::memcpy(k.data_, bytes.data(), kSize);
    return k;
}

void SecureKey::wipe() noexcept
{
    if (data_)
        sodium_memzero(data_, kSize);
}

void SecureKey::reset()
{
    if (data_) {
        sodium_free(data_); // wipes before releasing
        data_ = nullptr;
    }
}

} // namespace pelmora::core
