#include "state/sync_state_check.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "state/sync_state.h"

namespace orvanta {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader{"SQLite format 3\0", 16};
constexpr std::size_t kHeaderBytes = 100;
constexpr int kBusyTimeoutMs = 5000;

struct DbClose {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};

// What is wrong with the file as a database, or nullopt when it looks whole (or when it cannot
// be judged: a lock, a read error, which the scan reports in its own words).
std::optional<std::string> damage(const std::string& file_utf8, const std::string& header) {
    if (header.empty()) return "arquivo vazio";
    if (header.size() < kHeaderBytes || header.compare(0, kHeader.size(), kHeader) != 0)
        return "o arquivo nao e um banco SQLite";

    // Opening it would follow a link at its journal's name; the scan refuses such a file itself.
    if (foreign_side_file(file_utf8)) return std::nullopt;
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file_utf8.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, DbClose> db(raw);
    if (rc != SQLITE_OK) return std::nullopt;
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    const auto judged = [&](int code) -> std::optional<std::string> {
        const int primary = code & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            return std::string(sqlite3_errmsg(db.get()));
        return std::nullopt;
    };
    sqlite3_stmt* raw_stmt = nullptr;
    const int prepared = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &raw_stmt, nullptr);
    std::unique_ptr<sqlite3_stmt, StmtFinalize> stmt(raw_stmt);
    if (prepared != SQLITE_OK) return judged(prepared);
    const int step = sqlite3_step(stmt.get());
    if (step != SQLITE_ROW) return judged(step);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    std::string verdict = text ? text : "";
    if (verdict == "ok") return std::nullopt;
    // SQLite heads its findings with the schema's name on a line of its own.
    constexpr std::string_view kSchemaHeading = "*** in database main ***";
    if (verdict.starts_with(kSchemaHeading)) verdict.erase(0, kSchemaHeading.size());
    for (char& c : verdict) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const std::size_t first = verdict.find_first_not_of(' ');
    return "verificacao de integridade: " + (first == std::string::npos ? verdict : verdict.substr(first));
}

std::string stamp(const std::tm& t) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text.data();
}

fs::path with_suffix(fs::path path, const std::string& suffix) {
    path += suffix;
    return path;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::vector<std::string> check_sync_state_file(const std::string& file_utf8, const std::tm& local_now) {
    std::vector<std::string> lines;
    try {
        const fs::path file = path_from_utf8(file_utf8);
        std::error_code ec;
        // Only a plain file of its own is judged: a link in its place is not the agent's to read or
        // set aside (opening the database refuses it, with its line).
        if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return lines;

        std::string header(kHeaderBytes, '\0');
        {
            std::ifstream in(file, std::ios::binary);
            if (!in) return lines;
            in.read(header.data(), static_cast<std::streamsize>(header.size()));
            if (in.bad()) return lines;
            header.resize(static_cast<std::size_t>(in.gcount()));
        }
        const fs::path log = with_suffix(file, "-wal");
        // Bytes 18 and 19 of the header are 2 while the file is in write-ahead-log mode.
        const bool log_lost = header.size() >= 20 && header[18] == 2 && header[19] == 2 && !present(log);

        const std::optional<std::string> why = damage(file_utf8, header);
        if (!why) {
            if (log_lost) {
                lines.push_back("Aviso: o banco de sincronizacao '" + file_utf8 +
                                "' perdeu o seu registro WAL numa interrupcao; os arquivos enviados pouco "
                                "antes dela serao enviados de novo.");
            }
            return lines;
        }

        // Kept aside whole, with the journal or log that belongs to it, so that nothing it
        // holds is lost and SQLite never applies that journal to the new file.
        std::string aside_suffix = ".danificado-" + stamp(local_now);
        for (int n = 2; present(with_suffix(file, aside_suffix)); ++n) {
            aside_suffix = ".danificado-" + stamp(local_now) + "-" + std::to_string(n);
        }
        const fs::path aside = with_suffix(file, aside_suffix);
        fs::rename(file, aside, ec);
        if (ec) {
            lines.push_back("Erro: o banco de sincronizacao '" + file_utf8 + "' esta danificado (" + *why +
                            ") e nao pode ser guardado a parte: " + system_error_text(ec) + ".");
            return lines;
        }
        for (const char* companion : {"-wal", "-journal"}) {
            const fs::path beside = with_suffix(file, companion);
            if (!present(beside)) continue;
            std::error_code move_ec;
            fs::rename(beside, with_suffix(aside, companion), move_ec);
            if (move_ec) fs::remove(beside, move_ec);
        }
        std::error_code shm_ec;
        fs::remove(with_suffix(file, "-shm"), shm_ec);
        lines.push_back(
            "Erro: o banco de sincronizacao '" + file_utf8 + "' estava danificado (" + *why +
            "); guardado como '" + path_to_utf8(aside) +
            "' e substituido por um novo. Os arquivos da pasta monitorada serao enviados de novo.");
    } catch (...) {
        // The check is a courtesy to the scan; the scan still reports what it meets.
    }
    return lines;
}

}  // namespace orvanta
