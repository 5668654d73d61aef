/*
 * Checks how ConfigStore builds its record from sync_config.json, when it writes that file and
 * what reaches it under threads, slow writes and a moving clock. A test plants a file at the
 * store's path if it needs one, loads through TestAgent, then changes the record in memory and
 * compares it with the bytes on disk. The two may differ on purpose: counting updates the record
 * at once and the file later, so tests that need the file current flush first. The planted files
 * mostly carry the date 2026-12-15, the test clock's today, because an older date makes loading
 * reset the daily counters and rewrite the file.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::TestAgent;
using testing::write_file;

// The order matters as well as the names: it is the order of a record built without a file, and
// the tests compare key lists as vectors. A key added to the defaults must be added here in the
// same place, and in the text WritesTheExactFormat expects.
const std::vector<std::string> kDefaultKeys = {"api_url",
                                               "watch_folder",
                                               "download_folder",
                                               "db_file",
                                               "username",
                                               "password",
                                               "interval_seconds",
                                               "contador_geral",
                                               "contador_diario",
                                               "contador_download_geral",
                                               "contador_download_diario",
                                               "contador_data",
                                               "gfe_ativo",
                                               "gfe_pasta_destino",
                                               "gfe_usuario_rede",
                                               "gfe_senha_rede",
                                               "ultima_verificacao_update"};

std::vector<std::string> keys_of(const ConfigStore::Record& record) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    return keys;
}

// Gives the key order expected after loading a file that holds only some keys: the file's own keys
// first, in the file's order, then the missing defaults in theirs. For example, {"username"} gives
// username, api_url, watch_folder, download_folder, db_file, password and so on, with username not
// repeated. A key that is no default, such as "extra", stays where it was put, so the list then
// has 18 names.
std::vector<std::string> with_front(std::vector<std::string> front) {
    for (const auto& key : kDefaultKeys) {
        if (std::find(front.begin(), front.end(), key) == front.end()) front.push_back(key);
    }
    return front;
}

// One starting file and what loading must make of it. The cases differ only in data, and the
// single test body below runs them all.
struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    std::vector<std::string> expected_keys;
    nlohmann::json expected_values;  // a subset of the record
    // When true, only the key order of the file on disk is checked; when false, its bytes must be
    // exactly those planted.
    bool file_rewritten;
};

class LoadConfig : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfig, BuildsTheRecordAndTouchesTheFileOnlyForADayChange) {
    const LoadCase& c = GetParam();
    TestAgent agent;  // today is 2026-12-15
    const auto path = agent.config.file();
    // With nullopt nothing is written, so loading meets a path where no file exists.
    if (c.file) write_file(path, *c.file);

    agent.load();
    const auto record = agent.config.snapshot();

    EXPECT_EQ(keys_of(record), c.expected_keys);
    // Only the listed keys are compared, but at() throws on an absent one, so a missing key fails
    // the case too. The comparison keeps JSON types apart: the number 60 does not equal the text
    // "60", which is how interval_as_number shows that a number from the file is not turned into
    // text.
    for (const auto& [key, value] : c.expected_values.items()) {
        EXPECT_EQ(record.at(key), value) << key;
    }
    if (!c.file) {
        EXPECT_FALSE(std::filesystem::exists(path));
    } else if (c.file_rewritten) {
        // Parsed as ordered_json because the plain json type sorts its keys, which would hide a
        // change of order.
        EXPECT_EQ(keys_of(nlohmann::ordered_json::parse(read_file(path))), c.expected_keys);
    } else {
        EXPECT_EQ(read_file(path), *c.file);
    }
}

// The unreadable files give the full defaults, so username is empty even where "ana" could be made
// out in the text. A file without contador_data, as in only_username, gets today's date in memory
// and counts as no day change, so it is not rewritten. In the last case 2026-12-14 becomes
// 2026-12-15: the daily counters 3 and 2 go to 0, the totals 7 and 5 stay, and the file is written
// back.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadConfig,
    ::testing::Values(
        LoadCase{"missing",
                 std::nullopt,
                 kDefaultKeys,
                 {{"api_url", "https://app.orvanta.com.br/api/upload-xml"},
                  {"watch_folder", "D:\\xml-saida\\xmls\\varandim\\saida"},
                  {"interval_seconds", "60"},
                  {"contador_data", "2026-12-15"},
                  {"gfe_ativo", false}},
                 false},
        LoadCase{
            "invalid_json", std::string("{\"username\": \"ana\""), kDefaultKeys, {{"username", ""}}, false},
        LoadCase{
            "json_array", std::string("[{\"username\": \"ana\"}]"), kDefaultKeys, {{"username", ""}}, false},
        LoadCase{"byte_order_mark",
                 std::string("\xEF\xBB\xBF{\"username\": \"ana\"}"),
                 kDefaultKeys,
                 {{"username", ""}},
                 false},
        LoadCase{
            "not_utf8", std::string("{\"username\": \"an\xE1\"}"), kDefaultKeys, {{"username", ""}}, false},
        LoadCase{"only_username",
                 std::string("{\"username\": \"ana\"}"),
                 with_front({"username"}),
                 {{"username", "ana"}, {"contador_data", "2026-12-15"}},
                 false},
        LoadCase{"extra_key_kept_in_place",
                 std::string("{\"api_url\": \"http://x/api/upload-xml\", \"extra\": {\"a\": [1, 2]}, "
                             "\"contador_data\": \"2026-12-15\"}"),
                 with_front({"api_url", "extra", "contador_data"}),
                 {{"api_url", "http://x/api/upload-xml"}, {"extra", {{"a", {1, 2}}}}},
                 false},
        LoadCase{"interval_as_number",
                 std::string("{\"interval_seconds\": 60, \"contador_data\": \"2026-12-15\"}"),
                 with_front({"interval_seconds", "contador_data"}),
                 {{"interval_seconds", 60}},
                 false},
        LoadCase{
            "yesterday_resets_daily_counters",
            std::string("{\"contador_geral\": 7, \"contador_diario\": 3, \"contador_download_geral\": 5, "
                        "\"contador_download_diario\": 2, \"contador_data\": \"2026-12-14\"}"),
            with_front({"contador_geral", "contador_diario", "contador_download_geral",
                        "contador_download_diario", "contador_data"}),
            {{"contador_geral", 7},
             {"contador_diario", 0},
             {"contador_download_geral", 5},
             {"contador_download_diario", 0},
             {"contador_data", "2026-12-15"}},
            true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(SaveConfigFile, WritesTheExactFormat) {
    TestAgent agent;
    agent.load();
    agent.config.with_record([](ConfigStore::Record& r) {
        r["watch_folder"] = "C:\\Notas\\Saída São Paulo";
        r["username"] = "joão";
        r["contador_geral"] = 12;
    });
    agent.config.save_config_file();

    // Compared byte for byte, so the four-space indent, the key order and the absence of a line
    // end after the closing brace are all part of the format.
    const std::string expected =
        "{\n"
        "    \"api_url\": \"https://app.orvanta.com.br/api/upload-xml\",\n"
        "    \"watch_folder\": \"C:\\\\Notas\\\\Saída São Paulo\",\n"
        "    \"download_folder\": \"D:\\\\ORVANTA-DOWNLOAD\",\n"
        "    \"db_file\": \"sync_state.db\",\n"
        "    \"username\": \"joão\",\n"
        "    \"password\": \"\",\n"
        "    \"interval_seconds\": \"60\",\n"
        "    \"contador_geral\": 12,\n"
        "    \"contador_diario\": 0,\n"
        "    \"contador_download_geral\": 0,\n"
        "    \"contador_download_diario\": 0,\n"
        "    \"contador_data\": \"2026-12-15\",\n"
        "    \"gfe_ativo\": false,\n"
        "    \"gfe_pasta_destino\": \"D:\\\\protheus\\\\xml-cte-gfe\",\n"
        "    \"gfe_usuario_rede\": \"\",\n"
        "    \"gfe_senha_rede\": \"\",\n"
        "    \"ultima_verificacao_update\": \"\"\n"
        "}";
    // Lines end the platform's way: "\r\n" on Windows.
    std::string expected_here;
    // Only the line ends between entries are real newline characters here; the backslashes inside
    // the paths are ordinary characters and pass through unchanged.
    for (char c : expected) {
        if (c == '\n')
            expected_here += agent.platform.text_line_end();
        else
            expected_here += c;
    }
    EXPECT_EQ(read_file(agent.config.file()), expected_here);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(agent.dir.path()), {}), 1)
        << "only sync_config.json (the secret folder is created only when a password is saved)";
}

TEST(SaveConfigFile, ReadOnlyFileStaysAndMemoryKeepsTheNewValues) {
    TestAgent agent;
    write_file(agent.config.file(), "{\"username\": \"old\", \"contador_data\": \"2026-12-15\"}");
    agent.load();
    // Set after loading, so that only the write asked for by the increment meets the read-only
    // file. On POSIX a rename ignores the mode of the file it replaces, so an unchanged file means
    // the store respected the mode itself.
    std::filesystem::permissions(agent.config.file(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    agent.config.increment(ConfigStore::Direction::Upload);

    EXPECT_EQ(read_file(agent.config.file()), "{\"username\": \"old\", \"contador_data\": \"2026-12-15\"}");
    EXPECT_EQ(agent.config.counter(Counter::Geral), 1);
}

TEST(Counters, TwoThreadsIncrementingLoseNothing) {
    TestAgent agent;
    // Thousands of writes: the bytes and the lock are under test here, not the disk's flush.
    agent.platform.durable_replace = false;
    agent.load();
    auto work = [&agent](ConfigStore::Direction d) {
        for (int i = 0; i < 1000; ++i) agent.config.increment(d);
    };
    std::thread a(work, ConfigStore::Direction::Upload);
    std::thread b(work, ConfigStore::Direction::Upload);
    std::thread c(work, ConfigStore::Direction::Download);
    // All three threads must end before the totals are read. An upload moves Geral and Diario, a
    // download the other two, so two upload threads of 1000 give 2000 and one download thread
    // gives 1000.
    a.join();
    b.join();
    c.join();

    EXPECT_EQ(agent.config.counter(Counter::Geral), 2000);
    EXPECT_EQ(agent.config.counter(Counter::Diario), 2000);
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 1000);
    EXPECT_EQ(agent.config.counter(Counter::DownloadDiario), 1000);
    // Increments write at most once a second, so the last ones may still be only in memory. The
    // whole record can be compared with the file because the passwords are empty; a saved one
    // would be sealed on disk.
    agent.config.flush_counters();
    const auto on_disk = nlohmann::ordered_json::parse(read_file(agent.config.file()));
    EXPECT_EQ(on_disk, agent.config.snapshot());
}

// The file is written outside the record's lock: while one thread's write is held up (a slow
// disk), others read and change the record without waiting, and a save asked meanwhile reaches
// the file through the writing thread's next write.
TEST(SaveConfigFile, ASlowWriteHoldsNobodyAndLosesNoChange) {
    TestAgent agent;
    agent.load();
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool writing = false;
    bool released = false;
    // Runs just before the new file takes the old one's place and holds the writing thread there.
    // Once released is set it returns at once, so the follow-up write passes without waiting.
    agent.platform.before_replace = [&](const std::filesystem::path&) {
        std::unique_lock lock(gate_mutex);
        if (released) return;
        writing = true;
        gate.notify_all();
        gate.wait(lock, [&] { return released; });
    };
    // A reset is used because it writes at once whatever the clock says. It needs its own thread,
    // since the call does not return until the gate opens.
    std::thread slow([&] { agent.config.reset_counter(Counter::Geral); });
    {
        std::unique_lock lock(gate_mutex);
        // The wait gives up gate_mutex, which lets the hook set writing; the predicate covers a
        // notification sent before this thread began to wait.
        gate.wait(lock, [&] { return writing; });
    }
    // The write is held: reading, counting and asking for a save all return at once.
    EXPECT_EQ(agent.config.counter(Counter::Geral), 0);
    agent.config.with_record([](ConfigStore::Record& r) { r["api_url"] = "http://novo/api/upload-xml"; });
    // Should this or the calls above wait for the held write, the test would hang, because the
    // same thread opens the gate further down.
    agent.config.save_config_file();
    {
        std::lock_guard lock(gate_mutex);
        released = true;
    }
    gate.notify_all();
    // The follow-up write happens on this thread, so the file can be read only after the join.
    slow.join();

    const auto on_disk = nlohmann::json::parse(read_file(agent.config.file()));
    EXPECT_EQ(on_disk.at("api_url"), "http://novo/api/upload-xml") << "the save asked meanwhile was written";
}

// Reads the file afresh on each call, so comparing it with counter() shows whether a count has
// been written or is only in memory.
long long geral_on_disk(TestAgent& agent) {
    return nlohmann::json::parse(read_file(agent.config.file())).at("contador_geral").get<long long>();
}

// Counting changes the record at once, the file at most once a second by the clock, and the
// file always catches up at a flush; resets write at once whatever the clock says.
TEST(Counters, TheFileFollowsAtMostOnceASecondAndAtEveryFlush) {
    TestAgent agent;
    agent.load();
    const auto t0 = agent.clock.now();
    const std::tm local = agent.clock.local_now();
    // Offsets are from t0, not from the previous call, and the local date stays the same so that
    // no day change resets the daily counter.
    auto at = [&](std::chrono::milliseconds offset) { agent.clock.set(t0 + offset, local); };
    using std::chrono::milliseconds;
    auto count = [&] { agent.config.increment(ConfigStore::Direction::Upload); };

    count();  // nothing written yet: due at once
    EXPECT_EQ(geral_on_disk(agent), 1);
    count();
    count();
    // One millisecond short of the second since the write at t0: the record reaches 4 and the file
    // stays at 1.
    at(milliseconds(999));
    count();
    EXPECT_EQ(agent.config.counter(Counter::Geral), 4);
    EXPECT_EQ(geral_on_disk(agent), 1);
    // Exactly one second is enough. The write carries the whole record, so the file jumps from 1
    // to 5.
    at(milliseconds(1000));
    count();
    EXPECT_EQ(geral_on_disk(agent), 5);
    count();
    EXPECT_EQ(geral_on_disk(agent), 5);
    agent.config.flush_counters();
    EXPECT_EQ(geral_on_disk(agent), 6);
    EXPECT_EQ(nlohmann::json::parse(read_file(agent.config.file())).at("contador_diario"), 6);

    // Nothing waiting: a flush leaves the file alone.
    write_file(agent.config.file(), "{\"contador_geral\": 99}");
    // The planted 99 differs from the 6 in memory, so any write by this flush would show.
    agent.config.flush_counters();
    EXPECT_EQ(geral_on_disk(agent), 99);

    // Within the same second as the last write, a reset still goes to the file at once.
    agent.config.reset_counter(Counter::Geral);
    EXPECT_EQ(geral_on_disk(agent), 0);

    // A clock set back does not hold the file back.
    at(milliseconds(-3600 * 1000));
    // The last timed write was at +1 s and the clock now reads one hour before t0, an elapsed time
    // of -3601 s. Waiting for it to reach one second would stop the file for over an hour.
    count();
    EXPECT_EQ(geral_on_disk(agent), 1);
}

// A counter stored as text reads as 0, even "5", and counts on to 1; the float 4.0 reads as 4 and
// counts on to 5.
TEST(Counters, OddStoredValuesReadAndCountFromZero) {
    TestAgent agent;
    write_file(agent.config.file(),
               "{\"contador_geral\": \"5\", \"contador_diario\": 4.0, \"contador_data\": \"2026-12-15\"}");
    agent.load();
    EXPECT_EQ(agent.config.counter(Counter::Geral), 0);
    EXPECT_EQ(agent.config.counter(Counter::Diario), 4);
    agent.config.increment(ConfigStore::Direction::Upload);
    EXPECT_EQ(agent.config.snapshot()["contador_geral"], 1);
    EXPECT_EQ(agent.config.snapshot()["contador_diario"], 5);
}

// Settings take text from whatever JSON type is stored: the number 60 becomes "60" and null
// becomes empty. The switch is on for a non-empty text such as "sim".
TEST(Settings, InitialValuesFollowTheRecord) {
    TestAgent agent;
    write_file(agent.config.file(),
               "{\"interval_seconds\": 60, \"username\": null, \"gfe_ativo\": \"sim\", \"contador_data\": "
               "\"2026-12-15\"}");
    agent.load();
    EXPECT_EQ(agent.settings.interval_var.get(), "60");
    EXPECT_EQ(agent.settings.username_var.get(), "");
    EXPECT_TRUE(agent.settings.gfe_ativo_var.get());

    // Each entry is raw JSON placed in the file without added quotes, so "0" here is the number
    // zero and the escaped pair of quotes is an empty text. Every value gets a fresh agent with
    // its own file.
    for (const char* off : {"false", "0", "0.0", "\"\"", "null"}) {
        TestAgent other;
        write_file(other.config.file(), std::string("{\"gfe_ativo\": ") + off + "}");
        other.load();
        EXPECT_FALSE(other.settings.gfe_ativo_var.get()) << off;
    }
}

}  // namespace
}  // namespace orvanta
