#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "platform/folder_lock.h"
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

// The process id the holder of the lock file recorded on its second line.
std::optional<pid_t> recorded_holder(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const auto first = text.find('\n');
    const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second == std::string::npos || second == first + 1) return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = first + 1; i < second; ++i) {
        if (text[i] < '0' || text[i] > '9' || pid > 10000000) return std::nullopt;
        pid = pid * 10 + (text[i] - '0');
    }
    return pid > 1 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Whether some process holds the lock file's lock now (the probe takes a shared lock for an
// instant when nobody does).
bool lock_held(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A handle on the process, so that its id cannot pass to another process between the checks and
// the signal; -1 where the system has none (the id is then used directly).
int open_process(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool send_stop(int process, pid_t pid) {
#ifdef SYS_pidfd_send_signal
    if (process >= 0) return ::syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0) == 0;
#endif
    return ::kill(pid, SIGTERM) == 0;
}

}  // namespace

bool ask_folder_agent_to_stop(const std::filesystem::path& folder) {
    const std::filesystem::path lock_file = folder / FolderLock::LOCK_FILE;
    const std::optional<pid_t> pid = recorded_holder(lock_file);
    if (!pid || *pid == ::getpid()) return false;
    const int process = open_process(*pid);
    // The same user's process only (root may signal anyone, but asks only its own agents).
    struct stat owner {};
    bool ours = ::stat(("/proc/" + std::to_string(*pid)).c_str(), &owner) == 0 && owner.st_uid == ::geteuid();
    // Still the holder: the lock is held and names the same process. A holder that died in the
    // meantime freed the lock, so an id read again under a held lock is a live agent's.
    ours = ours && lock_held(lock_file) && recorded_holder(lock_file) == pid;
    const bool sent = ours && send_stop(process, *pid);
    if (process >= 0) ::close(process);
    return sent;
}

struct StopRequests::Watcher {
    int pipe_fds[2] = {-1, -1};
    struct sigaction old_int {};
    struct sigaction old_term {};
    std::thread thread;
};

// SIGTERM reaches the process whatever folder it holds: the folder needs no channel of its own.
StopRequests::StopRequests(std::function<void()> on_stop, const std::filesystem::path& /*folder*/)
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
