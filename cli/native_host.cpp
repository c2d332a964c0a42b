/*
 * Relays messages between the browser's pipes and the core's socket in one poll loop, rewriting
 * the frame length of one side for the other. Until the browser's hello has opened the core
 * connection, other messages are refused; after it, core frames are copied out without being
 * parsed, and browser messages pass only if their type is on a short list. Both directions collect
 * bytes in a buffer until a frame is whole, since a read may end anywhere. An unacceptable message
 * is answered with an error frame and the loop goes on, while an oversized frame or a failed write
 * ends the host.
 */
#include "cli/native_host.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/core_connection.h"

namespace pelmora::cli {
namespace {

using nlohmann::json;

// write may take only part of the bytes or be interrupted by a signal, so this goes on from done
// until everything is out; false means the output failed.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool tell(int out, const std::string& code, const std::string& message) {
    return writeAll(out, nativeFrame(json{{"type", "error"}, {"error", code}, {"message", message}}.dump()));
}

std::string errorCode(const ConnectionError& e) {
    switch (e.kind()) {
    case ConnectionError::Kind::notRunning: return "not_running";
    case ConnectionError::Kind::locked: return "locked";
    case ConnectionError::Kind::busy: return "busy";
    case ConnectionError::Kind::protocol: break;
    }
    return "refused";
}

// A missing or non-text type gives "", which matches no accepted type.
std::string typeOf(const json& message) {
    const auto it = message.find("type");
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Little-endian frames from the core, taken from a buffer.
std::optional<std::string> nextCoreFrame(std::string& buffer) {
    if (buffer.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    // Built by shifts so the result does not depend on the machine: 05 01 00 00 gives 5 + 256 =
    // 261. The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended
    // over the higher bits.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])) << (8 * i);
    // Added as size_t; in 32 bits a length near 4 GiB would wrap and the frame would look
    // complete.
    if (buffer.size() < 4 + static_cast<std::size_t>(n)) return std::nullopt;
    std::string body = buffer.substr(4, n);
    buffer.erase(0, 4 + static_cast<std::size_t>(n));
    return body;
}

}  // namespace

NativeFrameReader::Status NativeFrameReader::next(std::string& body) {
    if (buffer_.size() < 4) return Status::needMore;
    std::uint32_t n = 0;
    std::memcpy(&n, buffer_.data(), 4);  // the browser writes its own byte order
    // Judged from the length alone, before the body has to be stored. Nothing is taken from the
    // buffer, so a further call answers tooLarge again and the caller has to stop.
    if (n > cap_) return Status::tooLarge;
    if (buffer_.size() < 4 + static_cast<std::size_t>(n)) return Status::needMore;
    body = buffer_.substr(4, n);
    buffer_.erase(0, 4 + static_cast<std::size_t>(n));
    return Status::frame;
}

std::string nativeFrame(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out(4, '\0');
    std::memcpy(out.data(), &n, 4);
    return out + body;
}

int runNativeHost(int in, int out, const std::filesystem::path& socket, const std::string& defaultBrowser) {
    NativeFrameReader fromBrowser;
    std::optional<CoreConnection> core;
    std::string fromCore;
    char buffer[16 * 1024];

    for (;;) {
        // poll skips an fd of -1 and leaves its revents 0, so the core branch cannot run before
        // core is set.
        pollfd fds[2] = {{in, POLLIN, 0}, {core ? core->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const auto n = ::recv(core->fd(), buffer, sizeof buffer, 0);
            if (n <= 0) return 0;  // the core went away or locked
            fromCore.append(buffer, static_cast<std::size_t>(n));
            // A frame over the limit would otherwise grow the buffer until it was whole. The size
            // alone proves nothing, as a legal frame may be followed by part of the next, so the
            // announced length of the first frame decides.
            if (fromCore.size() > kMaxNativeMessage + 4 && fromCore.size() >= 4) {
                std::uint32_t announced = 0;
                for (int i = 0; i < 4; ++i) {
                    announced |= static_cast<std::uint32_t>(static_cast<unsigned char>(fromCore[i])) << (8 * i);
                }
                if (announced > kMaxNativeMessage) return 1;
            }
            while (auto body = nextCoreFrame(fromCore)) {
                if (body->size() > kMaxNativeMessage) return 1;  // the browser would refuse it
                if (!writeAll(out, nativeFrame(*body))) return 1;
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const auto n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // the browser closed the port
        fromBrowser.append(buffer, static_cast<std::size_t>(n));

        std::string body;
        for (;;) {
            // The buffered frames are handled before the next poll, which would not report bytes
            // that were already read.
            const auto status = fromBrowser.next(body);
            if (status == NativeFrameReader::Status::needMore) break;
            if (status == NativeFrameReader::Status::tooLarge) {
                tell(out, "too_large", "a message may hold at most 1 MiB");
                return 1;
            }
            auto message = json::parse(body, nullptr, false);
            if (message.is_discarded() || !message.is_object()) {
                if (!tell(out, "invalid_request", "a message is one JSON object")) return 1;
                continue;
            }
            if (!core) {
                if (typeOf(message) != "hello") {
                    if (!tell(out, "invalid_request", "say hello first")) return 1;
                    continue;
                }
                // Overwrites whatever role the hello asked for, while a browser name it gave is
                // kept.
                message["role"] = "extension";
                if (!message.contains("browser")) message["browser"] = defaultBrowser;
                try {
                    core.emplace(CoreConnection::open(socket, message));
                } catch (const ConnectionError& e) {
                    tell(out, errorCode(e), e.what());
                    return 1;
                }
                // The core has seen this executable; from here on fills pass
                // through, so no core dumps and no ptrace by the user's other
                // processes (main() left it dumpable until now).
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
                if (!writeAll(out, nativeFrame(core->greeting().dump()))) return 1;
                continue;
            }
            // Only the extension's own requests pass: a second hello (another
            // role) or a tool's request never reaches the core from here.
            const auto type = typeOf(message);
            if (type != "activeTabOrigin" && type != "takeFill") {
                json refusal{{"type", "error"}, {"error", "unsupported"},
                             {"message", "the extension may not send \"" + type + "\""}};
                // The id is echoed so the extension can tell which request was refused.
                if (message.contains("id")) refusal["id"] = message["id"];
                if (!writeAll(out, nativeFrame(refusal.dump()))) return 1;
                continue;
            }
            // The answer is not awaited here; it comes back through the core branch of the loop.
            core->send(message);
        }
    }
}

}  // namespace pelmora::cli
