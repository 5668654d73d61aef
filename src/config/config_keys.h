#pragma once

namespace orvanta {

// The keys of the configuration record, as they stand in sync_config.json.
namespace keys {
inline constexpr const char* API_URL = "api_url";
inline constexpr const char* WATCH_FOLDER = "watch_folder";
inline constexpr const char* DOWNLOAD_FOLDER = "download_folder";
inline constexpr const char* DB_FILE = "db_file";
inline constexpr const char* USERNAME = "username";
inline constexpr const char* PASSWORD = "password";
inline constexpr const char* INTERVAL_SECONDS = "interval_seconds";
inline constexpr const char* CONTADOR_GERAL = "contador_geral";
inline constexpr const char* CONTADOR_DIARIO = "contador_diario";
inline constexpr const char* CONTADOR_DOWNLOAD_GERAL = "contador_download_geral";
inline constexpr const char* CONTADOR_DOWNLOAD_DIARIO = "contador_download_diario";
inline constexpr const char* CONTADOR_DATA = "contador_data";
inline constexpr const char* GFE_ATIVO = "gfe_ativo";
inline constexpr const char* GFE_PASTA_DESTINO = "gfe_pasta_destino";
inline constexpr const char* GFE_USUARIO_REDE = "gfe_usuario_rede";
inline constexpr const char* GFE_SENHA_REDE = "gfe_senha_rede";
inline constexpr const char* ULTIMA_VERIFICACAO_UPDATE = "ultima_verificacao_update";
// Written by hand only, and read only when present: the proxy of the office network.
inline constexpr const char* PROXY = "proxy";
inline constexpr const char* PROXY_USUARIO = "proxy_usuario";
inline constexpr const char* PROXY_SENHA = "proxy_senha";
}  // namespace keys

// The four transfer counters: uploads and downloads, each in total and today.
enum class Counter { Geral, Diario, DownloadGeral, DownloadDiario };

// The record key that holds a counter.
constexpr const char* counter_key(Counter counter) {
    switch (counter) {
        case Counter::Geral:
            return keys::CONTADOR_GERAL;
        case Counter::Diario:
            return keys::CONTADOR_DIARIO;
        case Counter::DownloadGeral:
            return keys::CONTADOR_DOWNLOAD_GERAL;
        case Counter::DownloadDiario:
            return keys::CONTADOR_DOWNLOAD_DIARIO;
    }
    return keys::CONTADOR_GERAL;
}

}  // namespace orvanta
