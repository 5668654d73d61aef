// How the sync state commits and how it leaves its file: the write-ahead log while writing, a
// plain rollback-journal file at rest, and the rollback journal where the log cannot work.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "state/sync_state.h"
#include "support/test_agent.h"
#include "unit/upload/no_shared_memory_vfs.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::NoSharedMemory;
using testing::TempDir;

// Bytes 18 and 19 of the file's header: 1 for a rollback journal, 2 for the write-ahead log.
// A file that says 1 opens in every SQLite 3 without anything beside it.
std::pair<int, int> header_versions(const fs::path& file) {
    const std::string bytes = testing::read_file(file);
    if (bytes.size() < 20) return {-1, -1};
    return {bytes[18], bytes[19]};
}

// What another program sees: the mode after its first read, and the paths in the table.
struct Seen {
    std::string mode;
    std::vector<std::string> paths;
};

Seen seen_by_another_program(const fs::path& file) {
    Seen seen;
    sqlite3* db = nullptr;
    sqlite3_open(file.string().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT caminho FROM arquivos_sincronizados ORDER BY caminho", -1, &st,
                           nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        seen.paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) seen.mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return seen;
}

// The state a killed writer leaves: the file in log mode and committed rows only in the log.
// Made by copying the pair while the writer still holds them, which is what a kill leaves.
void leave_killed_log(const fs::path& file, const std::vector<std::string>& paths) {
    const fs::path scratch = file.parent_path() / "writer";
    fs::create_directories(scratch);
    sqlite3* db = nullptr;
    sqlite3_open((scratch / "db").string().c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE arquivos_sincronizados ("
                 "caminho TEXT PRIMARY KEY, ultima_modificacao REAL, sincronizado_em TIMESTAMP DEFAULT "
                 "CURRENT_TIMESTAMP)",
                 nullptr, nullptr, nullptr);
    for (const auto& p : paths) {
        const std::string sql = "INSERT INTO arquivos_sincronizados VALUES ('" + p + "', 1.5, NULL)";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    fs::copy_file(scratch / "db", file);
    fs::copy_file(scratch / "db-wal", fs::path(file.string() + "-wal"));
    sqlite3_close(db);
}

TEST(SyncStateJournal, WritesGoThroughTheLogAndTheFileRestsPlain) {
    TempDir dir;
    const auto file = dir / "sync_state.db";
    {
        SyncState db(file.string());
        db.check_writable();
        db.record("/w/a.xml", 1.5);
        EXPECT_TRUE(db.uses_wal());
        EXPECT_EQ(db.wal_refusal(), "");
        // Committed: another connection sees the row while the writer still holds the file.
        const Seen during = seen_by_another_program(file);
        EXPECT_EQ(during.mode, "wal");
        EXPECT_EQ(during.paths, std::vector<std::string>{"/w/a.xml"});
        db.record("/w/b.xml", 2.5);
    }
    // Closed: the log is folded in and gone, and the header says rollback journal again.
    EXPECT_FALSE(fs::exists(dir / "sync_state.db-wal"));
    EXPECT_FALSE(fs::exists(dir / "sync_state.db-shm"));
    EXPECT_EQ(header_versions(file), std::make_pair(1, 1));
    const Seen after = seen_by_another_program(file);
    EXPECT_EQ(after.mode, "delete");
    EXPECT_EQ(after.paths, (std::vector<std::string>{"/w/a.xml", "/w/b.xml"}));
}

// A scan that uploads nothing only reads: the file is not switched, no log is created.
TEST(SyncStateJournal, AScanThatOnlyReadsLeavesTheFileAlone) {
    TempDir dir;
    const auto file = dir / "sync_state.db";
    { SyncState(file.string()).record("/w/a.xml", 1.5); }
    const auto before = fs::last_write_time(file);
    {
        SyncState db(file.string());
        EXPECT_EQ(db.lookup("/w/a.xml"), 1.5);
        db.end_reads();
        EXPECT_FALSE(db.uses_wal());
        EXPECT_FALSE(fs::exists(dir / "sync_state.db-wal"));
    }
    EXPECT_EQ(fs::last_write_time(file), before);
}

// Rows a killed writer left in the log are found, kept and folded into the file, whether or not
// the log can be used where the file now is.
class KilledLog : public ::testing::TestWithParam<bool> {};

TEST_P(KilledLog, IsReadAndFoldedIntoThePlainFile) {
    const bool shared_memory = GetParam();
    TempDir dir;
    const auto file = dir / "sync_state.db";
    leave_killed_log(file, {"/w/a.xml", "/w/b.xml"});
    ASSERT_EQ(header_versions(file), std::make_pair(2, 2));
    {
        std::optional<NoSharedMemory> no_shm;
        if (!shared_memory) no_shm.emplace();
        SyncState db(file.string());
        EXPECT_EQ(db.lookup("/w/a.xml"), 1.5);
        EXPECT_EQ(db.lookup("/w/b.xml"), 1.5);
        db.record("/w/c.xml", 3.5);
        EXPECT_EQ(db.uses_wal(), shared_memory);
    }
    EXPECT_FALSE(fs::exists(dir / "sync_state.db-wal"));
    EXPECT_EQ(header_versions(file), std::make_pair(1, 1));
    EXPECT_EQ(seen_by_another_program(file).paths,
              (std::vector<std::string>{"/w/a.xml", "/w/b.xml", "/w/c.xml"}));
}

INSTANTIATE_TEST_SUITE_P(Layers, KilledLog, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SharedMemory" : "NoSharedMemory"; });

// Where the log cannot work, writes commit through the rollback journal (kept between commits
// with a zeroed header), the refusal is told, and the next connection with shared memory
// takes the same file over into the log.
TEST(SyncStateJournal, WithoutSharedMemoryTheRollbackJournalTakesTheWrites) {
    TempDir dir;
    const auto file = dir / "sync_state.db";
    {
        NoSharedMemory no_shm;
        SyncState db(file.string());
        db.check_writable();
        db.record("/w/a.xml", 1.5);
        EXPECT_FALSE(db.uses_wal());
        EXPECT_NE(db.wal_refusal(), "");
        const std::string header = testing::read_file(dir / "sync_state.db-journal").substr(0, 28);
        EXPECT_EQ(header, std::string(28, '\0'));
        EXPECT_EQ(seen_by_another_program(file).paths, std::vector<std::string>{"/w/a.xml"});
    }
    EXPECT_EQ(header_versions(file), std::make_pair(1, 1));
    {
        SyncState db(file.string());
        db.record("/w/b.xml", 2.5);
        EXPECT_TRUE(db.uses_wal());
        EXPECT_EQ(db.lookup("/w/a.xml"), 1.5);
    }
    EXPECT_EQ(seen_by_another_program(file).paths, (std::vector<std::string>{"/w/a.xml", "/w/b.xml"}));
}

// The steps the previous version of the agent takes on a file: keep a file in log mode as it is,
// put any other in PERSIST for the connection, create the table when absent, read, record. It
// must work on the file at rest and on one a killed scan left in log mode with its log.
class PreviousVersion : public ::testing::TestWithParam<bool> {};

TEST_P(PreviousVersion, ReadsAndWritesTheFile) {
    const bool killed_mid_scan = GetParam();
    TempDir dir;
    const auto file = dir / "sync_state.db";
    if (killed_mid_scan) {
        leave_killed_log(file, {"/w/a.xml", "/w/b.xml"});
    } else {
        SyncState db(file.string());
        db.record("/w/a.xml", 1.5);
        db.record("/w/b.xml", 1.5);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    auto exec = [db](const char* sql) {
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db);
    };
    exec(
        "CREATE TABLE IF NOT EXISTS arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao "
        "REAL, "
        "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    EXPECT_EQ(mode, killed_mid_scan ? "wal" : "delete");
    if (mode != "wal") exec("PRAGMA journal_mode=PERSIST");
    exec(
        "INSERT OR REPLACE INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES ('/w/c.xml', "
        "2.5)");
    sqlite3_close(db);
    EXPECT_EQ(seen_by_another_program(file).paths,
              (std::vector<std::string>{"/w/a.xml", "/w/b.xml", "/w/c.xml"}));
}

INSTANTIATE_TEST_SUITE_P(Files, PreviousVersion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KilledMidScan" : "AtRest"; });

// The plain command-line shell, in read-only mode, reads what the agent wrote.
TEST(SyncStateJournal, TheSqliteShellReadsTheFile) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
    TempDir dir;
    const auto file = dir / "sync_state.db";
    {
        SyncState db(file.string());
        db.record("/w/a.xml", 1.5);
        db.record("/w/b.xml", 2.25);
    }
    const auto out = dir / "out.txt";
    const std::string command =
        "sqlite3 -readonly '" + file.string() +
        "' 'SELECT caminho, ultima_modificacao FROM arquivos_sincronizados ORDER BY 1' > '" + out.string() +
        "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << testing::read_file(out);
    EXPECT_EQ(testing::read_file(out), "/w/a.xml|1.5\n/w/b.xml|2.25\n");
}

}  // namespace
}  // namespace orvanta
