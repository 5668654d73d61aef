#include "core/agent_context.h"

#include "core/ui_poster.h"

namespace orvanta {

void count_transfer(AgentContext& ctx, ConfigStore::Direction direction) {
    ctx.config.increment(direction);
    CounterDisplay* display = &ctx.counter_display;
    ctx.ui.post([display] { display->update_counter_labels(); });
}

}  // namespace orvanta
