// The agent killed with SIGKILL at random moments of a first sync and of a download: what it
// leaves must always be consistent. No row without its upload, no counted document that is not
// complete on disk, a configuration that parses, and counters short by at most what one second
// of counting adds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standin_server.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kUser = "ana";
const std::string kPassword = "segredo";
const std::string kCnpj = "11222333000181";
constexpr int kRounds = 4;

pid_t start_driver(const fs::path& folder, const char* what) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Quiet child: its log lines would only clutter the test's output.
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        ::execl(ONE_OPERATION_DRIVER, ONE_OPERATION_DRIVER, folder.c_str(), what,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// How far a running count goes up, sampled while the child runs: the largest rise within any
// one second is "one second's worth of counting".
class RateSampler {
public:
    explicit RateSampler(std::function<long()> count) : count_(std::move(count)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const long n = count_();
                {
                    std::lock_guard lock(mutex_);
                    samples_.emplace_back(Clock::now(), n);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~RateSampler() { finish(); }

    void finish() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        // One sample after the child is gone: what it wrote between the last sample and the kill
        // belongs to the last second too (a busy machine can leave a long gap there).
        samples_.emplace_back(Clock::now(), count_());
    }

    long most_in_one_second() {
        finish();
        long most = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            // Windows a little over one second, so sampling gaps cannot shave the figure.
            while (samples_[i].first - samples_[first].first > std::chrono::milliseconds(1100)) ++first;
            const long before = first > 0 ? samples_[first - 1].second : samples_[first].second;
            most = std::max(most, samples_[i].second - before);
        }
        return most;
    }

private:
    std::function<long()> count_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, long>> samples_;
    std::thread thread_;
};

// The configuration must always parse; a counter missing from it (no file yet) is 0.
long long counter_on_disk(const fs::path& config, const char* key) {
    if (!fs::exists(config)) return 0;
    const auto record = nlohmann::json::parse(read_file(config), nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(record.is_object()) << "configuration not valid: " << read_file(config);
    if (!record.is_object() || !record.contains(key)) return 0;
    return record.at(key).get<long long>();
}

std::vector<std::string> paths_in(const fs::path& db_file) {
    std::vector<std::string> paths;
    if (!fs::exists(db_file)) return paths;
    sqlite3* db = nullptr;
    // Read-write, as the next agent would open it: a log left by the kill is read too.
    EXPECT_EQ(sqlite3_open(db_file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT caminho FROM arquivos_sincronizados", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return paths;
}

std::string nfe(int n) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" +
           std::to_string(n) + "\"><ide><dhEmi>2026-11-03T10:00:00-03:00</dhEmi></ide><emit><CNPJ>" + kCnpj +
           "</CNPJ></emit></infNFe></NFe></nfeProc>\n";
}

// Random kill moments, spread from "still starting" to "well into the run"; the seed is printed
// so a failure can be replayed.
std::vector<int> kill_delays_ms() {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(20, 3000);
    std::vector<int> delays;
    for (int i = 0; i < kRounds; ++i) delays.push_back(pick(rng));
    std::string text;
    for (int d : delays) text += std::to_string(d) + " ";
    ::testing::Test::RecordProperty("kill_delays_ms", text);
    std::printf("kill delays (ms): %s(seed %u)\n", text.c_str(), seed);
    return delays;
}

void kill_after(pid_t child, int delay_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

void finish_normally(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(KilledAgent, FirstSyncKeepsEveryRowBackedByItsUpload) {
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    standin::StandinServer server(std::move(data));
    server.start();
    TempDir dir;
    const fs::path watch = dir / "saida";
    constexpr int kFiles = 600;
    for (int i = 0; i < kFiles; ++i) write_file(watch / ("nota_" + std::to_string(i) + ".xml"), nfe(i));
    const fs::path config = dir / "sync_config.json";
    const fs::path db_file = dir / "sync_state.db";
    write_file(config, nlohmann::json{{"api_url", server.upload_url()},
                                      {"watch_folder", watch.string()},
                                      {"db_file", db_file.string()},
                                      {"username", kUser},
                                      {"password", kPassword}}
                           .dump());

    long long lost = 0;
    std::size_t rows_before = 0;
    long long counted_before = 0;
    for (int delay : kill_delays_ms()) {
        RateSampler rate([&server] { return static_cast<long>(server.uploads().size()); });
        kill_after(start_driver(dir.path(), "upload"), delay);
        const long one_second = rate.most_in_one_second();

        std::set<std::string> uploaded;
        for (const auto& u : server.uploads()) uploaded.insert((watch / u.filename).string());
        const std::vector<std::string> rows = paths_in(db_file);
        for (const auto& row : rows) EXPECT_TRUE(uploaded.count(row)) << "row without its upload: " << row;
        const long long counted = counter_on_disk(config, "contador_geral");
        EXPECT_EQ(counter_on_disk(config, "contador_diario"), counted);
        // Counted only after the row, and short by at most one second's worth (+1: the file
        // between its row and its count).
        const long long new_rows = static_cast<long long>(rows.size() - rows_before);
        const long long round_loss = new_rows - (counted - counted_before);
        EXPECT_GE(round_loss, 0) << "counted more than recorded";
        EXPECT_LE(round_loss, one_second + 1) << "after a kill at " << delay << " ms";
        std::printf("  killed at %d ms: %zu rows, %lld counted, at most %ld uploads in one second\n", delay,
                    rows.size(), counted, one_second);
        lost += round_loss;
        rows_before = rows.size();
        counted_before = counted;
    }

    // A last run, left to finish, sends the rest and closes the file to its plain form.
    finish_normally(start_driver(dir.path(), "upload"));
    EXPECT_EQ(paths_in(db_file).size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(counter_on_disk(config, "contador_geral"), kFiles - lost);
    EXPECT_FALSE(fs::exists(dir / "sync_state.db-wal"));
}

TEST(KilledAgent, DownloadCountsOnlyCompleteDocuments) {
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    data.empresas = nlohmann::json::array({{{"cnpj", kCnpj}, {"razao_social", "Alfa Ltda"}}});
    constexpr int kDocuments = 800;
    data.generate_documents(kDocuments, {kCnpj}, 2048);
    std::set<std::string> served;
    for (const auto& doc : data.documentos) served.insert(doc.xml);
    standin::StandinServer server(std::move(data));
    server.start();
    TempDir dir;
    const fs::path notas = dir / "notas";
    const fs::path config = dir / "sync_config.json";
    write_file(config, nlohmann::json{{"api_url", server.upload_url()},
                                      {"download_folder", notas.string()},
                                      {"username", kUser},
                                      {"password", kPassword}}
                           .dump());
    // Every document under its name must be whole: the bytes the service gave, nothing less.
    auto documents_on_disk = [&](bool check) {
        long n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(notas, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file() || it->path().extension() != ".xml") continue;
            ++n;
            if (check) {
                EXPECT_TRUE(served.count(read_file(it->path()))) << "incomplete: " << it->path();
            }
        }
        return n;
    };

    long long lost = 0;
    long on_disk_before = 0;
    long long counted_before = 0;
    for (int delay : kill_delays_ms()) {
        RateSampler rate([&] { return documents_on_disk(false); });
        kill_after(start_driver(dir.path(), "download"), delay);
        const long one_second = rate.most_in_one_second();

        const long on_disk = documents_on_disk(true);
        const long long counted = counter_on_disk(config, "contador_download_geral");
        EXPECT_EQ(counter_on_disk(config, "contador_download_diario"), counted);
        const long long round_loss = (on_disk - on_disk_before) - (counted - counted_before);
        EXPECT_GE(round_loss, 0) << "a counted document is not on disk";
        EXPECT_LE(round_loss, one_second + 1) << "after a kill at " << delay << " ms";
        std::printf("  killed at %d ms: %ld documents, %lld counted, at most %ld written in one second\n",
                    delay, on_disk, counted, one_second);
        lost += round_loss;
        on_disk_before = on_disk;
        counted_before = counted;
    }

    finish_normally(start_driver(dir.path(), "download"));
    EXPECT_EQ(documents_on_disk(true), kDocuments);
    EXPECT_EQ(counter_on_disk(config, "contador_download_geral"), kDocuments - lost);
}

}  // namespace
}  // namespace orvanta
