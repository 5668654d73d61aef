#include "download/document_download.h"

#include <fstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "builds/build_profile.h"
#include "config/settings.h"
#include "context/agent_context.h"
#include "core/cancellation.h"
#include "download/document_completeness.h"
#include "download/document_content.h"
#include "download/document_file.h"
#include "download/document_placement.h"
#include "download/folder_names.h"
#include "download/request_paths.h"
#include "download/service_answers.h"
#include "log/log.h"
#include "platform/stale_files.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "server/json_reply.h"
#include "server/server_access.h"
#include "text/trim.h"

namespace orvanta {

namespace fs = std::filesystem;

struct DocumentDownload::Run {
    Run(fs::path folder, HttpClient& client, std::string base, std::stop_token stop_token)
        : pasta(std::move(folder)), opener(client), api_base(std::move(base)), stop(std::move(stop_token)) {}

    fs::path pasta;
    HttpClient& opener;
    std::string api_base;
    EmpresaFilialMap map;
    long long baixados = 0;
    long long erros = 0;
    // Listings the service failed to give: not documents, so not in the closing line's count.
    long long listings_failed = 0;
    // Target folders this run has made or found; thousands of documents share a few dozen, and
    // a present document should cost one look at the disk, not three.
    std::unordered_set<fs::path::string_type> folders_ready;
    // Which key each document file of this run belongs to: two keys that sanitize to one name
    // would otherwise pass for one present document.
    std::unordered_map<fs::path::string_type, std::string> file_owner;
    // Document files fetched by this run and still on their way to the disk.
    std::unordered_set<fs::path::string_type> being_placed;
    // Folders where a document found the disk full: the first says so, the rest are counted.
    std::unordered_set<fs::path::string_type> full_folders;
    long long disco_cheio = 0;
    std::stop_token stop;
    // Last, so that it goes first: its outcomes count into the members above.
    DocumentPlacement placement;

    OperationResult result(bool completed) const;
};

namespace {

// Creates a folder with its parents; an existing folder is fine, anything else in its place is
// not.
std::error_code make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
}

// A document up to this size is held in memory and written by the placement's threads, so this
// thread only asks for documents; a larger one goes to disk as it comes. With at most sixteen
// documents on their way, what is held stays under 4 MiB.
constexpr std::size_t kHeldDocumentBytes = 256 * 1024;

// The largest document the run accepts; the schemas keep real ones under a few megabytes.
constexpr std::size_t kMaxDocumentBytes = 64u << 20;

enum class Presence { Absent, Present, FetchAgain };

// A file up to this size is judged whole (one read); a larger one by its head and its tail.
constexpr std::uintmax_t kWholeCheckBytes = 8 * 1024;

// Reads `count` bytes at `offset`; what could be read.
std::string read_at(std::ifstream& in, std::uintmax_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// What stands at a document's path: nothing; something to leave alone (a whole document, a
// folder, even a dangling link); or a file to fetch again: one that is not XML, which an earlier
// version saved from an answer that was not the document, or one that ends before its root
// closes, which an earlier version kept from a body that broke off without an error. A path
// the system cannot even look at (a name too long) is an error, not a present file.
Presence presence_at(const fs::path& path, std::error_code& ec) {
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
        // Not found is the usual answer; anything else (a name too long) stays in `ec`.
        if (status.type() == fs::file_type::not_found) ec.clear();
        return Presence::Absent;
    }
    if (status.type() != fs::file_type::regular) return Presence::Present;
    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(path, size_ec);
    std::ifstream in(path, std::ios::binary);
    if (size_ec || !in) return Presence::Present;
    if (size <= kWholeCheckBytes) {
        const std::string whole = read_at(in, 0, static_cast<std::size_t>(size));
        if (in.bad()) return Presence::Present;
        return not_a_document(whole.substr(0, kDocumentHeadBytes)) || !is_complete_document(whole)
                   ? Presence::FetchAgain
                   : Presence::Present;
    }
    // A present document costs its head and one read of its tail, taken at an even offset so a
    // UTF-16 document's units stay whole.
    const std::string head = read_at(in, 0, kDocumentHeadBytes);
    const std::string tail =
        read_at(in, (size - kDocumentTailBytes) & ~std::uintmax_t{1}, kDocumentTailBytes + 1);
    if (in.bad()) return Presence::Present;
    return not_a_document(head) || !ends_with_root_end_tag(head, tail) ? Presence::FetchAgain
                                                                       : Presence::Present;
}

}  // namespace

DocumentDownload::DocumentDownload(AgentContext& ctx, const ServerAccess& server, HttpTimeouts timeouts)
    : ctx_(ctx), server_(server), timeouts_(timeouts) {}

nlohmann::json DocumentDownload::fetch_json(HttpClient& opener, const std::string& url,
                                            const std::stop_token& stop) const {
    HttpRequest request;
    request.url = url;
    request.stop = stop;
    request.max_body_bytes = kJsonMaxBodyBytes;
    const HttpResponse response = opener.send(request, timeouts_);
    return parse_json_reply(response.body);
}

EmpresaFilialMap DocumentDownload::_build_empresa_filial_map(HttpClient& opener, const std::string& api_base,
                                                             const std::stop_token& stop) {
    const PortalFetch fetch = [&](const std::string& path) {
        return fetch_json(opener, api_base + path, stop);
    };
    return build_empresa_filial_map(fetch, ctx_.log, ctx_.profile.branch_folders);
}

OperationResult DocumentDownload::Run::result(bool completed) const {
    OperationResult result;
    result.done = baixados;
    result.failed = erros + listings_failed;
    result.completed = completed;
    return result;
}

OperationResult DocumentDownload::do_download_notas(std::stop_token stop) {
    CounterFlushAtEnd flush_counters(ctx_.config);
    Log& log = ctx_.log;
    const std::string pasta = trim(ctx_.settings.download_folder_var.get());
    if (pasta.empty()) {
        log.log("Download: 'Pasta de Download' nao configurada. Pulando.");
        return OperationResult::run_failed();
    }

    PortalSession session;
    try {
        session = server_._get_authenticated_opener(stop);
    } catch (const StopRequested&) {
        log.log("Download: interrompido, o agente esta encerrando. Baixados: 0 | Erros: 0");
        return OperationResult::run_stopped();
    } catch (const std::exception& e) {
        log.log(std::string("Download: erro de autenticacao: ") + e.what());
        return OperationResult::run_failed();
    }

    const fs::path pasta_path = path_from_utf8(pasta);
    if (const std::error_code ec = make_folder(pasta_path)) {
        log.log("Download: nao consegui acessar/criar a pasta de download '" + pasta +
                "': " + system_error_text(ec));
        return OperationResult::run_failed();
    }
    // Only one download runs at a time, so a temporary older than this run is a killed run's.
    if (const std::size_t removed =
            remove_stale_files(pasta_path, true, is_download_temporary, fs::file_time_type::clock::now())) {
        log.log("Download: " + std::to_string(removed) +
                " arquivo(s) temporario(s) de execucoes interrompidas removido(s).");
    }

    log.log("Download: buscando notas em " + session.api_base + "...");
    log.log("Download: carregando empresas e filiais para organizar as pastas...");
    try {
        Run run(pasta_path, *session.opener, session.api_base, std::move(stop));
        try {
            run.map = _build_empresa_filial_map(run.opener, run.api_base, run.stop);
            return ctx_.profile.download_run == DownloadRun::SingleListing ? single_listing(run)
                                                                           : paged_per_cnpj(run);
        } catch (const StopRequested&) {
            run.placement.finish();
            report_disk_full(run);
            log.log("Download: interrompido, o agente esta encerrando. Baixados: " +
                    std::to_string(run.baixados) + " | Erros: " + std::to_string(run.erros));
            OperationResult result = run.result(false);
            result.stopped = true;
            return result;
        }
    } catch (const UnexpectedAnswer& e) {
        log.log(std::string("Download: resposta inesperada do servico (") + e.what() +
                "). Download interrompido.");
        return OperationResult::run_failed();
    }
}

OperationResult DocumentDownload::paged_per_cnpj(Run& run) {
    if (run.map.empty()) {
        // Without a company list, one query without a branch filter.
        ctx_.log.log("Download: consultando notas para Matriz (Geral)...");
        query_cnpj(run, "", {"Empresa_Desconhecida", "Matriz"});
    } else {
        for (const auto& [cnpj, pair] : run.map.entries()) {
            ctx_.log.log("Download: consultando notas para " + pair.filial + " (" + cnpj + ")...");
            query_cnpj(run, cnpj, pair);
        }
    }
    run.placement.finish();
    report_disk_full(run);
    ctx_.log.log("Download concluido. Baixados novos: " + std::to_string(run.baixados) +
                 " | Erros: " + std::to_string(run.erros));
    return run.result(true);
}

void DocumentDownload::query_cnpj(Run& run, const std::string& cnpj, const FolderPair& default_pair) {
    for (int pagina = 1; pagina <= kMaxPages; ++pagina) {
        nlohmann::json answer;
        try {
            answer = fetch_json(run.opener, run.api_base + documentos_path(pagina, cnpj), run.stop);
        } catch (const std::exception& e) {
            ctx_.log.log("Download: erro ao buscar documentos (" + cnpj + "): " + e.what());
            ++run.listings_failed;
            return;
        }
        std::vector<DocumentEntry> documents;
        try {
            documents = read_documents(listed_documents(answer));
        } catch (const UnexpectedAnswer& e) {
            throw UnexpectedAnswer("lista de documentos (" + cnpj + "), pagina " + std::to_string(pagina) +
                                   ": " + e.what());
        }
        if (documents.empty()) return;
        for (const DocumentEntry& document : documents) {
            // A document listed under one CNPJ may belong to another mapped one: it goes where
            // its own CNPJ's folders are. Without a map it goes under its raw CNPJ.
            FolderPair pair = default_pair;
            if (const FolderPair* own = run.map.find(document.cnpj_empresa)) {
                pair = *own;
            } else if (run.map.empty() && !document.cnpj_empresa.empty()) {
                pair = {sanitizar_nome_pasta(document.cnpj_empresa), "Matriz"};
            }
            const fs::path target = run.pasta / path_from_utf8(pair.empresa) / path_from_utf8(pair.filial) /
                                    path_from_utf8(type_folder_name(document.tipo_documento, true));
            handle_document(run, document, target);
        }
        if (documents.size() < static_cast<std::size_t>(kPageSize)) return;
    }
    // Page 20 was full: there may be more, and no run will list them. Said, not hidden.
    ctx_.log.log("Download: limite de " + std::to_string(kMaxPages) + " paginas atingido para " +
                 (cnpj.empty() ? std::string("Geral") : cnpj) + "; documentos alem da pagina " +
                 std::to_string(kMaxPages) + " podem nao ter sido listados.");
}

OperationResult DocumentDownload::single_listing(Run& run) {
    nlohmann::json answer;
    try {
        answer = fetch_json(run.opener, run.api_base + single_listing_path(), run.stop);
    } catch (const std::exception& e) {
        ctx_.log.log(std::string("Download: erro ao buscar documentos: ") + e.what());
        return OperationResult::run_failed();
    }
    std::vector<DocumentEntry> documents;
    try {
        documents = read_documents(single_listing_documents(answer));
    } catch (const UnexpectedAnswer& e) {
        throw UnexpectedAnswer(std::string("lista de documentos: ") + e.what());
    }
    if (documents.empty()) {
        ctx_.log.log("Download: nenhum documento encontrado.");
        return run.result(true);
    }
    ctx_.log.log("Download: " + std::to_string(documents.size()) + " documentos encontrados. Baixando...");
    for (const DocumentEntry& document : documents) {
        FolderPair pair{document.cnpj_empresa.empty() ? "Empresa_Desconhecida"
                                                      : sanitizar_nome_pasta(document.cnpj_empresa),
                        "Matriz"};
        if (const FolderPair* own = run.map.find(document.cnpj_empresa)) pair = *own;
        // The type comes first in this tree, named as the service gives it.
        const fs::path target = run.pasta / path_from_utf8(type_folder_name(document.tipo_documento, false)) /
                                path_from_utf8(pair.empresa) / path_from_utf8(pair.filial);
        handle_document(run, document, target);
    }
    run.placement.finish();
    report_disk_full(run);
    ctx_.log.log("Download concluido. Baixados: " + std::to_string(run.baixados) +
                 " | Erros: " + std::to_string(run.erros));
    return run.result(true);
}

void DocumentDownload::handle_document(Run& run, const DocumentEntry& document, const fs::path& target) {
    stop_point(run.stop);
    if (!document.key) return;
    const std::string& chave = *document.key;
    if (!run.folders_ready.contains(target.native())) {
        if (const std::error_code ec = make_folder(target)) {
            ++run.erros;
            ctx_.log.log("Download: falha ao criar pasta '" + path_to_utf8(target) +
                         "': " + system_error_text(ec));
            return;
        }
        run.folders_ready.insert(target.native());
    }
    const std::string name = document_file_name(chave);
    const fs::path file = target / path_from_utf8(name);
    const auto [owner, first] = run.file_owner.try_emplace(file.native(), chave);
    if (!first && owner->second != chave) {
        failed(run, chave, "o nome de arquivo '" + name + "' ja pertence ao documento " + owner->second);
        return;
    }
    // Listed again while its first copy is still being saved: that one is counted once there.
    if (run.being_placed.contains(file.native())) return;
    std::error_code ec;
    const Presence presence = presence_at(file, ec);
    if (ec) {
        failed(run, chave, system_error_text(ec) + " ('" + name + "')");
        return;
    }
    if (presence == Presence::Present) return;

    auto writer = std::make_unique<DocumentFileWriter>(file, kHeldDocumentBytes);
    // Judged as it arrives: a body that ends early without an error (the connection closed
    // before the end, a Content-Length shorter than the document) must not be kept, or it would
    // stand for the document for good.
    XmlCompleteness completeness;
    try {
        HttpRequest request;
        request.url = run.api_base + download_path(chave);
        request.stop = run.stop;
        // The writer holds a small document and sends a larger one to its temporary as it comes;
        // the bound is far past any fiscal document, so that a body that never ends, however
        // fast, cannot hold the run or fill the disk.
        request.max_body_bytes = kMaxDocumentBytes;
        request.body_sink = [&writer, &completeness](std::string_view piece) {
            completeness.feed(piece);
            return writer->append(piece);
        };
        std::optional<HttpResponse> response;
        try {
            response = run.opener.send(request, timeouts_);
        } catch (const HttpTransportError& e) {
            if (writer->disk_full()) {
                disk_full(run, chave, target, *writer->failure());
                return;
            }
            throw std::runtime_error(writer->failure().value_or(e.what()));
        }
        if (!same_path(request.url, response->final_url)) {
            throw std::runtime_error("redirecionado para '" + response->final_url + "' em vez do documento");
        }
        if (auto why = not_a_document(writer->head())) throw std::runtime_error(*why);
        if (!completeness.complete()) {
            throw std::runtime_error("documento incompleto (" + std::to_string(completeness.size()) +
                                     " bytes recebidos, o XML nao se fecha); sera baixado de novo na "
                                     "proxima execucao");
        }
        if (auto failure = writer->finish_writing()) {
            if (writer->disk_full()) {
                disk_full(run, chave, target, *failure);
                return;
            }
            throw std::runtime_error(*failure);
        }
    } catch (const HttpError& e) {
        ++run.erros;
        // The service answers 404 for a document it lists but no longer holds; that is counted,
        // not reported.
        if (e.status() != 404) {
            ctx_.log.log("Download: erro " + std::to_string(e.status()) + " ao baixar " + chave);
        }
        return;
    } catch (const std::exception& e) {
        failed(run, chave, e.what());
        return;
    }
    // Counted once it is on disk under its name, which a thread of the placement sees to (writing
    // it first, when it was held) while the next document is asked for.
    run.being_placed.insert(file.native());
    run.placement.place(std::move(writer),
                        [this, &run, chave, file](const std::optional<std::string>& failure, bool full) {
                            placed(run, chave, file, failure, full);
                        });
}

void DocumentDownload::placed(Run& run, const std::string& chave, const fs::path& file,
                              const std::optional<std::string>& failure, bool full) {
    run.being_placed.erase(file.native());
    if (failure && full) {
        disk_full(run, chave, file.parent_path(), *failure);
        return;
    }
    if (failure) {
        failed(run, chave, *failure);
        return;
    }
    ++run.baixados;
    if (ctx_.profile.has_download_counters) count_transfer(ctx_, ConfigStore::Direction::Download);
}

void DocumentDownload::disk_full(Run& run, const std::string& chave, const fs::path& folder,
                                 const std::string& why) {
    ++run.erros;
    ++run.disco_cheio;
    // Every document after the first in a full folder fails alike; one line says it, and the
    // summary counts them.
    if (run.full_folders.insert(folder.native()).second) {
        ctx_.log.log("Download: falha ao baixar " + chave + ": " + why +
                     " (os demais documentos desta pasta que nao couberem serao contados no fim)");
    }
}

void DocumentDownload::report_disk_full(const Run& run) {
    if (run.disco_cheio == 0) return;
    ctx_.log.log("Download: " + std::to_string(run.disco_cheio) +
                 " documento(s) nao gravado(s) por disco cheio; serao baixados na proxima execucao.");
}

void DocumentDownload::failed(Run& run, const std::string& chave, const std::string& why) {
    ++run.erros;
    ctx_.log.log("Download: falha ao baixar " + chave + ": " + why);
}

}  // namespace orvanta
