/*
 * Tests the monitoring loop: reading the interval, the order of phases in a cycle, the pause in
 * one-second steps, the daily update check, and restarts on several threads. StepClock makes
 * pauses return at once and gives tests a hook at each step, while recording phases note what ran.
 * The single-threaded tests call run(), which takes a run number and stays in the loop until a
 * hook or a phase turns monitoring_on off. The threaded tests use start() and count overlaps with
 * ThreadWatch.
 */
#include "monitoring/monitoring_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_agent.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;

// The agent's fixed "now", with a pause that returns at once after telling the test: each call
// is one step of the loop's pause, and the hook may act at that moment (a stop, for instance).
class StepClock final : public Clock {
public:
    // Keeps a reference, so the clock passed in must outlive this one, and later changes to it are
    // seen here.
    explicit StepClock(const FixedClock& time) : time_(time) {}

    std::chrono::system_clock::time_point now() const override { return time_.now(); }
    std::tm local_now() const override { return time_.local_now(); }
    void sleep_for(std::chrono::milliseconds duration) const override {
        {
            // The lock ends with this block, before the hook is called. The hook may therefore
            // call steps(), which takes the same non-recursive mutex.
            std::lock_guard lock(mutex_);
            steps_.push_back(duration);
        }
        // The number counts from 1 over the whole life of the clock, not within one pause.
        if (on_step) on_step(static_cast<int>(steps().size()));
    }

    std::vector<std::chrono::milliseconds> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }

    // Read without a lock by the threads that pause, so set it before any loop starts.
    std::function<void(int step)> on_step;

private:
    const FixedClock& time_;
    mutable std::mutex mutex_;
    mutable std::vector<std::chrono::milliseconds> steps_;
};

// A TestAgent whose loop pauses through a StepClock and runs phases the test writes.
class Monitoring : public ::testing::Test {
protected:
    // ctx receives the StepClock in place of the agent's own clock. Members are initialised in
    // declaration order, so agent must stay before clock, and both before ctx.
    Monitoring()
        : clock(agent.clock), ctx{agent.config,
                                  agent.settings,
                                  agent.log,
                                  agent.events,
                                  agent.platform,
                                  clock,
                                  agent.core.context.profile} {
        agent.load();
    }

    // Records which phase ran, in order.
    MonitoringPhases recording_phases() {
        // Given by position: scan, delivery, update check. Tests replace single entries by field
        // name before building the loop.
        return {[this](std::stop_token) { ran("sync"); }, [this](std::stop_token) { ran("gfe"); },
                [this](std::stop_token) { ran("update"); }};
    }

    void ran(const std::string& phase) {
        std::lock_guard lock(mutex);
        phases_run.push_back(phase);
    }

    std::vector<std::string> phases() {
        std::lock_guard lock(mutex);
        return phases_run;
    }

    // Turns the switch off from inside the given step, so that step is still counted.
    void stop_at_step(int step) {
        clock.on_step = [this, step](int n) {
            if (n == step) monitoring_on = false;
        };
    }

    // Its runs' loops: the test turns the switch as the runtime would.
    static void run(MonitoringLoop& loop) { loop.run_loop(loop.begin_run(), {}); }

    testing::TestAgent agent;
    StepClock clock;
    AgentContext ctx;
    // The switch shared with the loop. Tests turn it on before running, and a hook or phase turns
    // it off; without that, run() would not return.
    std::atomic<bool> monitoring_on{false};
    std::mutex mutex;
    std::vector<std::string> phases_run;
};

struct IntervalCase {
    const char* name;
    const char* text;
    long long seconds;
};

class Interval : public ::testing::TestWithParam<IntervalCase> {};

// A bad text falls back to 60, but zero and negative numbers are returned as they are; the loop
// deals with those.
TEST_P(Interval, ReadsTheFieldAsASignedDecimalIntegerElseSixty) {
    EXPECT_EQ(interval_seconds(GetParam().text), GetParam().seconds);
}

// Numbers out of range are clamped, not treated as bad: too_small gives the negative of the
// largest long long, which is one above the type's minimum.
INSTANTIATE_TEST_SUITE_P(
    Texts, Interval,
    ::testing::Values(IntervalCase{"plain", "30", 30}, IntervalCase{"blanks_around", "  45 ", 45},
                      IntervalCase{"tabs_and_line_feed", "\t7\n", 7}, IntervalCase{"plus_sign", "+20", 20},
                      IntervalCase{"leading_zeros", "007", 7}, IntervalCase{"zero", "0", 0},
                      IntervalCase{"negative", "-5", -5}, IntervalCase{"empty", "", 60},
                      IntervalCase{"blanks_only", "   ", 60}, IntervalCase{"letters", "abc", 60},
                      IntervalCase{"fraction", "1.5", 60}, IntervalCase{"unit", "10s", 60},
                      IntervalCase{"sign_alone", "+", 60}, IntervalCase{"two_signs", "--5", 60},
                      IntervalCase{"blank_after_sign", "- 5", 60}, IntervalCase{"inner_blank", "1 0", 60},
                      IntervalCase{"hex", "0x10", 60}, IntervalCase{"fullwidth_digits", "\xef\xbc\x91", 60},
                      IntervalCase{"too_large", "99999999999999999999999", 9223372036854775807LL},
                      IntervalCase{"too_small", "-99999999999999999999999", -9223372036854775807LL}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

TEST_F(Monitoring, CycleRunsThePhasesInOrderThenPausesTheIntervalInOneSecondSteps) {
    agent.settings.interval_var.set(" 30 ");
    stop_at_step(30);  // stopped during the last second of the first pause
    MonitoringLoop loop(ctx, monitoring_on, recording_phases());
    monitoring_on = true;
    run(loop);

    EXPECT_EQ(phases(), (std::vector<std::string>{"sync", "gfe", "update"}));
    const auto steps = clock.steps();
    EXPECT_EQ(steps.size(), 30u);
    // The pause must be cut into seconds: a single wait of 30 s would also add up, but could not
    // notice a stop in between.
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](auto d) { return d == 1000ms; }));
}

TEST_F(Monitoring, StopDuringThePauseEndsTheLoopBeforeTheNextSecondWithNoFurtherPhase) {
    agent.settings.interval_var.set("3600");
    stop_at_step(3);
    MonitoringLoop loop(ctx, monitoring_on, recording_phases());
    monitoring_on = true;
    run(loop);  // returns: the thread would end here

    EXPECT_EQ(clock.steps().size(), 3u) << "the flag is tested before every second";
    EXPECT_EQ(phases().size(), 3u);
}

TEST_F(Monitoring, StopDuringTheScanLetsDeliveryAndUpdateRunThenSkipsThePause) {
    agent.settings.interval_var.set("60");
    MonitoringPhases phases = recording_phases();
    // Turns the switch off in the middle of the cycle, before the other two phases have run.
    phases.sync = [this](std::stop_token) {
        ran("sync");
        monitoring_on = false;
    };
    MonitoringLoop loop(ctx, monitoring_on, phases);
    monitoring_on = true;
    run(loop);

    // The local variable phases hides the fixture's method, hence this->.
    EXPECT_EQ(this->phases(), (std::vector<std::string>{"sync", "gfe", "update"}));
    EXPECT_TRUE(clock.steps().empty());
}

TEST_F(Monitoring, IntervalOfZeroOrLessStartsTheNextCycleAtOnce) {
    for (const char* text : {"0", "-5"}) {
        SCOPED_TRACE(text);
        // The fixture is shared by both passes, so the record of the first must go before the
        // second.
        phases_run.clear();
        agent.settings.interval_var.set(text);
        int cycles = 0;
        MonitoringPhases phases = recording_phases();
        phases.sync = [&](std::stop_token) {
            ran("sync");
            // The switch goes off in the third scan, yet that cycle is completed: 3 cycles of 3
            // phases give the 9 expected below.
            if (++cycles == 3) monitoring_on = false;
        };
        MonitoringLoop loop(ctx, monitoring_on, phases);
        monitoring_on = true;
        run(loop);
        EXPECT_EQ(cycles, 3);
        EXPECT_EQ(this->phases().size(), 9u);
        EXPECT_TRUE(clock.steps().empty());
    }
}

TEST_F(Monitoring, InvalidIntervalPausesSixtySeconds) {
    agent.settings.interval_var.set("1.5");
    // Step 61 is the first second of the second pause, so two full cycles, six phases, have run by
    // then.
    stop_at_step(61);
    MonitoringLoop loop(ctx, monitoring_on, recording_phases());
    monitoring_on = true;
    run(loop);
    // The second cycle begins after exactly 60 steps.
    EXPECT_EQ(phases().size(), 6u);
    EXPECT_EQ(clock.steps().size(), 61u);
}

struct UpdateCase {
    const char* name;
    nlohmann::ordered_json stored;  // null: the key is missing
    bool checks;
};

// Adds the parameter through WithParamInterface because Monitoring is already a Test;
// TestWithParam would bring in a second Test base.
class UpdateStep : public Monitoring, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateStep, ChecksOnlyWhenTheStoredTimeStampIsNotFromToday) {
    // The agent's day is 2026-12-15.
    agent.config.with_record([&](ConfigStore::Record& r) {
        // A missing key is tested by erasing it, so that a stamp set up earlier cannot remain.
        if (GetParam().stored.is_null())
            r.erase("ultima_verificacao_update");
        else
            r["ultima_verificacao_update"] = GetParam().stored;
    });
    agent.settings.interval_var.set("0");
    MonitoringPhases phases = recording_phases();
    // Stops in the phase just before the update step, so exactly one cycle runs. The update step
    // is still considered after the stop, which gives 3 phases with a check and 2 without.
    phases.gfe = [this](std::stop_token) {
        ran("gfe");
        monitoring_on = false;
    };
    MonitoringLoop loop(ctx, monitoring_on, phases);
    monitoring_on = true;
    run(loop);
    EXPECT_EQ(this->phases().size(), GetParam().checks ? 3u : 2u);
}

// The day has to match at the start of the text: a date alone counts as today, but the same date
// after "x " does not. A stored number leads to a check as well.
INSTANTIATE_TEST_SUITE_P(Stamps, UpdateStep,
                         ::testing::Values(UpdateCase{"today", "2026-12-15 08:01:02", false},
                                           UpdateCase{"today_date_alone", "2026-12-15", false},
                                           UpdateCase{"yesterday", "2026-12-14 23:59:59", true},
                                           UpdateCase{"same_day_other_month", "2026-11-15 08:00:00", true},
                                           UpdateCase{"empty", "", true},
                                           UpdateCase{"missing", nullptr, true},
                                           UpdateCase{"not_text", 20261215, true},
                                           UpdateCase{"date_later_in_text", "x 2026-12-15 08:00:00", true}),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Monitoring, UpdateStepFollowsTheDayAcrossMidnight) {
    agent.config.with_record(
        [](ConfigStore::Record& r) { r["ultima_verificacao_update"] = "2026-12-15 10:00:00"; });
    agent.settings.interval_var.set("1");
    FixedClock& time = agent.clock;
    // Midnight passes during the first pause.
    clock.on_step = [&](int step) {
        // Only the local time moves; now() keeps its value. The loop sees the change because
        // StepClock reads the agent's clock by reference.
        if (step == 1) time.set(time.now(), make_local_tm(2026, 12, 16, 0, 0, 1));
    };
    int cycles = 0;
    MonitoringPhases phases = recording_phases();
    // This check records the new day itself; the third cycle relies on that stamp to skip the
    // update.
    phases.update_check = [this](std::stop_token) {
        ran("update");
        agent.config.with_record(
            [](ConfigStore::Record& r) { r["ultima_verificacao_update"] = "2026-12-16 00:00:05"; });
    };
    phases.gfe = [&](std::stop_token) {
        ran("gfe");
        // A stop here does not suppress the update step, so its absence from the third cycle comes
        // from the stamp.
        if (++cycles == 3) monitoring_on = false;
    };
    MonitoringLoop loop(ctx, monitoring_on, phases);
    monitoring_on = true;
    run(loop);
    // One check, in the first cycle of the new day, and not again once it was recorded.
    EXPECT_EQ(phases_run, (std::vector<std::string>{"sync", "gfe", "sync", "gfe", "update", "sync", "gfe"}));
}

// Phases that note which thread ran them and how many ran at the same moment.
class ThreadWatch {
public:
    void enter() {
        const int now = ++inside_;
        // Raises the maximum without a lock. If another thread changes most_ first, the exchange
        // reloads seen and the loop tries again only while now is still larger.
        int seen = most_;
        while (now > seen && !most_.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(std::this_thread::get_id());
        }
        // Stays inside for a moment so that a second thread, if there were one, would have time to
        // overlap and be counted.
        std::this_thread::sleep_for(1ms);
        --inside_;
    }
    int most_at_once() const { return most_.load(); }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // Counts phases over all threads, not cycles: one full cycle with an update check adds three.
    size_t calls() const { return threads().size(); }

private:
    std::atomic<int> inside_{0};
    std::atomic<int> most_{0};
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// Polls until the condition holds or 20 seconds have passed, then asks once more, so a condition
// met right at the deadline still counts.
template <typename Predicate>
bool eventually(Predicate done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return done();
}

// Starts a monitoring thread as the runtime does.
std::jthread start(MonitoringLoop& loop) {
    // The run number is taken on the calling thread, before the new one exists, so numbers follow
    // the order of starts however the threads are scheduled.
    const unsigned run = loop.begin_run();
    // The loop is captured by reference and must outlive the thread; the number is captured by
    // value.
    return std::jthread([&loop, run](std::stop_token stop) { loop.run_loop(run, stop); });
}

TEST_F(Monitoring, RestartBeforeTheOldThreadSawTheStopNeverRunsTwoThreadsAtOnce) {
    agent.settings.interval_var.set("1");
    ThreadWatch watch;
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool gate_open = false;
    std::atomic<bool> in_first_scan{false};
    MonitoringPhases phases{[&](std::stop_token) {
                                watch.enter();
                                // True only in the very first phase, since enter() has just
                                // recorded it. Later scans pass straight through.
                                if (watch.calls() == 1) {
                                    in_first_scan = true;
                                    std::unique_lock lock(gate_mutex);
                                    // The predicate covers a gate opened before the wait begins,
                                    // as well as spurious wake-ups.
                                    gate_cv.wait(lock, [&] { return gate_open; });
                                }
                            },
                            [&](std::stop_token) { watch.enter(); }, [&](std::stop_token) { watch.enter(); }};
    {
        MonitoringLoop loop(ctx, monitoring_on, phases);
        // Locals are destroyed in reverse order, and a jthread asks for a stop and joins when
        // destroyed, so the threads end while the loop still exists.
        std::vector<std::jthread> workers;  // ended before the loop goes
        monitoring_on = true;
        workers.push_back(start(loop));
        ASSERT_TRUE(eventually([&] { return in_first_scan.load(); }));

        // Stop and start again while the first thread is still in its scan, as the toggle does.
        monitoring_on = false;
        // The switch is on again before the first thread can look at it, so the flag alone cannot
        // tell that thread to leave.
        monitoring_on = true;
        workers.push_back(start(loop));
        {
            std::lock_guard lock(gate_mutex);
            gate_open = true;
        }
        gate_cv.notify_all();

        // Twelve calls are the first thread's one cycle of three plus nine from its successor,
        // enough to show the old thread coming back if it did.
        ASSERT_TRUE(eventually([&] { return watch.calls() >= 12; }));
        monitoring_on = false;
    }  // the threads are waited for before the loop goes

    EXPECT_EQ(watch.most_at_once(), 1);
    const auto threads = watch.threads();
    // The first thread finished its cycle (delivery and update included), then gave way for good.
    const std::thread::id first = threads[0];
    EXPECT_EQ(threads[1], first);
    EXPECT_EQ(threads[2], first);
    // Three in total means that the first thread ran nothing after its own cycle.
    EXPECT_EQ(std::count(threads.begin(), threads.end(), first), 3);
    EXPECT_NE(threads[3], first);
}

TEST_F(Monitoring, ManyQuickRestartsLeaveOneThreadRunningPhases) {
    agent.settings.interval_var.set("2");
    ThreadWatch watch;
    // A short real wait per step, so a pause of two steps takes some time and restarts can fall
    // inside it.
    clock.on_step = [](int) { std::this_thread::sleep_for(100us); };
    MonitoringPhases phases{[&](std::stop_token) { watch.enter(); }, [&](std::stop_token) { watch.enter(); },
                            [&](std::stop_token) { watch.enter(); }};
    {
        MonitoringLoop loop(ctx, monitoring_on, phases);
        std::vector<std::jthread> workers;  // ended before the loop goes
        for (int i = 0; i < 20; ++i) {
            monitoring_on = true;
            workers.push_back(start(loop));
            // Waits of 0, 200, 400 and 600 microseconds in turn make the stops land at different
            // moments of a cycle.
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 4)));
            monitoring_on = false;
        }
        monitoring_on = true;
        workers.push_back(start(loop));
        // An earlier thread may still finish the phases of its cycle (three at most) first.
        const size_t before = watch.calls();
        // Twelve more calls, less the three an earlier thread may still add, leave at least nine
        // for the last thread. The check on the final nine entries below depends on these numbers.
        ASSERT_TRUE(eventually([&] { return watch.calls() >= before + 12; }));
        monitoring_on = false;
    }
    // Read after the block has joined all the threads, so the record can no longer change.
    EXPECT_EQ(watch.most_at_once(), 1);
    // The cycles after the last start all ran on one thread.
    const auto threads = watch.threads();
    const std::thread::id last = threads.back();
    EXPECT_EQ(std::count(threads.end() - 9, threads.end(), last), 9);
}

}  // namespace
}  // namespace orvanta
