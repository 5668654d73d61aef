// What a download run costs next to the work it cannot avoid.
//
//   document_download_bench [folder] [count] [rounds]   (default /tmp/orvanta-download-bench, 2000, 5)
//
// The in-process stand-in serves `count` documents of about 5 KB over two companies with one
// branch each. Each round, in a fresh folder:
//   first run   do_download_notas into an empty download folder, against a floor that replays
//               the very requests the run sent (login, company and branch lists, listing pages,
//               downloads) over one reused libcurl connection, writing each document to a
//               temporary name, syncing it and renaming it into place on four threads beside
//               the requests (as the agent does with documents it holds in memory), and
//               rewriting the configuration atomically at most once a second.
//   second run  do_download_notas again over the present documents (several times), against a
//               floor that replays that run's requests (login and listings) and reads the head of
//               each document: a present file is kept only when it is still XML (one an earlier
//               version saved from an answer that was not the document is fetched again), which
//               nothing short of reading its first bytes can tell.
// Then where the first run's time goes, each part alone over the same documents. Agent and
// floor alternate their order from round to round, each first run starting with nothing left to
// write back; ratios are taken per round and given as median (min-max). Requests per document
// come from the stand-in; the first runs are marked "download" for bench/count_calls (forced
// syncs and stat calls per document):
//   bench/count_calls download 2000 -- build/release/bench/document_download/document_download_bench DIR 2000
//   1
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_agent.h"
#include "bench_timing.h"
#include "download/document_content.h"
#include "download/document_download.h"
#include "download/document_file.h"
#include "download/service_answers.h"
#include "platform/disk_storage.h"
#include "platform/utf8_path.h"
#include "server/json_reply.h"
#include "standin_server.h"

namespace {

namespace fs = std::filesystem;
using namespace orvanta;
using bench::median;
using bench::seconds_of;

const std::string kUser = "bench";
const std::string kPassword = "bench-senha";
constexpr int kSecondRepeats = 7;
constexpr int kSyncThreads = 4;  // as many as the agent's placement uses

void die(const std::string& why) {
    std::fprintf(stderr, "document_download_bench: %s\n", why.c_str());
    std::exit(1);
}

standin::StandinData service(int count) {
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    data.empresas = nlohmann::json::array({
        {{"cnpj", "11111111000111"},
         {"razao_social", "Alfa Comercio Ltda"},
         {"filiais", {{{"cnpj", "11111111000222"}}}}},
        {{"cnpj", "22222222000122"},
         {"razao_social", "Beta Servicos S.A."},
         {"filiais", {{{"cnpj", "22222222000203"}}}}},
    });
    data.generate_documents(count, {"11111111000111", "11111111000222", "22222222000122", "22222222000203"},
                            5120);
    return data;
}

// One request as the stand-in saw it, ready to be sent again.
struct Replay {
    std::string method;
    std::string url;
    std::string body;
    std::string download_key;  // set for "/download/{key}"
};

std::vector<Replay> replays_of(const standin::StandinServer& server) {
    std::vector<Replay> out;
    for (const auto& r : server.requests()) {
        Replay replay{
            r.method, server.base_url() + r.path + (r.query.empty() ? "" : "?" + r.query), r.body, {}};
        if (r.path.rfind("/download/", 0) == 0) replay.download_key = r.path.substr(10);
        out.push_back(std::move(replay));
    }
    return out;
}

size_t collect(char* data, size_t size, size_t n, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * n);
    return size * n;
}

// A plain libcurl handle with its own cookies, reused for every request.
class Curl {
public:
    Curl() : h_(curl_easy_init()) {
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h_, CURLOPT_COOKIEFILE, "");
        // The run's recorded requests already hold the GET that followed the login's redirect.
        curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 0L);
    }
    ~Curl() { curl_easy_cleanup(h_); }
    void send(const Replay& r) {
        body.clear();
        curl_easy_setopt(h_, CURLOPT_URL, r.url.c_str());
        if (r.method == "POST") {
            curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(h_, CURLOPT_POSTFIELDS, r.body.data());
        } else {
            curl_easy_setopt(h_, CURLOPT_HTTPGET, 1L);
        }
        if (curl_easy_perform(h_) != CURLE_OK) die("floor request " + r.url);
        long status = 0;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && !(r.method == "POST" && status == 302))
            die("floor status " + std::to_string(status) + " for " + r.url);
    }
    std::string body;

private:
    CURL* h_;
};

// Where the run put each document: key -> path relative to the download folder.
std::map<std::string, fs::path> tree_of(const fs::path& root) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[entry.path().stem().string()] = fs::relative(entry.path(), root);
    }
    return files;
}

// The floor's writes, forced syncs and renames, on threads of their own beside its requests as
// the agent's are: a floor that waited for each in turn would flatter the agent.
class WritesBeside {
public:
    explicit WritesBeside(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    ~WritesBeside() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void add(fs::path temp, fs::path target, std::string body) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({std::move(temp), std::move(target), std::move(body)});
        }
        ready_.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            const Document document = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            {
                std::ofstream out(document.temp, std::ios::binary | std::ios::trunc);
                out.write(document.body.data(), static_cast<std::streamsize>(document.body.size()));
                if (!out) die("floor write");
            }
            if (!sync_file_to_disk(document.temp)) die("floor sync");
            fs::rename(document.temp, document.target);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    struct Document {
        fs::path temp;
        fs::path target;
        std::string body;
    };
    std::deque<Document> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

double floor_first(const std::vector<Replay>& replays, const std::map<std::string, fs::path>& tree,
                   const fs::path& root, Platform& platform, const std::string& config_bytes) {
    for (const auto& [key, rel] : tree) fs::create_directories(root / rel.parent_path());
    const fs::path config_file = root / "floor_config.json";
    Curl curl;
    long written = 0;
    auto last_config_write = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    const double seconds = seconds_of([&] {
        WritesBeside writes(kSyncThreads);
        for (const Replay& r : replays) {
            curl.send(r);
            if (r.download_key.empty()) continue;
            const fs::path target = root / tree.at(r.download_key);
            fs::path temp = target;
            temp += ".tmp";
            writes.add(std::move(temp), target, std::move(curl.body));
            const auto now = std::chrono::steady_clock::now();
            if (now - last_config_write >= std::chrono::seconds(1)) {
                if (!platform.atomic_replace(config_file, config_bytes)) die("floor config write");
                last_config_write = now;
            }
            ++written;
        }
        if (!platform.atomic_replace(config_file, config_bytes)) die("floor config write");
    });
    if (written != static_cast<long>(tree.size())) die("floor wrote " + std::to_string(written));
    return seconds;
}

double floor_second(const std::vector<Replay>& replays, const std::map<std::string, fs::path>& tree,
                    const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& [key, rel] : tree) paths.push_back((root / rel).string());
    Curl curl;
    long present = 0;
    const double seconds = seconds_of([&] {
        for (const Replay& r : replays) curl.send(r);
        char head[kDocumentHeadBytes];
        for (const std::string& p : paths) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            present += ::read(fd, head, sizeof head) > 0 && head[0] == '<' ? 1 : 0;
            ::close(fd);
        }
    });
    if (present != static_cast<long>(paths.size())) die("floor head read");
    return seconds;
}

void configure(bench::BenchAgent& agent, const std::string& url, const fs::path& notas) {
    agent.config.load_config();
    agent.settings.api_url_var.set(url);
    agent.settings.username_var.set(kUser);
    agent.settings.password_var.set(kPassword);
    agent.settings.download_folder_var.set(path_to_utf8(notas));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/orvanta-download-bench");
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::create_directories(folder);

    standin::StandinServer server(service(count));
    server.start();
    auto platform = make_native_platform(folder / "secret");

    std::vector<double> t_first, t_floor_first, t_second, t_floor_second;
    std::vector<Replay> first_replays, second_replays;
    std::map<std::string, fs::path> last_tree;
    fs::path last_notas;
    for (int round = 0; round < rounds; ++round) {
        const fs::path dir = folder / ("round" + std::to_string(round));
        fs::remove_all(dir);
        fs::create_directories(dir / "agent");
        bench::BenchAgent agent(dir / "agent");
        const fs::path notas = dir / "notas";
        configure(agent, server.upload_url(), notas);
        DocumentDownload& download = agent.core.document_download();

        // The floor replays the agent's requests, so in odd rounds (floor first) it replays the
        // previous round's: the same service answers the same requests every round.
        std::map<std::string, fs::path> tree;
        auto run_agent = [&] {
            server.clear_requests();
            bench::settle_disk();
            t_first.push_back(seconds_of([&] {
                bench::marked("download", [&] {
                    if (!download.do_download_notas().completed) die("first run failed");
                });
            }));
            if (agent.config.counter(Counter::DownloadGeral) != count) die("not every document was written");
            first_replays = replays_of(server);
            tree = tree_of(notas);
        };
        auto run_floor = [&] {
            const auto serialised = agent.config.serialise(agent.config.snapshot());
            if (!serialised) die("the configuration cannot be serialised");
            bench::settle_disk();
            t_floor_first.push_back(floor_first(first_replays, tree, dir / "floor", *platform, *serialised));
        };
        if (round % 2 == 1 && !first_replays.empty()) {
            tree = last_tree;
            run_floor();
            run_agent();
        } else {
            run_agent();
            run_floor();
        }

        // The second run is short: it is timed several times per round, interleaved with its floor.
        last_tree = tree;
        last_notas = notas;
        for (int repeat = 0; repeat < kSecondRepeats; ++repeat) {
            auto run_agent = [&] {
                server.clear_requests();
                t_second.push_back(seconds_of([&] {
                    if (!download.do_download_notas().completed) die("second run failed");
                }));
                if (agent.config.counter(Counter::DownloadGeral) != count) die("the second run wrote");
                second_replays = replays_of(server);
                for (const auto& r : second_replays) {
                    if (!r.download_key.empty()) die("the second run downloaded");
                }
            };
            auto run_floor = [&] { t_floor_second.push_back(floor_second(second_replays, tree, notas)); };
            // The floor replays the requests of the agent's last second run, so it goes first
            // only once there is one.
            if (repeat % 2 == 1) {
                run_floor();
                run_agent();
            } else {
                run_agent();
                run_floor();
            }
        }
        server.clear_requests();
    }

    const double a1 = median(t_first), f1 = median(t_floor_first);
    const double a2 = median(t_second), f2 = median(t_floor_second);
    const auto r1 = bench::spread_of(bench::per_round_ratios(t_floor_first, t_first));
    const auto r2 = bench::spread_of(bench::per_round_ratios(t_second, t_floor_second));
    std::printf("%d documents of ~5 KB from the stand-in on loopback, %d rounds in alternating order\n",
                count, rounds);
    std::printf("first run (requests per document %.3f, from the stand-in)\n",
                static_cast<double>(first_replays.size()) / count);
    std::printf(
        "  floor (GETs on one curl handle; write + sync + rename beside; config <= 1/s) %7.0f docs/s  "
        "%.3f "
        "ms/doc\n",
        count / f1, f1 * 1e3 / count);
    std::printf(
        "  do_download_notas                                                        %7.0f docs/s  %.3f "
        "ms/doc  "
        "%.2f (%.2f-%.2f) x floor per round\n",
        count / a1, a1 * 1e3 / count, r1.median, r1.min, r1.max);
    std::printf("second run (all present), %d runs (requests per document %.3f)\n", rounds * kSecondRepeats,
                static_cast<double>(second_replays.size()) / count);
    std::printf("  floor (listing GETs + each document's head read) %4.1f ms\n", f2 * 1e3);
    std::printf(
        "  do_download_notas                            %8.1f ms   %.2f (%.2f-%.2f) x floor per run (goal <= "
        "2)\n",
        a2 * 1e3, r2.median, r2.min, r2.max);

    // Where the first run's time goes: each part alone over the same documents.
    const fs::path parts = folder / "parts";
    fs::remove_all(parts);
    fs::create_directories(parts / "agent");
    double t_requests = 0, t_listing_parse = 0;
    {
        HttpClient client(HttpClient::Cookies::InMemory);
        t_requests = seconds_of([&] {
            for (const Replay& r : first_replays) {
                HttpRequest request;
                request.method = r.method;
                request.url = r.url;
                if (r.method == "POST") request.body = r.body;
                const HttpResponse response = client.send(request, DocumentDownload::kTimeouts);
                if (r.download_key.empty() && r.url.find("/api/documentos") != std::string::npos) {
                    t_listing_parse += seconds_of(
                        [&] { (void)read_documents(listed_documents(parse_json_reply(response.body))); });
                }
            }
        });
    }
    std::vector<std::string> bodies;
    for (const auto& doc : service(count).documentos) bodies.push_back(doc.xml);
    const double t_write = seconds_of([&] {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            if (write_document_file(parts / (std::to_string(i) + ".xml"), bodies[i])) die("write");
        }
    });
    bench::BenchAgent counting(parts / "agent");
    counting.config.load_config();
    const double t_config = seconds_of([&] {
        for (int i = 0; i < count; ++i) counting.config.increment(ConfigStore::Direction::Download);
    });
    const double per = 1e6 / count;
    std::printf(
        "  first run per document, each part alone: requests %.0f us (listing parse %.0f us), "
        "temp write + sync + rename one after another %.0f us, config rewrite %.0f us (run %.0f us, its "
        "writes beside its requests)\n",
        (t_requests - t_listing_parse) * per, t_listing_parse * per, t_write * per, t_config * per, a1 * per);

    // Where the second run's time goes: its requests alone (on the agent's client and on plain
    // curl) and the look at each present file.
    std::vector<double> t_req_agent, t_req_curl, t_heads;
    for (int repeat = 0; repeat < 15; ++repeat) {
        t_req_agent.push_back(seconds_of([&] {
            HttpClient client(HttpClient::Cookies::InMemory);
            for (const Replay& r : second_replays) {
                if (r.method == "GET" && r.url.ends_with("/painel")) continue;  // followed by the login
                HttpRequest request;
                request.method = r.method;
                request.url = r.url;
                if (r.method == "POST") request.body = r.body;
                client.send(request, DocumentDownload::kTimeouts);
            }
        }));
        t_req_curl.push_back(seconds_of([&] {
            Curl curl;
            for (const Replay& r : second_replays) curl.send(r);
        }));
        t_heads.push_back(floor_second({}, last_tree, last_notas));
    }
    std::printf(
        "  second run, each part alone: requests %.1f ms on the agent's client, %.1f ms on plain curl; "
        "each document's head read %.1f ms\n",
        median(t_req_agent) * 1e3, median(t_req_curl) * 1e3, median(t_heads) * 1e3);
    server.stop();
    return 0;
}
