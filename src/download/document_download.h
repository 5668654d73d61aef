#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/operation_result.h"
#include "download/empresa_filial_map.h"
#include "server/http_client.h"

namespace orvanta {

class ServerAccess;
struct AgentContext;
struct DocumentEntry;

// "Baixar Notas Agora": logs into the portal, maps company and branch CNPJ to folders, lists the
// service's documents and writes each document not yet on disk as one XML file in the download
// tree. A document whose file is present costs no request, so an interrupted run is completed by
// the next one. The build profile says how the documents are listed and filed: pages per mapped
// CNPJ under company / branch / type, counted; or the earlier build's single listing under
// type / company / branch, not counted.
class DocumentDownload {
public:
    // 30 s on connecting and on every wait for the portal; tests pass short ones.
    static constexpr HttpTimeouts kTimeouts{std::chrono::seconds(30), std::chrono::seconds(30)};

    DocumentDownload(AgentContext& ctx, const ServerAccess& server, HttpTimeouts timeouts = kTimeouts);

    // One run, on the calling (worker) thread: `done` the documents written, `failed` those that
    // failed and the listings the service did not give, plus one when it stopped before the
    // company map (download folder, login, folder creation) or on an answer it cannot file;
    // `completed` when it reached its summary line. Logs its own lines; never throws what it
    // expects. A stop asked for through `stop` ends the run between two documents with one line
    // (`stopped`): every document on disk by then is whole and counted.
    OperationResult do_download_notas(std::stop_token stop = {});

    // The company and branch map, through a logged-in portal client.
    EmpresaFilialMap _build_empresa_filial_map(HttpClient& opener, const std::string& api_base,
                                               const std::stop_token& stop = {});

private:
    struct Run;

    nlohmann::json fetch_json(HttpClient& opener, const std::string& url, const std::stop_token& stop) const;
    OperationResult paged_per_cnpj(Run& run);
    void query_cnpj(Run& run, const std::string& cnpj, const FolderPair& default_pair);
    OperationResult single_listing(Run& run);
    void handle_document(Run& run, const DocumentEntry& document, const std::filesystem::path& target);
    // What became of a document handed to the placement: counted, or a failure.
    void placed(Run& run, const std::string& chave, const std::filesystem::path& file,
                const std::optional<std::string>& failure, bool disk_full);
    // A document the disk had no room for, in `folder`.
    void disk_full(Run& run, const std::string& chave, const std::filesystem::path& folder,
                   const std::string& why);
    void report_disk_full(const Run& run);
    void failed(Run& run, const std::string& chave, const std::string& why);

    AgentContext& ctx_;
    const ServerAccess& server_;
    HttpTimeouts timeouts_;
};

}  // namespace orvanta
