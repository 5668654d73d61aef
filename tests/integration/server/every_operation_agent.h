#pragma once

#include <string>

#include "config/config_keys.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"

namespace orvanta::testing {

// The NF-e the proxy cases send.
inline const std::string kProxiedNfe =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\"><ide><dhEmi>"
    "2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></"
    "nfeProc>\r\n";

// An agent with a valid account at the stand-in (reached at `upload_url`), a watch folder with one
// NF-e, a download folder and CT-e delivery on: every operation has something to do.
inline void prepare_for_every_operation(TestAgent& agent, const std::string& upload_url) {
    agent.platform.durable_replace = false;
    agent.load();
    agent.settings.api_url_var.set(upload_url);
    agent.settings.username_var.set(kUser);
    agent.settings.password_var.set(kPassword);
    agent.settings.watch_folder_var.set((agent.dir / "xml").string());
    agent.settings.download_folder_var.set((agent.dir / "notas").string());
    agent.settings.gfe_ativo_var.set(true);
    agent.settings.gfe_pasta_var.set((agent.dir / "gfe").string());
    write_file(agent.dir / "xml" / "nota.xml", kProxiedNfe);
    // The upload takes the account from the saved record, not the form.
    agent.config.with_record([](ConfigStore::Record& record) {
        record[keys::USERNAME] = kUser;
        record[keys::PASSWORD] = kPassword;
    });
}

}  // namespace orvanta::testing
