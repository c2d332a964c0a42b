// Byte strings that may hold secrets: wiped when they go away.
#pragma once

#include <sodium.h>

#include <string>
#include <utility>

namespace pelmora::core {

// The whole buffer, not only the current length: short-string storage and
// what a longer earlier content left beyond the end are wiped too.
inline void wipe(std::string& s)
{
    s.resize(s.capacity());
    if (!s.empty())
        sodium_memzero(s.data(), s.size());
    s.clear();
}

// A std::string that wipes its bytes on destruction and reassignment.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string s) : s_(std::move(s)) {}
    ~SecretBytes() { wipe(s_); }
    // A short string is copied by a move, not handed over: the source is wiped.
    SecretBytes(SecretBytes&& o) noexcept : s_(std::move(o.s_)) { wipe(o.s_); }
    SecretBytes& operator=(SecretBytes&& o) noexcept
    {
        if (this != &o) {
            wipe(s_);
            s_ = std::move(o.s_);
            wipe(o.s_);
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::string& str() { return s_; }
    const std::string& str() const { return s_; }
    const char* data() const { return s_.data(); }
    std::size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

private:
    std::string s_;
};

} // namespace pelmora::core
