// A loopback HTTPS server for tests, with a CA and certificate made on the
// spot. It answers each request through a handler and remembers what it got.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::testing {

struct HttpReply {
    int status = 200;
    std::string body;
};

struct SeenRequest {
    std::string requestLine;            // "GET /range/5BAA6 HTTP/1.1"
    std::vector<std::string> headers;   // "Name: value", as sent
    std::string raw;                    // every byte the client sent
};

class TlsTestServer {
public:
    using Handler = std::function<HttpReply(const std::string& path)>;

    // Makes a CA and a server certificate for 127.0.0.1 under `dir`.
    TlsTestServer(const std::filesystem::path& dir, Handler handler);
    ~TlsTestServer();

    std::string baseUrl() const;  // "https://127.0.0.1:<port>"
    std::string caFile() const { return caFile_; }
    std::vector<SeenRequest> requests() const;

private:
    void serve();

    Handler handler_;
    std::string caFile_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
};

}  // namespace pelmora::testing
