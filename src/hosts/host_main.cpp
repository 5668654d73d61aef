#include "hosts/host_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/failure_text.h"
#include "hosts/close_running.h"
#include "hosts/command_line.h"
#include "hosts/headless.h"
#include "hosts/host_agent.h"
#include "hosts/instance_claim.h"
#include "hosts/one_shot.h"
#include "hosts/report_host.h"
#include "hosts/stop_route.h"
#include "log/file_sink.h"
#include "log/log.h"
#include "platform/console_output.h"
#include "platform/crash_dumps.h"
#include "platform/folder_lock.h"
#include "platform/platform.h"
#include "platform/service_control.h"
#include "platform/stop_requests.h"
#include "platform/system_clock.h"
#include "platform/utf8_path.h"
#include "update/version.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

constexpr int kUsageError = 2;

void print(std::FILE* to, const std::string& text) {
    std::fputs(text.c_str(), to);
    std::fflush(to);
}

// Takes the working folder for a mode without a window; false (after the refusal line) when
// another agent holds it.
bool claim_for(FolderLock& lock, std::string_view mode) {
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    if (claim_folder(lock, folder, {mode, {}}) == Claim::Run) return true;
    print(stderr, refusal_line(folder, lock) + "\n");
    return false;
}

// An agent without a window and the flag its stop sets, kept together: both may have to outlive
// the mode's function (see headless_run).
struct HeadlessAgent {
    explicit HeadlessAgent(HostAgentSetup setup) : agent(std::move(setup)) {}
    HostAgent agent;
    std::atomic<bool> stop_asked{false};
};

// Monitoring without a window until a stop arrives through `route`. The agent asking to end
// itself (a self-update that launched its replacement) stops it too.
HeadlessEnd headless_run(const HostProgram& program, StopRoute& route) {
    // The platform and the clock outlive an agent left standing.
    static const std::unique_ptr<Platform> platform =
        make_native_platform(default_secret_dir(), program.run_mode);
    static const SystemClock clock(*platform);
    // Each line goes to standard error too, so a service manager's journal holds them.
    auto headless = std::make_unique<HeadlessAgent>(
        HostAgentSetup{CONFIG_FILE, "logs", *platform, clock, program.profile, {}, stderr});
    const auto stop = [&headless = *headless] {
        headless.stop_asked = true;
        stop_headless(headless.agent);
    };
    headless->agent.on_shutdown_asked(stop);
    route.route(stop);
    const HeadlessEnd end = run_headless(headless->agent, headless->stop_asked);
    // A stop arriving from now on must not reach an agent that is going away.
    route.route({});
    // Tearing down an agent whose thread is still inside a step would wait for that step: it is
    // left standing, and the process ends as soon as its host has said it stopped.
    if (end.threads_left) static_cast<void>(headless.release());
    return end;
}

// Ends the process at once when a thread was left standing; otherwise gives the exit code back.
int leave(const HeadlessEnd& end) {
    if (end.threads_left) {
        std::fflush(nullptr);
        std::_Exit(end.exit_code);
    }
    return end.exit_code;
}

int headless_mode(const HostProgram& program) {
    StopRoute route;
    // Listening starts before the agent exists, so an early Ctrl+C is not the default "end now".
    std::error_code ec;
    StopRequests stops([&] { route.stop(); }, fs::current_path(ec));
    return leave(headless_run(program, route));
}

void log_service_failure(std::exception_ptr failure) {
    try {
        auto platform = make_native_platform(default_secret_dir());
        const SystemClock clock(*platform);
        DailyFileSink file("logs", clock);
        file.write(Log::format_line(clock.local_now(), "Erro critico no servico: " + failure_text(failure)));
    } catch (...) {
        // Nowhere left to say it; the manager still sees the exit code.
    }
}

int service_mode(const HostProgram& program) {
    StopRoute route;
    HeadlessEnd end;
    std::string error;
    // The manager hears "stopped" when the body returns, before a thread left standing ends with
    // the process.
    const int code = run_as_service(
        [&] {
            try {
                end = headless_run(program, route);
            } catch (...) {
                // Outside any run (those have their own line): the service has no console, so
                // the line goes to the day's log file, where its other lines are.
                log_service_failure(std::current_exception());
                end = {1, false};
            }
            return end.exit_code;
        },
        [&] { route.stop(); }, &error);
    if (code < 0) {
        print(stderr, "OrvantaSync: --service: " + error + "\n");
        return kUsageError;
    }
    end.exit_code = code;
    return leave(end);
}

int once_mode(const HostProgram& program, OnceOperation operation) {
    // Ctrl+C and SIGTERM end the run between two files, a request under way abandoned, with every
    // accepted file recorded and counted; never mid-way, as the default handling would. Heard
    // from before the agent exists, so an early one is not the default "end now" either.
    StopRoute route;
    std::error_code ec;
    const StopRequests stops([&] { route.stop(); }, fs::current_path(ec));

    auto platform = make_native_platform(default_secret_dir(), program.run_mode);
    SystemClock clock(*platform);
    HostAgent agent(HostAgentSetup{CONFIG_FILE, "logs", *platform, clock, program.profile, {}, stdout});
    route.route([&] { agent.runtime().request_stop(); });
    const int exit_code = run_once(agent, operation);
    // A stop arriving from now on must not reach an agent that is going away.
    route.route({});
    return exit_code;
}

int report_mode(const HostProgram& program, const CommandLine& command) {
    auto platform = make_native_platform(default_secret_dir(), program.run_mode);
    SystemClock clock(*platform);
    // The table goes to standard output; the log lines and the progress to standard error.
    HostAgent agent(HostAgentSetup{CONFIG_FILE, "logs", *platform, clock, program.profile, {}, stderr});
    return run_report(agent, command.report_month, command.csv_file);
}

int service_registration(HostMode mode, const HostProgram& program) {
    ServiceResult result;
    if (mode == HostMode::UninstallService) {
        result = uninstall_service();
    } else {
        auto platform = make_native_platform(default_secret_dir(), program.run_mode);
        const std::optional<fs::path> executable = platform->executable_path();
        std::error_code ec;
        const fs::path folder = fs::current_path(ec);
        if (!executable) {
            result = {false, "nao foi possivel determinar o caminho deste executavel"};
        } else {
            result = install_service(*executable, folder);
        }
    }
    print(result.ok ? stdout : stderr, "OrvantaSync: " + result.message + "\n");
    return result.ok ? 0 : 1;
}

// Asks the agent in the folder to close and waits for it. Nothing is changed or created in
// the folder when no agent ever ran there (an installer asks before the first installation).
int close_running_mode(const HostProgram& program, const std::optional<std::string>& workdir) {
    std::error_code ec;
    const fs::path given = workdir ? path_from_utf8(*workdir) : fs::current_path(ec);
    fs::path folder = fs::weakly_canonical(given, ec);
    if (ec) folder = given;
    const CloseRequest request{folder, program.ask_window_to_quit, ask_folder_agent_to_stop};
    const CloseResult result = close_running(request);
    const bool ok = result.outcome == CloseOutcome::NothingRunning || result.outcome == CloseOutcome::Closed;
    print(ok ? stdout : stderr, close_running_line(result, folder, request.patience) + "\n");
    return ok ? 0 : 1;
}

}  // namespace

std::optional<int> run_without_window(std::span<const std::string> arguments, const HostProgram& program) {
    // Before any password is read into memory: no dump of this process may keep one.
    disable_crash_dumps();
    // Every mode but the window (and the service, which has no console) talks through it.
    if (!arguments.empty()) attach_parent_console();
    keep_running_when_output_closes();
    const ParsedCommandLine parsed = parse_command_line(arguments);
    if (!parsed.command) {
        print(stderr, std::string(program.name) + ": " + parsed.error + "\n\n" + help_text(program.name));
        return kUsageError;
    }
    const CommandLine& command = *parsed.command;
    if (command.mode == HostMode::Help) {
        print(stdout, help_text(program.name));
        return 0;
    }
    if (command.mode == HostMode::Version) {
        print(stdout, std::string(program.name) + " " + AGENT_VERSION + "\n");
        return 0;
    }

    // The folder is only looked at: one that does not exist has no agent to close.
    if (command.mode == HostMode::CloseRunning) return close_running_mode(program, command.workdir);

    // Before anything else reads or writes a file: every relative name the agent uses
    // (configuration, database, logs, the lock) is relative to this folder.
    if (command.workdir) {
        std::error_code ec;
        fs::current_path(path_from_utf8(*command.workdir), ec);
        if (ec) {
            print(stderr, "OrvantaSync: nao foi possivel usar a pasta de trabalho '" + *command.workdir +
                              "': " + ec.message() + "\n");
            return kUsageError;
        }
    }

    switch (command.mode) {
        case HostMode::Window:
            return std::nullopt;
        case HostMode::Once: {
            FolderLock lock;
            if (!claim_for(lock, "once")) return kFolderTaken;
            return once_mode(program, command.operation);
        }
        case HostMode::Report: {
            FolderLock lock;
            if (!claim_for(lock, "report")) return kFolderTaken;
            return report_mode(program, command);
        }
        case HostMode::Headless: {
            FolderLock lock;
            if (!claim_for(lock, "headless")) return kFolderTaken;
            return headless_mode(program);
        }
        case HostMode::Service: {
            FolderLock lock;
            if (!claim_for(lock, "service")) return kFolderTaken;
            return service_mode(program);
        }
        case HostMode::InstallService:
        case HostMode::UninstallService:
            return service_registration(command.mode, program);
        case HostMode::Help:
        case HostMode::Version:
        case HostMode::CloseRunning:
            break;
    }
    return 0;
}

}  // namespace orvanta
