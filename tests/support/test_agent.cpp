#include "support/test_agent.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orvanta::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("orvanta-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temp folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files or folders behind; give write access back before removing.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void ImmediatePoster::post(std::function<void()> fn, int delay_ms) {
    ++posts_;
    {
        std::lock_guard lock(delays_mutex_);
        delays_.push_back(delay_ms);
    }
    std::lock_guard lock(run_mutex_);
    fn();
}

std::vector<int> ImmediatePoster::delays() const {
    std::lock_guard lock(delays_mutex_);
    return delays_;
}

void FakeWindow::set_button_enabled(ActionButton button, bool enabled) {
    std::lock_guard lock(mutex_);
    changes_.emplace_back(button, enabled);
}

bool FakeWindow::enabled(ActionButton button) const {
    std::lock_guard lock(mutex_);
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
        if (it->first == button) return it->second;
    }
    return true;
}

std::vector<std::pair<ActionButton, bool>> FakeWindow::button_changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

FixedClock make_fixed_clock(int year, int month, int day, int hour, int minute, int second) {
    std::tm local = make_local_tm(year, month, day, hour, minute, second);
    std::tm copy = local;
    // The instant only matters for millisecond stamps; derive it from the local fields.
    auto instant = std::chrono::system_clock::from_time_t(std::mktime(&copy));
    return FixedClock(instant, local);
}

AgentTimeouts test_agent_timeouts() {
    const HttpTimeouts waits{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
    AgentTimeouts timeouts;
    timeouts.upload = waits;
    timeouts.server = ServerTimeouts{waits, waits};
    timeouts.update.download = waits;
    timeouts.download = waits;
    return timeouts;
}

TestAgent::TestAgent(const BuildProfile& profile, AgentTimeouts timeouts)
    : clock(make_fixed_clock()),
      platform(dir / "secret"),
      core(AgentCoreSetup{dir / CONFIG_FILE, platform, clock, poster, window, profile, timeouts}),
      config(core.config),
      settings(core.settings),
      log(core.log),
      is_running(core.is_running) {
    log.set_sink([this](const std::string& line) {
        std::lock_guard lock(lines_mutex_);
        lines_.push_back(line);
    });
}

std::vector<std::string> TestAgent::raw_lines() const {
    std::lock_guard lock(lines_mutex_);
    return lines_;
}

std::vector<std::string> TestAgent::messages() const {
    std::vector<std::string> out;
    for (const std::string& line : raw_lines()) {
        // "[dd/mm/YYYY HH:MM:SS] " is 22 characters; the line ends with one line feed.
        std::string message = line.size() >= 22 ? line.substr(22) : line;
        if (!message.empty() && message.back() == '\n') message.pop_back();
        out.push_back(message);
    }
    return out;
}

}  // namespace orvanta::testing
