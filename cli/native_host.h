// The browser's native-messaging host: frames of a 4-byte native-endian
// length and one JSON object on standard input and output, relayed to the
// core's socket. The extension's hello opens the connection in the extension
// role; after it only the extension's own requests (tab origins, fills) pass
// to the core, and everything the core says passes back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace pelmora::cli {

// Chrome's limit for a message to the extension; the host takes no more from it.
inline constexpr std::size_t kMaxNativeMessage = 1024 * 1024;

// Collects browser frames from a stream that arrives in arbitrary pieces.
class NativeFrameReader {
public:
    enum class Status { frame, needMore, tooLarge };

    explicit NativeFrameReader(std::size_t cap = kMaxNativeMessage) : cap_(cap) {}
    void append(const char* data, std::size_t n) { buffer_.append(data, n); }
    // The next whole frame's body; tooLarge as soon as a length over the cap
    // is announced (the stream cannot be followed past it).
    Status next(std::string& body);
    bool empty() const { return buffer_.empty(); }

private:
    std::size_t cap_;
    std::string buffer_;
};

std::string nativeFrame(const std::string& body);

// Runs until the browser closes standard input or the core ends the
// connection. defaultBrowser is used when the hello names none. Answers 0 on
// a normal end, 1 when the core could not be reached or a frame was refused.
int runNativeHost(int in, int out, const std::filesystem::path& socket, const std::string& defaultBrowser);

}  // namespace pelmora::cli
