#pragma once

#include <string_view>

#include "core/agent_events.h"
#include "hosts/command_line.h"

namespace orvanta {

// The operation of the runtime a --once word names.
Operation runtime_operation(OnceOperation operation);

}  // namespace orvanta
