/*
 * Fills the live settings from a configuration record, tolerating JSON types a hand edit may have
 * left. Text fields go through one conversion and the check box through another, so a wrong type
 * changes what is shown but does not stop the load.
 */
#include "config/settings.h"

#include "config/config_keys.h"

namespace orvanta {

std::string field_text(const nlohmann::ordered_json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    // Numbers, booleans and anything else a hand edit left there show their JSON text.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool is_truthy(const nlohmann::ordered_json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<long long>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    // Only the length counts, so the texts "0" and "false" are both on.
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return true;
}

// Each set locks only its own cell, so a worker reading during the load can see some new fields
// beside old ones.
void Settings::load_from(const nlohmann::ordered_json& record) {
    auto text_of = [&record](const char* key) {
        auto it = record.find(key);
        // A missing key reads as empty, so it clears what the field held before.
        return it == record.end() ? std::string{} : field_text(*it);
    };
    api_url_var.set(text_of(keys::API_URL));
    watch_folder_var.set(text_of(keys::WATCH_FOLDER));
    download_folder_var.set(text_of(keys::DOWNLOAD_FOLDER));
    interval_var.set(text_of(keys::INTERVAL_SECONDS));
    username_var.set(text_of(keys::USERNAME));
    password_var.set(text_of(keys::PASSWORD));
    auto gfe = record.find(keys::GFE_ATIVO);
    gfe_ativo_var.set(gfe != record.end() && is_truthy(*gfe));
    gfe_pasta_var.set(text_of(keys::GFE_PASTA_DESTINO));
    gfe_usuario_rede_var.set(text_of(keys::GFE_USUARIO_REDE));
    gfe_senha_rede_var.set(text_of(keys::GFE_SENHA_REDE));
}

}  // namespace orvanta
