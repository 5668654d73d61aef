#include "upload/folder_sync.h"

#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "config/config_keys.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "core/clock.h"
#include "log/log.h"
#include "platform/utf8_path.h"
#include "text/trim.h"
#include "upload/folder_walk.h"
#include "upload/upload_answer.h"
#include "upload/upload_body.h"
#include "upload/xml_inspect.h"

namespace orvanta {

FolderSync::FolderSync(AgentContext& ctx, HttpTimeouts timeouts) : ctx_(ctx), timeouts_(timeouts) {}

std::string FolderSync::db_file_name() const {
    std::string db_file = ctx_.config.text(keys::DB_FILE);
    // A record without a usable name still gets the usual database, not a nameless temporary one.
    if (db_file.empty()) db_file = DB_FILE;
    return db_file;
}

SyncState FolderSync::init_db() {
    return SyncState(db_file_name());
}

bool FolderSync::do_sync() {
    std::lock_guard scan(scan_mutex_);

    const std::string pasta = trim(ctx_.settings.watch_folder_var.get());
    std::error_code ec;
    if (pasta.empty() || !std::filesystem::exists(path_from_utf8(pasta), ec)) {
        ctx_.log.log("Erro: Pasta local '" + pasta + "' nao encontrada.");
        return false;
    }

    long long encontrados = 0;
    long long enviados = 0;
    try {
        SyncState db = init_db();
        // One client for the whole scan (its TLS sessions are reused).
        std::unique_ptr<HttpClient> client;
        bool write_checked = false;
        // A folder's files are looked up together before the first is visited: an accepted
        // upload changes only its own row, so each answer is the one a look-up at the file's
        // turn would give.
        std::vector<std::optional<double>> stored_times;
        const auto look_up_folder = [&](std::span<const std::string> caminhos) {
            stored_times = db.lookup_all(caminhos);
        };
        const auto visit = [&](const WalkedFile& file) {
            ++encontrados;
            const std::string& caminho = file.path_text();
            const std::optional<double> mtime = file.modification_time();
            if (!mtime) return;
            const std::optional<double>& stored = stored_times[file.position()];
            if (stored && *stored == *mtime) return;
            db.end_reads();
            // An upload the database then cannot record would be sent again at every scan.
            if (!write_checked) {
                db.check_writable();
                write_checked = true;
            }
            if (!upload_file(caminho, client)) return;
            db.record(caminho, *mtime);
            ++enviados;
            count_transfer(ctx_, ConfigStore::Direction::Upload);
        };
        walk_xml_files(pasta, visit, look_up_folder);
    } catch (const SyncStateError& e) {
        // The database is left as it is: it holds what was sent, and only its owner may decide
        // to repair or replace it.
        ctx_.log.log("Erro no banco de sincronizacao '" + db_file_name() + "': " + e.what() +
                     ". Varredura interrompida.");
        return false;
    }
    ctx_.log.log("Varredura finalizada. Escaneados: " + std::to_string(encontrados) +
                 " | Enviados: " + std::to_string(enviados));
    return true;
}

bool FolderSync::upload_file(const std::string& file_path) {
    std::unique_ptr<HttpClient> client;
    return upload_file(file_path, client);
}

bool FolderSync::upload_file(const std::string& file_path, std::unique_ptr<HttpClient>& client) {
    const std::string arquivo = file_name_of(file_path);
    ctx_.log.log("Analisando: " + arquivo + "...");
    // One read serves both the inspection and the body. A file that cannot be read still gets
    // the inspection's path search, and then fails as unreadable when its bytes are needed.
    const std::optional<std::string> bytes = read_file_bytes(file_path);
    const XmlInfo info =
        bytes ? inspect_xml_bytes(*bytes, file_path, ctx_.clock) : extract_xml_info(file_path, ctx_.clock);
    if (info.cnpj.empty()) {
        ctx_.log.log("  -> CNPJ nao encontrado em " + arquivo + ", pulando.");
        return false;
    }
    try {
        if (!bytes) throw std::runtime_error("nao foi possivel ler o arquivo '" + file_path + "'");
        return send_upload(arquivo, *bytes, info, client);
    } catch (const HttpError& e) {
        ctx_.log.log(api_failure_line(e.status(), e.body(), arquivo));
    } catch (const std::exception& e) {
        ctx_.log.log("  -> Erro de rede/leitura para " + arquivo + ": " + e.what());
    } catch (...) {
        ctx_.log.log("  -> Erro de rede/leitura para " + arquivo + ": falha desconhecida");
    }
    return false;
}

bool FolderSync::send_upload(const std::string& arquivo, const std::string& bytes, const XmlInfo& info,
                             std::unique_ptr<HttpClient>& client) {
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
    request.body = build_upload_body(boundary, arquivo, bytes, info);
    // A redirect would turn the POST into a GET without the file (and take the password
    // header along to wherever it points); the 3xx is reported as the service's failure.
    request.follow_redirects = false;

    if (!client) client = std::make_unique<HttpClient>();
    const HttpResponse response = client->send(request, timeouts_);
    const UploadVerdict verdict = judge_success_answer(response.body, arquivo, info.cnpj, info.tipo);
    ctx_.log.log(verdict.line);
    return verdict.accepted;
}

}  // namespace orvanta
