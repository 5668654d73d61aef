// How the sync state commits: settings of the connection only, never of the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/test_agent.h"
#include "upload/sync_state.h"

namespace orvanta {
namespace {

using testing::TempDir;

std::string journal_mode_of(const std::filesystem::path& file, const char* set_first = nullptr) {
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    if (set_first != nullptr) sqlite3_exec(db, set_first, nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    std::string mode =
        sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return mode;
}

// A rollback-journal file keeps its journal between commits with a zeroed header: every row is
// committed (another connection sees it at once), and the file itself still says "delete" to
// anyone who opens it.
TEST(SyncStateCommits, RollbackJournalIsKeptZeroedBetweenCommits) {
    TempDir dir;
    const auto file = dir / "sync_state.db";
    const auto journal = dir / "sync_state.db-journal";
    SyncState db(file.string());
    db.record("/w/a.xml", 1.5);
    ASSERT_TRUE(std::filesystem::exists(journal));
    const std::string header = testing::read_file(journal).substr(0, 28);
    EXPECT_EQ(header, std::string(28, '\0'));
    {
        SyncState other(file.string());
        EXPECT_EQ(other.lookup("/w/a.xml"), 1.5);
    }
    db.record("/w/b.xml", 2.5);
    EXPECT_EQ(journal_mode_of(file), "delete");
}

// A file in WAL mode (an earlier installation's, or another tool's) stays in it.
TEST(SyncStateCommits, WalFileStaysWal) {
    TempDir dir;
    const auto file = dir / "wal.db";
    ASSERT_EQ(journal_mode_of(file, "PRAGMA journal_mode=WAL"), "wal");
    {
        SyncState db(file.string());
        db.record("/w/a.xml", 1.5);
        EXPECT_EQ(db.lookup("/w/a.xml"), 1.5);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "wal.db-journal"));
    EXPECT_EQ(journal_mode_of(file), "wal");
}

}  // namespace
}  // namespace orvanta
