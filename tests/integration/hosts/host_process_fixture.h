#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "config/config_store.h"
#include "support/child_process.h"
#include "support/standin_fixture.h"
#include "support/state_rows.h"
#include "support/test_agent.h"

namespace orvanta::testing {

// One NF-e the upload accepts, issued by cnpj.
inline std::string nfe_xml(const std::string& cnpj = "11222333000181") {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide>"
           "<dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>" +
           cnpj + "</CNPJ></emit></infNFe></NFe></nfeProc>";
}

// The product executable run in a working folder of its own against the in-process stand-in,
// with a home of its own so nothing reaches the real user's files.
class HostProcessTest : public StandinTest {
protected:
    HostProcessTest() {
        std::filesystem::create_directories(watch());
        write_config({});
    }

    std::filesystem::path watch() const { return work / "xml"; }
    std::filesystem::path log_file() const { return work / "logs" / ("orvanta-" + today() + ".log"); }

    // The saved configuration: the stand-in's address and account, the watch folder, with
    // changes on top.
    void write_config(const nlohmann::ordered_json& changes) {
        nlohmann::ordered_json record{{"api_url", server.upload_url()},
                                      {"watch_folder", watch().string()},
                                      {"download_folder", (work / "download").string()},
                                      {"username", kUser},
                                      {"password", kPassword},
                                      {"interval_seconds", "1"}};
        for (const auto& [key, value] : changes.items()) record[key] = value;
        write_file(work / CONFIG_FILE, record.dump());
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    }

    ChildRun run_agent(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--workdir", work.path().string()});
        return run_child(ORVANTA_AGENT_EXE, arguments, environment());
    }

    // The date the agent names its log file by (the machine's local time).
    static std::string today() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return text;
    }

    TempDir work;
    TempDir home;
};

}  // namespace orvanta::testing
