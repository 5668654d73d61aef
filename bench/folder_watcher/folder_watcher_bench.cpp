// What the folder watcher buys and costs, next to the periodic cycle it stands in front of.
//
//   folder_watcher_bench latency [folder] [files] [samples]   (default /tmp/orvanta-watch-bench, 100000, 100)
//     A tree of `files` NF-e of about 5 KB in files/20 folders, all recorded; monitoring runs with
//     the interval at 60 s. `samples` new 5 KB NF-e are written into random folders at random
//     moments (0.2 to 3 s apart); for each, the time from its close() to the in-process stand-in
//     storing it. Then, on the same tree, the time from close() to `inotifywait -m -r -e
//     close_write` printing the path: the system's own reaction, the floor.
//
//   folder_watcher_bench idle [folder] [files] [seconds]   (default /tmp/orvanta-watch-bench, 100000, 60)
//     The time to set the watches up over the tree and the memory it adds; then monitoring paused
//     between cycles for `seconds`, first without the watcher (today's loop), then with it: the
//     process's CPU time over the window and its resident memory.
//
//   folder_watcher_bench burst [folder] [count] [rounds]   (default /tmp/orvanta-watch-burst, 2000, 3)
//     The first sync of `count` new files by a scan, and the same files copied at once into a
//     watched, monitored tree: the time until the last is stored, whether any was sent twice,
//     and the ratio of the two, per round (rounds alternate which goes first; each has a
//     stand-in of its own).
//
// The trees are generated once and reused; delete the folder to start over.
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_core.h"
#include "agent/agent_runtime.h"
#include "bench_agent.h"
#include "bench_timing.h"
#include "builds/build_profile.h"
#include "config/config_keys.h"
#include "core/agent_events.h"
#include "core/ui_poster.h"
#include "nfe_generator.h"
#include "platform/folder_watcher.h"
#include "platform/platform.h"
#include "platform/system_clock.h"
#include "platform/utf8_path.h"
#include "standin_server.h"
#include "upload/folder_sync.h"
#include "upload/folder_walk.h"

namespace {

namespace fs = std::filesystem;
using namespace orvanta;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFilesPerFolder = 20;
const std::string kUser = "bench";
const std::string kPassword = "bench-senha";

void die(const std::string& why) {
    std::fprintf(stderr, "folder_watcher_bench: %s\n", why.c_str());
    std::exit(1);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t at =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

void print_latencies(const char* what, const std::vector<double>& ms, std::size_t expected) {
    std::printf("%-34s n=%zu/%zu  median %.1f ms  p95 %.1f ms  max %.1f ms\n", what, ms.size(), expected,
                percentile(ms, 0.5), percentile(ms, 0.95), percentile(ms, 1.0));
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double resident_mb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path folder_of(const fs::path& tree, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "d%04d", index);
    return tree / name;
}

// `count` files of about 5 KB under `tree`, kFilesPerFolder per folder.
void ensure_tree(const fs::path& tree, int count) {
    std::vector<std::string> variants;
    for (std::uint32_t i = 1; i <= 200; ++i) variants.push_back(bench::make_nfe(i));
    int written = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "nfe_%06d.xml", i);
        const fs::path path = folder_of(tree, i / kFilesPerFolder) / name;
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        write_bytes(path, variants[static_cast<std::size_t>(i) % variants.size()]);
        ++written;
    }
    std::printf("tree %s: %d files in %d folders (%d written now)\n", tree.c_str(), count,
                (count + kFilesPerFolder - 1) / kFilesPerFolder, written);
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

using bench::InlinePoster;
using bench::NoHost;

// The native platform with the watcher refused: monitoring as it was before the watcher.
class WithoutWatcher final : public Platform {
public:
    explicit WithoutWatcher(std::unique_ptr<Platform> native) : native_(std::move(native)) {}
    bool is_windows() const override { return native_->is_windows(); }
    std::string_view text_line_end() const override { return native_->text_line_end(); }
    bool atomic_replace(const fs::path& target, std::string_view bytes, std::error_code* error) override {
        return native_->atomic_replace(target, bytes, error);
    }
    std::optional<std::string> protect_secret(std::string_view plain) override {
        return native_->protect_secret(plain);
    }
    std::optional<std::string> unprotect_secret(std::string_view sealed) override {
        return native_->unprotect_secret(sealed);
    }
    std::string normalise_chosen_folder(std::string_view path) const override {
        return native_->normalise_chosen_folder(path);
    }
    std::tm to_local_tm(std::time_t t) const override { return native_->to_local_tm(t); }
    ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds limit) override {
        return native_->run_program(program, arguments, limit);
    }
    bool launch_detached(const LaunchRequest& request, std::string* error) override {
        return native_->launch_detached(request, error);
    }
    std::optional<fs::path> executable_path() const override { return native_->executable_path(); }
    RunMode run_mode() const override { return native_->run_mode(); }
    std::unique_ptr<FolderWatcher> watch_folder(const fs::path&, std::string& failure) override {
        failure = "desligado no benchmark";
        return nullptr;
    }

private:
    std::unique_ptr<Platform> native_;
};

// A monitoring agent over `watch` against the stand-in, with the real clock and platform.
struct MonitoringAgent {
    MonitoringAgent(const fs::path& work, const std::string& watch, const std::string& url, bool with_watcher,
                    const std::string& interval)
        : platform(with_watcher ? make_native_platform(work / "secret")
                                : std::make_unique<WithoutWatcher>(make_native_platform(work / "secret"))),
          clock(*platform),
          core(AgentCoreSetup{work / CONFIG_FILE, *platform, clock, poster, host, current_build()}),
          runtime(core, host) {
        core.log.set_sink([this](const std::string& line) {
            if (line.find("Varredura finalizada") != std::string::npos) ++scans;
            if (line.find("Envio imediato:") != std::string::npos) ++passes;
            // The stand-in has stored the file when its answer arrives: "  -> Sucesso: {arquivo} (".
            const auto success = line.find("  -> Sucesso: ");
            if (success != std::string::npos) {
                const auto name = success + 14;
                std::lock_guard lock(stored_mutex);
                stored.emplace(line.substr(name, line.rfind(" (") - name), Clock::now());
            }
        });
        core.config.load_config();
        core.config.with_record([&](ConfigStore::Record& r) {
            r[keys::USERNAME] = kUser;
            r[keys::PASSWORD] = kPassword;
            r[keys::DB_FILE] = path_to_utf8(work / "sync_state.db");
            // Checked today: the cycle asks the stand-in nothing but uploads.
            r[keys::ULTIMA_VERIFICACAO_UPDATE] = today() + " 00:00:00";
        });
        core.config.save_config_file();
        core.settings.load_from(core.config.snapshot());
        core.settings.watch_folder_var.set(watch);
        core.settings.api_url_var.set(url);
        core.settings.interval_var.set(interval);
    }

    // Starts monitoring and waits for its first cycle's scan to end.
    void start() {
        runtime.start_monitoring();
        while (scans.load() == 0) std::this_thread::sleep_for(10ms);
    }

    ~MonitoringAgent() {
        runtime.stop_monitoring();
        runtime.stop();
    }

    std::unique_ptr<Platform> platform;
    SystemClock clock;
    InlinePoster poster;
    NoHost host;
    AgentCore core;
    AgentRuntime runtime;
    // When the service's acceptance of each file name was first heard.
    std::optional<Clock::time_point> stored_at(const std::string& name) {
        std::lock_guard lock(stored_mutex);
        const auto it = stored.find(name);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    std::size_t stored_count() {
        std::lock_guard lock(stored_mutex);
        return stored.size();
    }

    std::atomic<int> scans{0};
    std::atomic<int> passes{0};
    std::mutex stored_mutex;
    std::map<std::string, Clock::time_point> stored;
};

standin::StandinData bench_service() {
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    return data;
}

// Writes `samples` new NF-e into random folders of the tree, `gap` apart, and gives each one's
// path and close() time.
std::vector<std::pair<fs::path, Clock::time_point>> write_samples(const fs::path& tree, int folders,
                                                                  int samples, const std::string& prefix,
                                                                  double gap_min, double gap_max,
                                                                  std::mt19937& random) {
    std::uniform_int_distribution<int> folder(0, folders - 1);
    std::uniform_real_distribution<double> gap(gap_min, gap_max);
    std::vector<std::pair<fs::path, Clock::time_point>> written;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double>(gap(random)));
        const fs::path path = folder_of(tree, folder(random)) / (prefix + std::to_string(i) + ".xml");
        write_bytes(path, bench::make_nfe(static_cast<std::uint32_t>(100000 + i)));
        written.emplace_back(path, Clock::now());
    }
    return written;
}

void remove_samples(const fs::path& tree, const std::string& prefix) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
        if (entry.path().filename().string().starts_with(prefix)) fs::remove(entry.path());
    }
}

// The time from close() to inotifywait printing the path, for files written into the tree.
void inotifywait_reaction(const fs::path& tree, int folders, int samples, std::mt19937& random) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) die("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        ::execlp("inotifywait", "inotifywait", "-m", "-r", "-e", "close_write", "--format", "%w%f",
                 tree.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    std::FILE* out = ::fdopen(pipe_fds[0], "r");
    std::mutex mutex;
    std::map<std::string, Clock::time_point> printed;
    std::atomic<bool> ready{false};
    const auto setup_start = Clock::now();
    std::atomic<double> setup_ms{0};
    std::thread reader([&] {
        char line[4096];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            const auto now = Clock::now();
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (text.find("Watches established") != std::string::npos) {
                setup_ms = ms_between(setup_start, now);
                ready = true;
                continue;
            }
            std::lock_guard lock(mutex);
            printed.emplace(text, now);
        }
    });
    while (!ready) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            die("inotifywait ended (is inotify-tools installed?)");
        std::this_thread::sleep_for(10ms);
    }
    const auto written = write_samples(tree, folders, samples, "iw_", 0.05, 0.3, random);
    std::this_thread::sleep_for(1s);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    reader.join();
    std::fclose(out);
    std::vector<double> reaction;
    for (const auto& [path, closed] : written) {
        const auto it = printed.find(path.string());
        if (it != printed.end()) reaction.push_back(ms_between(closed, it->second));
    }
    std::printf("inotifywait: watches set up in %.0f ms\n", setup_ms.load());
    print_latencies("inotifywait close() -> printed", reaction, written.size());
    remove_samples(tree, "iw_");
}

int latency(const fs::path& folder, int files, int samples) {
    const fs::path tree = folder / "tree";
    const int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    ensure_tree(tree, files);
    remove_samples(tree, "novo_");
    remove_samples(tree, "iw_");
    const fs::path work = folder / "agent";
    fs::create_directories(work);
    std::printf("recording the tree...\n");
    // Every file recorded: monitoring's first scan sends nothing.
    bench::record_all(work / "sync_state.db", tree.string());

    standin::StandinServer server(bench_service());
    server.start();
    std::mt19937 random(20261215);
    {
        MonitoringAgent agent(work, tree.string(), server.upload_url(), true, "60");
        const double first_scan = bench::seconds_of([&] { agent.start(); });
        std::printf("monitoring on, interval 60 s; first cycle's scan %.1f s\n", first_scan);
        const auto written = write_samples(tree, folders, samples, "novo_", 0.2, 3.0, random);
        const auto until = Clock::now() + 70s;
        while (agent.stored_count() < written.size() && Clock::now() < until)
            std::this_thread::sleep_for(50ms);
        std::vector<double> latency_ms;
        for (const auto& [path, closed] : written) {
            if (const auto stored = agent.stored_at(path.filename().string()))
                latency_ms.push_back(ms_between(closed, *stored));
        }
        print_latencies("agent close() -> stored", latency_ms, written.size());
        std::printf("uploads %zu for %zu files; passes %d; cycle scans %d\n", server.uploads().size(),
                    written.size(), agent.passes.load(), agent.scans.load());
    }
    remove_samples(tree, "novo_");
    inotifywait_reaction(tree, folders, samples, random);
    return 0;
}

int idle(const fs::path& folder, int files, int seconds) {
    const fs::path tree = folder / "tree";
    ensure_tree(tree, files);
    remove_samples(tree, "novo_");
    const fs::path work = folder / "agent";
    fs::create_directories(work);
    // Every file recorded: monitoring's first scan sends nothing.
    bench::record_all(work / "sync_state.db", tree.string());

    {
        const double before = resident_mb();
        std::string failure;
        std::unique_ptr<FolderWatcher> watcher;
        const double setup = bench::seconds_of([&] { watcher = make_native_folder_watcher(tree, failure); });
        if (!watcher) die("watcher: " + failure);
        std::printf(
            "watches over %d folders set up in %.0f ms; resident memory +%.1f MB (kernel's inotify "
            "memory not included)\n",
            (files + kFilesPerFolder - 1) / kFilesPerFolder, setup * 1000, resident_mb() - before);
    }

    standin::StandinServer server(bench_service());
    server.start();
    for (const bool with_watcher : {false, true}) {
        MonitoringAgent agent(work, tree.string(), server.upload_url(), with_watcher, "3600");
        agent.start();
        const double rss_start = resident_mb();
        const double cpu_start = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = process_cpu_seconds() - cpu_start;
        std::printf("%-16s paused %d s: CPU %.1f ms; resident %.1f MB (%.1f at the pause's start)\n",
                    with_watcher ? "with watcher" : "without watcher", seconds, cpu * 1000, resident_mb(),
                    rss_start);
    }
    return 0;
}

// `path` as an empty folder, whatever an earlier run left there.
fs::path emptied(const fs::path& path) {
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// The first sync of the staged files by a scan, in seconds.
double first_sync_by_a_scan(const fs::path& folder, const fs::path& staging) {
    // Each measure has a stand-in of its own, so neither meets the other's stored uploads.
    standin::StandinServer server(bench_service());
    server.start();
    const fs::path watch = emptied(folder / "scan");
    const fs::path work = emptied(folder / "scan-agent");
    fs::copy(staging, watch / "lote");
    MonitoringAgent agent(work, watch.string(), server.upload_url(), false, "3600");
    return bench::seconds_of([&] { agent.core.folder_sync().do_sync(); });
}

// The staged files copied at once into a watched, monitored tree: seconds from the copy's start
// to the last one stored.
double burst_into_a_watched_tree(const fs::path& folder, const fs::path& staging, int count) {
    standin::StandinServer server(bench_service());
    server.start();
    const fs::path watch = emptied(folder / "watched");
    const fs::path work = emptied(folder / "watched-agent");
    MonitoringAgent agent(work, watch.string(), server.upload_url(), true, "3600");
    agent.start();
    const auto start = Clock::now();
    fs::copy(staging, watch / "lote");
    const double copied = ms_between(start, Clock::now());
    while (agent.stored_count() < static_cast<std::size_t>(count)) std::this_thread::sleep_for(20ms);
    const double seconds = ms_between(start, Clock::now()) / 1000;
    std::this_thread::sleep_for(3s);
    std::set<std::string> names;
    const auto uploads = server.uploads();
    for (const standin::StoredUpload& upload : uploads) names.insert(upload.filename);
    std::printf(
        "  burst: copied in %.0f ms; all %d stored %.2f s after the copy began; uploads %zu, distinct %zu "
        "(sent twice: %zu); passes %d\n",
        copied, count, seconds, uploads.size(), names.size(), uploads.size() - names.size(),
        agent.passes.load());
    return seconds;
}

int burst(const fs::path& folder, int count, int rounds) {
    const fs::path staging = folder / "lote";
    if (!fs::exists(staging / ("b_" + std::to_string(count - 1) + ".xml"))) {
        fs::create_directories(staging);
        for (int i = 0; i < count; ++i) {
            write_bytes(staging / ("b_" + std::to_string(i) + ".xml"),
                        bench::make_nfe(static_cast<std::uint32_t>(i + 1)));
        }
    }
    std::vector<double> scans, bursts;
    for (int round = 0; round < rounds; ++round) {
        bench::run_alternating(
            round, {[&] { scans.push_back(first_sync_by_a_scan(folder, staging)); },
                    [&] { bursts.push_back(burst_into_a_watched_tree(folder, staging, count)); }});
        std::printf("round %d: first sync by a scan %.2f s, burst %.2f s, ratio %.2f\n", round + 1,
                    scans.back(), bursts.back(), bursts.back() / scans.back());
    }
    const bench::Spread ratio = bench::spread_of(bench::per_round_ratios(bursts, scans));
    std::printf("burst / first sync by a scan: median %.2f (%.2f-%.2f) over %d rounds\n", ratio.median,
                ratio.min, ratio.max, rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto arg = [&](int i, const char* fallback) { return std::string(argc > i ? argv[i] : fallback); };
    if (mode == "latency") {
        return latency(arg(2, "/tmp/orvanta-watch-bench"), std::stoi(arg(3, "100000")),
                       std::stoi(arg(4, "100")));
    }
    if (mode == "idle") {
        return idle(arg(2, "/tmp/orvanta-watch-bench"), std::stoi(arg(3, "100000")), std::stoi(arg(4, "60")));
    }
    if (mode == "burst") {
        return burst(arg(2, "/tmp/orvanta-watch-burst"), std::stoi(arg(3, "2000")), std::stoi(arg(4, "3")));
    }
    std::fprintf(stderr, "uso: folder_watcher_bench latency|idle|burst [pasta] [...]\n");
    return 2;
}
