/*
 * Counts a transfer and announces it on the calling thread, after the record's lock is released,
 * so a handler can read the new totals.
 */
#include "context/agent_context.h"

#include "core/agent_events.h"

namespace orvanta {

void count_transfer(AgentContext& ctx, ConfigStore::Direction direction) {
    ctx.config.increment(direction);
    ctx.events.counters_changed();
}

}  // namespace orvanta
