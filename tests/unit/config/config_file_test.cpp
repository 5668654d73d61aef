// The configuration file in a hostile or messy folder: what the agent reads, writes and leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TestAgent;
using testing::write_file;

std::string nested(int depth) {
    return "{\"username\": \"ana\", \"extra\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

struct UnreadableCase {
    const char* name;
    std::function<void(const fs::path&)> make;  // puts something at the configuration path
};

class UnreadableConfig : public ::testing::TestWithParam<UnreadableCase> {};

// Whatever stands at sync_config.json, loading returns with the defaults and leaves it as it was.
TEST_P(UnreadableConfig, GivesTheDefaultsAndLeavesTheFileAlone) {
    TestAgent agent;
    const fs::path path = agent.config.file();
    GetParam().make(path);
    const auto type_before = fs::symlink_status(path).type();
    const std::string bytes_before = fs::is_regular_file(path) ? read_file(path) : std::string();

    EXPECT_NO_THROW(agent.load());

    EXPECT_EQ(agent.config.snapshot(), ConfigStore::default_record(agent.clock, current_build()));
    EXPECT_EQ(fs::symlink_status(path).type(), type_before);
    if (fs::is_regular_file(path)) {
        EXPECT_TRUE(read_file(path) == bytes_before);
    }
    // A file that is there but not readable as JSON is named; anything else is no file at all.
    EXPECT_EQ(agent.config.unreadable_file_line().has_value(), fs::is_regular_file(path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableConfig,
    ::testing::Values(
        UnreadableCase{"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        UnreadableCase{"nested_twenty_thousand_deep",
                       [](const fs::path& p) { write_file(p, nested(20000)); }},
        UnreadableCase{"nested_one_past_the_limit", [](const fs::path& p) { write_file(p, nested(64)); }},
        UnreadableCase{"larger_than_ten_megabytes",
                       [](const fs::path& p) {
                           write_file(p, "{\"username\": \"ana\", \"extra\": \"" +
                                             std::string(10 << 20, 'x') + "\"}");
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    std::string bytes;
    std::string fault;
};

class UnparsableConfig : public ::testing::TestWithParam<FaultCase> {};

// The window keeps the defaults, names the file and the fault, and the file survives the save.
TEST_P(UnparsableConfig, IsNamedWithItsFaultAndKeptAsideAtTheFirstSave) {
    TestAgent agent;  // 2026-12-15 10:20:30
    const fs::path path = agent.config.file();
    write_file(path, GetParam().bytes);

    agent.load();

    EXPECT_EQ(agent.config.snapshot(), ConfigStore::default_record(agent.clock, current_build()));
    EXPECT_EQ(agent.config.unreadable_file_line(),
              "Erro: a configuracao 'sync_config.json' nao pode ser lida como JSON (" + GetParam().fault +
                  "); usando os valores padrao. O arquivo sera guardado como "
                  "'sync_config.json.danificado-20261215-102030' antes de a configuracao ser salva.");
    EXPECT_EQ(read_file(path), GetParam().bytes);

    agent.settings.username_var.set("ana");
    agent.config.with_record([](ConfigStore::Record& r) { r["username"] = "ana"; });
    agent.config.save_config_file();
    const fs::path aside = agent.dir / "sync_config.json.danificado-20261215-102030";
    EXPECT_EQ(read_file(aside), GetParam().bytes);
    EXPECT_EQ(nlohmann::json::parse(read_file(path)).at("username"), "ana");

    // Kept aside once: later saves write the file as usual.
    agent.config.with_record([](ConfigStore::Record& r) { r["username"] = "bia"; });
    agent.config.save_config_file();
    EXPECT_EQ(read_file(aside), GetParam().bytes);
    EXPECT_EQ(nlohmann::json::parse(read_file(path)).at("username"), "bia");
    const auto names = testing::names_in(agent.dir.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find(".danificado-") != std::string::npos; }),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnparsableConfig,
    ::testing::Values(
        FaultCase{"cut_in_the_middle",
                  "{\n    \"api_url\": \"http://127.0.0.1:8765/api/upload-xml\",\n    \"watch_fol",
                  "erro de sintaxe na linha 3, coluna 15"},
        FaultCase{"accented_text_before_the_fault", "{\"username\": \"Jos\xC3\xA9\" \"x\"}",
                  "erro de sintaxe na linha 1, coluna 23"},
        FaultCase{"byte_order_mark", "\xEF\xBB\xBF{}", "comeca com uma marca de ordem de bytes (BOM)"},
        FaultCase{"an_array", "[1, 2]", "o conteudo nao e um objeto JSON"},
        // Found by fuzzing: a number past a double's range escaped as the library's exception and
        // ended the agent.
        FaultCase{"number_too_large", "{\n  \"interval_seconds\": 777e77777777777777}",
                  "numero fora do intervalo na linha 2, coluna 23"},
        FaultCase{"empty", "", "erro de sintaxe na linha 1, coluna 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigLimits, AFileWithinTheLimitsIsRead) {
    TestAgent agent;
    // The top object and 63 nested arrays: 64 levels in all.
    write_file(agent.config.file(), nested(63));
    agent.load();
    EXPECT_EQ(agent.config.text(keys::USERNAME), "ana");

    TestAgent big;
    std::string text = "{\"username\": \"bia\", \"extra\": \"\"}";
    text.insert(text.size() - 2, (10 << 20) - text.size(), 'x');
    ASSERT_EQ(text.size(), 10u << 20);
    write_file(big.config.file(), text);
    big.load();
    EXPECT_EQ(big.config.text(keys::USERNAME), "bia");
}

// A folder where links can be made, or nothing (the test is then skipped).
bool links_made(const std::function<void()>& make_links) {
    try {
        make_links();
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

TEST(ConfigLoad, ALinkToAFolderGivesTheDefaults) {
    TestAgent agent;
    fs::create_directories(agent.dir / "elsewhere");
    if (!links_made([&] { fs::create_directory_symlink(agent.dir / "elsewhere", agent.config.file()); }))
        GTEST_SKIP() << "this system refuses symbolic links";
    EXPECT_NO_THROW(agent.load());
    EXPECT_EQ(agent.config.snapshot(), ConfigStore::default_record(agent.clock, current_build()));
    EXPECT_TRUE(fs::is_symlink(agent.config.file()));
}

// A link in the configuration's place (say to a file of root's) is neither read nor written
// through: the agent starts on the defaults, and neither the link nor what it names changes.
TEST(ConfigWrite, ALinkIsNeitherReadNorWrittenThrough) {
    TestAgent agent;
    const fs::path real = agent.dir / "shared" / "real.json";
    const std::string bytes = "{\"username\": \"ana\", \"contador_data\": \"2026-12-15\"}";
    write_file(real, bytes);
    if (!links_made([&] { fs::create_symlink(fs::path("shared") / "real.json", agent.config.file()); }))
        GTEST_SKIP() << "this system refuses symbolic links";
    agent.load();
    EXPECT_EQ(agent.config.text(keys::USERNAME), "");

    agent.config.increment(ConfigStore::Direction::Upload);
    agent.config.save_config_file();
    EXPECT_TRUE(fs::is_symlink(agent.config.file()));
    EXPECT_EQ(read_file(real), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(agent.dir / "shared"), {}), 1) << "no temporary left";
}

TEST(ConfigLoad, TemporariesOfAnInterruptedWriteAreRemoved) {
    TestAgent agent;
    const fs::path dir = agent.dir.path();
    write_file(agent.config.file(), "{\"username\": \"ana\", \"contador_data\": \"2026-12-15\"}");
    for (const char* name : {".sync_config.json.Ab3xYz", ".sync_config.json.4242.17.tmp"})
        write_file(dir / name, "{");
    // Not ours: other names, and a folder.
    for (const char* name : {".sync_config.jsonx", "sync_config.json.bak", ".other.json.Ab3xYz"}) {
        write_file(dir / name, "keep");
    }
    fs::create_directories(dir / ".sync_config.json.d");

    agent.load();
    EXPECT_FALSE(fs::exists(dir / ".sync_config.json.Ab3xYz"));
    EXPECT_FALSE(fs::exists(dir / ".sync_config.json.4242.17.tmp"));
    for (const char* name :
         {".sync_config.jsonx", "sync_config.json.bak", ".other.json.Ab3xYz", ".sync_config.json.d"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_EQ(agent.config.text(keys::USERNAME), "ana");
}

TEST(Counters, StopAtTheLargestValueInsteadOfOverflowing) {
    TestAgent agent;
    write_file(agent.config.file(),
               "{\"contador_geral\": 9223372036854775807, \"contador_diario\": 18446744073709551615, "
               "\"contador_data\": \"2026-12-15\"}");
    agent.load();
    EXPECT_EQ(agent.config.counter(Counter::Diario), LLONG_MAX);
    agent.config.increment(ConfigStore::Direction::Upload);
    EXPECT_EQ(agent.config.counter(Counter::Geral), LLONG_MAX);
    EXPECT_EQ(agent.config.counter(Counter::Diario), LLONG_MAX);
    const auto disk = nlohmann::json::parse(read_file(agent.config.file()));
    EXPECT_EQ(disk["contador_geral"], LLONG_MAX);
    EXPECT_EQ(disk["contador_diario"], LLONG_MAX);
}

}  // namespace
}  // namespace orvanta
