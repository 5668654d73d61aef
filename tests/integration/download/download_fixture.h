/*
 * Sets up the world the download tests share: an in-process service that knows two companies and
 * their documents, and an agent configured to log in to it and store files in a temporary folder.
 * A test changes the service's data or injects faults, calls download.do_download_notas(), and
 * then compares three traces: the agent's messages, the files in tree(), and the requests the
 * server recorded. The server has to be running before its address goes into the settings, which
 * the constructor takes care of. With the data unchanged, a first run stores five documents.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/agent_timeouts.h"
#include "config/settings.h"
#include "download/document_download.h"
#include "standin_server.h"
#include "support/test_agent.h"

namespace orvanta::testing {

// The same pair goes into the server's accounts and the agent's settings, so a login works until a
// test changes one side.
inline const std::string kDlUser = "ana";
inline const std::string kDlPassword = "segredo";

// Two companies with branches: Alfa (two branches) and Beta (one branch, a name that needs the
// sanitizer), and documents for most of them under every key and type form the service uses.
inline standin::StandinData two_companies() {
    using nlohmann::json;
    standin::StandinData data;
    data.accounts.push_back({kDlUser, kDlPassword});
    // Beta's branch has a name of its own, yet its folder is expected as "Filial 22222222000203 -
    // 22222222000203".
    data.empresas = json::array({
        {{"cnpj", "11111111000111"},
         {"razao_social", "Alfa Comercio Ltda"},
         {"filiais", json::array({{{"cnpj", "11111111000222"}}, {{"cnpj", "11111111000333"}}})}},
        {{"cnpj", "22222222000122"},
         {"razao_social", "Beta/Servicos S.A."},
         {"filiais", json::array({{{"cnpj", "22222222000203"}, {"razao_social", "Beta Filial Sul"}}})}},
    });
    data.add_document({{"chave", "A1"}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}},
                      "<nfe>A1</nfe>");
    // An empty `chave` gives way to `chave_acesso`, and of the type only the part after the dot is
    // used: CTe/A2.xml.
    data.add_document({{"chave", ""},
                       {"chave_acesso", "A2"},
                       {"cnpj_empresa", "11111111000111"},
                       {"tipo_documento", "TipoDocumento.CTe"}},
                      "<cte>A2</cte>");
    // The key is a number under `id` and has to become the text "77" in the file name and the
    // request.
    data.add_document({{"id", 77}, {"cnpj_empresa", "11111111000222"}, {"tipo_documento", "NFSe"}},
                      "<nfse>77</nfse>");
    // No key in any form, so it is skipped without an error. This is why the totals say five and
    // not six.
    data.add_document({{"cnpj_empresa", "11111111000222"}, {"tipo_documento", "NFe"}}, "<sem-chave/>");
    // A missing type is filed under OUTROS.
    data.add_document({{"chave", "B1"}, {"cnpj_empresa", "22222222000122"}}, "<nfe>B1</nfe>");
    // Nothing follows the dot here, so the type folder is Desconhecido, not OUTROS.
    data.add_document(
        {{"chave", "B2"}, {"cnpj_empresa", "22222222000203"}, {"tipo_documento", "TipoDocumento."}},
        "<x>B2</x>");
    return data;
}

// An agent pointed at an in-process stand-in, with the download folder <dir>/notas.
class DownloadTest : public ::testing::Test {
protected:
    explicit DownloadTest(standin::StandinData data = two_companies(),
                          const BuildProfile& profile = current_build(),
                          AgentTimeouts timeouts = test_agent_timeouts())
        : agent(profile, timeouts), server(std::move(data)) {
        // Started first, because the address read below belongs to a running server.
        server.start();
        agent.platform.durable_replace = false;
        agent.load();
        agent.settings.api_url_var.set(server.upload_url());
        agent.settings.username_var.set(kDlUser);
        agent.settings.password_var.set(kDlPassword);
        agent.settings.download_folder_var.set(root().string());
    }

    // The fixture does not create this folder; the run does, and some tests check that it has not.
    std::filesystem::path root() const { return agent.dir / "notas"; }

    // Every file under the download folder as "relative/path" (UTF-8, "/" on every system) -> bytes.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        // Before the first run there may be no folder, and the iterator below would throw on it.
        if (!std::filesystem::exists(root())) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
            // Folders are left out, so an empty one does not show; tests that care check it with
            // is_empty.
            if (entry.is_regular_file()) {
                const std::u8string rel = std::filesystem::relative(entry.path(), root()).generic_u8string();
                files[std::string(rel.begin(), rel.end())] = read_file(entry.path());
            }
        }
        return files;
    }

    // Requests whose path starts with `prefix`, in order.
    std::vector<standin::ReceivedRequest> requests_under(const std::string& prefix) const {
        std::vector<standin::ReceivedRequest> out;
        // Unlike requests_to, which the tests give one full path, this collects a whole group such
        // as "/download/".
        for (auto& r : server.requests()) {
            if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
        }
        return out;
    }

    // The queries of the listing requests, in order.
    std::vector<std::string> listing_queries() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests_to("/api/documentos")) out.push_back(r.query);
        return out;
    }

    // A start beyond the end is clamped, giving an empty list and not an invalid range.
    std::vector<std::string> messages_since(std::size_t first) const {
        const auto all = agent.messages();
        return {all.begin() + static_cast<long>(std::min(first, all.size())), all.end()};
    }

    std::string base() const { return server.base_url(); }

    // Declaration order matters: `download` refers to an object inside `agent`, so the agent must
    // be built first. On teardown the server goes before the agent.
    TestAgent agent;
    standin::StandinServer server;
    DocumentDownload& download = agent.core.document_download();
};

}  // namespace orvanta::testing
