#pragma once

#include "download/document_download.h"
#include "gfe/gfe_delivery.h"
#include "server/http_client.h"
#include "server/server_access.h"
#include "update/updater.h"
#include "upload/folder_sync.h"

namespace orvanta {

// The waits of every subsystem. The product values are the defaults; tests pass short ones.
struct AgentTimeouts {
    HttpTimeouts upload = FolderSync::kUploadTimeouts;
    ServerTimeouts server{};
    GfeTimeouts gfe{};
    UpdateLimits update{};
    HttpTimeouts download = DocumentDownload::kTimeouts;
};

}  // namespace orvanta
