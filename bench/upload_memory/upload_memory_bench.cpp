// Peak resident memory of a scan that inspects and uploads one large, well-formed XML file.
//
//   upload_memory_bench [folder] [megabytes]    (default /tmp/orvanta-upload-memory, 200)
//
// Writes an NF-e of the given size (an ordinary header, then item after item) into
// FOLDER/tree, starts a receiving service in a child process (so what it holds is not ours),
// and runs one do_sync of a whole AgentCore against it. Prints the agent's resident size when
// idle, its peak during the scan and the difference (goal: at most 64 MB). The file and the
// folder are deleted afterwards.
//
// The receiving service reads the body as it arrives, checks that it got exactly the announced
// length and that the body ends with the closing delimiter, and answers as the service does.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_agent.h"
#include "config/config_keys.h"
#include "platform/utf8_path.h"
#include "upload/folder_sync.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvanta;

void die(const std::string& why) {
    std::fprintf(stderr, "upload_memory_bench: %s\n", why.c_str());
    std::exit(1);
}

// A field of /proc/self/status in kilobytes.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    }
    return -1;
}

// Starts the peak over from the present size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void write_nfe(const fs::path& file, std::uint64_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe1\" "
           "versao=\"4.00\"><ide><dhEmi>2024-03-15T10:20:30-03:00</dhEmi></ide><emit><CNPJ>11222333000181</"
           "CNPJ>"
           "<xNome>Comercial Exemplo Ltda</xNome></emit>\n";
    std::string block;
    for (int i = 0; i < 4096; ++i) {
        block +=
            "<det nItem=\"" + std::to_string(i + 1) +
            "\"><prod><cProd>7891000</cProd><xProd>Parafuso sextavado inox</xProd><vProd>10.00</vProd>"
            "</prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST></ICMS00></ICMS></imposto></det>\n";
    }
    std::uint64_t written = 0;
    while (written < bytes) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
    out << "</infNFe></NFe></nfeProc>\n";
    if (!out) die("could not write " + file.string());
}

// The child: a service that takes uploads as they stream in and keeps nothing but the fields.
// It accepts an upload only when the file part holds exactly `file_bytes` bytes and the
// multipart body was whole.
int run_sink(int port_pipe, std::uint64_t file_bytes) {
    httplib::Server server;
    server.Post("/api/upload-xml", [file_bytes](const httplib::Request&, httplib::Response& res,
                                                const httplib::ContentReader& read) {
        std::string part;
        std::uint64_t received = 0;
        std::string cnpj;
        const bool parsed = read(
            [&](const httplib::MultipartFormData& header) {
                part = header.name;
                return true;
            },
            [&](const char* data, std::size_t n) {
                if (part == "file") received += n;
                if (part == "cnpj") cnpj.append(data, n);
                return true;
            });
        const bool whole = parsed && received == file_bytes && cnpj == "11222333000181";
        res.set_content(whole ? R"({"mensagem":"ok"})" : R"({"erro":"corpo incompleto"})",
                        "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    if (::write(port_pipe, &port, sizeof port) != sizeof port) return 1;
    ::close(port_pipe);
    server.listen_after_bind();
    return 0;
}

struct Sink {
    pid_t pid = -1;
    int port = 0;
};

Sink start_sink(const char* self, std::uint64_t file_bytes) {
    int fds[2];
    if (::pipe(fds) != 0) die("pipe");
    const std::string fd_text = std::to_string(fds[1]);
    const std::string size_text = std::to_string(file_bytes);
    char* args[] = {const_cast<char*>(self), const_cast<char*>("--sink"), const_cast<char*>(fd_text.c_str()),
                    const_cast<char*>(size_text.c_str()), nullptr};
    Sink sink;
    if (posix_spawn(&sink.pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) die("spawn");
    ::close(fds[1]);
    if (::read(fds[0], &sink.port, sizeof sink.port) != sizeof sink.port)
        die("the receiving service did not start");
    ::close(fds[0]);
    return sink;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--sink")
        return run_sink(std::atoi(argv[2]), std::stoull(argv[3]));
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/orvanta-upload-memory");
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 200;
    if (megabytes <= 0) die("usage: upload_memory_bench [folder] [megabytes]");

    fs::remove_all(folder);
    const fs::path tree = folder / "tree";
    write_nfe(tree / "grande.xml", static_cast<std::uint64_t>(megabytes) * 1024 * 1024);
    const Sink sink = start_sink(argv[0], fs::file_size(tree / "grande.xml"));

    fs::create_directories(folder / "agent");
    bench::BenchAgent agent(folder / "agent");
    agent.config.load_config();
    agent.config.with_record([&](ConfigStore::Record& r) {
        r[keys::USERNAME] = "bench";
        r[keys::PASSWORD] = "bench-senha";
        r[keys::DB_FILE] = path_to_utf8(folder / "agent" / "sync_state.db");
    });
    agent.config.save_config_file();
    agent.settings.watch_folder_var.set(path_to_utf8(tree));
    agent.settings.api_url_var.set("http://127.0.0.1:" + std::to_string(sink.port) + "/api/upload-xml");

    const long idle_kb = status_kb("VmRSS");
    reset_peak();
    const bool ran = agent.folder_sync.do_sync();
    const long peak_kb = status_kb("VmHWM");
    const long accepted = static_cast<long>(agent.config.counter(Counter::Geral));

    ::kill(sink.pid, SIGTERM);
    ::waitpid(sink.pid, nullptr, 0);
    fs::remove_all(folder);
    if (!ran || accepted != 1) die("the file was not accepted whole");

    const double above = (peak_kb - idle_kb) / 1024.0;
    std::printf(
        "%ld MB file scanned and uploaded: idle %.1f MB, peak %.1f MB, %.1f MB above idle (goal <= 64)\n",
        megabytes, idle_kb / 1024.0, peak_kb / 1024.0, above);
    return above <= 64.0 ? 0 : 3;
}
