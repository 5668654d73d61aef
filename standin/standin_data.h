#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::standin {

struct Account {
    std::string username;
    std::string password;
};

// A document the portal lists and serves. `listing` is the object exactly as the listing shows
// it (so tests can give odd shapes: an `id` instead of a `chave`, a missing type...).
struct Document {
    nlohmann::json listing;
    std::string key;  // first of chave, chave_acesso, id that is filled; served at /download/{key}
    std::string xml;  // bytes served by the download
};

// A CT-e waiting for delivery to GFE; `listing` carries chave_acesso, nome_arquivo, xml_base64.
struct PendingCte {
    nlohmann::json listing;
    std::string chave_acesso;
};

struct Release {
    std::string version;
    std::string executable;  // bytes served by the executable download
    std::string sha256;      // announced digest; the executable's own digest unless overridden
};

// Everything the stand-in serves. Loaded from a JSON file:
//   accounts:      [{"username", "password"}]
//   empresas:      [{"cnpj", "razao_social", "filiais": [{"cnpj", ...}]}]  (listed as given)
//   documentos:    [{"chave"|"chave_acesso"|"id", "cnpj_empresa", "tipo_documento", ...,
//                    "xml": text | "xml_file": path}]
//   gfe_pendentes: [{"chave_acesso", "nome_arquivo", "xml": text | "xml_base64": text}]
//   release:       {"version", "executable_text": text | "executable_file": path, "sha256"?}
// File paths are relative to the data file's folder.
struct StandinData {
    std::vector<Account> accounts;
    nlohmann::json empresas = nlohmann::json::array();
    std::vector<Document> documentos;
    std::vector<PendingCte> gfe_pendentes;
    std::optional<Release> release;

    static StandinData from_json(const nlohmann::json& root, const std::filesystem::path& base_dir = {});
    static StandinData load(const std::filesystem::path& file);

    // Helpers for tests and the loader.
    void add_document(nlohmann::json listing, std::string xml);
    // Adds `count` documents spread in turn over `cnpjs` (as their cnpj_empresa), types NFe,
    // CTe and NFSe in turn, each with a distinct 44-digit key and an XML body of about
    // `body_size` bytes. The same arguments always give the same documents.
    void generate_documents(int count, const std::vector<std::string>& cnpjs, std::size_t body_size = 512);
    void add_pending(std::string chave_acesso, std::string nome_arquivo, std::string xml);
    void publish(std::string version, std::string executable);
};

std::string sha256_hex(std::string_view bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace orvanta::standin
