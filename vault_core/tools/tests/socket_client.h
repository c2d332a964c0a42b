// The client end of the core's local socket, as tests speak it: 4-byte
// little-endian lengths before JSON bodies.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace pelmora::testing {

// A connected socket with a 3 s receive timeout, or -1.
inline int connectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

inline bool sendRaw(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// body behind its length, or behind the length `announced` when given.
inline std::string framed(const std::string& body, std::optional<std::uint32_t> announced = {}) {
    const std::uint32_t n = announced.value_or(static_cast<std::uint32_t>(body.size()));
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out + body;
}

// One reply, or nothing when the server closed the connection.
inline std::optional<nlohmann::json> readReply(int fd) {
    std::string head(4, '\0');
    if (::recv(fd, head.data(), 4, MSG_WAITALL) != 4) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
    std::string body(n, '\0');
    if (n > 0 && ::recv(fd, body.data(), n, MSG_WAITALL) != static_cast<ssize_t>(n)) return std::nullopt;
    return nlohmann::json::parse(body);
}

}  // namespace pelmora::testing
