// Catches secrets that reach the heap's free list unwiped.
#pragma once

namespace pelmora::testing {

// While one exists, counts the heap blocks freed anywhere in this test
// program whose bytes begin with its text, such as the buffer of a string
// holding exactly that text that was freed without being wiped. The
// allocation functions that feed it are replaced in ffi_vault_parts_test.cpp.
class FreedMemoryProbe {
public:
    // Longer than any short-string buffer, so it always lives on the heap.
    static constexpr const char* kSecret = "freed-memory-probe:5e0c9a71d3b84f26";

    explicit FreedMemoryProbe(const char* text);
    ~FreedMemoryProbe();
    FreedMemoryProbe(const FreedMemoryProbe&) = delete;
    FreedMemoryProbe& operator=(const FreedMemoryProbe&) = delete;

    int hits() const;
};

} // namespace pelmora::testing
