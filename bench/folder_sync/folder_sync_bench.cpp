// What a scan costs next to the work it cannot avoid.
//
//   folder_sync_bench steady [folder] [count]   (default /tmp/orvanta-sync-bench-steady, 100000)
//     A tree of `count` XML files of about 5 KB, all already recorded with their current times.
//     Times a full do_sync and, interleaved in the same run, the floor
//       find TREE -type f -iname '*.xml' -printf '%T@ %p\n' >/dev/null
//     plus the walk with one stat per file alone (relative to the open folder, as the scan
//     does). The page cache is warmed first. Also times one whole monitoring cycle over the same
//     tree (scan, delivery off, update already checked today).
//
//   folder_sync_bench first [folder] [count] [rounds]   (default /tmp/orvanta-sync-bench-first, 2000, 10)
//     `count` new files uploaded to the in-process stand-in on loopback by do_sync, against a
//     floor that does only the unavoidable work in straight loops: the tree walked with one stat
//     per file and every file looked up, then per file the file read and inspected, the body
//     posted over one reused libcurl connection (handed over without a way back, as the agent
//     must), the same two rows the agent keeps committed durably in one transaction (write-ahead
//     log, full syncs), and the configuration rewritten atomically at most once a second. Beside
//     the times, the scanning thread's processor time. Then where the agent's time goes:
//     inspection, request, commit, configuration.
//
// Rounds alternate the order of agent and floor, each run starting with nothing left to write
// back; ratios are taken within each round and given as median (min-max). Requests per file
// are counted from the stand-in. The agent's scans are marked ("steady", "first") for
// bench/count_calls, which counts forced syncs and stat calls per file from a system-call trace:
//   bench/count_calls first 2000 -- build/release/bench/folder_sync/folder_sync_bench first DIR 2000 1
//
// The trees are generated once and reused; delete the folder to start over.
#include <curl/curl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_runtime.h"
#include "bench_agent.h"
#include "bench_timing.h"
#include "nfe_generator.h"
#include "platform/input_file.h"
#include "platform/utf8_path.h"
#include "server/http_client.h"
#include "standin_server.h"
#include "state/sent_documents.h"
#include "state/sync_state.h"
#include "upload/folder_sync.h"
#include "upload/folder_walk.h"
#include "upload/upload_body.h"
#include "upload/xml_inspect.h"

namespace {

namespace fs = std::filesystem;
using namespace orvanta;

constexpr int kFilesPerFolder = 1000;
const std::string kUser = "bench";
const std::string kPassword = "bench-senha";

using bench::median;
using bench::seconds_of;
using bench::spread_of;

void die(const std::string& why) {
    std::fprintf(stderr, "folder_sync_bench: %s\n", why.c_str());
    std::exit(1);
}

// `count` files of about 5 KB under `tree`, kFilesPerFolder per sub-folder.
void ensure_tree(const fs::path& tree, int count) {
    std::vector<std::string> variants;
    for (std::uint32_t i = 1; i <= 200; ++i) variants.push_back(bench::make_nfe(i));
    int written = 0;
    for (int i = 0; i < count; ++i) {
        char rel[64];
        std::snprintf(rel, sizeof rel, "d%03d/nfe_%06d.xml", i / kFilesPerFolder, i);
        const fs::path path = tree / rel;
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        const std::string& xml = variants[static_cast<std::size_t>(i) % variants.size()];
        std::ofstream(path, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
        ++written;
    }
    std::printf("tree %s: %d files (%d written now)\n", tree.c_str(), count, written);
}

class Db {
public:
    explicit Db(const fs::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) die("sqlite open");
    }
    ~Db() { sqlite3_close(db_); }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db_));
    }
    sqlite3* get() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao REAL, "
    "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

void configure(bench::BenchAgent& agent, const fs::path& db_file, const std::string& watch,
               const std::string& url) {
    agent.config.load_config();
    agent.config.with_record([&](ConfigStore::Record& r) {
        r[keys::USERNAME] = kUser;
        r[keys::PASSWORD] = kPassword;
        r[keys::DB_FILE] = path_to_utf8(db_file);
    });
    agent.config.save_config_file();
    agent.settings.watch_folder_var.set(watch);
    agent.settings.api_url_var.set(url);
}

int steady(const fs::path& folder, int count) {
    const fs::path tree = folder / "tree";
    ensure_tree(tree, count);
    const std::string watch = path_to_utf8(tree);
    const fs::path db_file = folder / "sync_state.db";
    bench::record_all(db_file, watch);

    fs::create_directories(folder / "agent");
    bench::BenchAgent agent(folder / "agent");
    // Nothing may be uploaded in a steady scan; an address that refuses makes a mistake loud.
    configure(agent, db_file, watch, "http://127.0.0.1:9/api/upload-xml");
    FolderSync& sync = agent.folder_sync;

    const std::string find = "find '" + watch + "' -type f -iname '*.xml' -printf '%T@ %p\\n' >/dev/null";
    auto run_find = [&] {
        if (std::system(find.c_str()) != 0) die("find failed");
    };
    long walked = 0;
    auto run_walk = [&] {
        walked = 0;
        walk_xml_files(watch, [&](const WalkedFile& file) { walked += file.modification_time() ? 1 : 0; });
    };
    auto run_scan = [&] {
        agent.lines = 0;
        if (!sync.do_sync().completed || agent.lines != 1) die("the steady scan did more than scan");
    };
    // A monitoring cycle: the scan's closing line stops monitoring, so the cycle ends where its
    // pause would begin.
    agent.config.with_record([&](ConfigStore::Record& r) {
        r[keys::ULTIMA_VERIFICACAO_UPDATE] = today_text(agent.clock) + " 00:00:00";
    });
    auto run_cycle = [&] {
        agent.lines = 0;
        AgentRuntime runtime(agent.core, agent.host);
        std::atomic<bool> scanned{false};
        agent.core.log.set_sink([&](const std::string& line) {
            // Monitoring's own start and stop lines and the watcher's are not the cycle's work.
            if (line.find("Monitoramento") != std::string::npos ||
                line.find("envio imediato") != std::string::npos)
                return;
            ++agent.lines;
            if (line.find("Varredura finalizada") != std::string::npos) {
                runtime.stop_monitoring();
                scanned = true;
            }
        });
        runtime.start_monitoring();
        while (!scanned) std::this_thread::sleep_for(std::chrono::microseconds(200));
        runtime.stop();
        agent.core.log.set_sink([&](const std::string&) { ++agent.lines; });
        if (agent.lines != 1) die("the monitoring cycle did more than scan");
    };
    run_find();
    run_scan();  // warm cache, and the database's pages

    std::vector<double> t_find, t_walk, t_scan, t_cycle;
    for (int round = 0; round < 7; ++round) {
        bench::run_alternating(
            round,
            {[&] { t_find.push_back(seconds_of(run_find)); }, [&] { t_walk.push_back(seconds_of(run_walk)); },
             [&] { t_scan.push_back(seconds_of([&] { bench::marked("steady", run_scan); })); },
             [&] { t_cycle.push_back(seconds_of(run_cycle)); }});
    }
    if (walked != count) die("walk saw " + std::to_string(walked) + " files");
    const double f = median(t_find), w = median(t_walk), s = median(t_scan);
    const auto sf = spread_of(bench::per_round_ratios(t_scan, t_find));
    const auto wf = spread_of(bench::per_round_ratios(t_walk, t_find));
    const auto cs = spread_of(bench::per_round_ratios(t_cycle, t_scan));
    std::printf(
        "steady state, %d recorded files, 7 rounds in alternating order; ratios per round, median "
        "(min-max)\n",
        count);
    std::printf("  find -printf '%%T@ %%p'     %8.1f ms   1.00\n", f * 1e3);
    std::printf("  walk + stat               %8.1f ms   %.2f (%.2f-%.2f) x find\n", w * 1e3, wf.median,
                wf.min, wf.max);
    std::printf("  do_sync (walk+stat+look-up) %6.1f ms   %.2f (%.2f-%.2f) x find   (goal <= 1.25)\n",
                s * 1e3, sf.median, sf.min, sf.max);
    // One pass of the loop up to where its pause begins. The pause is made of one-second steps:
    // between scans the loop wakes once a second to look at its run flag (60 wake-ups for the
    // default interval), not once per interval.
    std::printf("  monitoring cycle          %8.1f ms   %.2f (%.2f-%.2f) x do_sync\n", median(t_cycle) * 1e3,
                cs.median, cs.min, cs.max);
    return 0;
}

// A file's upload prepared ahead, for timing the request and the commit alone.
struct Prepared {
    std::string path_text;
    InspectedDocument document;
    std::string boundary;
    std::string body;
};

size_t discard(char*, size_t size, size_t n, void* sink) {
    static_cast<std::string*>(sink)->append(size * n, ' ');
    return size * n;
}

// The request body handed to curl piece by piece, as the agent hands it over.
struct BodyLeft {
    const char* at = nullptr;
    std::size_t left = 0;
};

size_t hand_over(char* buffer, size_t size, size_t n, void* user) {
    auto* body = static_cast<BodyLeft*>(user);
    const std::size_t count = std::min(size * n, body->left);
    std::memcpy(buffer, body->at, count);
    body->at += count;
    body->left -= count;
    return count;
}

// A file the floor found, with the time its row records.
struct FoundFile {
    std::string path;
    double mtime = 0;
};

// The floor: only the work the agent cannot avoid, in straight loops. The tree walked with one
// stat per XML file (its row records the time) and every file looked up in one read
// transaction; then per new file: read whole, inspected for the upload's fields and the
// document's row (its digest included), the body built in memory and posted over one reused
// connection, then one durable commit of the same two rows the agent keeps (write-ahead log
// with full syncs: one forced sync per commit), and the configuration rewritten atomically at
// most once a second.
//
// The body goes to curl through a read callback that cannot rewind, as the agent's does: given
// whole (POSTFIELDS), curl would send an upload again by itself when a kept connection dies
// after the request went out, and the service could store it twice. That costs the floor what it
// costs the agent: the request's head and its body leave in two writes instead of one.
double floor_run(const std::string& watch, int count, const std::string& url, const fs::path& folder,
                 Platform& platform, const Clock& clock, const std::string& config_bytes) {
    const fs::path db_file = folder / "floor.db";
    fs::remove(db_file);
    Db db(db_file);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    db.exec(kSchema);
    db.exec(kCreateSentDocuments);
    sqlite3_busy_timeout(db.get(), 5000);
    auto last_config_write = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(
        db.get(), "INSERT OR REPLACE INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES (?, ?)",
        -1, &ins, nullptr);
    sqlite3_stmt* ins_document = nullptr;
    sqlite3_prepare_v2(db.get(), kReplaceSentDocument, -1, &ins_document, nullptr);
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT ultima_modificacao FROM arquivos_sincronizados WHERE caminho = ?",
                       -1, &lookup, nullptr);
    const fs::path config_file = folder / "floor_config.json";
    CURL* h = curl_easy_init();
    std::string answer;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    BodyLeft body_left;
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &hand_over);
    curl_easy_setopt(h, CURLOPT_READDATA, &body_left);
    const double seconds = seconds_of([&] {
        std::vector<FoundFile> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(watch)) {
            if (!entry.is_regular_file()) continue;
            std::string extension = entry.path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            struct stat st {};
            if (extension != ".xml" || ::stat(entry.path().c_str(), &st) != 0) continue;
            found.push_back(
                {entry.path().string(), static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9});
        }
        std::vector<FoundFile> fresh;
        db.exec("BEGIN");
        for (FoundFile& file : found) {
            sqlite3_bind_text(lookup, 1, file.path.c_str(), static_cast<int>(file.path.size()),
                              SQLITE_STATIC);
            const bool known =
                sqlite3_step(lookup) == SQLITE_ROW && sqlite3_column_double(lookup, 0) == file.mtime;
            sqlite3_reset(lookup);
            if (!known) fresh.push_back(std::move(file));
        }
        db.exec("COMMIT");
        if (static_cast<int>(fresh.size()) != count)
            die("the floor found " + std::to_string(fresh.size()) + " new files");
        for (const FoundFile& file : fresh) {
            const std::string& path = file.path;
            const std::optional<std::string> bytes = read_file_bytes(path);
            if (!bytes) die("floor read");
            InspectedDocument document = inspect_document_bytes(*bytes, path, clock);
            const std::string boundary = make_upload_boundary(clock.now());
            const std::string body = build_upload_body(boundary, file_name_of(path), *bytes, document.info);
            curl_slist* headers = nullptr;
            headers = curl_slist_append(headers,
                                        ("Content-Type: multipart/form-data; boundary=" + boundary).c_str());
            headers = curl_slist_append(headers, ("X-Orvanta-User: " + kUser).c_str());
            headers = curl_slist_append(headers, ("X-Orvanta-Pass: " + kPassword).c_str());
            headers = curl_slist_append(headers, ("X-Orvanta-CNPJ: " + document.info.cnpj).c_str());
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            body_left = BodyLeft{body.data(), body.size()};
            answer.clear();
            long status = 0;
            if (curl_easy_perform(h) != CURLE_OK) die("curl");
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            curl_slist_free_all(headers);
            if (status != 200) die("floor upload refused");
            const SentDocument row{path, std::move(document.facts), std::move(document.sha256),
                                   utc_timestamp(clock.now())};
            db.exec("BEGIN");
            sqlite3_bind_text(ins, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_STATIC);
            sqlite3_bind_double(ins, 2, file.mtime);
            if (sqlite3_step(ins) != SQLITE_DONE) die("floor insert");
            sqlite3_reset(ins);
            if (!bind_sent_document(ins_document, row) || sqlite3_step(ins_document) != SQLITE_DONE)
                die("floor insert of the document");
            sqlite3_reset(ins_document);
            db.exec("COMMIT");
            const auto now = std::chrono::steady_clock::now();
            if (now - last_config_write >= std::chrono::seconds(1)) {
                if (!platform.atomic_replace(config_file, config_bytes)) die("floor config write");
                last_config_write = now;
            }
        }
    });
    if (!platform.atomic_replace(config_file, config_bytes)) die("floor config write");
    curl_easy_cleanup(h);
    sqlite3_finalize(ins);
    sqlite3_finalize(ins_document);
    sqlite3_finalize(lookup);
    return seconds;
}

int first(const fs::path& folder, int count, int rounds) {
    const fs::path tree = folder / "tree";
    ensure_tree(tree, count);
    const std::string watch = path_to_utf8(tree);

    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    standin::StandinServer server(std::move(data));
    server.start();
    const std::string url = server.upload_url();

    auto platform = make_native_platform(folder / "secret");
    SystemClock clock(*platform);
    std::vector<std::string> paths;  // in the walk's order, as the agent meets them
    walk_xml_files(watch, [&](const std::string& text, const fs::path&) { paths.push_back(text); });
    if (static_cast<int>(paths.size()) != count) die("tree holds other files");

    std::vector<double> t_agent, t_floor;
    std::vector<double> cpu_agent, cpu_floor;  // the scanning thread's processor time per run
    std::size_t agent_requests = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path dir = folder / ("round" + std::to_string(round));
        fs::remove_all(dir);
        fs::create_directories(dir);
        bench::BenchAgent agent(dir);
        configure(agent, dir / "sync_state.db", watch, url);
        const std::string config_bytes = *agent.config.serialise(agent.config.snapshot());
        FolderSync& sync = agent.folder_sync;
        auto run_agent = [&] {
            server.clear_requests();
            bench::settle_disk();
            const double cpu_before = bench::thread_cpu_seconds();
            t_agent.push_back(seconds_of([&] {
                bench::marked("first", [&] {
                    if (!sync.do_sync().completed) die("scan failed");
                });
            }));
            cpu_agent.push_back(bench::thread_cpu_seconds() - cpu_before);
            agent_requests = server.requests().size();
            if (agent.config.counter(Counter::Geral) != count) die("not every file was accepted");
            server.clear_requests();
        };
        auto run_floor = [&] {
            bench::settle_disk();
            const double cpu_before = bench::thread_cpu_seconds();
            t_floor.push_back(floor_run(watch, count, url, dir, *platform, clock, config_bytes));
            cpu_floor.push_back(bench::thread_cpu_seconds() - cpu_before);
            server.clear_requests();
        };
        bench::run_alternating(round, {run_agent, run_floor});
    }
    const double a = median(t_agent), f = median(t_floor);
    const auto ratio = spread_of(bench::per_round_ratios(t_floor, t_agent));
    std::printf("first sync, %d new files to the stand-in on loopback, %d rounds in alternating order\n",
                count, rounds);
    std::printf("  floor (curl reused + durable commit + config <= 1/s) %7.0f files/s   %.3f ms/file\n",
                count / f, f * 1e3 / count);
    std::printf(
        "  do_sync                                              %7.0f files/s   %.3f ms/file   "
        "%.2f (%.2f-%.2f) x floor per round (goal >= 0.95)\n",
        count / a, a * 1e3 / count, ratio.median, ratio.min, ratio.max);
    const auto cpu_ratio = spread_of(bench::per_round_ratios(cpu_floor, cpu_agent));
    std::printf(
        "  processor time of the scanning thread: floor %.0f us/file, do_sync %.0f us/file   "
        "%.2f (%.2f-%.2f) x floor per round\n",
        median(cpu_floor) * 1e6 / count, median(cpu_agent) * 1e6 / count, cpu_ratio.median, cpu_ratio.min,
        cpu_ratio.max);
    std::printf("  requests per file %.3f (from the stand-in)\n",
                static_cast<double>(agent_requests) / count);

    // Where the agent's time goes, each part alone over the same files.
    std::vector<Prepared> files;
    const double t_inspect = seconds_of([&] {
        for (const std::string& path : paths) {
            std::optional<InputFile> file = InputFile::open(path_from_utf8(path));
            if (!file) die("open " + path);
            InspectedDocument document = inspect_document_file(*file, path, clock);
            if (document.info.cnpj.empty() || document.sha256.empty()) die("not inspected: " + path);
            files.push_back(Prepared{path, std::move(document), {}, {}});
        }
    });
    for (Prepared& p : files) {
        p.boundary = make_upload_boundary(clock.now());
        p.body = build_upload_body(p.boundary, file_name_of(p.path_text), *read_file_bytes(p.path_text),
                                   p.document.info);
    }
    const double t_request = seconds_of([&] {
        HttpClient client;
        for (const Prepared& p : files) {
            HttpRequest r;
            r.method = "POST";
            r.url = url;
            r.headers = {{"Content-Type", "multipart/form-data; boundary=" + p.boundary},
                         {"X-Orvanta-User", kUser},
                         {"X-Orvanta-Pass", kPassword},
                         {"X-Orvanta-CNPJ", p.document.info.cnpj}};
            r.body = p.body;
            r.follow_redirects = false;
            client.send(r, FolderSync::kUploadTimeouts);
        }
    });
    server.clear_requests();
    const fs::path parts = folder / "parts";
    fs::remove_all(parts);
    fs::create_directories(parts);
    const double t_commit = seconds_of([&] {
        SyncState db(path_to_utf8(parts / "s.db"));
        for (const Prepared& p : files)
            db.record(
                p.path_text, 1.5,
                SentDocument{p.path_text, p.document.facts, p.document.sha256, utc_timestamp(clock.now())});
    });
    bench::BenchAgent counting(parts);
    counting.config.load_config();
    const double t_config = seconds_of([&] {
        for (int i = 0; i < count; ++i) counting.config.increment(ConfigStore::Direction::Upload);
    });
    const double per = 1e6 / count;
    std::printf(
        "  per file, each part alone: inspection %.0f us, request %.0f us, commit %.0f us, "
        "config rewrite %.0f us (sum %.0f us; do_sync %.0f us)\n",
        t_inspect * per, t_request * per, t_commit * per, t_config * per,
        (t_inspect + t_request + t_commit + t_config) * per, a * per);
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "steady" && mode != "first") {
        std::fprintf(stderr, "usage: %s steady|first [folder] [count]\n", argv[0]);
        return 2;
    }
    const bool is_steady = mode == "steady";
    const fs::path folder =
        argc > 2 ? fs::path(argv[2])
                 : fs::path(is_steady ? "/tmp/orvanta-sync-bench-steady" : "/tmp/orvanta-sync-bench-first");
    const int count = argc > 3 ? std::atoi(argv[3]) : (is_steady ? 100000 : 2000);
    fs::create_directories(folder);
    // An even number of rounds, so agent and floor go first equally often.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    return is_steady ? steady(folder, count) : first(folder, count, rounds);
}
