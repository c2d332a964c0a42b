// A 32-byte key held in libsodium guarded memory (guard pages, locked, wiped
// when freed). Move-only; reset() wipes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmora::core {

class SecureKey {
public:
    static constexpr std::size_t kSize = 32;

    SecureKey() = default;
    ~SecureKey();
    SecureKey(SecureKey&& other) noexcept;
    SecureKey& operator=(SecureKey&& other) noexcept;
    SecureKey(const SecureKey&) = delete;
    SecureKey& operator=(const SecureKey&) = delete;

    static SecureKey random();
    static SecureKey fromBytes(std::span<const std::uint8_t> bytes);
    // An uninitialised key of kSize bytes to be filled in place.
    static SecureKey allocate();

    bool empty() const { return data_ == nullptr; }
    std::size_t size() const { return data_ ? kSize : 0; }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size()}; }
    SecureKey clone() const { return fromBytes(bytes()); }
    void reset();
    // Zeroes the key where it lies and keeps its pages, which reset() or the
    // destructor give back later (see Leftovers): no system call.
    void wipe() noexcept;

private:
    std::uint8_t* data_ = nullptr;
};

} // namespace pelmora::core
