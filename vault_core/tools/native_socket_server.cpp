#include "vault_core/tools/native_socket_server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vault_core/crypto/stack_scrub.h"
#include "vault_core/tools/autofill_queue.h"
#include "vault_core/tools/cli_confirm_queue.h"
#include "vault_core/tools/socket/item_requests.h"
#include "vault_core/tools/tab_origin_broker.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

// A peer's unsent replies at this size: its requests are left unread until
// it reads, so a peer that never reads costs at most this (and one reply).
constexpr std::size_t kMaxOutboundBytes = 1024 * 1024;
// Requests answered per peer per turn, so one busy peer cannot starve others.
constexpr int kFramesPerTurn = 8;
constexpr const char* kBrowsers[] = {"chrome", "safari", "firefox", "edge", "brave"};

ToolError ioError(wire::ReasonId what, int err) {
    return ToolError(ToolErrorKind::io, wire::Reason{what, {std::strerror(err)}});
}

std::string frame(const std::string& body) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out + body;
}

// The length the frame at the start of `in` announces; `in` holds its 4 bytes.
std::uint32_t announcedLength(const std::string& in) {
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return len;
}

bool holdsWholeFrame(const std::string& in) {
    return in.size() >= 4 && in.size() >= 4 + static_cast<std::size_t>(announcedLength(in));
}

using nlohmann::json;

// Texts stored before they were checked may hold ill-formed UTF-8: they go
// out with U+FFFD, never as an exception that fails the whole answer.
std::string dumped(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string errorBody(const json& id, const std::string& code, const std::string& message) {
    json out{{"type", "error"}, {"error", code}, {"message", message}};
    if (!id.is_null()) out["id"] = id;
    return dumped(out);
}

bool isKnownBrowser(const std::string& name) {
    for (const char* b : kBrowsers) {
        if (name == b) return true;
    }
    return false;
}

}  // namespace

struct NativeSocketServer::HeldWrite {
    std::uint64_t confirmId = 0;
    std::uint64_t link = 0;
    // Who asked: a Deny pauses it even when this connection is gone.
    std::pair<PeerRole, int> requester{PeerRole::cli, 0};
    json requestId;
    std::function<json()> perform;
};

struct NativeSocketServer::Client {
    PeerRole role = PeerRole::cli;
    int fd = -1;
    int pid = 0;
    bool fromNativeHost = false; // as seen when the connection was accepted
    std::uint64_t link = 0;
    bool greeted = false;
    bool extension = false;
    bool closeAfterFlush = false;
    std::chrono::steady_clock::time_point acceptedAt;
    // When something last moved: a whole message from it, a reply taken by
    // it, an answer to its write.
    std::chrono::steady_clock::time_point lastMoved;
    // When the first bytes of the frame now in `in` came, while it is not whole.
    std::optional<std::chrono::steady_clock::time_point> frameStartedAt;
    // A write of this connection waits for the user; one at a time.
    bool holding = false;
    // The core's lock count when it connected: a later lock ends it.
    std::uint64_t locksAtAccept = 0;
    std::string in;
    std::string out;
};

std::filesystem::path NativeSocketServer::defaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        throw ToolError::of<R::xdgRuntimeDirNotAbsolute>(ToolErrorKind::io);
    }
    return std::filesystem::path(runtime) / "pelmora";
}

std::filesystem::path NativeSocketServer::defaultNativeHost() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "pelmora-cli";
}

bool NativeSocketServer::runsExecutable(int pid, const std::filesystem::path& executable) {
    if (pid <= 0 || executable.empty()) return false;
    std::error_code ec;
    const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return false;
    const auto expected = std::filesystem::canonical(executable, ec);
    // A replaced or deleted file shows as "... (deleted)" and never matches.
    return !ec && running == expected;
}

NativeSocketServer::NativeSocketServer(Options options) : options_(std::move(options)) {}

NativeSocketServer::~NativeSocketServer() {
    stop();
    // Writes still held are taken back: nobody is left to perform them.
    if (options_.confirms) {
        for (const auto& [token, write] : held_) options_.confirms->withdraw(write->confirmId);
    }
}

void NativeSocketServer::prepareDirectory() const {
    const auto& dir = options_.directory;
    if (dir.empty() || !dir.is_absolute()) {
        throw ToolError::of<R::socketDirectoryNotAbsolute>(ToolErrorKind::io);
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ioError(R::socketDirectoryNotCreated, errno);
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) throw ioError(R::socketDirectoryNotInspected, errno);
    if (!S_ISDIR(st.st_mode)) {
        throw ToolError::of<R::socketDirectoryNotDirectory>(ToolErrorKind::io);
    }
    if (st.st_uid != ::geteuid()) {
        throw ToolError::of<R::socketDirectoryForeign>(ToolErrorKind::io);
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        throw ioError(R::socketDirectoryNotRestricted, errno);
    }
}

void NativeSocketServer::start() {
    if (running_.load()) return;
    if (!options_.keysHeld) throw ToolError::internal<R::socketNeedsGate>();
    prepareDirectory();

    const auto path = socketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) {
        throw ToolError::of<R::socketPathTooLong>(ToolErrorKind::io);
    }
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            throw ToolError::of<R::socketPathTaken>(ToolErrorKind::io);
        }
        // A live socket belongs to another running core; a dead one is stale.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (live) throw ToolError::of<R::socketAlreadyServed>(ToolErrorKind::io);
        ::unlink(path.c_str());
    }

    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) throw ioError(R::socketNotCreated, errno);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 16) != 0) {
        const int err = errno;
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path.c_str());
        throw ioError(R::socketNotListening, err);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const int err = errno;
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path.c_str());
        throw ioError(R::wakeEventNotCreated, err);
    }
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->wakeFd = wakeFd_;
    }
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this] { serve(); });
}

void NativeSocketServer::stop() {
    if (!running_.exchange(false)) return;
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->wakeFd = -1;
    }
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    ::unlink(socketPath().c_str());
}

NativeSocketServer::Stats NativeSocketServer::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void NativeSocketServer::poke() const {
    if (running_.load()) wake();
}

void NativeSocketServer::locked() {
    ++locks_;
    poke();
}

void NativeSocketServer::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

void NativeSocketServer::queueFrame(Client& client, const std::string& body) {
    client.out += frame(body);
}

void NativeSocketServer::drainOutbox(std::vector<Client>& clients) {
    std::vector<std::pair<std::uint64_t, std::string>> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(outbox_);
    }
    for (auto& [link, body] : pending) {
        for (auto& c : clients) {
            if (c.link == link && c.fd >= 0) queueFrame(c, body);
        }
    }
}

void NativeSocketServer::acceptClients(std::vector<Client>& clients) {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);
            std::lock_guard lock(mutex_);
            ++stats_.refusedPeers;
            continue;
        }
        if (clients.size() >= options_.maxClients) {
            {
                std::lock_guard lock(mutex_);
                ++stats_.busy;
            }
            // Said before closing, so the tool does not take the end for a lock.
            const auto busy = frame(errorBody(nullptr, "busy", "Pelmora serves as many programs as it takes; "
                                                               "try again in a moment"));
            [[maybe_unused]] const auto n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        Client c;
        c.fd = fd;
        c.acceptedAt = options_.clock();
        c.lastMoved = c.acceptedAt;
        c.locksAtAccept = locks_.load();
        c.pid = cred.pid;
        c.fromNativeHost = runsExecutable(cred.pid, options_.nativeHost);
        c.link = nextLink_++;
        clients.push_back(std::move(c));
        std::lock_guard lock(mutex_);
        ++stats_.accepted;
    }
}

bool NativeSocketServer::handleMessage(Client& client, const std::string& body) {
    // Nothing is served while the core holds no keys, not even an error.
    if (!options_.keysHeld()) {
        std::lock_guard lock(mutex_);
        ++stats_.closedWhileLocked;
        return false;
    }
    const auto message = json::parse(body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        queueFrame(client, errorBody(nullptr, "invalid_request", "a message is one JSON object"));
        if (!client.greeted) client.closeAfterFlush = true;
        return true;
    }
    const json id = message.contains("id") ? message["id"] : json(nullptr);
    if (!message.contains("type") || !message["type"].is_string()) {
        queueFrame(client, errorBody(id, "invalid_request", "a message needs a text \"type\""));
        if (!client.greeted) client.closeAfterFlush = true;
        return true;
    }
    const auto type = message["type"].get<std::string>();

    if (type == "hello") {
        // The first hello fixes the role for the connection's life.
        if (client.greeted) {
            queueFrame(client, errorBody(id, "invalid_request", "this connection already said hello"));
            return true;
        }
        if (!message.contains("version") || !message["version"].is_number_integer()) {
            queueFrame(client, errorBody(id, "invalid_request", "hello needs the protocol version"));
            client.closeAfterFlush = true;
            return true;
        }
        if (message["version"].get<std::int64_t>() != kNativeProtocolVersion) {
            queueFrame(client, json{{"type", "error"},
                                    {"error", "unsupported_version"},
                                    {"message", "this Pelmora speaks protocol version " +
                                                    std::to_string(kNativeProtocolVersion)},
                                    {"version", kNativeProtocolVersion}}
                                   .dump());
            client.closeAfterFlush = true;
            return true;
        }
        const auto role = message.contains("role") && message["role"].is_string() ? message["role"].get<std::string>()
                                                                                   : std::string("cli");
        if (role == "assistant") {
            client.role = PeerRole::assistant;
        } else if (role == "extension" && options_.tabOrigins) {
            const auto browser = message.value("browser", "");
            if (!isKnownBrowser(browser)) {
                queueFrame(client, errorBody(id, "invalid_request", "unknown browser"));
                client.closeAfterFlush = true;
                return true;
            }
            // Checked when it connected and again now: a process that execs
            // the host after connecting was something else when it did.
            if (!client.fromNativeHost || !runsExecutable(client.pid, options_.nativeHost)) {
                {
                    std::lock_guard lock(mutex_);
                    ++stats_.refusedExtensions;
                }
                queueFrame(client, errorBody(id, "not_native_host", "only the installed native host speaks for the extension"));
                client.closeAfterFlush = true;
                return true;
            }
            if (extensions_ >= options_.maxExtensions) {
                {
                    std::lock_guard lock(mutex_);
                    ++stats_.busy;
                }
                queueFrame(client, errorBody(id, "busy", "Pelmora serves as many browser connections as it takes; "
                                                         "try again in a moment"));
                client.closeAfterFlush = true;
                return true;
            }
            client.role = PeerRole::extension;
            client.extension = true;
            ++extensions_;
            const auto link = client.link;
            options_.tabOrigins->attach(link, browser, [this, link](std::uint64_t requestId) {
                {
                    std::lock_guard lock(mutex_);
                    outbox_.emplace_back(link, dumped(json{{"type", "activeTabOrigin"}, {"requestId", requestId}}));
                }
                wake();
            });
        } else if (role != "cli") {
            queueFrame(client, errorBody(id, "invalid_request", "unknown role \"" + role + "\""));
            client.closeAfterFlush = true;
            return true;
        }
        client.greeted = true;
        json hello{{"type", "hello"}, {"version", kNativeProtocolVersion}, {"app", "pelmora"},
                   {"appVersion", options_.appVersion}};
        if (!id.is_null()) hello["id"] = id;
        queueFrame(client, dumped(hello));
        return true;
    }
    if (!client.greeted) {
        queueFrame(client, errorBody(id, "invalid_request", "say hello first"));
        client.closeAfterFlush = true;
        return true;
    }

    if (type == "activeTabOrigin" && client.extension) {
        if (!message.contains("requestId") || !message["requestId"].is_number_unsigned()) {
            queueFrame(client, errorBody(id, "invalid_request", "an answer needs its requestId"));
            return true;
        }
        std::optional<std::string> origin;
        if (message.contains("origin") && message["origin"].is_string()) origin = message["origin"].get<std::string>();
        options_.tabOrigins->deliver(client.link, message["requestId"].get<std::uint64_t>(), std::move(origin));
        return true;
    }
    try {
        handleRequest(client, type, message);
    } catch (const RequestError& e) {
        queueFrame(client, errorBody(id, e.code(), e.what()));
        // A lock that came while the request ran: the answer is the end.
        if (e.code() == "locked") return false;
    } catch (const std::exception& e) {
        queueFrame(client, errorBody(id, "failed", e.what()));
    }
    return true;
}

void NativeSocketServer::handleRequest(Client& client, const std::string& type, const json& message) {
    const json id = message.contains("id") ? message["id"] : json(nullptr);
    auto reply = [&](json body) {
        if (!id.is_null()) body["id"] = id;
        queueFrame(client, dumped(body));
    };
    const bool reader = client.role == PeerRole::cli || client.role == PeerRole::assistant;
    if ((type == "list" || type == "get") && reader && options_.items) {
        ItemRequests items(*options_.items);
        if (type == "list") {
            const auto query = message.value("query", json(nullptr));
            if (!query.is_null() && !query.is_string()) throw RequestError("invalid_request", "\"query\" must be a text");
            reply({{"type", "items"}, {"items", items.list(client.role, query.is_string() ? query.get<std::string>() : "")}});
        } else {
            if (!message.contains("item") || !message["item"].is_string()) {
                throw RequestError("invalid_request", "name the item by id or title in \"item\"");
            }
            reply({{"type", "item"}, {"item", items.get(client.role, message["item"].get<std::string>())}});
        }
        return;
    }
    if (type == "create" || type == "edit" || type == "delete") {
        // The assistant may change or delete what it may read; nothing more.
        const bool mayWrite = client.role == PeerRole::cli || (client.role == PeerRole::assistant && type != "create");
        if (!mayWrite) throw RequestError("forbidden", "this connection may not " + type + " items");
        if (!options_.items || !options_.confirms) throw RequestError("unsupported", "writes are not served here");
        holdWrite(client, type, message);
        return;
    }
    if (type == "takeFill" && client.role == PeerRole::extension && options_.items && options_.fills) {
        if (!message.contains("origin") || !message["origin"].is_string()) {
            throw RequestError("invalid_request", "takeFill needs the tab's \"origin\"");
        }
        ItemRequests items(*options_.items);
        reply({{"type", "fill"}, {"fill", items.takeFill(*options_.fills, message["origin"].get<std::string>())}});
        return;
    }
    throw RequestError("unsupported", "unknown request \"" + type + "\"");
}

namespace {

const char* requesterName(PeerRole role) {
    switch (role) {
    case PeerRole::cli: return "cli";
    case PeerRole::assistant: return "assistant";
    case PeerRole::extension: return "extension";
    }
    return "cli";
}

}  // namespace

void NativeSocketServer::holdWrite(Client& client, const std::string& type, const json& message) {
    // The person decides, not the requester: one question at a time per
    // connection, none right after a Deny, none after "deny until locked".
    const char* requester = requesterName(client.role);
    if (options_.confirms->refusesUntilLock(requester)) {
        throw RequestError("denied", "Pelmora denies this program's writes until it locks; nothing changed");
    }
    // The pause is the requester's, not the connection's: asking again on a
    // new connection (after closing this one, or having it closed for an
    // oversized message) finds it too.
    const std::pair<PeerRole, int> requesterKey{client.role, client.pid};
    if (const auto paused = pausedUntil_.find(requesterKey);
        paused != pausedUntil_.end() && options_.clock() < paused->second) {
        throw RequestError("denied", "a write of this program was just denied in Pelmora; "
                                     "it takes no other for a while, and nothing changed");
    }
    if (client.holding) {
        throw RequestError("busy", "a write of this connection already waits for an answer in Pelmora; "
                                   "ask again once it is answered");
    }
    ItemRequests items(*options_.items);
    auto write = items.prepareWrite(client.role, type, message);
    CliConfirmRequest request;
    request.action = write.action;
    request.summary = write.summary;
    request.requester = requester;
    request.kind = write.kind;
    request.title = write.title;
    request.itemId = write.itemId;
    request.changes = write.changes;
    // The answer may come on any thread and after this server is gone.
    std::weak_ptr<Mailbox> mailbox = mailbox_;
    const auto token = nextWrite_++;
    const auto confirmId =
        options_.confirms->submit(std::move(request), [mailbox, token](CliAnswer answer) {
            // Handed to the serving thread; nothing is written here.
            const auto box = mailbox.lock();
            if (!box) return;
            std::lock_guard lock(box->mutex);
            box->decisions.emplace_back(token, answer);
            if (box->wakeFd >= 0) {
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto n = ::write(box->wakeFd, &one, sizeof one);
            }
        });
    if (!confirmId) throw RequestError("busy", "too many writes wait for an answer in Pelmora; try again later");
    auto held = std::make_unique<HeldWrite>();
    held->confirmId = *confirmId;
    held->link = client.link;
    held->requester = requesterKey;
    held->requestId = message.contains("id") ? message["id"] : json(nullptr);
    held->perform = std::move(write.perform);
    held_[token] = std::move(held);
    client.holding = true;
}

void NativeSocketServer::applyDecisions(std::vector<Client>& clients) {
    std::vector<std::pair<std::uint64_t, CliAnswer>> decisions;
    {
        std::lock_guard lock(mailbox_->mutex);
        decisions.swap(mailbox_->decisions);
    }
    for (const auto& [token, answer] : decisions) {
        const bool approved = answer == CliAnswer::allow;
        const auto it = held_.find(token);
        if (it == held_.end()) continue;
        const auto write = std::move(it->second);
        held_.erase(it);
        const auto now = options_.clock();
        if (!approved) {
            std::erase_if(pausedUntil_, [&](const auto& paused) { return paused.second <= now; });
            pausedUntil_[write->requester] = now + options_.pauseAfterDeny;
        }
        const auto client = std::find_if(clients.begin(), clients.end(),
                                         [&](const Client& c) { return c.link == write->link && c.fd >= 0; });
        // Its asker is gone: nothing is written on its behalf.
        if (client == clients.end()) continue;
        client->holding = false;
        client->lastMoved = now;
        // A lock refuses it; the locked core answers nothing, so the
        // connection just ends.
        if (!options_.keysHeld()) {
            dropClient(*client);
            continue;
        }
        if (!approved) {
            queueFrame(*client, errorBody(write->requestId, "denied", "the write was denied in Pelmora; nothing changed"));
            continue;
        }
        try {
            json body = write->perform();
            body["type"] = "done";
            if (!write->requestId.is_null()) body["id"] = write->requestId;
            queueFrame(*client, dumped(body));
        } catch (const RequestError& e) {
            if (e.code() == "locked" || !options_.keysHeld()) {
                dropClient(*client);
                continue;
            }
            queueFrame(*client, errorBody(write->requestId, e.code(), e.what()));
        } catch (const std::exception& e) {
            queueFrame(*client, errorBody(write->requestId, "failed", e.what()));
        }
    }
}

void NativeSocketServer::dropClient(Client& c) {
    if (c.extension) {
        --extensions_;
        c.extension = false;
        if (options_.tabOrigins) options_.tabOrigins->detach(c.link);
    }
    // Writes it still waits for are taken back: nobody would hear the outcome.
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second->link == c.link) {
            if (options_.confirms) options_.confirms->withdraw(it->second->confirmId);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    ::close(c.fd);
    c.fd = -1;
}

// A peer is read only while its replies are under the cap and what it sent
// is answered; whole frames left over are answered next turn.
bool NativeSocketServer::takesInput(const Client& c) const {
    return !c.closeAfterFlush && c.out.size() < kMaxOutboundBytes && c.in.size() < options_.maxMessageBytes + 4;
}

// Starts the clock of a frame begun and not yet whole, as soon as its first
// bytes are read; a frame cannot grow while its peer is not read, so the
// clock starts again when reading does.
void NativeSocketServer::timeFrame(Client& c, std::chrono::steady_clock::time_point now) const {
    if (c.in.empty() || holdsWholeFrame(c.in)) {
        c.frameStartedAt.reset();
    } else if (!takesInput(c) || !c.frameStartedAt) {
        c.frameStartedAt = now;
    }
}

// Places are held only while something moves: peers that never said hello,
// left a frame half-sent, or stayed idle give theirs up.
void NativeSocketServer::dropStuckClients(std::vector<Client>& clients) {
    const auto now = options_.clock();
    const auto count = [this](std::uint64_t Stats::*counter) {
        std::lock_guard lock(mutex_);
        ++(stats_.*counter);
    };
    for (auto& c : clients) {
        timeFrame(c, now);
        if (!c.greeted && now - c.acceptedAt >= options_.helloWithin) {
            count(&Stats::silent);
            dropClient(c);
        } else if (c.frameStartedAt && now - *c.frameStartedAt >= options_.frameWithin) {
            count(&Stats::stalled);
            dropClient(c);
        } else if (c.greeted && !c.extension && !c.holding && now - c.lastMoved >= options_.idleWithin) {
            count(&Stats::idle);
            dropClient(c);
        }
    }
}

// One read from the peer; false when it is gone.
bool NativeSocketServer::readFrom(Client& client) {
    char buffer[16 * 1024];
    for (;;) {
        const auto n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (errno == EINTR) continue;
            return false;
        }
        client.in.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
}

// Answers the whole frames read so far, a few per turn and none while the
// replies wait at the cap; false when the peer is to be dropped.
bool NativeSocketServer::handleFrames(Client& client) {
    for (int handled = 0; handled < kFramesPerTurn && client.in.size() >= 4 && !client.closeAfterFlush; ++handled) {
        if (client.out.size() >= kMaxOutboundBytes) {
            std::lock_guard lock(mutex_);
            ++stats_.paused;
            return true;
        }
        const std::uint32_t len = announcedLength(client.in);
        // Refuse a frame as soon as its announced length is over the cap.
        if (len > options_.maxMessageBytes) {
            {
                std::lock_guard lock(mutex_);
                ++stats_.oversized;
            }
            if (!options_.keysHeld()) return false;
            // The stream cannot be followed past it: say why, then end.
            queueFrame(client, errorBody(nullptr, "too_large",
                                         "a message may hold at most " + std::to_string(options_.maxMessageBytes) +
                                             " bytes"));
            client.closeAfterFlush = true;
            client.in.clear();
            return true;
        }
        if (client.in.size() < 4 + static_cast<std::size_t>(len)) break;
        const std::string body = client.in.substr(4, len);
        client.in.erase(0, 4 + static_cast<std::size_t>(len));
        client.lastMoved = options_.clock();
        // What follows in `in` is the next frame's beginning, just come.
        client.frameStartedAt.reset();
        if (!handleMessage(client, body)) return false;
    }
    return true;
}

void NativeSocketServer::serve() {
    std::vector<Client> clients;
    auto drop = [&](Client& c) { dropClient(c); };
    while (!stopping_.load()) {
        // A lock cuts every peer off at once, also when an unlock followed
        // before this turn: each peer connected before the last lock goes.
        const auto locks = locks_.load();
        const bool held = options_.keysHeld();
        // And ends every pause a Deny began.
        if (locks != pausesAtLocks_) {
            pausedUntil_.clear();
            pausesAtLocks_ = locks;
        }
        for (auto& c : clients) {
            if (held && c.locksAtAccept == locks) continue;
            {
                std::lock_guard lock(mutex_);
                ++stats_.closedWhileLocked;
            }
            drop(c);
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        drainOutbox(clients);
        applyDecisions(clients);
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        dropStuckClients(clients);
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        const auto reading = [&](const Client& c) { return takesInput(c); };
        const auto hasWholeFrame = [](const Client& c) { return holdsWholeFrame(c.in); };
        bool backlog = false;
        std::vector<pollfd> fds;
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        for (const auto& c : clients) {
            const short events = static_cast<short>((reading(c) ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
            fds.push_back({c.fd, events, 0});
            if (!c.closeAfterFlush && c.out.size() < kMaxOutboundBytes && hasWholeFrame(c)) backlog = true;
        }
        if (::poll(fds.data(), fds.size(), backlog ? 0 : 1000) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd_, &drained, sizeof drained);
        }
        const auto locksNow = locks_.load();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            auto& c = clients[i];
            // A lock that came while this turn waited: its peers say nothing more.
            if (c.locksAtAccept != locksNow) {
                {
                    std::lock_guard lock(mutex_);
                    ++stats_.closedWhileLocked;
                }
                drop(c);
                continue;
            }
            const auto revents = fds[i + 2].revents;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && reading(c)) {
                if (!readFrom(c)) {
                    drop(c);
                    continue;
                }
            }
            if (!handleFrames(c)) {
                drop(c);
                continue;
            }
            // Read before the replies go: the peer may act on them at once.
            const auto now = options_.clock();
            timeFrame(c, now);
            if (!c.out.empty()) {
                {
                    std::lock_guard lock(mutex_);
                    stats_.largestOutbox = std::max(stats_.largestOutbox, c.out.size());
                }
                const auto n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    c.out.erase(0, static_cast<std::size_t>(n));
                    c.lastMoved = now;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    drop(c);
                    continue;
                }
            }
            if (c.out.empty() && c.closeAfterFlush) drop(c);
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        if (fds[0].revents & POLLIN) acceptClients(clients);
        // Answers carry passwords in short strings on this stack.
        scrubThreadStack();
    }
    for (auto& c : clients) {
        if (c.fd >= 0) drop(c);
    }
}

}  // namespace pelmora::core::tools
