#include "config/settings.h"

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
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return true;
}

void Settings::load_from(const nlohmann::ordered_json& record) {
    auto text_of = [&record](const char* key) {
        auto it = record.find(key);
        return it == record.end() ? std::string{} : field_text(*it);
    };
    api_url_var.set(text_of("api_url"));
    watch_folder_var.set(text_of("watch_folder"));
    download_folder_var.set(text_of("download_folder"));
    interval_var.set(text_of("interval_seconds"));
    username_var.set(text_of("username"));
    password_var.set(text_of("password"));
    auto gfe = record.find("gfe_ativo");
    gfe_ativo_var.set(gfe != record.end() && is_truthy(*gfe));
    gfe_pasta_var.set(text_of("gfe_pasta_destino"));
    gfe_usuario_rede_var.set(text_of("gfe_usuario_rede"));
    gfe_senha_rede_var.set(text_of("gfe_senha_rede"));
}

}  // namespace orvanta
