#pragma once

#include "config/config_store.h"

namespace orvanta {

class AgentEvents;
class Clock;
class Log;
class Platform;
class ProxyChoice;
struct BuildProfile;
struct Settings;

// What every subsystem needs, handed over by reference instead of reached through globals.
// AgentCore assembles the one instance; nobody builds a context by hand.
struct AgentContext {
    ConfigStore& config;
    Settings& settings;
    Log& log;
    AgentEvents& events;
    Platform& platform;
    const Clock& clock;
    const BuildProfile& profile;
    // The run's proxy choice, for every HTTP client a subsystem makes.
    ProxyChoice* proxy = nullptr;
};

// One counted transfer: both counters of the direction go up by one in one hold of the record's
// lock and the file follows (see ConfigStore::increment); then the host hears that the counters
// changed.
void count_transfer(AgentContext& ctx, ConfigStore::Direction direction);

}  // namespace orvanta
