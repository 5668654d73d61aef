#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// `text` with its control characters (U+0000-U+001F and DEL) written out visibly: "\n", "\r",
// "\t", and "\xNN" for the others. Text from the service goes into log lines this way, so a
// line break or a NUL in a name can neither split a line nor cut it short.
std::string escape_control_characters(std::string_view text);

}  // namespace orvanta
