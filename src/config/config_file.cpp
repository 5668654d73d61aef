#include "config/config_file.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/own_file.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

void remove_temporaries_beside(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);
    }
}

// Line and column (from 1) of a byte position (from 1) of the text.
std::string position_text(const std::string& bytes, std::size_t byte) {
    std::size_t line = 1;
    std::size_t column = 1;
    const std::size_t end = std::min(byte == 0 ? 0 : byte - 1, bytes.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "linha " + std::to_string(line) + ", coluna " + std::to_string(column);
}

}  // namespace

ParsedConfig parse_config_record(const std::string& bytes) {
    using Record = nlohmann::ordered_json;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        return {std::nullopt, "comeca com uma marca de ordem de bytes (BOM)"};
    // The parser itself does not recurse; the callback stops it from building anything deeper
    // than the limit (the top object is level 0).
    bool too_deep = false;
    const Record::parser_callback_t limit_depth = [&too_deep](int depth, Record::parse_event_t, Record&) {
        if (depth < kMaxConfigDepth) return true;
        too_deep = true;
        return false;
    };
    Record parsed;
    try {
        parsed = Record::parse(bytes, limit_depth, /*allow_exceptions=*/true);
    } catch (const Record::parse_error& e) {
        return {std::nullopt, "erro de sintaxe na " + position_text(bytes, e.byte)};
    } catch (const Record::out_of_range& e) {
        // A number too large for a double ("1e400"): the library names the number, not where it is.
        const std::string_view what = e.what();
        const std::size_t open = what.find('\'');
        const std::size_t close = what.rfind('\'');
        const std::size_t at =
            open < close ? bytes.find(what.substr(open + 1, close - open - 1)) : std::string::npos;
        return {std::nullopt,
                "numero fora do intervalo" +
                    (at == std::string::npos ? std::string() : " na " + position_text(bytes, at + 1))};
    } catch (const Record::exception&) {
        return {std::nullopt, "conteudo JSON invalido"};
    }
    if (too_deep) return {std::nullopt, "aninhamento mais profundo que o permitido"};
    if (parsed.is_discarded() || !parsed.is_object())
        return {std::nullopt, "o conteudo nao e um objeto JSON"};
    return {std::move(parsed), {}};
}

std::optional<std::string> read_config_bytes(const fs::path& file) {
    try {
        // Asked before opening: opening a FIFO for reading waits for a writer, forever. A link,
        // or a file someone else put there, is not the agent's configuration.
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return std::nullopt;
        if (!is_absent_or_own_file(file)) return std::nullopt;
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        // Read in pieces up to one byte past the limit: the size asked beforehand may be stale.
        std::string bytes;
        char piece[65536];
        while (in.read(piece, sizeof piece) || in.gcount() > 0) {
            bytes.append(piece, static_cast<std::size_t>(in.gcount()));
            if (bytes.size() > kMaxConfigFileBytes) return std::nullopt;
        }
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<fs::path> config_write_target(const fs::path& file) {
    // A write through a link would replace the file it names, wherever that is, and a file of
    // someone else's is not ours to replace: either way the file is left as it stands.
    if (!is_absent_or_own_file(file)) return std::nullopt;
    return file;
}

void remove_leftover_temporaries(const fs::path& file) {
    try {
        remove_temporaries_beside(file);
    } catch (...) {
        // Tidying up is a courtesy; it never stops the start.
    }
}

}  // namespace orvanta
