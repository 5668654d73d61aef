#include "hosts/host_agent.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_startup.h"

namespace orvanta {

HostAgent::HostAgent(HostAgentSetup setup)
    : echo_(setup.echo),
      file_(std::move(setup.log_folder), setup.clock, std::move(setup.file_report)),
      core_(AgentCoreSetup{std::move(setup.config_file), setup.platform, setup.clock, *this, *this,
                           setup.profile},
            setup.timeouts),
      runtime_(core_, *this) {
    core_.log.set_sink([this](const std::string& line) { deliver(line); });
}

bool HostAgent::load() {
    const StartupLoad load = load_configuration(core_);
    if (!load.file_found) {
        // Without its file the agent would run on defaults: almost surely the wrong folder.
        std::fprintf(stderr, "OrvantaSync: %s\n", missing_configuration_line(core_).c_str());
        return false;
    }
    // Said where the run's lines go, once: a host that echoes to standard error has said it.
    if (load.unreadable_line && echo_ != stderr)
        std::fprintf(stderr, "OrvantaSync: %s\n", load.unreadable_line->c_str());
    return load.can_serve_without_form();
}

void HostAgent::on_shutdown_asked(std::function<void()> handler) {
    const std::lock_guard lock(shutdown_mutex_);
    shutdown_ = std::move(handler);
}

void HostAgent::post(std::function<void()> fn, int /*delay_ms*/) {
    // No lock of our own around the line's way out: the log file keeps its lines whole and in
    // order under its own, and the echo is one stdio call, which stdio keeps whole.
    fn();
}

void HostAgent::ask_stop() {
    {
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_asked_.notify_all();
}

void HostAgent::wait_for_stop() {
    std::unique_lock lock(stop_mutex_);
    stop_asked_.wait(lock, [this] { return stopping_; });
}

void HostAgent::shutdown_requested() {
    std::function<void()> handler;
    {
        const std::lock_guard lock(shutdown_mutex_);
        handler = shutdown_;
    }
    if (handler) handler();
}

void HostAgent::report_progress(std::size_t done, std::size_t total) {
    if (!echo_) return;
    const std::string line =
        "Relatorio: " + std::to_string(done) + " de " + std::to_string(total) + " arquivo(s) lidos\n";
    std::fputs(line.c_str(), echo_);
    std::fflush(echo_);
}

void HostAgent::deliver(const std::string& line) {
    file_.write(line);
    if (echo_) {
        std::fwrite(line.data(), 1, line.size(), echo_);
        std::fflush(echo_);
    }
}

}  // namespace orvanta
