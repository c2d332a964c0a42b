// A WebDAV server for the tests: Debian's apache2 with mod_dav over TLS, on a
// free loopback port, with a certificate made for the run and one user. The
// tests trust the certificate through $PELMORA_SYNC_CA_FILE.
#pragma once

#include "vault_core/tests/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace pelmora::core::testing {

// Runs a private Apache for the lifetime of one object: the constructor writes key, certificate,
// password file and config into a temporary directory, forks the server and waits for its port,
// and the destructor stops it. Ask unavailable() before constructing and up() afterwards, because
// the constructor reports no failure itself. The CA variable belongs to the whole process, so keep
// one server alive at a time.
inline constexpr char kApache[] = "/usr/sbin/apache2";
inline constexpr char kApacheModules[] = "/usr/lib/apache2/modules";

// Binding to port 0 makes the kernel pick a port, which getsockname reads back. The socket is
// closed so that Apache can bind the same number; nothing reserves it in between.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Completes a TCP connect only, with no TLS or HTTP, so true means that something is listening.
inline bool portAnswers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Returns the wait status from std::system, not the plain exit code: on Linux exit 1 comes back as
// 256. Compare it with zero only.
inline int run(const std::string& command) { return std::system(command.c_str()); }

class DavServer {
public:
    static constexpr char kUser[] = "syncuser";
    static constexpr char kPassword[] = "dav pass 1";

    // Why the server cannot run here; empty when it can.
    static std::string unavailable()
    {
        if (!std::filesystem::exists(kApache) || !std::filesystem::exists(std::string(kApacheModules) + "/mod_dav_fs.so"))
            return "apache2 with mod_dav is not installed (Debian package apache2-bin)";
        if (run("command -v openssl > /dev/null") != 0)
            return "openssl is not installed";
        return {};
    }

    DavServer()
    {
        // Other users need to pass through this directory, or workers running as www-data could
        // not reach www and lock.
        const auto& d = dir_.path();
        ::chmod(d.c_str(), 0755);
        std::filesystem::create_directories(d / "www" / "dav");
        std::filesystem::create_directories(d / "lock");
        port_ = freeLoopbackPort();
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
            "-keyout " + (d / "key.pem").string() + " -out " + (d / "cert.pem").string() + " 2>/dev/null");
        // Writes one "user:hash" line. The inner single quotes keep the password, which contains
        // spaces, a single argument to openssl.
        run("printf '%s:%s\\n' " + std::string(kUser) + " \"$(openssl passwd -apr1 '" + kPassword + "')\" > " +
            (d / "htpasswd").string());
        std::string user;
        if (::geteuid() == 0) {
            // Apache will not serve as root: its workers run as www-data.
            if (::getpwnam("www-data") != nullptr) {
                user = "User www-data\nGroup www-data\n";
                // The workers create files under www and the lock database under lock, so they
                // must own both.
                run("chown -R www-data:www-data " + (d / "www").string() + " " + (d / "lock").string());
                run("chmod 0644 " + (d / "htpasswd").string() + " " + (d / "key.pem").string());
            }
        }
        std::ofstream conf(d / "httpd.conf");
        const std::string m = kApacheModules;
        conf << "ServerRoot " << d.string() << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\n"
             << "PidFile " << (d / "httpd.pid").string() << "\nErrorLog " << (d / "error.log").string() << "\n"
             << user;
        // For example, "dav_fs" gives "LoadModule dav_fs_module
        // /usr/lib/apache2/modules/mod_dav_fs.so".
        for (const char* mod : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                                "dav", "dav_fs", "ssl", "socache_shmcb"})
            conf << "LoadModule " << mod << "_module " << m << "/mod_" << mod << ".so\n";
        conf << "DavLockDB " << (d / "lock" / "davlock").string() << "\n"
             << "SSLEngine on\nSSLCertificateFile " << (d / "cert.pem").string() << "\nSSLCertificateKeyFile "
             << (d / "key.pem").string() << "\nDocumentRoot " << (d / "www").string() << "\n"
             << "<Directory " << (d / "www").string() << ">\n  Dav On\n  AuthType Basic\n  AuthName dav\n"
             << "  AuthUserFile " << (d / "htpasswd").string() << "\n  Require valid-user\n</Directory>\n";
        // Flushes the config to disk before the fork, so the server reads it whole.
        conf.close();
        pid_ = ::fork();
        if (pid_ == 0) {
            // FOREGROUND stops Apache from detaching, so pid_ stays the process to signal and wait
            // for. If execl fails, _exit ends the child without running the test program's exit
            // handlers.
            const std::string confPath = (d / "httpd.conf").string();
            ::execl(kApache, kApache, "-f", confPath.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Tries every 50 ms for up to 15 seconds, then goes on even if nothing answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!portAnswers(port_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::setenv("PELMORA_SYNC_CA_FILE", (d / "cert.pem").c_str(), 1);
    }
    ~DavServer()
    {
        ::unsetenv("PELMORA_SYNC_CA_FILE");
        // After a failed fork pid_ is -1, and kill(-1) would signal every process the user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting reaps the child and makes sure it has exited before dir_ is destroyed, which
            // happens after this body.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // A copy would signal and wait for the same process twice.
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    bool up() const { return portAnswers(port_); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/dav/"; }
    // The directory on disk behind url(), for looking at stored files without going through HTTP.
    std::filesystem::path root() const { return dir_.path() / "www" / "dav"; }
    std::string log() const
    {
        // A log that cannot be opened reads as an empty string.
        std::ifstream in(dir_.path() / "error.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace pelmora::core::testing
