#pragma once

namespace orvanta {

// The action buttons a background run disables and gives back.
enum class ActionButton { SyncNow, GfeNow, DownloadNow, CheckUpdate };

// The way back from the core to the window. Every method runs on the UI thread only: workers
// reach it through the UiPoster, never directly. The shell implements it; tests fake it.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Shows the record's counters in the counters panel.
    virtual void update_counter_labels() = 0;

    // Enables or disables one action button.
    virtual void set_button_enabled(ActionButton button, bool enabled) = 0;

    // Destroys the main window; the event loop then returns and the process ends.
    virtual void close_window() = 0;
};

}  // namespace orvanta
