/*
 * Carries JSON messages between the tool and the core over a Unix socket. open() checks the
 * folder, connects, checks the peer's user, and only then sends the hello and reads the greeting,
 * so no message leaves before both checks pass. After that, send() and receive() move one framed
 * object each, and request() pairs them. A closed connection comes back from receive() as no
 * value, which open() and request() turn into a locked error. The connection object owns the
 * descriptor and closes it when destroyed.
 */
#include "cli/core_connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmora::cli {
namespace {

using nlohmann::json;

// Reads exactly n bytes; false on end of stream. Throws on timeout.
bool readExactly(int fd, char* out, std::size_t n, std::optional<std::chrono::milliseconds> timeout) {
    std::size_t got = 0;
    while (got < n) {
        // Without a timeout the loop simply blocks in recv. With one, each poll gets the full time
        // again, so it bounds the wait for the next bytes and not the whole message.
        if (timeout) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(timeout->count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) throw ConnectionError(ConnectionError::Kind::protocol, "Pelmora did not answer in time");
        }
        const auto r = ::recv(fd, out + got, n - got, 0);
        if (r == 0) return false;
        if (r < 0) {
            if (errno == EINTR) continue;
            // A reset counts as the end of the stream, so callers see a closed connection and not
            // a read failure.
            if (errno == ECONNRESET) return false;
            throw ConnectionError(ConnectionError::Kind::protocol, std::string("reading from Pelmora failed: ") +
                                                                       std::strerror(errno));
        }
        // A stream may hand over a frame in pieces: with n = 4 and a first read of 3, the next
        // recv asks for 1 byte at out + 3.
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// The string at key: empty when absent, none when it holds anything else.
std::optional<std::string> textField(const json& object, const char* key) {
    const auto it = object.find(key);
    // Absent and wrongly typed must stay distinct: open() accepts a greeting without an error
    // field but rejects one whose error is, say, a number.
    if (it == object.end()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::filesystem::path defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty value fails here too, since its first character is the terminator and not a slash.
    if (!runtime || runtime[0] != '/') {
        throw ConnectionError(ConnectionError::Kind::notRunning,
                              "XDG_RUNTIME_DIR is not set to an absolute path, so Pelmora's socket cannot be found");
    }
    return std::filesystem::path(runtime) / "pelmora" / "pelmora.sock";
}

std::string CoreConnection::frame(const std::string& body) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(body.size());
    // Lowest byte first, whatever the host's own order: a body of 300 bytes (0x012C) gets the
    // prefix 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out + body;
}

CoreConnection CoreConnection::open(const std::filesystem::path& socket, const json& hello) {
    // Secrets go only to a socket in the user's own private folder (no link,
    // nobody else can put a socket there) served by a process of the user.
    const auto folder = socket.parent_path();
    struct stat st {};
    // lstat does not follow a link in the last component, so a linked folder fails the S_ISDIR
    // test below.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw ConnectionError(ConnectionError::Kind::notRunning,
                                  "Pelmora is not running; start it and unlock your vault");
        }
        throw ConnectionError(ConnectionError::Kind::protocol,
                              "cannot inspect Pelmora's socket folder: " + std::string(std::strerror(errno)));
    }
    // The 07777 mask keeps the setuid, setgid and sticky bits in the comparison, so 0700 must
    // match exactly; 02700 is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        throw ConnectionError(ConnectionError::Kind::protocol,
                              folder.string() + " is not a private folder of yours (0700, not a link); "
                                                "nothing was sent");
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the terminating null, which the memcpy below copies as the extra
    // byte.
    if (socket.native().size() >= sizeof addr.sun_path) {
        throw ConnectionError(ConnectionError::Kind::notRunning, "the socket path is too long");
    }
    std::memcpy(addr.sun_path, socket.c_str(), socket.native().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ConnectionError(ConnectionError::Kind::protocol, std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        // ECONNREFUSED is what a socket file left behind without a listener gives, so it means the
        // same as no file at all.
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) {
            throw ConnectionError(ConnectionError::Kind::notRunning,
                                  "Pelmora is not running; start it and unlock your vault");
        }
        throw ConnectionError(ConnectionError::Kind::protocol,
                              std::string("cannot reach Pelmora: ") + std::strerror(err));
    }
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    // The kernel supplies these credentials, so the peer cannot state its own. This has to stay
    // ahead of the first send.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        throw ConnectionError(ConnectionError::Kind::protocol,
                              "the program at Pelmora's socket runs as another user; nothing was sent");
    }
    // From here the object owns fd and any throw below closes it; the failure paths above had to
    // close it by hand.
    CoreConnection connection(fd);
    connection.send(hello);
    auto reply = connection.receive(std::chrono::seconds(10));
    if (!reply) {
        throw ConnectionError(ConnectionError::Kind::locked, "Pelmora is locked; unlock it and try again");
    }
    // The greeting's fields are read only as the strings they must be; anything
    // else is a server that does not speak the protocol.
    const auto type = textField(*reply, "type");
    const auto error = textField(*reply, "error");
    const auto message = textField(*reply, "message");
    if (!type || !error || !message) {
        throw ConnectionError(ConnectionError::Kind::protocol,
                              "the program at Pelmora's socket answered with a malformed greeting");
    }
    // Tested before the general refusal, which would otherwise report busy as a protocol error.
    if (*type == "error" && *error == "busy") {
        throw ConnectionError(ConnectionError::Kind::busy,
                              "Pelmora is busy serving other programs; try again in a moment");
    }
    if (*type != "hello") {
        throw ConnectionError(ConnectionError::Kind::protocol,
                              "Pelmora refused the connection: " + (message->empty() ? *error : *message));
    }
    // type, error and message are copies, so the reply can be moved away now.
    connection.greeting_ = std::move(*reply);
    return connection;
}

CoreConnection::CoreConnection(CoreConnection&& other) noexcept
    : fd_(other.fd_), greeting_(std::move(other.greeting_)) {
    // Leaves the source with nothing to close. Otherwise both destructors would close the same
    // number, which by then might belong to another file.
    other.fd_ = -1;
}

CoreConnection::~CoreConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void CoreConnection::send(const json& message) {
    const auto bytes = frame(message.dump());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error; a SIGPIPE would by default end the
        // process.
        const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The other end is gone; the reply read says why.
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::optional<json> CoreConnection::receive(std::optional<std::chrono::milliseconds> timeout) {
    char head[4];
    if (!readExactly(fd_, head, 4, timeout)) return std::nullopt;
    std::uint32_t n = 0;
    // The step through unsigned char prevents sign extension: where char is signed, a byte 0xAC
    // would otherwise widen to 0xFFFFFFAC and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
    // The length comes from the peer, so it is checked before the body is allocated.
    if (n > kMaxReplyBytes) throw ConnectionError(ConnectionError::Kind::protocol, "Pelmora's reply is too large");
    std::string body(n, '\0');
    if (n > 0 && !readExactly(fd_, body.data(), n, timeout)) return std::nullopt;
    // With false as the last argument a parse error yields a discarded value and no json
    // exception. An empty body ends up there as well.
    auto message = json::parse(body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        throw ConnectionError(ConnectionError::Kind::protocol, "Pelmora's reply is not a JSON object");
    }
    return message;
}

// Messages are not matched by any identifier: the next one to arrive is taken as the answer, so
// earlier replies must have been read first.
json CoreConnection::request(const json& message, std::optional<std::chrono::milliseconds> timeout) {
    send(message);
    auto reply = receive(timeout);
    if (!reply) {
        throw ConnectionError(ConnectionError::Kind::locked, "Pelmora locked; the request was refused");
    }
    return std::move(*reply);
}

}  // namespace pelmora::cli
