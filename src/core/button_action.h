#pragma once

#include <functional>

#include "core/window_port.h"

namespace orvanta {

class UiPoster;

// Runs a button's work on a detached worker thread. Called on the UI thread: the button is
// disabled at once, and given back on the UI thread whatever the work does (returns, throws, or
// no thread can be started). A failure escaping the work ends the worker without a line: the
// operations log what they expect, and the monitoring loop is the one that reports the rest.
void run_button_action(UiPoster& ui, WindowPort& window, ActionButton button, std::function<void()> work);

}  // namespace orvanta
