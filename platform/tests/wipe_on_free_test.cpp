// Every block the process frees is wiped first, whoever frees it and
// however: the text of a freed block is looked for where it was, through
// /proc/self/mem, so the look itself reads nothing freed.
#include <gtest/gtest.h>

#include <QString>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Random text per run, so no copy of it sits in the program's own data.
std::string secretText(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>('A' + std::rand() % 26));
    return text;
}

// Whether `bytes` still lie at `at` (false when the memory went back to the system).
bool stillThere(const void* at, const void* bytes, std::size_t size)
{
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::string seen(size, '\0');
    const bool read = ::pread(mem, seen.data(), size, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(at))) ==
                      static_cast<ssize_t>(size);
    ::close(mem);
    return read && std::memcmp(seen.data(), bytes, size) == 0;
}

// Keeps the compiler from dropping a write to a block that is freed unread.
void escape(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

struct Holder {
    long before[4] = {};
    std::string text; // up to 15 bytes: kept inside the object
};

TEST(WipeOnFree, NoFreedBlockKeepsItsBytes)
{
    std::srand(static_cast<unsigned>(::getpid()));
    // Each case frees a block holding `secret` at `*where` and returns the
    // bytes to look for there: a block's first bytes become the allocator's
    // own, so every text sits past them.
    const struct {
        const char* name;
        std::function<std::string(const void** where)> freeOne;
    } cases[] = {
        {"a block given to free",
         [](const void** where) {
             const std::string secret = secretText(40);
             auto* block = static_cast<char*>(std::malloc(96));
             std::memcpy(block + 32, secret.data(), secret.size());
             *where = block + 32;
             escape(block);
             std::free(block);
             return secret;
         }},
        {"a short string inside an object deleted",
         [](const void** where) {
             const std::string secret = secretText(15);
             auto* holder = new Holder{{}, secret};
             *where = holder->text.data();
             escape(holder);
             delete holder;
             return secret;
         }},
        {"a QString's characters",
         [](const void** where) {
             const std::string secret = secretText(13);
             QString text = QString::fromLatin1(secret.data(), qsizetype(secret.size()));
             *where = text.utf16();
             const std::string wide(reinterpret_cast<const char*>(text.utf16()), secret.size() * 2);
             text = QString();
             return wide;
         }},
        {"the block a growing realloc leaves",
         [](const void** where) {
             const std::string secret = secretText(40);
             auto* block = static_cast<char*>(std::malloc(64));
             std::memcpy(block + 16, secret.data(), secret.size());
             void* next = std::malloc(64); // so it cannot grow in place
             escape(block);
             escape(next);
             auto* grown = static_cast<char*>(std::realloc(block, 64 * 1024));
             *where = block + 16; // freed when it moved, else when grown is
             std::free(grown);
             std::free(next);
             return secret;
         }},
        {"the tail a shrinking realloc gives back",
         [](const void** where) {
             const std::string secret = secretText(40);
             auto* block = static_cast<char*>(std::malloc(512));
             std::memcpy(block + 400, secret.data(), secret.size());
             escape(block);
             auto* kept = static_cast<char*>(std::realloc(block, 64));
             *where = block + 400; // given back, or freed with the block when it moved
             std::free(kept);
             return secret;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const void* where = nullptr;
        const std::string secret = c.freeOne(&where);
        EXPECT_FALSE(stillThere(where, secret.data(), secret.size()));
    }
}

} // namespace
