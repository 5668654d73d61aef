#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "state/sync_state.h"

namespace orvanta {

namespace {

// Below this many paths a folder's files are looked up one by one: preparing the range
// statement costs about as much as a few look-ups.
constexpr std::size_t kBatchFrom = 16;

// The rows between a folder's first and last file path are its files' rows, plus the rows of
// any sub-folder whose name sorts between them. When those outnumber the files by far, the
// pass stops and the rest is looked up one by one.
constexpr std::size_t kStrayRowsPerPath = 2;
constexpr std::size_t kStrayRowsAllowed = 64;

// TEXT compares by byte value (the BINARY collation, UTF-8 storage): the same order as
// std::string's.
constexpr const char* kRange =
    "SELECT caminho, ultima_modificacao FROM arquivos_sincronizados "
    "WHERE caminho >= ?1 AND caminho <= ?2 ORDER BY caminho";

bool stored_as_utf8(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        utf8 = text != nullptr && std::strcmp(text, "UTF-8") == 0;
    }
    sqlite3_finalize(stmt);
    return utf8;
}

}  // namespace

std::vector<std::optional<double>> SyncState::lookup_all(std::span<const std::string> caminhos) {
    std::vector<std::optional<double>> times(caminhos.size());
    std::vector<std::size_t> order(caminhos.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return caminhos[a] < caminhos[b]; });

    std::size_t next = 0;  // position in `order` of the first path not answered yet
    // A database stored as UTF-16 sorts its text in another order; it gets one look-up per path.
    if (caminhos.size() >= kBatchFrom && stored_as_utf8(db_.get())) {
        if (!in_read_) {
            exec("BEGIN", "consulta");
            in_read_ = true;
        }
        const Stmt range = prepare(kRange);
        const std::string& low = caminhos[order.front()];
        const std::string& high = caminhos[order.back()];
        if (sqlite3_bind_text(range.get(), 1, low.data(), static_cast<int>(low.size()), SQLITE_STATIC) !=
                SQLITE_OK ||
            sqlite3_bind_text(range.get(), 2, high.data(), static_cast<int>(high.size()), SQLITE_STATIC) !=
                SQLITE_OK) {
            fail("consulta");
        }
        const std::size_t stray_allowed = kStrayRowsAllowed + kStrayRowsPerPath * caminhos.size();
        std::size_t stray = 0;
        for (;;) {
            const int rc = sqlite3_step(range.get());
            if (rc == SQLITE_DONE) {
                next = order.size();  // every path left has no row
                break;
            }
            if (rc != SQLITE_ROW) fail("consulta");
            // Only text keys can equal a path; any other value sorts outside the range anyway.
            if (sqlite3_column_type(range.get(), 0) != SQLITE_TEXT) continue;
            const std::string_view key(reinterpret_cast<const char*>(sqlite3_column_text(range.get(), 0)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(range.get(), 0)));
            while (next < order.size() && std::string_view(caminhos[order[next]]) < key) ++next;
            if (next < order.size() && std::string_view(caminhos[order[next]]) == key) {
                times[order[next]] = sqlite3_column_type(range.get(), 1) == SQLITE_NULL
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : sqlite3_column_double(range.get(), 1);
                ++next;
            } else if (++stray > stray_allowed) {
                break;
            }
            if (next == order.size()) break;
        }
    }
    for (; next < order.size(); ++next) times[order[next]] = lookup(caminhos[order[next]]);
    return times;
}

}  // namespace orvanta
