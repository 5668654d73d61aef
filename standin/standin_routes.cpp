// The stand-in's endpoints: the paths, fields and answers the agent relies on.
#include <httplib.h>

#include <fstream>
#include <random>

#include "multipart.h"
#include "standin_server.h"
#include "text_util.h"

namespace orvanta::standin {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// standin_server.cpp declares the same text again, and intercept() there uses it to restore the
// header's real name. The two constants must stay equal, or handle_upload and the recorded
// requests would disagree about the Content-Type.
constexpr const char* kParkedContentType = "X-Standin-Parked-Content-Type";
constexpr const char* kSessionCookie = "orvanta_session";

// Strings placed in `body` must be valid UTF-8: dump() throws on anything else, and the exception
// handler set in install_routes then replaces the answer with a 500.
void send_json(Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

// Header values arrive as ISO-8859-1 bytes; accounts are kept in UTF-8.
std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes cover the whole upper
            // half. 0xE7 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x27 = 0xA7, which is "ç" in UTF-8.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// Walks the `name=value` pairs from left to right and returns the first match. A missing cookie
// and a cookie with an empty value both give an empty string, so callers treat empty as "no
// session".
std::string cookie_value(const Request& req, std::string_view name) {
    const std::string cookies = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < cookies.size()) {
        // find() gives npos for the last pair, which has no semicolon. Clamping to the size ends
        // that pair at the end of the text, and `pos = end + 1` then ends the loop.
        const auto end = std::min(cookies.find(';', pos), cookies.size());
        std::string_view pair(cookies.data() + pos, end - pos);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const auto eq = pair.find('=');
        // Only the first '=' separates name from value, so `a=b=c` yields `b=c`.
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            return std::string(pair.substr(eq + 1));
        }
        pos = end + 1;
    }
    return {};
}

// Builds 32 hexadecimal digits. Each thread seeds and keeps its own generator, so concurrent
// requests need no lock around it.
std::string new_token() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token.push_back(kHex[rng() % 16]);
    return token;
}

// A query number: `fallback` when absent, empty when present but not a whole number in range.
std::optional<long> query_number(const Request& req, const char* name, long fallback, long min, long max) {
    if (!req.has_param(name)) return fallback;
    const std::string text = req.get_param_value(name);
    // The length limit comes before the conversion: nine digits reach at most 999999999, which
    // fits even a 32-bit long, so std::stol cannot overflow. It counts leading zeros too, so
    // "0000000050" is refused although its value is 50.
    if (text.size() > 9 || !all_digits(text)) {
        return std::nullopt;
    }
    const long value = std::stol(text);
    // A number outside the range is refused, not clamped: with a range of 1 to 10000, both 0 and
    // 10001 make the caller answer 400.
    if (value < min || value > max) return std::nullopt;
    return value;
}

// handle_upload puts the year and month into a folder path without safe_component, and relies on
// this check to leave nothing but digits in them.
bool digits_of_size(const std::string& s, std::size_t size) {
    return s.size() == size && all_digits(s);
}

// The form's field names are the parameters handle_login reads. `%s` is replaced as text, not by
// printf, and must stay in the page: without it find() returns npos and replace() throws.
const char* kLoginPage = R"(<!DOCTYPE html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Orvanta - Entrar</title></head>
<body><h1>Orvanta</h1>%s
<form method="post" action="/login">
<label>Usuario <input name="username"></label>
<label>Senha <input name="password" type="password"></label>
<button type="submit">Entrar</button>
</form></body></html>
)";

// The notice is inserted as HTML, without escaping; both callers pass fixed text. An empty notice
// removes the placeholder and leaves no error paragraph.
std::string login_page(const std::string& notice) {
    std::string page = kLoginPage;
    page.replace(page.find("%s"), 2, notice.empty() ? "" : "<p class=\"erro\">" + notice + "</p>");
    return page;
}

}  // namespace

// Returns the user's name, or an empty string once the 401 has been written to `res`; the caller
// must then return without touching the response. It reads the current thread's recorded request,
// so intercept() has to run first on the same thread, which the route() wrapper ensures.
std::string StandinServer::header_user(const Request&, Response& res) {
    // The recorded request has the header bytes as sent; the library's copy is percent-decoded.
    const ReceivedRequest& current = current_request();
    const auto raw_user = current.header("X-Orvanta-User");
    const auto raw_pass = current.header("X-Orvanta-Pass");
    if (!raw_user || !raw_pass) {
        send_json(res, 401, {{"success", false}, {"error", "Credenciais ausentes"}});
        return {};
    }
    const std::string user = latin1_to_utf8(*raw_user);
    const std::string pass = latin1_to_utf8(*raw_pass);
    // Held until the function returns, so callers take mutex_ for their own work only after this
    // call.
    std::lock_guard lock(mutex_);
    for (const auto& account : data_.accounts) {
        // An empty return value means refusal, so an account with an empty username must not match
        // even if one is configured.
        if (!user.empty() && account.username == user && account.password == pass) return user;
    }
    send_json(res, 401, {{"success", false}, {"error", "Credenciais invalidas"}});
    return {};
}

// Same contract as header_user, for the portal pages: the user's name, or empty with the 401
// already written. The identity comes from the session cookie that handle_login sets, not from the
// credential headers.
std::string StandinServer::session_user(const Request& req, Response& res) {
    const std::string token = cookie_value(req, kSessionCookie);
    {
        // The inner block releases the lock before the refusal is serialized.
        std::lock_guard lock(mutex_);
        if (const auto it = sessions_.find(token); !token.empty() && it != sessions_.end()) return it->second;
    }
    send_json(res, 401, {{"success", false}, {"error", "Sessao invalida ou expirada"}});
    return {};
}

// Success and refusal differ by status and headers: 302 with a session cookie, or 200 with the
// login page again. A client that looks only for an error status would take a refusal for a login.
void StandinServer::handle_login(const Request& req, Response& res) {
    const std::string user = req.get_param_value("username");
    const std::string pass = req.get_param_value("password");
    std::lock_guard lock(mutex_);
    for (const auto& account : data_.accounts) {
        if (!user.empty() && account.username == user && account.password == pass) {
            const std::string token = new_token();
            // Each login adds a session beside the existing ones, so a second login of the same
            // user leaves the first token valid. Only non-empty names get here, which lets
            // session_user use an empty string for refusal.
            sessions_[token] = user;
            res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly");
            res.set_redirect("/painel", 302);
            return;
        }
    }
    // A refused login is answered at the login page itself, without a redirect.
    res.status = 200;
    res.set_content(login_page("Usuario ou senha invalidos."), "text/html; charset=utf-8");
}

// Filters first and pages afterwards, so `total` counts every match and not just the entries on
// the page returned.
void StandinServer::handle_documentos(const Request& req, Response& res) {
    if (session_user(req, res).empty()) return;
    const auto limit = query_number(req, "limit", 50, 1, 10000);
    const auto page = query_number(req, "page", 1, 1, 1000000);
    if (!limit || !page) {
        send_json(res, 400, {{"error", "Parametros de paginacao invalidos"}});
        return;
    }
    const std::string filial = req.has_param("filial") ? req.get_param_value("filial") : "";
    // Matches are copied while the lock is held and sliced after it is released, so the total and
    // the page come from the same snapshot even if the data changes meanwhile.
    json matching = json::array();
    {
        std::lock_guard lock(mutex_);
        for (const auto& doc : data_.documentos) {
            // contains() must come first, because operator[] on a const json object requires the
            // key to exist. A listing without the field gives null here.
            const json& cnpj = doc.listing.contains("cnpj_empresa") ? doc.listing["cnpj_empresa"] : json();
            // With a filter, a listing whose cnpj_empresa is missing or not text is left out;
            // without one it is listed. Blanks are trimmed from the listing's value only, so the
            // query must carry the bare number.
            if (!filial.empty() && !(cnpj.is_string() && trim(cnpj.get<std::string>(), " \t\r\n") == filial))
                continue;
            matching.push_back(doc.listing);
        }
    }
    const std::size_t total = matching.size();
    // Pages count from 1: page 3 with limit 50 starts at index 100, and with 120 matches it holds
    // the 20 entries from 100 to 119. A page past the end gives an empty `data` with status 200.
    const std::size_t first = static_cast<std::size_t>((*page - 1) * *limit);
    json data = json::array();
    for (std::size_t i = first; i < total && i < first + static_cast<std::size_t>(*limit); ++i) {
        data.push_back(matching[i]);
    }
    send_json(res, 200, {{"data", data}, {"page", *page}, {"limit", *limit}, {"total", total}});
}

// Moves a CT-e from the pending list to the confirmed list. Confirming the same key again gets a
// 404 unless the list held it twice, because the entry is already gone.
void StandinServer::handle_confirmar(const Request& req, Response& res) {
    if (header_user(req, res).empty()) return;
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
    // it gets the same 400 as a missing or non-text chave_acesso.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("chave_acesso") || !body["chave_acesso"].is_string()) {
        send_json(res, 400, {{"success", false}, {"error", "Informe chave_acesso"}});
        return;
    }
    const std::string chave = body["chave_acesso"].get<std::string>();
    // One lock covers the search, the removal and the record, so of two simultaneous confirmations
    // of a single entry just one succeeds.
    std::lock_guard lock(mutex_);
    auto& pending = data_.gfe_pendentes;
    const auto it = std::find_if(pending.begin(), pending.end(),
                                 [&](const PendingCte& p) { return p.chave_acesso == chave; });
    if (it == pending.end()) {
        send_json(res, 404, {{"success", false}, {"error", "CT-e nao esta pendente: " + chave}});
        return;
    }
    // Removes the first match only; a duplicate entry stays pending until it is confirmed in turn.
    pending.erase(it);
    confirmed_.push_back(chave);
    send_json(res, 200, {{"success", true}});
}

// Authenticates, parses the raw multipart body, validates the fields, optionally writes the file,
// and only then records the upload. A refusal at any step leaves uploads_ unchanged, although
// intercept() has already recorded the request itself.
void StandinServer::handle_upload(const Request& req, Response& res) {
    const std::string user = header_user(req, res);
    if (user.empty()) return;
    // For a multipart request the pre-routing handler has replaced Content-Type with
    // application/octet-stream, so the boundary is found only in the parked header.
    const std::string content_type = req.has_header(kParkedContentType)
                                         ? req.get_header_value(kParkedContentType)
                                         : req.get_header_value("Content-Type");
    std::string why;
    const auto parts = parse_multipart(req.body, multipart_boundary(content_type), &why);
    if (!parts) {
        send_json(res, 400, {{"erro", "Corpo multipart invalido: " + why}});
        return;
    }
    StoredUpload upload;
    upload.user = user;
    bool has_file = false;
    for (const auto& part : *parts) {
        // The file part counts only when it carries a filename; a plain field called "file" is
        // ignored. When a field is repeated, the last one wins.
        if (part.name == "file" && part.filename) {
            has_file = true;
            upload.filename = *part.filename;
            upload.content = part.content;
        } else if (part.name == "cnpj") {
            upload.cnpj = part.content;
        } else if (part.name == "tipo") {
            upload.tipo = part.content;
        } else if (part.name == "ano") {
            upload.ano = part.content;
        } else if (part.name == "mes") {
            upload.mes = part.content;
        }
    }
    std::string refusal;
    // The first failing check decides the message: a request with neither file nor month is told
    // about the file.
    if (!has_file || upload.filename.empty()) {
        refusal = "Nenhum arquivo enviado";
    } else if (upload.cnpj.empty()) {
        refusal = "CNPJ nao informado";
    } else if (upload.tipo != "NFe" && upload.tipo != "CTe" && upload.tipo != "NFSe") {
        refusal = "Tipo de documento invalido: " + upload.tipo;
    } else if (!digits_of_size(upload.ano, 4)) {
        refusal = "Ano invalido: " + upload.ano;
    } else if (!digits_of_size(upload.mes, 2) || upload.mes < "01" || upload.mes > "12") {
        // The length and digit check runs before the comparisons, so text order agrees with
        // numeric order: "00" sorts below "01" and "13" above "12", and both are refused.
        refusal = "Mes invalido: " + upload.mes;
    }
    if (!refusal.empty()) {
        send_json(res, 400, {{"erro", refusal}});
        return;
    }
    if (options_.upload_dir) {
        // Every component comes from the request, so each is reduced to a plain name: no
        // separator, no "..", nothing that leaves the upload folder.
        const auto folder = *options_.upload_dir / safe_component(upload.cnpj) / safe_component(upload.tipo) /
                            upload.ano / upload.mes;
        // A failure here throws, so the exception handler answers with an `error` field, unlike
        // the `erro` field this handler uses for its own refusals.
        std::filesystem::create_directories(folder);
        // Uploads that reduce to the same path overwrite each other on disk: "a b.xml" and
        // "a_b.xml" both become "a_b.xml". The records in uploads_ stay separate and keep the
        // names as sent.
        const auto target = folder / safe_component(upload.filename);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(upload.content.data(), static_cast<std::streamsize>(upload.content.size()));
        if (!out) {
            send_json(res, 500, {{"erro", "Falha ao gravar o arquivo"}});
            return;
        }
        upload.stored_at = target;
    }
    // Built before the upload is moved into uploads_, since its strings must not be read after the
    // move.
    const json answer = {
        {"mensagem", "Arquivo recebido com sucesso"}, {"arquivo", upload.filename}, {"cnpj", upload.cnpj}};
    {
        std::lock_guard lock(mutex_);
        uploads_.push_back(std::move(upload));
    }
    send_json(res, 200, answer);
}

// Sets the server's limits and handlers; prepare() calls it before the port is bound. httplib
// tries patterns in the order they were registered, so the catch-all routes at the end must stay
// last.
void StandinServer::install_routes() {
    server_->set_keep_alive_timeout(options_.keep_alive_seconds);
    // A web server keeps a connection for many requests (nginx: a thousand); the library's
    // default of five would add a reconnect every five files that the service never costs.
    server_->set_keep_alive_max_count(1000);
    // Without it a response written in two pieces waits for the client's delayed ACK (tens of
    // milliseconds on loopback), which would swamp every timing taken against the stand-in.
    server_->set_tcp_nodelay(true);
    // The library gives up on a client that takes no bytes for 5 s. A slow reader is the agent's
    // to judge with its own waits; the quarter-gigabyte answers of the limit tests, read by a
    // debug build under Wine, pause longer than that while the agent takes in what it has.
    server_->set_write_timeout(60, 0);

    // httplib parses a multipart body itself and never shows the raw bytes; tests need exactly
    // what the agent sent. So the Content-Type is parked under another name before the body is
    // read (the request object is ours to change; httplib only hands it over as const), and the
    // upload handler parses the raw body.
    server_->set_pre_routing_handler([](const Request& creq, Response&) {
        auto& req = const_cast<Request&>(creq);
        const auto it = req.headers.find("Content-Type");
        // Requests of other types, such as the login form and the JSON confirmation, keep their
        // Content-Type, and httplib still decodes form fields for them.
        if (it != req.headers.end() && multipart_boundary(it->second).size() > 0) {
            // Copied first, because erasing the header invalidates the iterator.
            const std::string original = it->second;
            req.headers.erase(it);
            req.headers.emplace(kParkedContentType, original);
            req.headers.emplace("Content-Type", "application/octet-stream");
        }
        // Unhandled tells httplib to go on to reading the body and matching routes; Handled would
        // end the request here.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Turns an exception thrown in a handler into a JSON 500, for example std::stoi rejecting a
    // hop count too large for an int. Anything not derived from std::exception keeps the general
    // text.
    server_->set_exception_handler([](const Request&, Response& res, std::exception_ptr ep) {
        std::string what = "erro interno";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        send_json(res, 500, {{"error", what}});
    });

    // Wraps a handler so that intercept() records the request and applies a fault first. When
    // intercept() returns true the response is already prepared and the handler is skipped; after
    // a delay fault it returns false and the handler answers as usual. A route registered without
    // this wrapper would be missing from the records, and header_user would read an older request.
    auto route = [this](auto handler) {
        return [this, handler](const Request& req, Response& res) {
            if (!intercept(req, res)) handler(req, res);
        };
    };

    server_->Get("/login", route([](const Request&, Response& res) {
                     res.set_content(login_page(""), "text/html; charset=utf-8");
                 }));
    server_->Post("/login", route([this](const Request& req, Response& res) { handle_login(req, res); }));
    // The pattern covers both "/" and "/painel". Without a session the visitor is redirected to
    // the login page, not given the 401 JSON that session_user writes.
    server_->Get("/(painel)?", route([this](const Request& req, Response& res) {
                     bool logged_in = false;
                     {
                         std::lock_guard lock(mutex_);
                         // A missing cookie looks up the empty string, which matches nothing
                         // because tokens have 32 characters.
                         logged_in = sessions_.count(cookie_value(req, kSessionCookie)) > 0;
                     }
                     if (!logged_in) {
                         res.set_redirect("/login", 302);
                         return;
                     }
                     res.set_content("<!DOCTYPE html><html><body><h1>Painel Orvanta</h1></body></html>",
                                     "text/html; charset=utf-8");
                 }));

    server_->Get("/api/empresas-lista", route([this](const Request& req, Response& res) {
                     if (session_user(req, res).empty()) return;
                     json list = json::array();
                     {
                         std::lock_guard lock(mutex_);
                         // Iterates by value on purpose: `filiais` is erased from the copy, while
                         // the stored company keeps it for the branch route below.
                         for (json empresa : data_.empresas) {
                             if (empresa.is_object()) empresa.erase("filiais");
                             list.push_back(std::move(empresa));
                         }
                     }
                     send_json(res, 200, {{"data", list}});
                 }));
    // The group accepts slashes, so a CNPJ written with its usual punctuation, which includes a
    // '/', still reaches this route.
    server_->Get(R"(/api/empresas/(.+)/filiais)", route([this](const Request& req, Response& res) {
                     if (session_user(req, res).empty()) return;
                     const std::string cnpj = req.matches[1];
                     std::lock_guard lock(mutex_);
                     for (const auto& empresa : data_.empresas) {
                         // Compares JSON values, so a company whose cnpj is missing (null) or
                         // stored as a number does not match the text from the path.
                         if (empresa.is_object() && empresa.value("cnpj", json()) == cnpj) {
                             // A known company without `filiais` gets an empty list and 200; only
                             // an unknown company gets 404.
                             send_json(res, 200, {{"data", empresa.value("filiais", json::array())}});
                             return;
                         }
                     }
                     send_json(res, 404, {{"error", "Empresa nao encontrada"}});
                 }));
    server_->Get("/api/documentos",
                 route([this](const Request& req, Response& res) { handle_documentos(req, res); }));
    server_->Get(R"(/download/(.+))", route([this](const Request& req, Response& res) {
                     if (session_user(req, res).empty()) return;
                     const std::string key = req.matches[1];
                     std::lock_guard lock(mutex_);
                     for (const auto& doc : data_.documentos) {
                         // A document without a key appears in the listing but cannot be
                         // downloaded. If two share a key, the first one is served.
                         if (!doc.key.empty() && doc.key == key) {
                             res.set_content(doc.xml, "application/xml");
                             return;
                         }
                     }
                     send_json(res, 404, {{"error", "Documento nao encontrado"}});
                 }));

    server_->Get("/api/gfe/pendentes", route([this](const Request& req, Response& res) {
                     if (header_user(req, res).empty()) return;
                     const auto limit = query_number(req, "limit", 50, 1, 10000);
                     if (!limit) {
                         send_json(res, 400, {{"success", false}, {"error", "limit invalido"}});
                         return;
                     }
                     json list = json::array();
                     {
                         std::lock_guard lock(mutex_);
                         for (const auto& p : data_.gfe_pendentes) {
                             // There is no page parameter: a client reaches later entries by
                             // confirming the earlier ones, since handle_confirmar removes them
                             // from this list.
                             if (list.size() >= static_cast<std::size_t>(*limit)) break;
                             list.push_back(p.listing);
                         }
                     }
                     send_json(res, 200, {{"success", true}, {"pendentes", list}});
                 }));
    server_->Post("/api/gfe/confirmar",
                  route([this](const Request& req, Response& res) { handle_confirmar(req, res); }));

    server_->Get("/api/lumaro/version", route([this](const Request& req, Response& res) {
                     if (header_user(req, res).empty()) return;
                     std::lock_guard lock(mutex_);
                     json answer = {{"success", true}};
                     // With no release, or one without a version, the answer is still a success,
                     // just without `version` and `sha256`. The download route differs: it answers
                     // 404 when there is no release and serves one whose version is empty.
                     if (data_.release && !data_.release->version.empty()) {
                         answer["version"] = data_.release->version;
                         answer["sha256"] = data_.release->sha256;
                     }
                     send_json(res, 200, answer);
                 }));
    server_->Get("/api/lumaro/download", route([this](const Request& req, Response& res) {
                     if (header_user(req, res).empty()) return;
                     std::lock_guard lock(mutex_);
                     if (!data_.release) {
                         send_json(res, 404, {{"success", false}, {"error", "Nenhuma versao publicada"}});
                         return;
                     }
                     res.set_content(data_.release->executable, "application/octet-stream");
                 }));

    server_->Post("/api/upload-xml",
                  route([this](const Request& req, Response& res) { handle_upload(req, res); }));

    // The inner hops of an injected redirect chain.
    auto hop = route([](const Request& req, Response& res) {
        const int left = std::stoi(req.matches[1]);
        const int status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 302;
        const std::string target = req.get_param_value("to");
        // get_param_value has decoded the target, so it must be encoded again for the next hop;
        // otherwise a '&' in the target would cut the `to` parameter short.
        res.set_redirect(left <= 1 ? target
                                   : "/__standin/hop/" + std::to_string(left - 1) +
                                         "?status=" + std::to_string(status) +
                                         "&to=" + httplib::detail::encode_query_param(target),
                         status);
    });
    // Registered for both methods because a client repeats a POST after a 307 or 308, but usually
    // switches to GET after a 302 or 303.
    server_->Get(R"(/__standin/hop/(\d+))", hop);
    server_->Post(R"(/__standin/hop/(\d+))", hop);

    // Anything else is recorded too (and can carry a fault) before its 404.
    auto unknown = route([](const Request&, Response& res) {
        send_json(res, 404, {{"error", "Rota nao encontrada"}});
    });
    server_->Get(".*", unknown);
    server_->Post(".*", unknown);
    server_->Put(".*", unknown);
    server_->Patch(".*", unknown);
    server_->Delete(".*", unknown);
}

}  // namespace orvanta::standin
