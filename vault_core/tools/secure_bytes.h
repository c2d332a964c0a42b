// Key material in libsodium's guarded memory, wiped when released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora::core::tools {

// Move-only, so each block has one owner and is freed once. data() is null exactly when size() is
// 0.
class SecureBytes {
public:
    SecureBytes() = default;
    // The new bytes are not zeroed, so write before reading. Throws std::bad_alloc when libsodium
    // cannot start or allocate.
    explicit SecureBytes(std::size_t size);
    SecureBytes(const std::uint8_t* data, std::size_t size);
    ~SecureBytes();
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release();
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace pelmora::core::tools
