#pragma once

#include <string>

namespace orvanta::standin {

// A key and a self-signed certificate for 127.0.0.1 and localhost, both PEM. Made on the spot,
// so no key material lives in the repository; no client trusts it unless told to.
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

// False where the stand-in is built without TLS (the Windows cross-build has no OpenSSL); a TLS
// identity cannot be made there, nor served.
constexpr bool tls_available() {
    return ORVANTA_STANDIN_TLS != 0;
}

// Throws where tls_available() is false.
TlsIdentity make_self_signed_identity();

}  // namespace orvanta::standin
