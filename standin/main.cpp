// orvanta-standin --data FILE --port N [--uploads FOLDER] [--tls] [--hang PATH]... [--host ADDRESS]
// Serves the stand-in Orvanta service on 127.0.0.1 (or ADDRESS, another loopback address for a
// try behind a proxy, which never carries the machine's own 127.0.0.1) until interrupted. --tls serves HTTPS
// with a self-signed certificate made at start, which an agent must refuse. --hang takes every request to
// PATH (or below it, when PATH ends in "*") and never answers it, as a service that hangs.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "standin_server.h"

namespace {

int usage() {
    std::cerr << "uso: orvanta-standin --data ARQUIVO.json --port N [--uploads PASTA] [--tls] [--hang "
                 "CAMINHO]... [--host ENDERECO]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data_file;
    std::string uploads;
    std::string host;
    int port = -1;
    bool tls = false;
    std::vector<std::string> hung;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tls") {
            tls = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (arg == "--data") {
            data_file = argv[++i];
        } else if (arg == "--port") {
            try {
                port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return usage();
            }
        } else if (arg == "--uploads") {
            uploads = argv[++i];
        } else if (arg == "--hang") {
            hung.emplace_back(argv[++i]);
        } else if (arg == "--host") {
            host = argv[++i];
        } else {
            return usage();
        }
    }
    if (data_file.empty() || port < 0 || port > 65535) return usage();

    try {
        orvanta::standin::StandinOptions options;
        if (!uploads.empty()) options.upload_dir = uploads;
        if (!host.empty()) options.host = host;
        if (tls) options.tls = orvanta::standin::make_self_signed_identity();
        // People keep a browser or the agent connected; the test default of one second would
        // only make them reconnect.
        options.keep_alive_seconds = 5;
        orvanta::standin::StandinServer server(orvanta::standin::StandinData::load(data_file), options);
        // Until the server stops: a day is as good as never for anyone waiting on it.
        for (const std::string& path : hung)
            server.inject(path, orvanta::standin::Fault::delay_by(std::chrono::hours(24)));
        // Signals are taken by sigwait below rather than by a handler, so stopping the server
        // runs as ordinary code on the main thread. Blocked before the server's threads start,
        // so they inherit the mask.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        server.start(port);
        std::cout << "orvanta-standin: servindo " << data_file << " em " << server.base_url()
                  << " (upload: " << server.upload_url() << ")" << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "orvanta-standin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
