#pragma once

#include <cstdint>
#include <string>

namespace orvanta::bench {

// One authorised NF-e (nfeProc) of about 5 KB, shaped like what issuing systems write:
// identification, emitter and recipient with addresses, a few items with taxes, totals,
// transport, payment, additional info, the signature block and the authorisation protocol.
// The same `seed` always gives the same document.
std::string make_nfe(std::uint32_t seed);

}  // namespace orvanta::bench
