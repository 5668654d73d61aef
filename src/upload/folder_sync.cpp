#include "upload/folder_sync.h"

#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "config/config_keys.h"
#include "config/settings.h"
#include "context/agent_context.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "log/log.h"
#include "platform/input_file.h"
#include "platform/utf8_path.h"
#include "state/sent_documents.h"
#include "state/sync_state_check.h"
#include "text/trim.h"
#include "upload/folder_walk.h"
#include "upload/upload_answer.h"
#include "upload/upload_body.h"
#include "upload/xml_inspect.h"

namespace orvanta {

FolderSync::FolderSync(AgentContext& ctx, HttpTimeouts timeouts) : ctx_(ctx), timeouts_(timeouts) {}

std::string sync_state_file_name(const ConfigStore& config) {
    std::string db_file = config.text(keys::DB_FILE);
    // A record without a usable name still gets the usual database, not a nameless temporary one.
    if (db_file.empty()) db_file = DB_FILE;
    return db_file;
}

SyncState FolderSync::init_db() {
    const std::string file = sync_state_file_name(ctx_.config);
    if (file != checked_db_) {
        checked_db_ = file;
        for (const std::string& line : check_sync_state_file(file, ctx_.clock.local_now()))
            ctx_.log.log(line);
    }
    return SyncState(file);
}

OperationResult FolderSync::do_sync(std::stop_token stop) {
    CounterFlushAtEnd flush_counters(ctx_.config);

    const std::string pasta = trim(ctx_.settings.watch_folder_var.get());
    std::error_code ec;
    if (pasta.empty() || !std::filesystem::exists(path_from_utf8(pasta), ec)) {
        ctx_.log.log("Erro: Pasta local '" + pasta + "' nao encontrada.");
        return OperationResult::run_failed();
    }

    // Sending an empty password in place of one that cannot be opened would only earn refusals
    // the user could not explain; the start said why, this says what it costs.
    if (ctx_.config.password_unreadable(keys::PASSWORD)) {
        ctx_.log.log("Erro: envio nao realizado: a senha salva nao pode ser aberta.");
        return OperationResult::run_failed();
    }

    long long encontrados = 0;
    OperationResult result;
    try {
        Session session(init_db(), stop);
        // A folder's files are looked up together before the first is visited: an accepted
        // upload changes only its own row, so each answer is the one a look-up at the file's
        // turn would give.
        std::vector<std::optional<double>> stored_times;
        const auto look_up_folder = [&](std::span<const std::string> caminhos) {
            stored_times = session.db.lookup_all(caminhos);
        };
        const auto visit = [&](const WalkedFile& file) {
            stop_point(stop);
            ++encontrados;
            const std::optional<double> mtime = file.modification_time();
            if (!mtime) return;
            result.count(send_if_changed(session, file.path_text(), *mtime, stored_times[file.position()]));
        };
        walk_xml_files(pasta, visit, look_up_folder);
    } catch (const StopRequested&) {
        ctx_.log.log("Varredura interrompida: o agente esta encerrando. Escaneados: " +
                     std::to_string(encontrados) + " | Enviados: " + std::to_string(result.done));
        result.stopped = true;
        return result;
    } catch (const SyncStateError& e) {
        // The database is left as it is: it holds what was sent, and only its owner may decide
        // to repair or replace it.
        ctx_.log.log("Erro no banco de sincronizacao '" + sync_state_file_name(ctx_.config) +
                     "': " + e.what() + ". Varredura interrompida.");
        ++result.failed;
        return result;
    }
    ctx_.log.log("Varredura finalizada. Escaneados: " + std::to_string(encontrados) +
                 " | Enviados: " + std::to_string(result.done));
    result.completed = true;
    return result;
}

ItemOutcome FolderSync::send_if_changed(Session& session, const std::string& caminho, double mtime,
                                        const std::optional<double>& stored) {
    if (stored && *stored == mtime) return ItemOutcome::Skipped;
    session.db.end_reads();
    // An upload the database then cannot record would be sent again at every scan.
    if (!session.write_checked) {
        session.db.check_writable();
        session.write_checked = true;
        if (!session.db.wal_refusal().empty() && !wal_refusal_logged_) {
            wal_refusal_logged_ = true;
            ctx_.log.log("Aviso: banco de sincronizacao '" + sync_state_file_name(ctx_.config) +
                         "' sem modo WAL (" + session.db.wal_refusal() +
                         "); usando o diario comum, mais lento.");
        }
    }
    InspectedDocument sent;
    const ItemOutcome outcome = upload_file(caminho, session.client, &sent, session.stop);
    if (outcome != ItemOutcome::Done) return outcome;
    session.db.record(caminho, mtime,
                      SentDocument{caminho, std::move(sent.facts), std::move(sent.sha256),
                                   utc_timestamp(ctx_.clock.now())});
    count_transfer(ctx_, ConfigStore::Direction::Upload);
    return ItemOutcome::Done;
}

OperationResult FolderSync::sync_changed_files(std::span<const std::string> caminhos, std::stop_token stop) {
    CounterFlushAtEnd flush_counters(ctx_.config);
    OperationResult result;
    bool tried = false;
    try {
        std::optional<Session> session;
        std::vector<std::optional<double>> stored;
        for (std::size_t i = 0; i < caminhos.size(); ++i) {
            stop_point(stop);
            // Gone, or its time unreadable: as the scan, nothing to say.
            const std::optional<double> mtime = current_modification_time(path_from_utf8(caminhos[i]));
            if (!mtime) continue;
            if (!session) {
                // Opened once there is a file to decide on; the paths are looked up together, as
                // the scan looks up a folder's files: an accepted upload changes only its own
                // row, so each answer is the one a look-up at the file's turn would give.
                session.emplace(init_db(), stop);
                stored = session->db.lookup_all(caminhos);
            }
            if (stored[i] && *stored[i] == *mtime) continue;
            tried = true;
            result.count(send_if_changed(*session, caminhos[i], *mtime, stored[i]));
        }
    } catch (const StopRequested&) {
        if (tried)
            ctx_.log.log("Envio imediato interrompido: o agente esta encerrando. Enviados: " +
                         std::to_string(result.done));
        result.stopped = true;
        return result;
    } catch (const SyncStateError& e) {
        ctx_.log.log("Erro no banco de sincronizacao '" + sync_state_file_name(ctx_.config) +
                     "': " + e.what() + ". Envio imediato interrompido.");
        ++result.failed;
        return result;
    }
    if (tried) ctx_.log.log("Envio imediato: " + std::to_string(result.done) + " enviado(s)");
    result.completed = true;
    return result;
}

bool FolderSync::upload_file(const std::string& file_path) {
    std::unique_ptr<HttpClient> client;
    return upload_file(file_path, client, nullptr, {}) == ItemOutcome::Done;
}

ItemOutcome FolderSync::upload_file(const std::string& file_path, std::unique_ptr<HttpClient>& client,
                                    InspectedDocument* inspected, const std::stop_token& stop) {
    const std::string arquivo = file_name_of(file_path);
    ctx_.log.log("Analisando: " + arquivo + "...");
    // One open file serves the inspection and then the body, so a file replaced meanwhile
    // cannot give the fields of one version and the bytes of another. A file of ordinary size
    // is read once, whole, and the bytes inspected are the bytes sent: for a few kilobytes the
    // calls to the system cost more than the bytes they move, and this way there are half as
    // many. A larger one is read twice in pieces and never held whole. A file that cannot be
    // opened still gets the inspection's path search, and then fails as unreadable when its
    // bytes are needed.
    std::optional<InputFile> file = InputFile::open(path_from_utf8(file_path));
    const std::optional<std::uint64_t> inspected_size = file ? file->size() : std::nullopt;
    std::optional<std::string> held;
    if (inspected_size && *inspected_size <= kHeldWholeBytes)
        held = read_rest_of(*file, *inspected_size, kHeldWholeBytes);
    // The same pass reads what identifies the document, for its row beside the path's. A file
    // that failed to be held (a read error, or grown past the bound) is inspected in pieces
    // from its start, which tells which.
    InspectedDocument document = held   ? inspect_document_bytes(*held, file_path, ctx_.clock)
                                 : file ? inspect_document_file(*file, file_path, ctx_.clock)
                                        : InspectedDocument{extract_xml_info(file_path, ctx_.clock), {}, {}};
    const XmlInfo& info = document.info;
    if (!file) {
        // A file that is there but cannot be opened says so, whether or not its path carries a
        // CNPJ; "CNPJ nao encontrado" would send the user looking in the wrong place.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path_from_utf8(file_path), ec)) {
            ctx_.log.log("  -> Erro de rede/leitura para " + arquivo + ": sem permissao de leitura");
            return ItemOutcome::Failed;
        }
    }
    if (info.cnpj.empty()) {
        ctx_.log.log("  -> CNPJ nao encontrado em " + arquivo + ", pulando.");
        return ItemOutcome::Skipped;
    }
    try {
        if (!file) throw std::runtime_error("nao foi possivel ler o arquivo '" + file_path + "'");
        const bool accepted = send_upload(arquivo, file_path, *file, held ? &*held : nullptr, inspected_size,
                                          info, client, stop);
        if (!accepted) return ItemOutcome::Failed;
        if (inspected != nullptr) *inspected = std::move(document);
        return ItemOutcome::Done;
    } catch (const StopRequested&) {
        // The file's own line, so its "Analisando" never stands alone; the scan says the rest.
        ctx_.log.log("  -> Envio de " + arquivo + " interrompido: o agente esta encerrando.");
        throw;
    } catch (const HttpError& e) {
        ctx_.log.log(api_failure_line(e.status(), e.body(), arquivo));
    } catch (const std::exception& e) {
        ctx_.log.log("  -> Erro de rede/leitura para " + arquivo + ": " + e.what());
    } catch (...) {
        ctx_.log.log("  -> Erro de rede/leitura para " + arquivo + ": falha desconhecida");
    }
    return ItemOutcome::Failed;
}

bool FolderSync::send_upload(const std::string& arquivo, const std::string& file_path, InputFile& file,
                             const std::string* held, std::optional<std::uint64_t> inspected_size,
                             const XmlInfo& info, std::unique_ptr<HttpClient>& client,
                             const std::stop_token& stop) {
    const std::string url = trim(ctx_.settings.api_url_var.get());

    const std::string boundary = make_upload_boundary(ctx_.clock.now());
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The credentials come from the saved record, not the form: an unsaved edit does not reach
    // the upload. Both go out even when empty, which the service expects.
    request.headers = {
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
        {"X-Orvanta-User", ctx_.config.text(keys::USERNAME)},
        {"X-Orvanta-Pass", ctx_.config.text(keys::PASSWORD)},
        {"X-Orvanta-CNPJ", info.cnpj},
    };
    std::optional<UploadBodyStream> body;
    if (held) {
        // From memory; the client still never sends a body twice.
        request.body = build_upload_body(boundary, arquivo, *held, info);
    } else {
        // The body is read from the file while it goes out; its length is the file's size now,
        // and a file that turns out shorter or longer fails the upload rather than send a body
        // that disagrees with it.
        body = UploadBodyStream::open(file, make_upload_body_frame(boundary, arquivo, info));
        if (!body) throw std::runtime_error("nao foi possivel ler o arquivo '" + file_path + "'");
        // Grown or cut since it was inspected (still being written, say): its fields may not be
        // this version's. The next scan inspects it again.
        if (inspected_size && body->file_size() != *inspected_size) {
            throw std::runtime_error("o arquivo mudou durante o envio: '" + file_path + "'");
        }
        request.body_source = HttpBodySource{body->size(), [&body](char* buffer, std::size_t capacity) {
                                                 return body->read(buffer, capacity);
                                             }};
    }
    // A redirect would turn the POST into a GET without the file (and take the password
    // header along to wherever it points); the 3xx is reported as the service's failure.
    request.follow_redirects = false;
    request.stop = stop;

    if (!client) client = std::make_unique<HttpClient>(HttpClient::Cookies::Off, ctx_.proxy);
    HttpResponse response;
    try {
        response = client->send(request, timeouts_);
    } catch (const HttpTransportError&) {
        // The transfer broke off because of the file, not the network: say so.
        if (body && !body->failure().empty())
            throw std::runtime_error(body->failure() + ": '" + file_path + "'");
        throw;
    }
    const UploadVerdict verdict = judge_success_answer(response.body, arquivo, info.cnpj, info.tipo);
    ctx_.log.log(verdict.line);
    return verdict.accepted;
}

}  // namespace orvanta
