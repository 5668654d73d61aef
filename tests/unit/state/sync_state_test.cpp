#include "state/sync_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::TempDir;
using testing::write_file;

// A second connection, the way another program (or an earlier installation) sees the file.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) {
        if (sqlite3_open(file.string().c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
    }
    ~RawDb() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << err;
        sqlite3_free(err);
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = sqlite3_column_text(st, i);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(SyncState, CreatesTheFixedTableAndRecordsRows) {
    TempDir dir;
    const auto file = dir / "sync_state.db";
    {
        SyncState db(file.string());
        EXPECT_EQ(db.lookup("/w/a.xml"), std::nullopt);
        db.record("/w/a.xml", 1700000000.25);
        db.record("/w/A.xml", 1.5);
        EXPECT_EQ(db.lookup("/w/a.xml"), 1700000000.25);
        db.record("/w/a.xml", 1700000001.5);  // replaces the row
        EXPECT_EQ(db.lookup("/w/a.xml"), 1700000001.5);
        EXPECT_EQ(db.lookup("/w/A.xml"), 1.5);  // letter case makes another key
    }
    RawDb raw(file);
    EXPECT_EQ(
        raw.rows("SELECT name, type, pk, dflt_value FROM pragma_table_info('arquivos_sincronizados')"),
        (std::vector<std::vector<std::string>>{{"caminho", "TEXT", "1", "NULL"},
                                               {"ultima_modificacao", "REAL", "0", "NULL"},
                                               {"sincronizado_em", "TIMESTAMP", "0", "CURRENT_TIMESTAMP"}}));
    const auto rows = raw.rows(
        "SELECT caminho, typeof(ultima_modificacao), length(sincronizado_em) "
        "FROM arquivos_sincronizados ORDER BY caminho");
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"/w/A.xml", "real", "19"},
                                                           {"/w/a.xml", "real", "19"}}));
    EXPECT_EQ(raw.rows("PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"delete"}}));
}

TEST(SyncState, OpensAnEarlierDatabaseAsItIs) {
    TempDir dir;
    const auto file = dir / "old.db";
    {
        RawDb raw(file);
        // An earlier installation's file, written with its own statement and journal mode.
        raw.exec("PRAGMA journal_mode=WAL");
        raw.exec(
            "CREATE TABLE arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao REAL, "
            "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
        raw.exec(
            "INSERT INTO arquivos_sincronizados (caminho, ultima_modificacao, sincronizado_em) "
            "VALUES ('C:\\XML\\n.xml', 1712345678.123456789, '2024-04-05 12:00:00'), ('/x', NULL, NULL)");
    }
    {
        SyncState db(file.string());
        EXPECT_EQ(db.lookup("C:\\XML\\n.xml"), 1712345678.123456789);
        const auto null_time = db.lookup("/x");
        ASSERT_TRUE(null_time.has_value());
        EXPECT_TRUE(std::isnan(*null_time));
        db.check_writable();  // leaves no row behind
        db.record("/y", 2.0);
    }
    // Every row kept; the file is left at rest with a rollback journal, readable on its own.
    RawDb raw(file);
    EXPECT_EQ(raw.rows("PRAGMA journal_mode"), (std::vector<std::vector<std::string>>{{"delete"}}));
    EXPECT_EQ(raw.rows("SELECT count(*) FROM arquivos_sincronizados"),
              (std::vector<std::vector<std::string>>{{"3"}}));
}

struct OpenFailure {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> make;  // returns the database path
    int code;                                                   // SQLite's primary code
};

class SyncStateOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(SyncStateOpenFailure, IsAnErrorWithSqlitesCode) {
    TempDir dir;
    const auto file = GetParam().make(dir);
    try {
        SyncState db(file.string());
        FAIL() << "opened";
    } catch (const SyncStateError& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.what();
        EXPECT_EQ(e.extended_code() & 0xFF, GetParam().code) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncStateOpenFailure,
    ::testing::Values(
        OpenFailure{"a_folder",
                    [](const TempDir& d) {
                        std::filesystem::create_directories(d / "a_folder");
                        return d / "a_folder";
                    },
                    SQLITE_CANTOPEN},
        OpenFailure{"missing_folder", [](const TempDir& d) { return d / "no_such_folder" / "x.db"; },
                    SQLITE_CANTOPEN},
        OpenFailure{"random_bytes",
                    [](const TempDir& d) {
                        write_file(d / "not_a_db", std::string(4096, 'x'));
                        return d / "not_a_db";
                    },
                    SQLITE_NOTADB},
        // A table of the same name with other columns: the statements cannot run on it.
        OpenFailure{"other_columns",
                    [](const TempDir& d) {
                        RawDb(d / "odd.db").exec("CREATE TABLE arquivos_sincronizados (outra TEXT)");
                        return d / "odd.db";
                    },
                    SQLITE_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncState, WaitsForAnotherConnectionsLock) {
    TempDir dir;
    const auto file = dir / "s.db";
    SyncState db(file.string());
    EXPECT_EQ(db.lookup("/a"), std::nullopt);
    db.end_reads();  // our read lock would keep the other writer from committing

    RawDb other(file);
    other.exec("BEGIN EXCLUSIVE");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // Without the busy timeout this fails at once with "database is locked".
    EXPECT_NO_THROW(db.record("/a", 3.0));
    release.join();
    EXPECT_EQ(db.lookup("/a"), 3.0);
}

TEST(SyncState, LookupsShareOneReadTransactionThatARecordEnds) {
    TempDir dir;
    const auto file = dir / "s.db";
    SyncState db(file.string());
    db.record("/a", 1.0);
    ASSERT_TRUE(db.uses_wal());
    EXPECT_EQ(db.lookup("/a"), 1.0);

    // Another writer commits while the look-ups hold their read transaction (the log lets it):
    // the look-ups still answer from the state they began with...
    RawDb raw(file);
    raw.exec("INSERT INTO arquivos_sincronizados (caminho) VALUES ('/b')");
    EXPECT_EQ(db.lookup("/b"), std::nullopt);
    // ...until they end, and a record ends them too.
    db.record("/c", 3.0);
    const auto b = db.lookup("/b");
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(std::isnan(*b));
}

}  // namespace
}  // namespace orvanta
