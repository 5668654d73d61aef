#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>

namespace orvanta::testing {

// How many files the state database records as sent; nullopt when it holds no such table (or
// is not there at all).
inline std::optional<long long> database_rows(const std::filesystem::path& db_file) {
    sqlite3* db = nullptr;
    std::optional<long long> rows;
    if (sqlite3_open_v2(db_file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM arquivos_sincronizados", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace orvanta::testing
