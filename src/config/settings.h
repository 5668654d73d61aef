#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "config/value_cell.h"

namespace orvanta {

// The ten live settings fields the form edits. Workers read them directly (unsaved edits
// included); only the UI thread writes them. Texts are UTF-8.
struct Settings {
    ValueCell<std::string> api_url_var;
    ValueCell<std::string> watch_folder_var;
    ValueCell<std::string> download_folder_var;
    ValueCell<std::string> interval_var;
    ValueCell<std::string> username_var;
    ValueCell<std::string> password_var;
    ValueCell<bool> gfe_ativo_var;
    ValueCell<std::string> gfe_pasta_var;
    ValueCell<std::string> gfe_usuario_rede_var;
    ValueCell<std::string> gfe_senha_rede_var;

    // Sets every field from a configuration record: a JSON number shows its text, null shows
    // empty, and gfe_ativo follows the truthiness rule (false, 0, "" and null are off).
    void load_from(const nlohmann::ordered_json& record);
};

// The text a record value shows in a text field.
std::string field_text(const nlohmann::ordered_json& value);

// Truthiness of a record value: false, zero, an empty text, an empty array/object and null are off.
bool is_truthy(const nlohmann::ordered_json& value);

}  // namespace orvanta
