#include "monitoring/change_trigger.h"

#include "context/agent_context.h"

namespace orvanta {

ChangeTrigger::ChangeTrigger(AgentContext& ctx, const std::atomic<bool>& monitoring_on, UploadRuns runs)
    : ctx_(ctx), monitoring_on_(monitoring_on), runs_(std::move(runs)) {}

unsigned ChangeTrigger::begin_run() {
    return ++generation_;
}

void ChangeTrigger::run(unsigned run, std::stop_token stop) {
    const auto keep_going = [&] {
        return monitoring_on_.load() && generation_.load() == run && !stop.stop_requested();
    };
    if (!keep_going()) return;
    // A session of its own: a thread of an earlier start still finishing its pass keeps its own.
    WatchSession session(ctx_, runs_);
    if (!session.watching()) return;
    enlist(session);
    struct Delist {
        ChangeTrigger& trigger;
        WatchSession& session;
        ~Delist() { trigger.delist(session); }
    } delist{*this, session};
    // A stop asked for before the session was listed is seen by the first test.
    while (keep_going() && session.poll(stop)) {
    }
}

void ChangeTrigger::wake() {
    std::lock_guard lock(sessions_mutex_);
    for (WatchSession* session : sessions_) session->wake();
}

void ChangeTrigger::enlist(WatchSession& session) {
    std::lock_guard lock(sessions_mutex_);
    sessions_.push_back(&session);
}

void ChangeTrigger::delist(WatchSession& session) {
    std::lock_guard lock(sessions_mutex_);
    std::erase(sessions_, &session);
}

}  // namespace orvanta
