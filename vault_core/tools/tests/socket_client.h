// The client end of the core's local socket, as tests speak it: 4-byte
// little-endian lengths before JSON bodies.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/wait.h>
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

// One byte that carries one descriptor (SCM_RIGHTS) between processes.
struct DescriptorMessage {
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    DescriptorMessage() {
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// A connection made by another process: a child connects, hands the socket
// over and exits, so the server sees another peer process behind it.
inline int connectFromAnotherProcess(const std::filesystem::path& path) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = connectTo(path);
        DescriptorMessage message;
        cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        ::_exit(fd >= 0 && ::sendmsg(pair[1], &message.header, 0) == 1 ? 0 : 1);
    }
    ::close(pair[1]);
    DescriptorMessage message;
    int fd = -1;
    if (::recvmsg(pair[0], &message.header, MSG_CMSG_CLOEXEC) == 1) {
        if (const cmsghdr* header = CMSG_FIRSTHDR(&message.header); header && header->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        }
    }
    ::close(pair[0]);
    ::waitpid(child, nullptr, 0);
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
