#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta {

// The agent keeps paths as UTF-8 text (they come from the form, the configuration and the
// service). These convert at the file-system boundary, so Windows gets its wide names right.
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace orvanta
