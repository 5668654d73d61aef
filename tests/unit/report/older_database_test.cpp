// A database written by an earlier version (only the first table): filled in once when the
// report is first asked for, reported on, and still usable by code that knows only that table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_keys.h"
#include "core/cancellation.h"
#include "report/month_close.h"
#include "report/month_report.h"
#include "report/sent_documents_backfill.h"
#include "report_rows.h"
#include "state/sync_state.h"
#include "support/test_agent.h"
#include "upload/folder_walk.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::kEmitente;
using testing::TempDir;
using testing::write_file;

std::string nfe_xml(int numero, const std::string& dia) {
    char key[64];
    std::snprintf(key, sizeof key, "35240311222333000181550010%08d10%08d", numero, numero);
    return std::string("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe") + key +
           "\"><ide><mod>55</mod><serie>1</serie><nNF>" + std::to_string(numero) + "</nNF><dhEmi>" + dia +
           "T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>";
}

struct Raw {
    explicit Raw(const fs::path& file) {
        EXPECT_EQ(
            sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
    }
    ~Raw() { sqlite3_close(db); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out.emplace_back(t ? t : "NULL");
        }
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db = nullptr;
};

constexpr const char* kPartTable =
    "CREATE TABLE IF NOT EXISTS arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao REAL, "
    "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

class OlderDatabase : public ::testing::Test {
protected:
    OlderDatabase() {
        // Sent by the earlier version: two files still as they were sent, one deleted since, one
        // rewritten since.
        write_file(xml / "1001.xml", nfe_xml(1001, "2024-03-04"));
        write_file(xml / "1003.xml", nfe_xml(1003, "2024-03-28"));
        write_file(xml / "1004.xml", nfe_xml(1004, "2024-03-29"));
        Raw raw(db_file);
        raw.exec(kPartTable);
        auto sent = [&](const fs::path& p, double mtime) {
            char time[32];
            std::snprintf(time, sizeof time, "%.17g", mtime);  // every bit: the scan compares exactly
            raw.exec("INSERT INTO arquivos_sincronizados VALUES ('" + p.string() + "', " + time +
                     ", '2024-04-01 08:00:00')");
        };
        sent(xml / "1001.xml", *modification_time(xml / "1001.xml"));
        sent(xml / "1003.xml", *modification_time(xml / "1003.xml"));
        sent(xml / "1002.xml", 1711000000.5);  // gone
        sent(xml / "1004.xml", 1711000000.5);  // changed since
    }

    TempDir dir;
    fs::path xml = dir / "xml";
    fs::path db_file = dir / "sync_state.db";
    FixedClock clock = testing::make_fixed_clock();
};

TEST_F(OlderDatabase, IsFilledInOnceReportedOnAndStillOpensForTheEarlierCode) {
    {
        SyncState db(db_file.string());
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        const FillInCount filled = fill_in_sent_documents(
            db, clock, [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); }, {});
        EXPECT_EQ(filled.com_detalhes, 2u);
        EXPECT_EQ(filled.sem_detalhes, 2u);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), std::make_pair(std::size_t{0}, std::size_t{4}));
        EXPECT_EQ(progress.back(), std::make_pair(std::size_t{4}, std::size_t{4}));

        const MonthReport report = build_month_report(db, "2024-03");
        EXPECT_EQ(report.rows, (std::vector<MonthReportRow>{
                                   MonthReportRow{kEmitente, "NFe", "55", 1, 2, 1001, 1003, "1002", 0}}));
        EXPECT_EQ(report.sem_detalhes, 2);

        // Read once: the next report reads no file.
        EXPECT_EQ(fill_in_sent_documents(db, clock, {}, {}).com_detalhes, 0u);
        EXPECT_EQ(db.count_undescribed(), 0u);
    }
    {
        // What was filled in: the sending time is the path's own, the digest the file's.
        Raw raw(db_file);
        EXPECT_EQ(raw.column("SELECT enviado_em FROM documentos_enviados WHERE numero = 1001"),
                  std::vector<std::string>{"2024-04-01 08:00:00"});
        EXPECT_EQ(raw.column("SELECT count(*) FROM documentos_enviados WHERE sha256 IS NOT NULL"),
                  std::vector<std::string>{"2"});
    }
    {
        // The earlier version's own steps on the same file: create when absent, write, read.
        Raw raw(db_file);
        raw.exec(kPartTable);
        raw.exec("PRAGMA journal_mode=PERSIST");
        raw.exec(
            "INSERT OR REPLACE INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES ('/n.xml', "
            "2.5)");
        EXPECT_EQ(raw.column("SELECT count(*) FROM arquivos_sincronizados"), std::vector<std::string>{"5"});
        EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    // The path it added has no document yet and is picked up at the next report.
    SyncState db(db_file.string());
    EXPECT_EQ(db.count_undescribed(), 1u);
}

// A rewritten file sent again replaces its row "sem detalhes" with its document.
TEST_F(OlderDatabase, AFileSentAgainGetsItsDetails) {
    SyncState db(db_file.string());
    fill_in_sent_documents(db, clock, {}, {});
    SentDocument again = testing::nfe((xml / "1004.xml").string(), 1, 1004, "2024-03-29");
    db.record(again.caminho, 5.0, again);
    const MonthReport report = build_month_report(db, "2024-03");
    EXPECT_EQ(
        report.rows,
        (std::vector<MonthReportRow>{MonthReportRow{kEmitente, "NFe", "55", 1, 3, 1001, 1004, "1002", 0}}));
    EXPECT_EQ(report.sem_detalhes, 1);
}

// A stop between two files keeps what was read so far; the rest is read the next time.
TEST_F(OlderDatabase, AStopKeepsWhatWasDone) {
    SyncState db(db_file.string());
    std::stop_source stop;
    EXPECT_THROW(fill_in_sent_documents(
                     db, clock,
                     [&](std::size_t done, std::size_t) {
                         if (done == 0) stop.request_stop();
                     },
                     stop.get_token()),
                 StopRequested);
    EXPECT_EQ(db.count_undescribed(), 4u);
    EXPECT_EQ(fill_in_sent_documents(db, clock, {}, {}).com_detalhes, 2u);
}

// Through the agent: a month asked for before anything was sent makes no database.
TEST(MonthClose, WithoutADatabaseTheReportIsEmptyAndNothingIsCreated) {
    testing::TestAgent agent;
    agent.load();
    agent.config.with_record(
        [&](ConfigStore::Record& r) { r[keys::DB_FILE] = (agent.dir / "state.db").string(); });
    MonthClose month_close(agent.context());
    const OperationResult empty = month_close.prepare_report("2024-03");
    ASSERT_TRUE(empty.report);
    EXPECT_EQ(*empty.report, (MonthReport{"2024-03", {}, 0}));
    EXPECT_FALSE(fs::exists(agent.dir / "state.db"));

    const OperationResult unreadable = month_close.prepare_report("2024-3");
    EXPECT_FALSE(unreadable.report);
    EXPECT_EQ(unreadable.failed, 1);
    EXPECT_EQ(agent.messages(), std::vector<std::string>{"Relatorio: mes invalido '2024-3' (use AAAA-MM)."});
}

}  // namespace
}  // namespace orvanta
