#pragma once

#include <string_view>

namespace orvanta {

// The counters panel a build shows: both directions, or one row of upload counters.
enum class CountersPanel { UploadAndDownload, UploadOnly };

// Everything that differs between the two deliverables built from this tree, as one value the
// entry point chooses. Code asks the profile; it never tests which build it is.
struct BuildProfile {
    std::string_view name;  // "current" or "earlier", for people reading logs and tests

    // Configuration defaults and the daily reset.
    std::string_view default_api_url;
    bool has_download_counters;  // the two download counters among the defaults, reset daily

    // The window's counters panel.
    CountersPanel counters_panel;
};

// The build the current deliverable (OrvantaSync) is made of.
const BuildProfile& current_build();

// The earlier deliverable (OrvantaSyncEarlier).
const BuildProfile& earlier_build();

}  // namespace orvanta
