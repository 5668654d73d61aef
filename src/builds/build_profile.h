#pragma once

#include <string_view>

namespace orvanta {

// The counters panel a build shows: both directions, or one row of upload counters.
enum class CountersPanel { UploadAndDownload, UploadOnly };

// How the download names a branch's folder.
enum class BranchFolderNaming {
    ByCnpj,         // "Filial {cnpj} - {cnpj}"
    ByRazaoSocial,  // "{razao_social} - {cnpj}", the CNPJ standing in for a missing name
};

// How a download run lists and files the service's documents.
enum class DownloadRun {
    // Pages of 500 per mapped CNPJ; company / branch / type folders, "TipoDocumento." dropped
    // from type names; closing line "Baixados novos".
    PagedPerCnpj,
    // One listing request of up to 5000 documents; type / company / branch folders, type names
    // as the service gives them; closing line "Baixados".
    SingleListing,
};

// Everything that differs between the two deliverables built from this tree, as one value the
// entry point chooses. Code asks the profile; it never tests which build it is.
struct BuildProfile {
    std::string_view name;  // "current" or "earlier", for people reading logs and tests

    // Configuration defaults and the daily reset.
    std::string_view default_api_url;
    // The two download counters: among the defaults, reset daily, counted by the download.
    bool has_download_counters;

    // The window's counters panel.
    CountersPanel counters_panel;

    // The document download.
    BranchFolderNaming branch_folders;
    DownloadRun download_run;
};

// The build the current deliverable (OrvantaSync) is made of.
const BuildProfile& current_build();

// The earlier deliverable (OrvantaSyncEarlier).
const BuildProfile& earlier_build();

}  // namespace orvanta
