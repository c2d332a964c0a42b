/*
 * Makes the self-signed certificate and key a LAN source presents, and derives from the
 * certificate what a client pins. certificateId() hashes the public key to hex, and pinnedKeyOf()
 * turns that hex back into bytes and encodes them as base64 for libcurl, so both forms carry the
 * same digest. OpenSSL objects are held in unique_ptr types, so they are released when an error is
 * thrown.
 */
#include "vault_core/sync/lan/lan_identity.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/files.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace pelmora::core::sync::lan {

namespace {

// The free function is a template argument, so the deleter holds no state and one template serves
// each OpenSSL type.
template<class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

CoreError tlsError(const char* what) { return CoreError::internal<R::lanCertificateFailure>(what); }

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied while the BIO is still
    // alive.
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

Identity makeIdentity()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        throw tlsError("cannot make a key");
    CertPtr cert(X509_new());
    if (!cert)
        throw tlsError("out of memory");
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting a day in the past lets a peer whose clock runs somewhat behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelmora LAN sync"),
                               -1, -1, 0);
    // Issuer equal to subject makes it self-signed. All fields must be set before X509_sign(),
    // since the signature covers them.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw tlsError("cannot sign");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_secmem()));
    // The key is written without a cipher or passphrase, so the PEM text is the plain private key;
    // it goes through a secure-memory BIO into SecretBytes.
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw tlsError("cannot encode");
    Identity id;
    id.certificatePem = bioText(certBio.get());
    id.privateKeyPem = SecretBytes(bioText(keyBio.get()));
    return id;
}

std::string certificateId(const std::string& certificatePem)
{
    BioPtr bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    CertPtr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert)
        throw CoreError::corrupted<R::lanCertificateDamaged>();
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself. It is freed right after hashing, before
    // the result is checked, so the throw below does not leak it.
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    if (len <= 0)
        throw CoreError::corrupted<R::lanCertificateDamaged>();
    unsigned char digest[32];
    unsigned int digestLen = 0;
    const int ok = EVP_Digest(der, static_cast<std::size_t>(len), digest, &digestLen, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    if (ok != 1 || digestLen != sizeof digest)
        throw tlsError("cannot hash");
    return files::toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string pinnedKeyOf(const std::string& id)
{
    if (id.size() != 64)
        throw CoreError::invalidInput<R::settingCertificateId>();
    std::string raw;
    // The even length established above makes id[i + 1] valid. Each pair gives one byte: "a7" is
    // 10 * 16 + 7 = 167, and 64 digits give the 32 bytes of a SHA-256 digest.
    for (std::size_t i = 0; i < id.size(); i += 2) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int hi = hex(id[i]), lo = hex(id[i + 1]);
        if (hi < 0 || lo < 0)
            throw CoreError::invalidInput<R::settingCertificateId>();
        raw.push_back(static_cast<char>(hi * 16 + lo));
    }
    return "sha256//" + files::toBase64(raw);
}

} // namespace pelmora::core::sync::lan
