#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/stop_requests.h"

namespace orvanta {

namespace {

// The write end of the pipe the signal handler wakes the watcher through; -1 when none listens.
std::atomic<int> g_wake_fd{-1};

constexpr char kSignal = 's';
constexpr char kQuit = 'q';

extern "C" void on_signal(int) {
    const int saved = errno;
    const int fd = g_wake_fd.load();
    // write() is one of the few calls a signal handler may make; the byte does the rest.
    if (fd >= 0 && ::write(fd, &kSignal, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

struct StopRequests::Watcher {
    int pipe_fds[2] = {-1, -1};
    struct sigaction old_int {};
    struct sigaction old_term {};
    std::thread thread;
};

StopRequests::StopRequests(std::function<void()> on_stop)
    : on_stop_(std::move(on_stop)), watcher_(std::make_unique<Watcher>()) {
    Watcher& w = *watcher_;
    if (::pipe2(w.pipe_fds, O_CLOEXEC) != 0) return;
    g_wake_fd = w.pipe_fds[1];
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &w.old_int);
    sigaction(SIGTERM, &action, &w.old_term);
    w.thread = std::thread([this, fd = w.pipe_fds[0]] {
        for (;;) {
            char byte = 0;
            const ssize_t n = ::read(fd, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == kQuit) return;
            fire();
        }
    });
}

StopRequests::~StopRequests() {
    Watcher& w = *watcher_;
    if (w.pipe_fds[1] < 0) return;
    sigaction(SIGINT, &w.old_int, nullptr);
    sigaction(SIGTERM, &w.old_term, nullptr);
    g_wake_fd = -1;
    if (::write(w.pipe_fds[1], &kQuit, 1) < 0) {
    }
    if (w.thread.joinable()) w.thread.join();
    ::close(w.pipe_fds[0]);
    ::close(w.pipe_fds[1]);
}

}  // namespace orvanta
