// What the month-close report costs.
//
//   report_bench record [folder] [count] [rounds]   (default /tmp/orvanta-report-bench-record, 2000, 3)
//     A first sync of `count` new files to the in-process stand-in on loopback (do_sync, which
//     records each document with its path). Against it, what recording the documents adds, each
//     part timed beside the same work without it, in alternating order: the inspection that also
//     reads the document's identity and hashes its bytes (inspect_document_file against
//     inspect_xml_file over the same files), and the path's row with its document in one commit
//     against the path's row alone (durable commits, write-ahead log, full syncs), the two taken
//     file by file in turns. The figure is (extra inspection + extra commit) / first sync, with
//     medians over the rounds; goal <= 5%.
//
//   report_bench month [folder] [rows]   (default /tmp/orvanta-report-bench-month, 1000000)
//     Two sync states of `rows` recorded documents each (made once and kept): one spread over 24
//     months (10 issuers, 3 models, 2 series), and one where a single month holds them all. Times
//     build_month_report for one month of each on a fresh connection (median of 5), and, for
//     contrast, the same query made to ignore the index. Peak memory is printed for the run; run
//     once more after the states were made to see it without their making. Goal <= 1 s.
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_agent.h"
#include "bench_timing.h"
#include "config/config_keys.h"
#include "nfe_generator.h"
#include "platform/input_file.h"
#include "platform/utf8_path.h"
#include "report/month_report.h"
#include "standin_server.h"
#include "state/sent_documents.h"
#include "state/sync_state.h"
#include "upload/folder_sync.h"
#include "upload/folder_walk.h"
#include "upload/xml_inspect.h"

namespace {

namespace fs = std::filesystem;
using namespace orvanta;
using bench::median;
using bench::seconds_of;

const std::string kUser = "bench";
const std::string kPassword = "bench-senha";

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "report_bench: %s\n", why.c_str());
    std::exit(1);
}

long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::string> ensure_tree(const fs::path& tree, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char rel[64];
        std::snprintf(rel, sizeof rel, "d%03d/nfe_%06d.xml", i / 1000, i);
        const fs::path path = tree / rel;
        if (!fs::exists(path)) {
            fs::create_directories(path.parent_path());
            const std::string xml = bench::make_nfe(static_cast<std::uint32_t>(i + 1));
            std::ofstream(path, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
        }
        paths.push_back(path_to_utf8(path));
    }
    return paths;
}

int record(const fs::path& folder, int count, int rounds) {
    const std::vector<std::string> files = ensure_tree(folder / "tree", count);
    const std::string watch = path_to_utf8(folder / "tree");
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    standin::StandinServer server(std::move(data));
    server.start();

    auto platform = make_native_platform(folder / "secret");
    SystemClock clock(*platform);
    std::vector<double> t_sync, t_inspect_plain, t_inspect_facts, t_commit_plain, t_commit_both;
    std::vector<SentDocument> documents;
    for (const std::string& p : files) {
        std::optional<InputFile> f = InputFile::open(path_from_utf8(p));
        if (!f) die("unreadable");
        InspectedDocument d = inspect_document_file(*f, p, clock);
        if (d.facts.chave.empty()) die("no key");
        documents.push_back(SentDocument{p, std::move(d.facts), std::move(d.sha256), "2024-04-01 12:00:00"});
    }
    for (int round = 0; round < rounds; ++round) {
        const fs::path dir = folder / ("round" + std::to_string(round));
        fs::remove_all(dir);
        fs::create_directories(dir / "agent");
        {
            bench::BenchAgent agent(dir / "agent");
            agent.config.load_config();
            agent.config.with_record([&](ConfigStore::Record& r) {
                r[keys::USERNAME] = kUser;
                r[keys::PASSWORD] = kPassword;
                r[keys::DB_FILE] = path_to_utf8(dir / "agent" / "sync_state.db");
            });
            agent.config.save_config_file();
            agent.settings.watch_folder_var.set(watch);
            agent.settings.api_url_var.set(server.upload_url());
            t_sync.push_back(seconds_of([&] {
                if (!agent.folder_sync.do_sync().completed) die("scan failed");
            }));
            if (agent.config.counter(Counter::Geral) != count) die("not every file was accepted");
            server.clear_requests();
        }
        // The parts with and without the documents, file by file in turns (which goes first
        // alternating), so both meet the same load of a shared machine.
        double inspect_plain = 0, inspect_facts = 0, commit_plain = 0, commit_both = 0;
        SyncState plain(path_to_utf8(dir / "plain.db"));
        SyncState both(path_to_utf8(dir / "both.db"));
        plain.check_writable();
        both.check_writable();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& p = files[i];
            auto one_plain = [&] {
                inspect_plain += seconds_of([&] {
                    std::optional<InputFile> f = InputFile::open(path_from_utf8(p));
                    if (!f || inspect_xml_file(*f, p, clock).cnpj.empty()) die("no cnpj");
                });
                commit_plain += seconds_of([&] { plain.record(p, 1.5); });
            };
            auto one_both = [&] {
                inspect_facts += seconds_of([&] {
                    std::optional<InputFile> f = InputFile::open(path_from_utf8(p));
                    if (!f || inspect_document_file(*f, p, clock).sha256.empty()) die("unreadable");
                });
                commit_both += seconds_of([&] { both.record(p, 1.5, documents[i]); });
            };
            bench::run_alternating(static_cast<int>(i), {one_plain, one_both});
        }
        t_inspect_plain.push_back(inspect_plain);
        t_inspect_facts.push_back(inspect_facts);
        t_commit_plain.push_back(commit_plain);
        t_commit_both.push_back(commit_both);
    }
    server.stop();
    const double sync = median(t_sync);
    const double extra_inspect = median(t_inspect_facts) - median(t_inspect_plain);
    const double extra_commit = median(t_commit_both) - median(t_commit_plain);
    const double per = 1e6 / count;
    std::printf(
        "first sync of %d new files (do_sync, recording documents): %.3f s, %.0f us/file (median of %d)\n",
        count, sync, sync * per, rounds);
    std::printf("  inspection: %.0f us/file plain, %.0f us/file with identity + SHA-256: +%.1f us/file\n",
                median(t_inspect_plain) * per, median(t_inspect_facts) * per, extra_inspect * per);
    std::printf("  commit:     %.0f us/file path row, %.0f us/file path + document rows: +%.1f us/file\n",
                median(t_commit_plain) * per, median(t_commit_both) * per, extra_commit * per);
    std::printf("  recording the documents adds %.2f%% to the first sync (goal <= 5%%)\n",
                100.0 * (extra_inspect + extra_commit) / sync);
    return 0;
}

// The generated state: the first table and the documents' table, as the agent makes them.
void make_state(const fs::path& file, long rows, int months) {
    if (fs::exists(file)) return;
    std::printf("making %s (%ld rows over %d month(s))...\n", file.c_str(), rows, months);
    fflush(stdout);
    const fs::path partial = file.string() + ".partial";
    fs::remove(partial);
    {
        SyncState db(path_to_utf8(partial));
        db.ensure_documents_table();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(partial.c_str(), &db) != SQLITE_OK) die("open");
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* path_row = nullptr;
    sqlite3_stmt* doc_row = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES (?, 1.5)",
                       -1, &path_row, nullptr);
    sqlite3_prepare_v2(db, kKeepSentDocument, -1, &doc_row, nullptr);
    const char* models[] = {"55", "65", "57"};
    for (long i = 0; i < rows; ++i) {
        const int month = static_cast<int>(i % months);
        const long group = (i / months) % 60;  // 10 issuers x 3 models x 2 series
        const long numero = i / months / 60 + 1;
        char cnpj[32], day[32], path[128], key[96];
        std::snprintf(cnpj, sizeof cnpj, "%014ld", 11222333000100L + group / 6);
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2023 + month / 12, month % 12 + 1,
                      static_cast<int>(numero % 28 + 1));
        std::snprintf(path, sizeof path, "C:\\XML\\%s\\%02d\\%ld.xml", cnpj, month, i);
        std::snprintf(key, sizeof key, "35%.4s%s%s%03ld%09ld1%08ld0", day + 2, cnpj, models[group / 2 % 3],
                      group % 2 + 1, numero, numero % 100000000);
        SentDocument d;
        d.caminho = path;
        d.facts = DocumentFacts{key,
                                cnpj,
                                group / 2 % 3 == 2 ? "CTe" : "NFe",
                                models[group / 2 % 3],
                                group % 2 + 1,
                                numero % 997 == 0 ? numero + 1 : numero,
                                day};
        d.sha256 = std::string(64, 'f');
        d.enviado_em = "2024-04-01 12:00:00";
        sqlite3_bind_text(path_row, 1, path, -1, SQLITE_STATIC);
        if (sqlite3_step(path_row) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(path_row);
        if (!bind_sent_document(doc_row, d) || sqlite3_step(doc_row) != SQLITE_DONE) die(sqlite3_errmsg(db));
        sqlite3_reset(doc_row);
    }
    sqlite3_finalize(path_row);
    sqlite3_finalize(doc_row);
    sqlite3_exec(db, "COMMIT; PRAGMA journal_mode=DELETE; ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    fs::rename(partial, file);
}

// The report's query alone, stepped through without reading a column: with its index, or made
// to read the table in its own (path) order instead: a scan of the whole table and a sort.
double query_seconds(const fs::path& file, const std::string& mes, bool indexed, long& rows) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const std::string sql =
        std::string("SELECT cnpj_emitente, tipo, modelo, serie, numero, chave FROM documentos_enviados ") +
        (indexed ? "" : "INDEXED BY sqlite_autoindex_documentos_enviados_1 ") +
        "WHERE mes_emissao = ?1 ORDER BY cnpj_emitente, tipo, modelo, serie, numero, chave";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    sqlite3_bind_text(st, 1, mes.c_str(), -1, SQLITE_STATIC);
    rows = 0;
    int rc = SQLITE_ROW;
    const double t = seconds_of([&] {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++rows;
    });
    if (rc != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

int month(const fs::path& folder, long rows) {
    fs::create_directories(folder);
    struct State {
        const char* name;
        fs::path file;
        int months;
        std::string mes;
    };
    const std::vector<State> states{{"spread over 24 months", folder / "spread.db", 24, "2024-03"},
                                    {"all in one month", folder / "one_month.db", 1, "2023-01"}};
    const long rss_before = peak_rss_kb();
    bool made = false;
    for (const State& s : states) {
        made = made || !fs::exists(s.file);
        make_state(s.file, rows, s.months);
    }
    const long rss_made = peak_rss_kb();
    for (const State& s : states) {
        std::vector<double> times;
        MonthReport report;
        for (int i = 0; i < 5; ++i) {
            SyncState db(path_to_utf8(s.file));
            times.push_back(seconds_of([&] { report = build_month_report(db, s.mes); }));
        }
        long documents = 0;
        for (const MonthReportRow& r : report.rows) documents += r.quantidade;
        long with_index = 0, without_index = 0;
        const double t_indexed = query_seconds(s.file, s.mes, true, with_index);
        const double t_unindexed = query_seconds(s.file, s.mes, false, without_index);
        std::printf(
            "%ld recorded documents, %s: report of %s (%zu lines, %ld documents) in %.3f s median "
            "(%.2f of the 1 s goal); its query alone %.3f s with the index, %.3f s without (%ld rows)\n",
            rows, s.name, s.mes.c_str(), report.rows.size(), documents, median(times), median(times) / 1.0,
            t_indexed, t_unindexed, without_index);
        if (with_index != without_index) die("the two queries disagree");
    }
    std::printf("peak RSS: %ld KB at start, %ld KB after %s, %ld KB after the reports%s\n", rss_before,
                rss_made, made ? "making the states" : "opening", peak_rss_kb(),
                made ? " (run again to see the reports alone)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record") {
        const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/orvanta-report-bench-record");
        return record(folder, argc > 3 ? std::atoi(argv[3]) : 2000, argc > 4 ? std::atoi(argv[4]) : 3);
    }
    if (mode == "month") {
        const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/orvanta-report-bench-month");
        return month(folder, argc > 3 ? std::atol(argv[3]) : 1000000);
    }
    std::fprintf(stderr, "usage: %s record|month [folder] [count]\n", argv[0]);
    return 2;
}
