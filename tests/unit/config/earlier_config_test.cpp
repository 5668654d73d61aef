// The earlier build's configuration: its defaults, and a file of the current build kept intact.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "builds/build_profile.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::TestAgent;

// Keeps the record's own order, so comparing two results checks the position of the keys as well
// as their presence.
std::vector<std::string> keys_of(const ConfigStore::Record& record) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    return keys;
}

// The list is the current build's 17 keys without contador_download_geral and
// contador_download_diario, in the same order.
TEST(EarlierConfig, FifteenDefaultsWithItsOwnServiceAddressAndNoDownloadCounters) {
    TestAgent agent(earlier_build());
    agent.load();
    const auto record = agent.config.snapshot();
    EXPECT_EQ(keys_of(record),
              (std::vector<std::string>{"api_url", "watch_folder", "download_folder", "db_file", "username",
                                        "password", "interval_seconds", "contador_geral", "contador_diario",
                                        "contador_data", "gfe_ativo", "gfe_pasta_destino", "gfe_usuario_rede",
                                        "gfe_senha_rede", "ultima_verificacao_update"}));
    const std::string url = record["api_url"];
    EXPECT_EQ(url, std::string(earlier_build().default_api_url));
    // Guards against the two build profiles sharing one address; the next check fixes only its
    // scheme and its path.
    EXPECT_NE(url, std::string(current_build().default_api_url));
    EXPECT_TRUE(url.starts_with("https://") && url.ends_with("/api/upload-xml")) << url;
}

TEST(EarlierConfig, AFileOfTheCurrentBuildKeepsItsDownloadCountersAcrossTheDailyReset) {
    // Written by the current build yesterday, with every counter set.
    TestAgent agent(earlier_build());
    {
        // A second store on the same path, with a clock one day back, stamps the file 2026-12-14.
        // That date is what makes the later load a day change.
        FixedClock yesterday = testing::make_fixed_clock(2026, 12, 14);
        ConfigStore current(agent.config.file(), yesterday, agent.platform, current_build());
        current.load_config();
        current.with_record([](ConfigStore::Record& r) {
            r["contador_geral"] = 12;
            r["contador_diario"] = 4;
            r["contador_download_geral"] = 30;
            r["contador_download_diario"] = 6;
        });
        current.save_config_file();
    }

    // The day change resets contador_diario from 4 to 0 and writes the file.
    // contador_download_diario stays at 6, though it is a daily counter too, because this build
    // has no such key among its defaults and carries it along like any unknown one.
    agent.load();  // the earlier build, today
    const auto on_disk = nlohmann::ordered_json::parse(read_file(agent.config.file()));
    // Memory and disk get the same checks, so a value kept in the record but dropped by the write
    // would be caught.
    for (const auto& record : {agent.config.snapshot(), on_disk}) {
        EXPECT_EQ(record["contador_geral"], 12);
        EXPECT_EQ(record["contador_diario"], 0);
        EXPECT_EQ(record["contador_download_geral"], 30);
        EXPECT_EQ(record["contador_download_diario"], 6);
        EXPECT_EQ(record["contador_data"], "2026-12-15");
    }
    // Written back in their place, and untouched by a later save too.
    EXPECT_EQ(keys_of(on_disk), keys_of(agent.config.snapshot()));
    agent.config.increment(ConfigStore::Direction::Upload);
    // Loading has just written the file, so the increment may be held back by the once-a-second
    // limit; the flush makes sure 12 + 1 = 13 is on disk before it is read.
    agent.config.flush_counters();
    const auto after = nlohmann::ordered_json::parse(read_file(agent.config.file()));
    EXPECT_EQ(after["contador_geral"], 13);
    EXPECT_EQ(after["contador_download_geral"], 30);
    EXPECT_EQ(after["contador_download_diario"], 6);
}

}  // namespace
}  // namespace orvanta
