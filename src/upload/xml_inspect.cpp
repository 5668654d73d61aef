#include "upload/xml_inspect.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/utf8_path.h"
#include "upload/inspect_scan.h"
#include "upload/inspect_tree.h"

namespace orvanta {
namespace {

std::string two_or_four_digits(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

XmlInfo defaults(const Clock& clock) {
    const std::tm now = clock.local_now();
    return XmlInfo{"", "NFe", two_or_four_digits(now.tm_year + 1900, 4),
                   two_or_four_digits(now.tm_mon + 1, 2)};
}

// Steps after the tree: the raw bytes (when we have them), then the path. Each one only runs
// while the CNPJ is still empty, and a failure in one leaves the next to try.
void fall_back(const std::string_view* bytes, std::string_view path_utf8, XmlInfo& info) noexcept {
    if (info.cnpj.empty() && bytes != nullptr) {
        try {
            info.cnpj = find_cnpj_element_in_bytes(*bytes);
        } catch (...) {
        }
    }
    if (info.cnpj.empty()) {
        try {
            info.cnpj = find_valid_cnpj_in_path(path_utf8);
        } catch (...) {
        }
    }
}

XmlInfo inspect(const std::string_view* bytes, std::string_view path_utf8, const Clock& clock) noexcept {
    XmlInfo info;
    try {
        info = defaults(clock);
    } catch (...) {
        // A clock that cannot answer still leaves a usable type and whatever the searches find.
        info.tipo = "NFe";
    }
    if (bytes != nullptr) read_xml_tree(*bytes, info);
    fall_back(bytes, path_utf8, info);
    return info;
}

}  // namespace

std::optional<std::string> read_file_bytes(std::string_view file_path_utf8) noexcept {
    try {
        const std::filesystem::path path = path_from_utf8(file_path_utf8);
        std::error_code ec;
        // Only regular files (symbolic links to them included): a folder opens fine as a
        // stream on some systems and then fails on the first read, and a pipe or device
        // could block or never end.
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;

        // One read of the size the file system reports, then keep going until the end: the
        // size is only a hint (a file still being written grows, special files report zero).
        std::string bytes;
        const std::uintmax_t hint = std::filesystem::file_size(path, ec);
        if (!ec) bytes.resize(static_cast<std::size_t>(hint));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        constexpr std::size_t kChunk = 64 * 1024;
        while (in) {
            const std::size_t old = bytes.size();
            bytes.resize(old + kChunk);
            in.read(bytes.data() + old, static_cast<std::streamsize>(kChunk));
            bytes.resize(old + static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

XmlInfo inspect_xml_bytes(std::string_view bytes, std::string_view path_utf8, const Clock& clock) noexcept {
    return inspect(&bytes, path_utf8, clock);
}

XmlInfo extract_xml_info(std::string_view file_path_utf8, const Clock& clock) noexcept {
    // Read once: the tree and, when it gives no CNPJ, the byte search work on the same copy.
    const std::optional<std::string> bytes = read_file_bytes(file_path_utf8);
    if (!bytes) return inspect(nullptr, file_path_utf8, clock);
    const std::string_view view = *bytes;
    return inspect(&view, file_path_utf8, clock);
}

}  // namespace orvanta
