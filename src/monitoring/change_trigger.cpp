#include "monitoring/change_trigger.h"

#include "context/agent_context.h"
#include "monitoring/watch_session.h"

namespace orvanta {

ChangeTrigger::ChangeTrigger(AgentContext& ctx, FolderSync& sync) : ctx_(ctx), sync_(sync) {}

unsigned ChangeTrigger::begin_run() {
    return ++generation_;
}

void ChangeTrigger::run(unsigned run, std::stop_token stop) {
    const auto keep_going = [&] {
        return ctx_.is_running.load() && generation_.load() == run && !stop.stop_requested();
    };
    if (!keep_going()) return;
    // A session of its own: a thread of an earlier start still finishing its pass keeps its own.
    WatchSession session(ctx_, sync_);
    if (!session.watching()) return;
    std::stop_callback wake(stop, [&session] { session.wake(); });
    while (keep_going() && session.poll(stop)) {
    }
}

}  // namespace orvanta
