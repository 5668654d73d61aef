/*
 * Sets up what the folder benchmarks measure: an agent wired to the real platform and clock inside
 * a given folder, and a state database that already lists every XML file the walk finds.
 */
#include "bench_agent.h"

#include <sqlite3.h>

#include <stdexcept>

#include "builds/build_profile.h"
#include "upload/folder_sync.h"
#include "upload/folder_walk.h"

namespace orvanta::bench {

// Initialisation follows the header's declaration order: core takes the platform, clock, poster
// and host declared before it, and the last three references point into core.
BenchAgent::BenchAgent(const std::filesystem::path& folder)
    : platform(make_native_platform(folder / "secret")),
      clock(*platform),
      core(AgentCoreSetup{folder / CONFIG_FILE, *platform, clock, poster, host, current_build()}),
      config(core.config),
      settings(core.settings),
      folder_sync(core.folder_sync()) {
    core.log.set_sink([this](const std::string&) { ++lines; });
}

void record_all(const std::filesystem::path& db_file, const std::string& watch) {
    // The CREATE TABLE below has no IF NOT EXISTS, so a database left from an earlier run would
    // make it fail.
    std::filesystem::remove(db_file);
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    // The message is copied before the close, since its text belongs to the connection; finalizing
    // a null statement does nothing.
    const auto check = [&](bool ok, const char* what) {
        if (ok) return;
        const std::string why = std::string(what) + ": " + sqlite3_errmsg(db);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        throw std::runtime_error(why);
    };
    check(sqlite3_open(db_file.c_str(), &db) == SQLITE_OK, "sqlite open");
    // The trailing BEGIN keeps one transaction open across all inserts, so the tree costs one
    // commit, not one per file.
    check(sqlite3_exec(
              db,
              "CREATE TABLE arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao REAL, "
              "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP); BEGIN",
              nullptr, nullptr, nullptr) == SQLITE_OK,
          "schema");
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES (?, ?)",
                             -1, &insert, nullptr) == SQLITE_OK,
          "prepare");
    walk_xml_files(watch, [&](const std::string& text, const std::filesystem::path& path) {
        sqlite3_bind_text(insert, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, *modification_time(path));
        check(sqlite3_step(insert) == SQLITE_DONE, "insert");
        // A stepped statement must be reset before its parameters can be bound again.
        sqlite3_reset(insert);
    });
    sqlite3_finalize(insert);
    // Keeps check from finalizing the statement twice if the commit fails.
    insert = nullptr;
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    sqlite3_close(db);
}

}  // namespace orvanta::bench
