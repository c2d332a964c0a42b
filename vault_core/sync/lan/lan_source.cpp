/*
 * Runs an HTTPS server that exposes one local Destination to devices holding a bearer token.
 * start() loads or makes the certificate and key, builds a Running with its routes, binds a port
 * and publishes the result in running_; stop() takes it out again and joins the listening thread.
 * A request passes the token check, then a guarded handler that turns exceptions into status codes
 * and holds folderMutex around folder calls. Handler threads share Running: stateMutex covers
 * pairing and token digests, persistMutex the rewriting of the stored record. controlMutex_ keeps
 * the bodies of start and stop from overlapping.
 */
#include "vault_core/sync/lan/lan_source.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/lan/lan_identity.h"
#include "vault_core/sync/lan/lan_protocol.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace pelmora::core::sync::lan {

namespace {

// Eight decimal digits give 100,000,000 codes, so the kMaxWrongCodes (5) guesses a start allows
// hit with a chance of 5 in 100 million.
constexpr std::size_t kPairingCodeDigits = 8;
// 64 MiB (67,108,864 bytes), the largest request body the server accepts, and so the largest
// object a device can upload.
constexpr std::size_t kMaxObjectBytes = 64u << 20;

std::string randomCode()
{
    std::string code;
    for (std::size_t i = 0; i < kPairingCodeDigits; ++i)
        code.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    return code;
}

std::string randomToken()
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // 32 random bytes become 64 hex digits, plain text that fits a header; the raw bytes are wiped
    // once encoded.
    std::string out = files::toHex(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
    sodium_memzero(raw, sizeof raw);
    return out;
}

// Hashes the token's hex text, not the raw bytes behind it. Pairing and authorised() both come
// through here, so a change of the hash or its input would orphan the digests already stored.
std::string digestOf(std::string_view token)
{
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return files::toHex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

// Associated data for sealing: open must be given the same label and account as seal. The two
// labels differ, so a sealed device list put in the key's place fails to open, as does a record
// from another account.
std::string keyAd(const std::string& account) { return aead::withNul({"pelmora/lan-key/v1", account}); }
std::string devicesAd(const std::string& account) { return aead::withNul({"pelmora/lan-devices/v1", account}); }

// The source's record in the account: the certificate in clear, its key and
// the paired devices' token digests sealed, the last port.
struct Record {
    std::string certificatePem;
    std::string sealedKey;
    std::string sealedDevices;
    std::uint16_t port = 0;
};

// None means no source was ever set up, and start() then makes a new identity. A damaged record
// throws instead, so it is not silently replaced by a new certificate that paired devices do not
// know.
std::optional<Record> loadRecord(Session& session)
{
    const auto text = session.extension(kSourceRecord);
    if (!text)
        return std::nullopt;
    try {
        const auto j = nlohmann::json::parse(*text);
        Record r;
        r.certificatePem = j.at("certificate").get<std::string>();
        r.sealedKey = files::fromBase64(j.at("key").get<std::string>(), "LAN source");
        // saveRecord leaves this field out until a device has paired, so its absence is normal. A
        // missing port likewise reads as 0, meaning no earlier port.
        if (auto it = j.find("devices"); it != j.end())
            r.sealedDevices = files::fromBase64(it->get<std::string>(), "LAN source");
        r.port = j.value("port", std::uint16_t{0});
        return r;
    } catch (const std::exception&) {
        throw CoreError::corrupted<R::lanSourceRecordMalformed>();
    }
}

void saveRecord(Session& session, const Record& r)
{
    nlohmann::json j;
    j["certificate"] = r.certificatePem;
    j["key"] = files::toBase64(r.sealedKey);
    if (!r.sealedDevices.empty())
        j["devices"] = files::toBase64(r.sealedDevices);
    j["port"] = r.port;
    session.setExtension(kSourceRecord, j.dump());
}

// Free is a template argument, so the deleter holds no state. It must return void, which is why
// the BIOs below use BIO_free_all and not BIO_free, which returns int.
template<class T, void (*Free)(T*)>
struct LanSourceDeleter {
    void operator()(T* p) const { Free(p); }
};

// Loads the PEM certificate and key into a TLS 1.3-only context.
bool setUpContext(SSL_CTX& ctx, const std::string& certificatePem, const SecretBytes& keyPem)
{
    // A memory BIO reads straight from the caller's buffer without copying, so both PEM strings
    // must outlive these BIOs.
    std::unique_ptr<BIO, LanSourceDeleter<BIO, BIO_free_all>> certBio(
        BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    std::unique_ptr<BIO, LanSourceDeleter<BIO, BIO_free_all>> keyBio(
        BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    if (!certBio || !keyBio)
        return false;
    std::unique_ptr<X509, LanSourceDeleter<X509, X509_free>> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, LanSourceDeleter<EVP_PKEY, EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The chain stops at the first failure. The context takes its own references to the
    // certificate and key, so the owners here can free theirs; the last check confirms that the
    // two belong together.
    return cert && key && SSL_CTX_set_min_proto_version(&ctx, TLS1_3_VERSION) == 1 &&
           SSL_CTX_set_max_proto_version(&ctx, TLS1_3_VERSION) == 1 &&
           SSL_CTX_use_certificate(&ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(&ctx, key.get()) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
}

int statusOf(const CoreError& e)
{
    switch (e.kind()) {
    case CoreError::Kind::InvalidInput: return 400;
    case CoreError::Kind::NotFound: return 404;
    case CoreError::Kind::NotUnlocked: return 503;
    default: return 500;
    }
}

} // namespace

std::string bindAddress()
{
    // A variable set to an empty string counts as unset.
    if (const char* v = std::getenv("PELMORA_LAN_BIND_ADDRESS"); v && *v)
        return v;
    return "0.0.0.0";
}

// State of one start, shared by the listening thread and the handlers, which may run at once on
// several threads. Where two locks are needed, persistMutex is taken before stateMutex; keep that
// order to avoid a deadlock.
struct LanSource::Running {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::unique_ptr<Destination> folder;
    std::mutex folderMutex;

    std::mutex stateMutex;
    std::string pairingCode;
    bool pairingOpen = true;
    int wrongCodes = 0;
    std::set<std::string> devices; // token digests
    std::string accountId;
    std::mutex persistMutex; // one write of the record at a time
    std::atomic<bool> exited{false};

    // Filled in before running_ is set, so status() can copy it without stateMutex.
    wire::LanServerInfoDto info;

    bool authorised(const httplib::Request& req)
    {
        const std::string header = req.get_header_value("Authorization");
        constexpr std::string_view bearer = "Bearer ";
        if (!header.starts_with(bearer))
            return false;
        const std::string digest = digestOf(std::string_view(header).substr(bearer.size()));
        std::lock_guard lock(stateMutex);
        return devices.count(digest) > 0;
    }
};

LanSource::LanSource(CoreRuntime& core, InterfaceLister interfaces)
    : core_(core), interfaces_(std::move(interfaces))
{
}

LanSource::~LanSource() { stop(); }

wire::LanServerInfoDto LanSource::status()
{
    std::lock_guard lock(runningMutex_);
    return running_ ? running_->info : wire::LanServerInfoDto{};
}

void LanSource::closePairing()
{
    std::shared_ptr<Running> r;
    {
        std::lock_guard lock(runningMutex_);
        // The copied pointer keeps this Running alive after runningMutex_ is released, even if
        // stop() swaps it out meanwhile.
        r = running_;
    }
    if (!r)
        return;
    std::lock_guard lock(r->stateMutex);
    r->pairingOpen = false;
}

void LanSource::stop() noexcept
{
    std::lock_guard control(controlMutex_);
    std::shared_ptr<Running> r;
    {
        std::lock_guard lock(runningMutex_);
        // Emptied first, so status() reports a stopped source while the server is still winding
        // down. The handlers and the thread hold a raw pointer to Running, so it must stay alive
        // in r until the join is done.
        r.swap(running_);
    }
    if (!r)
        return;
    r->server->stop();
    if (r->thread.joinable())
        r->thread.join();
}

wire::LanServerInfoDto LanSource::start(const std::string& folderPath)
{
    if (folderPath.empty())
        throw CoreError::invalidInput<R::settingFolder>();
    std::unique_ptr<Destination> folder = makeLocalFolder(folderPath);
    folder->probe();
    // Comes after the probe, so an unusable folder leaves the current source serving. It must also
    // come before the lock below: stop() takes controlMutex_ itself, and a std::mutex cannot be
    // locked twice by one thread.
    stop();

    std::lock_guard control(controlMutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    const std::string account = session.accountId().value_or("");

    // The identity: made once, then read back under the account key.
    std::optional<Record> record = loadRecord(session);
    SecretBytes keyPem;
    std::set<std::string> devices;
    if (record) {
        session.withAccountKey([&](const SecureKey& k) {
            keyPem = aead::open(k, record->sealedKey, keyAd(account), "LAN source key");
            if (!record->sealedDevices.empty()) {
                const SecretBytes list = aead::open(k, record->sealedDevices, devicesAd(account), "LAN devices");
                std::size_t pos = 0;
                // Splits the newline-ended list the pairing handler writes. For "a\nb\n" pos goes
                // 0, 2, 4, giving a and b; 4 is the size, so the final newline adds no empty
                // entry.
                while (pos < list.str().size()) {
                    const auto end = list.str().find('\n', pos);
                    devices.insert(list.str().substr(pos, end == std::string::npos ? std::string::npos : end - pos));
                    pos = end == std::string::npos ? list.str().size() : end + 1;
                }
            }
        });
    } else {
        Identity id = makeIdentity();
        Record fresh;
        fresh.certificatePem = id.certificatePem;
        session.withAccountKey(
            [&](const SecureKey& k) { fresh.sealedKey = aead::seal(k, id.privateKeyPem.str(), keyAd(account)); });
        // Saved before anything is served, so the next start finds the same certificate. The port
        // is still 0 here and is stored once one is bound.
        saveRecord(session, fresh);
        keyPem = std::move(id.privateKeyPem);
        record = std::move(fresh);
    }

    auto r = std::make_shared<Running>();
    r->folder = std::move(folder);
    r->pairingCode = randomCode();
    r->devices = std::move(devices);
    r->accountId = account;
    const std::string certificatePem = record->certificatePem;
    // The constructor runs this callback before it returns, so capturing locals by reference
    // works. A false result shows up as is_valid() being false.
    r->server = std::make_unique<httplib::SSLServer>(
        [&](SSL_CTX& ctx) { return setUpContext(ctx, certificatePem, keyPem); });
    if (!r->server->is_valid())
        throw CoreError::internal<R::lanCertificateDoesNotLoad>();

    // Handlers capture a raw pointer because Running owns the server that owns them; a shared_ptr
    // would form a cycle that is never freed.
    Running* run = r.get();
    CoreRuntime* core = &core_;
    httplib::SSLServer& server = *r->server;
    // A run is thousands of small requests on one connection: no Nagle delay.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.set_payload_max_length(kMaxObjectBytes);
    server.set_read_timeout(30, 0);

    server.set_pre_routing_handler([run](const httplib::Request& req, httplib::Response& res) {
        // Pairing is the one path open without a token, since a new device has none yet. Unhandled
        // passes the request on to the routes; Handled ends it with the 401.
        if (req.path == protocol::kPair || run->authorised(req))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        return httplib::Server::HandlerResponse::Handled;
    });
    // Every handler answers; nothing it throws leaves it.
    const auto guarded = [](auto fn) {
        // fn is captured by copy because the handlers outlive this call to start().
        return [fn](const httplib::Request& req, httplib::Response& res) {
            try {
                fn(req, res);
            } catch (const CoreError& e) {
                res.status = statusOf(e);
            } catch (...) {
                res.status = 500;
            }
        };
    };

    server.Post(protocol::kPair, guarded([run, core](const httplib::Request& req, httplib::Response& res) {
        std::string token;
        std::string devicesPlain;
        {
            std::lock_guard lock(run->stateMutex);
            if (!run->pairingOpen) {
                res.status = 403;
                return;
            }
            const std::string& code = run->pairingCode;
            // sodium_memcmp compares equal lengths, so the size is checked first; its running time
            // does not show how many leading digits were right.
            const bool right = req.body.size() == code.size() &&
                               sodium_memcmp(req.body.data(), code.data(), code.size()) == 0;
            if (!right) {
                // Counts wrong codes from all devices together, and a right code does not reset
                // it. The fourth leaves pairing open; the fifth closes it, and even the right code
                // then gets 403.
                if (++run->wrongCodes >= kMaxWrongCodes)
                    run->pairingOpen = false;
                res.status = 403;
                return;
            }
            token = randomToken();
            run->devices.insert(digestOf(token));
        }
        // The device is remembered for later starts; failing that, it is not paired.
        Session& store = core->session();
        try {
            // Held from the snapshot to the save. Otherwise, with two devices pairing at once, the
            // older list could be written last and drop the newer device.
            std::lock_guard persist(run->persistMutex);
            {
                std::lock_guard lock(run->stateMutex);
                for (const auto& d : run->devices)
                    devicesPlain += d + "\n";
            }
            // Read afresh, so the certificate, key and port go back as they were last saved and
            // just the device list changes.
            auto rec = loadRecord(store);
            if (!rec)
                throw CoreError::corrupted<R::lanSourceRecordGone>();
            store.withAccountKey([&](const SecureKey& k) {
                rec->sealedDevices = aead::seal(k, devicesPlain, devicesAd(run->accountId));
            });
            saveRecord(store, *rec);
        } catch (...) {
            std::lock_guard lock(run->stateMutex);
            // Takes back the insert above, so a token that was never handed out is not accepted;
            // guarded then answers with the error.
            run->devices.erase(digestOf(token));
            throw;
        }
        res.set_content(token, "text/plain");
        sodium_memzero(token.data(), token.size());
    }));
    server.Get(protocol::kProbe, guarded([run](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(run->folderMutex);
        run->folder->probe();
        res.status = 204;
    }));
    server.Get(protocol::kList, guarded([run](const httplib::Request& req, httplib::Response& res) {
        std::vector<ObjectInfo> items;
        {
            // Held for the listing alone; the text is built after the lock is gone.
            std::lock_guard lock(run->folderMutex);
            items = run->folder->list(req.get_param_value("prefix"));
        }
        std::string body;
        for (const auto& i : items)
            body += i.path + "\t" + i.revision + "\n";
        res.set_content(body, "text/plain");
    }));
    // The route is a regular expression whose group takes the rest of the path, slashes included.
    // The folder checks that path itself, and a refused one comes back as 400.
    const std::string objects = std::string(protocol::kObjects) + "(.+)";
    server.Get(objects, guarded([run](const httplib::Request& req, httplib::Response& res) {
        std::optional<Object> obj;
        {
            std::lock_guard lock(run->folderMutex);
            obj = run->folder->get(req.matches[1].str());
        }
        if (!obj) {
            res.status = 404;
            return;
        }
        res.set_header(protocol::kRevisionHeader, obj->revision);
        res.set_content(std::move(obj->bytes), "application/octet-stream");
    }));
    server.Put(objects, guarded([run](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> revision;
        {
            std::lock_guard lock(run->folderMutex);
            // If-None-Match: * asks for a new object only.
            if (req.get_header_value("If-None-Match") == "*")
                revision = run->folder->create(req.matches[1].str(), req.body);
            else
                revision = run->folder->put(req.matches[1].str(), req.body);
        }
        // Empty just when create() found something already at the path; put() returns a revision
        // or throws.
        if (!revision) {
            res.status = 412;
            return;
        }
        res.set_header(protocol::kRevisionHeader, *revision);
        res.status = 204;
    }));
    server.Delete(objects, guarded([run](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(run->folderMutex);
        run->folder->remove(req.matches[1].str());
        res.status = 204;
    }));
    server.Post(protocol::kFlush, guarded([run](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(run->folderMutex);
        // Uploaded blobs may still be waiting for the disk until this returns. A failed background
        // write surfaces here as an error status, not in the answer to its upload.
        run->folder->flush();
        res.status = 204;
    }));

    // A device that hangs up mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string bind = bindAddress();
    int port = 0;
    if (record->port != 0 && server.bind_to_port(bind, record->port))
        port = record->port; // devices paired earlier find it where it was
    else
        port = server.bind_to_any_port(bind);
    // Catches a failed bind and keeps the casts to 16 bits below from cutting the value short.
    if (port <= 0 || port > 65535)
        throw CoreError::io<R::lanCannotListen>(bind);
    if (record->port != port) {
        record->port = static_cast<std::uint16_t>(port);
        // Needs no persistMutex: the old server has been joined and the new one is not yet
        // answering. The record still carries the sealed device list it was loaded with.
        saveRecord(session, *record);
    }

    r->info.running = true;
    r->info.port = static_cast<std::uint16_t>(port);
    r->info.pairingCode = r->pairingCode;
    r->info.certificateId = certificateId(record->certificatePem);
    // A wildcard address is no use to a device that wants to connect, so one of this computer's
    // own addresses is shown instead.
    r->info.host = bind == "0.0.0.0" || bind == "::" ? chooseAdvertisedAddress(interfaces_()) : bind;
    r->thread = std::thread([run] {
        if (!run->server->listen_after_bind())
            std::fprintf(stderr, "[Pelmora] core: the LAN sync source stopped listening\n");
        run->exited = true;
    });
    // A stop before the server runs would not reach it: wait until it does.
    while (!server.is_running() && !run->exited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread ended before the source was published, so running_ stays empty. It must be joined
    // before r goes, as destroying a joinable std::thread ends the process.
    if (run->exited) {
        r->thread.join();
        throw CoreError::io<R::lanCannotListen>(bind);
    }
    {
        std::lock_guard lock(runningMutex_);
        running_ = r;
    }
    return r->info;
}

} // namespace pelmora::core::sync::lan
