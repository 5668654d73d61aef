/*
 * Each function builds its profile on the first call and returns that same constant object from
 * then on, so callers may hold the reference instead of copying it.
 */
#include "builds/build_profile.h"

namespace orvanta {

const BuildProfile& current_build() {
    static const BuildProfile profile{
        .name = "current",
        .default_api_url = "https://app.orvanta.com.br/api/upload-xml",
        .has_download_counters = true,
        .counters_panel = CountersPanel::UploadAndDownload,
        .branch_folders = BranchFolderNaming::ByCnpj,
        .download_run = DownloadRun::PagedPerCnpj,
    };
    return profile;
}

// With has_download_counters false, the configuration defaults omit both download keys and the
// daily reset zeroes only the upload counter.
const BuildProfile& earlier_build() {
    // The earlier deliverable was pointed at the service's older portal host.
    static const BuildProfile profile{
        .name = "earlier",
        .default_api_url = "https://portal.orvanta.com.br/api/upload-xml",
        .has_download_counters = false,
        .counters_panel = CountersPanel::UploadOnly,
        .branch_folders = BranchFolderNaming::ByRazaoSocial,
        .download_run = DownloadRun::SingleListing,
    };
    return profile;
}

}  // namespace orvanta
