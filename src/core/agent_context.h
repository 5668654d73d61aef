#pragma once

#include <atomic>

#include "builds/variant.h"
#include "config/config_store.h"

namespace orvanta {

class Clock;
class Log;
class Platform;
class UiPoster;
struct Settings;

// The window-side operations a worker may ask for, always through the UI poster.
class CounterDisplay {
public:
    virtual ~CounterDisplay() = default;
    // Shows the record's four counters in the counters panel. UI thread only.
    virtual void update_counter_labels() = 0;
};

// What every subsystem needs, handed over by reference instead of reached through globals.
// Tests build one from a temp folder, a fixed clock, a recording log and an immediate poster.
struct AgentContext {
    ConfigStore& config;
    Settings& settings;
    Log& log;
    UiPoster& ui;
    CounterDisplay& counter_display;
    std::atomic<bool>& is_running;
    Platform& platform;
    const Clock& clock;
    Variant variant = Variant::Current;
};

// One counted transfer: both counters of the direction go up by one and the file is written in
// one hold of config_lock; then, with the lock released, the label refresh is posted.
void count_transfer(AgentContext& ctx, ConfigStore::Direction direction);

}  // namespace orvanta
