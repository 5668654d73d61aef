#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The text with the user-info of every address in it ("http://ana:s3nha@host/..." ->
// "http://***@host/...") masked: an address typed with its password must not reach the log, the
// console or standard output. Everything else is left as it is.
std::string mask_url_user_info(std::string_view text);

}  // namespace orvanta
