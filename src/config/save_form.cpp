/*
 * Copies the live form fields into the configuration record, then has the store write its file and
 * logs one line. Each field is read through its own cell's lock while the record's lock is held.
 */
#include "config/save_form.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "log/log.h"
#include "text/trim.h"

namespace orvanta {

void save_config(ConfigStore& config, const Settings& settings, Log& log) {
    config.with_record([&](ConfigStore::Record& record) {
        record[keys::API_URL] = trim(settings.api_url_var.get());
        record[keys::WATCH_FOLDER] = trim(settings.watch_folder_var.get());
        record[keys::DOWNLOAD_FOLDER] = trim(settings.download_folder_var.get());
        // The interval is stored as text, unchecked: a file holding the number 30 shows "30" in
        // the form and is saved back as the string "30".
        record[keys::INTERVAL_SECONDS] = trim(settings.interval_var.get());
        record[keys::USERNAME] = trim(settings.username_var.get());
        record[keys::PASSWORD] = trim(settings.password_var.get());
        record[keys::GFE_ATIVO] = settings.gfe_ativo_var.get();
        record[keys::GFE_PASTA_DESTINO] = trim(settings.gfe_pasta_var.get());
        record[keys::GFE_USUARIO_REDE] = trim(settings.gfe_usuario_rede_var.get());
        record[keys::GFE_SENHA_REDE] = settings.gfe_senha_rede_var.get();
    });
    // This must stay outside the block above, because saving takes the record's lock again and
    // that mutex is not recursive.
    config.save_config_file();
    log.log("Configuracoes salvas com sucesso.");
}

}  // namespace orvanta
