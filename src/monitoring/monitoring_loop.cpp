#include "monitoring/monitoring_loop.h"

#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <thread>

#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "core/clock.h"
#include "log/log.h"
#include "text/trim.h"

namespace orvanta {

namespace {

constexpr long long kDefaultInterval = 60;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text of whatever left a phase, for its "Erro critico" line.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "falha desconhecida";
    }
}

}  // namespace

long long interval_seconds(std::string_view text) {
    const std::string number = trim(text);
    std::string_view digits = number;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return kDefaultInterval;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return kDefaultInterval;
        const int digit = c - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

MonitoringLoop::MonitoringLoop(AgentContext& ctx, MonitoringPhases phases)
    : ctx_(ctx), phases_(std::move(phases)) {}

MonitoringLoop::~MonitoringLoop() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return threads_ == 0; });
}

void MonitoringLoop::start() {
    unsigned generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        ++threads_;
    }
    // A thread of an earlier start that is still waiting for its turn gives up now.
    changed_.notify_all();
    try {
        std::thread([this, generation] { thread_body(generation); }).detach();
    } catch (...) {
        std::lock_guard lock(mutex_);
        --threads_;
        changed_.notify_all();
    }
}

void MonitoringLoop::thread_body(unsigned generation) {
    run_loop(generation);
    std::lock_guard lock(mutex_);
    --threads_;
    changed_.notify_all();
}

void MonitoringLoop::run_loop() {
    run_loop(generation_.load());
}

bool MonitoringLoop::keep_going(unsigned generation) const {
    return ctx_.is_running.load() && generation_.load() == generation && !closing_.load();
}

void MonitoringLoop::run_loop(unsigned generation) {
    {
        // Wait for the thread of an earlier start to end its cycle and leave.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !cycling_ || generation_.load() != generation || closing_.load(); });
        if (cycling_ || generation_.load() != generation || closing_.load()) return;
        cycling_ = true;
    }
    struct Leave {
        MonitoringLoop& loop;
        ~Leave() {
            std::lock_guard lock(loop.mutex_);
            loop.cycling_ = false;
            loop.changed_.notify_all();
        }
    } leave{*this};

    while (keep_going(generation)) {
        run_cycle();
        // The flag is tested before every second of the pause, so a stop ends even a long pause
        // within a second; an interval of zero or less starts the next cycle at once.
        const long long seconds = interval_seconds(ctx_.settings.interval_var.get());
        for (long long step = 0; step < seconds; ++step) {
            if (!keep_going(generation)) return;
            ctx_.clock.sleep_for(std::chrono::seconds(1));
        }
    }
}

void MonitoringLoop::run_cycle() {
    // Each phase runs whatever happened in the one before; a stop is seen only after the cycle.
    run_phase(phases_.sync, "Erro critico no loop de sincronizacao: ");
    run_phase(phases_.gfe, "Erro critico no loop de GFE: ");
    run_update_step();
}

void MonitoringLoop::run_phase(const std::function<void()>& phase, std::string_view failure_line) {
    if (!phase) return;
    try {
        phase();
    } catch (...) {
        ctx_.log.log(std::string(failure_line) + failure_text(std::current_exception()));
    }
}

void MonitoringLoop::run_update_step() {
    try {
        // One successful check a day: the stored time stamp begins with its local date.
        const std::string last_check = ctx_.config.text(keys::ULTIMA_VERIFICACAO_UPDATE);
        if (last_check.starts_with(today_text(ctx_.clock))) return;
        if (phases_.update_check) phases_.update_check();
    } catch (...) {
        ctx_.log.log("Erro critico na verificacao de atualizacao: " + failure_text(std::current_exception()));
    }
}

}  // namespace orvanta
