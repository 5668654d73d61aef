// A delivery round with a pending list far above the old answer cap, and what a killed round left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gfe_fixture.h"
#include "text/base64.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;

AgentTimeouts waits_for_a_large_answer() {
    AgentTimeouts timeouts = test_agent_timeouts();
    // Serving a quarter of a gigabyte from a debug build of the stand-in on a loaded machine
    // takes a while before the first byte; what is tested here is the size, not the wait.
    timeouts.server.json.wait = std::chrono::seconds(60);
    return timeouts;
}

class LargeGfeList : public GfeRoundTest {
protected:
    LargeGfeList() : GfeRoundTest(waits_for_a_large_answer()) {}
};

TEST_F(LargeGfeList, AFullListOfLargeCteIsDelivered) {
    // The service sends at most 50 at a time; 50 of 5 MB each (as sent, Base64) is the list
    // a round must take whole.
    constexpr int kCount = 50;
    // Pieces of whole 3-byte groups encode on their own, so the bulk is encoded once.
    const std::string filler(3'749'970, 'c');
    const std::string end = "</cteProc>";
    const std::string encoded_filler = base64_encode(filler);
    std::string body = R"({"success": true, "pendentes": [)";
    json confirmable = json::array();
    for (int i = 0; i < kCount; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        const std::string tag = "<cteProc n=\"" + n + "\">  ";  // 18 bytes
        if (i > 0) body += ",";
        body += R"({"chave_acesso": "CTE)" + n + R"(", "nome_arquivo": "cte)" + n +
                R"(.xml", "xml_base64": ")" + base64_encode(tag) + encoded_filler + base64_encode(end) +
                "\"}";
        confirmable.push_back({{"chave_acesso", "CTE" + n}});
    }
    body += "]}";
    set_pending(confirmable);
    answer_list_with(200, body);
    body.clear();
    body.shrink_to_fit();

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    EXPECT_EQ(agent.messages().back(), closing(kCount, kCount));
    EXPECT_EQ(server.confirmed_ctes().size(), static_cast<std::size_t>(kCount));
    ASSERT_EQ(names_in(folder()).size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(fs::file_size(folder() / "cte49.xml"), 18 + filler.size() + end.size());
    EXPECT_EQ(read_file(folder() / "cte07.xml").substr(0, 20), "<cteProc n=\"07\">  cc");
}

TEST_F(GfeRoundTest, TemporariesOfAKilledRoundAreRemovedAndNothingElse) {
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::vector<std::string> leftovers = {".cte1.xml.Ab3dE9", ".CTE2.XML.1234.5678.tmp"};
    // The folder is the ERP's: only names the agent's own writes of CT-e leave are taken, and
    // only when older than the round.
    const std::vector<std::string> kept = {".cte3.xml.Zz9yX8", ".config.Ab3dE9", ".erp.1234.5678.tmp",
                                           "importar.xml", ".cte4.xml.abc"};
    for (const auto& name : leftovers) {
        write_file(folder() / name, "<cteProc>meio");
        fs::last_write_time(folder() / name, an_hour_ago);
    }
    for (const auto& name : kept) {
        write_file(folder() / name, "<outro/>");
        fs::last_write_time(folder() / name,
                            name == kept[0] ? an_hour_ago + std::chrono::hours(2) : an_hour_ago);
    }
    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    const auto lines = agent.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "GFE: 2 arquivo(s) temporario(s) de rodadas interrompidas removido(s).");
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(folder() / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder() / name)) << name;
}

}  // namespace
}  // namespace orvanta::testing
