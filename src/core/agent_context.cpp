/*
 * Counts a transfer, then queues the label refresh through the UI poster.
 */
#include "core/agent_context.h"

#include "core/ui_poster.h"
#include "core/window_port.h"

namespace orvanta {

void count_transfer(AgentContext& ctx, ConfigStore::Direction direction) {
    ctx.config.increment(direction);
    // The queued call holds the window's address and not ctx, so the window must outlive it.
    WindowPort* window = &ctx.window;
    ctx.ui.post([window] { window->update_counter_labels(); });
}

}  // namespace orvanta
