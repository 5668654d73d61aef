/*
 * Builds a short-lived P-256 key and a certificate signed with that same key, then hands both back
 * as PEM text. Each OpenSSL object sits in an owning pointer and results go through check, so a
 * failed step throws and what was already made is freed. With ORVANTA_STANDIN_TLS at 0, the same
 * function exists but only throws.
 */
#include "tls_identity.h"

#include <stdexcept>

#if ORVANTA_STANDIN_TLS
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#endif

namespace orvanta::standin {

#if ORVANTA_STANDIN_TLS

namespace {

template <auto Fn>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Fn(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // The BIO keeps ownership of this buffer, which has no terminating NUL, so the text is copied
    // by length while the BIO is still alive.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TlsIdentity make_self_signed_identity() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");

    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 v3, the version that allows the extension added
    // below.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
    // Starting an hour back tolerates a client clock that runs up to an hour slow; ending 24 hours
    // ahead makes the window 25 hours.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr, "not after");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1,
          "subject");
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    // The names match the address the tests connect to, so the only thing wrong with this
    // certificate is that nobody vouches for it.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    ExtPtr san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    check(san != nullptr, "subjectAltName");
    check(X509_add_ext(cert.get(), san.get(), -1) == 1, "add subjectAltName");
    // Signing comes last because the signature covers every field set above. It returns the
    // signature's length, hence > 0 and not == 1.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    BioPtr cert_bio(BIO_new(BIO_s_mem()));
    BioPtr key_bio(BIO_new(BIO_s_mem()));
    check(cert_bio && key_bio, "BIO_new");
    check(PEM_write_bio_X509(cert_bio.get(), cert.get()) == 1, "write certificate");
    check(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write key");
    return {bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

#else

TlsIdentity make_self_signed_identity() {
    throw std::runtime_error("stand-in built without TLS");
}

#endif

}  // namespace orvanta::standin
