/*
 * Makes a throwaway CA and a server certificate signed by it, then answers HTTPS on a loopback
 * port from one background thread. The constructor works in a fixed order: certificates, CA file,
 * TLS context, listening socket and last the thread, which uses what came before. The thread takes
 * one connection at a time, stores the request under the mutex and only then asks the handler for
 * a reply, so a client holding its answer can already find its request in requests(). The
 * destructor joins the thread before it releases the socket and the context.
 */
#include "vault_core/tools/tests/tls_test_server.h"

#include <csignal>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pelmora::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS setup failed: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's key, "keyid:always" from the issuer's key identifier.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the local extension is freed afterwards; -1 appends.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer gives a self-signed certificate: its own name as issuer, its own key as signer.
// The caller owns the result.
X509* newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // For a self-signed certificate this copies the subject, so the CN has to be in place by now.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (ca) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match an IP address against the IP entry here, not the CN, and baseUrl() uses
        // 127.0.0.1.
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    // The signature covers all fields and extensions, so it comes last. X509_sign returns the
    // signature's length, hence the test for more than 0.
    check(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

}  // namespace

TlsTestServer::TlsTestServer(const std::filesystem::path& dir, Handler handler) : handler_(std::move(handler)) {
    // A client that hangs up mid-handshake must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* caKey = newKey();
    X509* caCert = newCert(caKey, "Pelmora Test CA", nullptr, nullptr, 1, true);
    EVP_PKEY* serverKey = newKey();
    X509* serverCert = newCert(serverKey, "127.0.0.1", caCert, caKey, 2, false);

    // Only the CA certificate is written out, for clients to trust; both private keys stay in
    // memory.
    caFile_ = (dir / "test-ca.pem").string();
    FILE* f = std::fopen(caFile_.c_str(), "w");
    check(f != nullptr, "ca file");
    PEM_write_X509(f, caCert);
    std::fclose(f);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "context");
    check(SSL_CTX_use_certificate(ctx, serverCert) == 1, "certificate");
    check(SSL_CTX_use_PrivateKey(ctx, serverKey) == 1, "private key");
    ctx_ = ctx;
    // The context holds its own references to the certificate and key, so the local ones can go.
    X509_free(serverCert);
    EVP_PKEY_free(serverKey);
    X509_free(caCert);
    EVP_PKEY_free(caKey);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    addr.sin_port = 0;
    check(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(::listen(listenFd_, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // No check() may follow this: a throw would destroy a joinable std::thread, which ends the
    // process.
    thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsTestServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<SeenRequest> TlsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TlsTestServer::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit is how an idle loop gets to see stop_.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Each receive gives up after 2 seconds, in the handshake too, so a silent client can't
        // block the destructor's join forever.
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string raw;
            char buffer[4096];
            // A client that stops early ends the loop, and what came so far is still recorded and
            // answered.
            while (raw.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                raw.append(buffer, static_cast<std::size_t>(n));
            }
            SeenRequest seen;
            seen.raw = raw;
            const auto headEnd = raw.find("\r\n\r\n");
            std::string head = raw.substr(0, headEnd);
            std::size_t start = 0;
            // For "GET /a HTTP/1.1\r\nHost: x", at is 15 and start becomes 17; the next search
            // finds nothing, so the rest is the last line.
            for (std::size_t at = head.find("\r\n"); ; at = head.find("\r\n", start)) {
                const std::string line = head.substr(start, at == std::string::npos ? std::string::npos : at - start);
                if (seen.requestLine.empty()) seen.requestLine = line;
                else if (!line.empty()) seen.headers.push_back(line);
                if (at == std::string::npos) break;
                start = at + 2;
            }
            std::string path;
            if (const auto sp1 = seen.requestLine.find(' '); sp1 != std::string::npos) {
                const auto sp2 = seen.requestLine.find(' ', sp1 + 1);
                // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, giving two characters, "/a".
                // Without a second space the length is huge and substr stops at the end.
                path = seen.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
            }
            {
                // The lock ends before the handler runs, so a handler may call requests() itself.
                std::lock_guard lock(mutex_);
                requests_.push_back(seen);
            }
            const HttpReply reply = handler_(path);
            const std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: text/plain\r\n"
                                         "Content-Length: " + std::to_string(reply.body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + reply.body;
            SSL_write(ssl, response.data(), static_cast<int>(response.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
}

}  // namespace pelmora::testing
