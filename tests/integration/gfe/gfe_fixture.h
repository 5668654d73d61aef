#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/agent_timeouts.h"
#include "config/settings.h"
#include "gfe/gfe_delivery.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"

namespace orvanta::testing {

namespace fs = std::filesystem;

// A delivery agent pointed at a stand-in with the small service's two pending CT-e
// ("CTE1" as cte1.xml, "CTE2" without a file name), delivery ticked, the GFE folder a not yet
// existing folder two levels under the test folder.
class GfeRoundTest : public ::testing::Test {
public:
    explicit GfeRoundTest(AgentTimeouts timeouts = test_agent_timeouts())
        : agent(current_build(), timeouts), server(small_service()) {
        server.start();
        agent.load();
        agent.settings.api_url_var.set(server.upload_url());
        agent.settings.username_var.set(kUser);
        agent.settings.password_var.set(kPassword);
        agent.settings.gfe_ativo_var.set(true);
        agent.settings.gfe_pasta_var.set(pasta());
    }

    fs::path folder() const { return agent.dir / "protheus" / "xml-cte"; }
    std::string pasta() const { return folder().string(); }

    // The names in a folder, sorted; empty when it does not exist.
    static std::vector<std::string> names_in(const fs::path& dir) { return testing::names_in(dir); }

    // Replaces the service's pending list with these elements, sent exactly as given.
    void set_pending(const nlohmann::json& listings) {
        server.update_data([&](standin::StandinData& data) {
            data.gfe_pendentes.clear();
            for (const auto& listing : listings) {
                std::string chave;
                if (listing.is_object() && listing.contains("chave_acesso") &&
                    listing["chave_acesso"].is_string())
                    chave = listing["chave_acesso"].get<std::string>();
                data.gfe_pendentes.push_back({listing, chave});
            }
        });
    }

    // The pending list answer replaced by this body.
    void answer_list_with(int status, const std::string& body, const std::string& type = "application/json") {
        server.inject("/api/gfe/pendentes", standin::Fault::respond(status, body, type));
    }

    std::string delivered(const std::string& arquivo) const {
        return "GFE: " + arquivo + " entregue em '" + pasta() + "'.";
    }

    static std::string closing(int entregues, int total) {
        return "GFE: rodada concluida. " + std::to_string(entregues) + " de " + std::to_string(total) +
               " CT-e entregues e confirmados.";
    }

    TestAgent agent;
    standin::StandinServer server;
};

// Runs a test body with the process's working folder moved, so that a share path such as
// "\\srv\share" (a plain relative name on this system) lands inside the test folder.
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() {
        std::error_code ec;
        fs::current_path(previous_, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

}  // namespace orvanta::testing
