#include "builds/build_profile.h"

namespace orvanta {

const BuildProfile& current_build() {
    static const BuildProfile profile{
        .name = "current",
        .default_api_url = "https://app.orvanta.com.br/api/upload-xml",
        .has_download_counters = true,
        .counters_panel = CountersPanel::UploadAndDownload,
    };
    return profile;
}

const BuildProfile& earlier_build() {
    // Until the earlier column is filled in, the earlier deliverable behaves as the current one.
    static const BuildProfile profile{
        .name = "earlier",
        .default_api_url = "https://app.orvanta.com.br/api/upload-xml",
        .has_download_counters = true,
        .counters_panel = CountersPanel::UploadAndDownload,
    };
    return profile;
}

}  // namespace orvanta
