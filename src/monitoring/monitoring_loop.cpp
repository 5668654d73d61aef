#include "monitoring/monitoring_loop.h"

#include <chrono>
#include <limits>
#include <string>

#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "context/agent_context.h"
#include "core/clock.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace orvanta {

namespace {

constexpr long long kDefaultInterval = 60;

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
        if (!is_ascii_digit(c)) return kDefaultInterval;
        const int digit = c - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

MonitoringLoop::MonitoringLoop(AgentContext& ctx, const std::atomic<bool>& monitoring_on,
                               MonitoringPhases phases)
    : ctx_(ctx), monitoring_on_(monitoring_on), phases_(std::move(phases)) {}

unsigned MonitoringLoop::begin_run() {
    unsigned generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
    }
    // A thread of an earlier start that is still waiting for its turn gives up now.
    changed_.notify_all();
    return generation;
}

void MonitoringLoop::wake() {
    // Taken and left so that a thread between its test and its wait is already waiting.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool MonitoringLoop::keep_going(unsigned generation, const std::stop_token& stop) const {
    return monitoring_on_.load() && generation_.load() == generation && !stop.stop_requested();
}

void MonitoringLoop::run_loop(unsigned generation, std::stop_token stop) {
    {
        // Wait for the thread of an earlier start to end its cycle and leave.
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return !cycling_ || generation_.load() != generation || stop.stop_requested(); });
        if (cycling_ || generation_.load() != generation || stop.stop_requested()) return;
        cycling_ = true;
    }
    struct Leave {
        MonitoringLoop& loop;
        ~Leave() {
            {
                std::lock_guard lock(loop.mutex_);
                loop.cycling_ = false;
            }
            loop.changed_.notify_all();
        }
    } leave{*this};

    while (keep_going(generation, stop)) {
        run_cycle(stop);
        // The flag is tested before every second of the pause, so a stop ends even a long pause
        // within a second; an interval of zero or less starts the next cycle at once.
        const long long seconds = interval_seconds(ctx_.settings.interval_var.get());
        for (long long step = 0; step < seconds; ++step) {
            if (!keep_going(generation, stop)) return;
            ctx_.clock.sleep_for(std::chrono::seconds(1));
        }
    }
}

void MonitoringLoop::run_cycle(const std::stop_token& stop) {
    // Each phase runs whatever happened in the one before; a stop of monitoring is seen only
    // after the cycle. The agent's own stop ends the phase under way (its request abandoned)
    // and starts no other.
    if (phases_.sync) phases_.sync(stop);
    if (stop.stop_requested()) return;
    if (phases_.gfe) phases_.gfe(stop);
    if (stop.stop_requested()) return;
    run_update_step(stop);
}

void MonitoringLoop::run_update_step(const std::stop_token& stop) {
    // One successful check a day: the stored time stamp begins with its local date.
    const std::string last_check = ctx_.config.text(keys::ULTIMA_VERIFICACAO_UPDATE);
    if (last_check.starts_with(today_text(ctx_.clock))) return;
    if (phases_.update_check) phases_.update_check(stop);
}

}  // namespace orvanta
