#pragma once

namespace orvanta {

// The version this agent announces in its title and compares against the published one.
inline constexpr const char* AGENT_VERSION = ORVANTA_AGENT_VERSION;

}  // namespace orvanta
