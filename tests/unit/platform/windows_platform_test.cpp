// The Windows platform layer on Windows (run under Wine in CI): data protection, atomic replace,
// the process runner through the real C runtime, the detached launch and the executable's path.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_watcher.h"
#include "platform/platform.h"
#include "platform/stop_requests.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "platform/windows/windows_listing_entry.h"
#include "support/test_agent.h"
#include "upload/folder_walk.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ProcessOutcome::Kind;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

template <typename Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class WindowsPlatform : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secrets", RunMode::Packaged);

    // The helper program built beside this test.
    std::string child() const {
        return path_to_utf8(platform->executable_path()->parent_path() / "platform_child.exe");
    }
};

TEST_F(WindowsPlatform, KnowsItsExecutableAndRunMode) {
    EXPECT_TRUE(platform->is_windows());
    std::optional<fs::path> exe = platform->executable_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->filename(), "platform_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(*exe));
    EXPECT_EQ(platform->run_mode(), RunMode::Packaged);
    EXPECT_EQ(platform->text_line_end(), "\r\n");
}

TEST_F(WindowsPlatform, ProtectedSecretOpensOnlyUntouched) {
    std::optional<std::string> sealed = platform->protect_secret("s3nha \"forte\"\\");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->find("forte"), std::string::npos);
    EXPECT_EQ(platform->unprotect_secret(*sealed), "s3nha \"forte\"\\");
    // The blob ends with its integrity check; a changed tail must not open. (A flipped bit in the
    // middle may land in a field the check does not cover.)
    std::string tampered = *sealed;
    tampered.back() = static_cast<char>(tampered.back() ^ 0x01);
    EXPECT_EQ(platform->unprotect_secret(tampered), std::nullopt);
    EXPECT_EQ(platform->unprotect_secret("not a protected blob"), std::nullopt);
}

TEST_F(WindowsPlatform, AtomicReplaceOverwritesAndLeavesNoTemporaryFile) {
    const fs::path target = dir / "data" / "sync_config.json";
    write_file(target, "old content that is longer");
    ASSERT_TRUE(platform->atomic_replace(target, "new\r\n"));
    EXPECT_EQ(read_file(target), "new\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::error_code error;
    EXPECT_FALSE(platform->atomic_replace(target, "refused", &error));
    EXPECT_EQ(system_error_text(error), "permissao negada");
    EXPECT_EQ(read_file(target), "new\r\n");
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    // The system's own refusal, in the agent's words.
    error.clear();
    EXPECT_FALSE(platform->atomic_replace(dir / "sumiu" / "a.xml", "x", &error));
    EXPECT_EQ(system_error_text(error), "arquivo ou pasta nao encontrado");
}

TEST_F(WindowsPlatform, RunsProgramsAndGivesTheirExitCodes) {
    ProcessOutcome cmd = platform->run_program("cmd", {"/c", "exit 7"}, 60s);
    EXPECT_EQ(cmd.kind, Kind::Exited) << cmd.error;
    EXPECT_EQ(cmd.exit_code, 7);

    ProcessOutcome helper = platform->run_program(child(), {"exit", "3"}, 60s);
    EXPECT_EQ(helper.kind, Kind::Exited) << helper.error;
    EXPECT_EQ(helper.exit_code, 3);

    ProcessOutcome missing = platform->run_program("orvanta-no-such-program", {}, 10s);
    EXPECT_EQ(missing.kind, Kind::FailedToStart);
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(WindowsPlatform, BareNamesAreTheSystemsOwnProgramsNeverOnesInTheCurrentFolder) {
    // Impostors in the current folder, which the search order would try before the system
    // folder. Each test case runs in a process of its own, so moving this one's folder is safe.
    const fs::path planted = dir / "planted";
    fs::create_directories(planted);
    fs::copy_file(child(), planted / "cmd.exe");
    fs::copy_file(child(), planted / "net.exe");
    struct BackHome {
        fs::path home = fs::current_path();
        ~BackHome() {
            std::error_code ignored;
            fs::current_path(home, ignored);  // the temp folder cannot go while it is the current one
        }
    } back_home;
    fs::current_path(planted);

    ProcessOutcome cmd = platform->run_program("cmd", {"/c", "exit 7"}, 60s);
    EXPECT_EQ(cmd.kind, Kind::Exited) << cmd.error;
    EXPECT_EQ(cmd.exit_code, 7) << "99 is the planted helper's answer";
    ProcessOutcome net = platform->run_program("net", {"use"}, 60s);
    EXPECT_EQ(net.kind, Kind::Exited) << net.error;
    EXPECT_NE(net.exit_code, 99);

    // The detached launch too: the system's cmd writes the folder it runs in.
    LaunchRequest request{"cmd", {"/c", "cd > where.txt"}, planted};
    std::string error;
    ASSERT_TRUE(platform->launch_detached(request, &error)) << error;
    const fs::path where = planted / "where.txt";
    ASSERT_TRUE(
        within(30s, [&] { return fs::exists(where) && read_file(where).find('\n') != std::string::npos; }));
    const std::string line = read_file(where);
    EXPECT_TRUE(fs::equivalent(path_from_utf8(line.substr(0, line.find_first_of("\r\n"))), planted)) << line;

    // A program named by a relative path is neither: refused, not searched for.
    ProcessOutcome relative = platform->run_program("planted\\cmd.exe", {}, 10s);
    EXPECT_EQ(relative.kind, Kind::FailedToStart);
    EXPECT_FALSE(relative.error.empty());
}

TEST_F(WindowsPlatform, ArgumentsArriveThroughTheRuntimeExactlyAsGiven) {
    const std::vector<std::string> tricky{
        "plain",    "",        "minha senha",   R"(se"nha)",         R"(senha\)",   R"(minha senha\)",
        R"(a b\\)", R"(a\"b)", R"(p@ss w"rd\)", R"(C:\Meus Dados\)", "%PATH%&^|<>", "se\xC3\xA7\xC3\xA3o"};
    const fs::path out = dir / "args.txt";
    std::vector<std::string> args{"args", path_to_utf8(out)};
    args.insert(args.end(), tricky.begin(), tricky.end());
    ProcessOutcome outcome = platform->run_program(child(), args, 60s);
    ASSERT_EQ(outcome.kind, Kind::Exited) << outcome.error;
    ASSERT_EQ(outcome.exit_code, 0);
    std::string expected;
    for (const std::string& a : tricky) expected += std::to_string(a.size()) + ":" + a + "\n";
    EXPECT_EQ(read_file(out), expected);
}

TEST_F(WindowsPlatform, OutputIsDiscardedWithoutStallingTheProgram) {
    ProcessOutcome outcome = platform->run_program(child(), {"flood", "8000000"}, 60s);
    EXPECT_EQ(outcome.kind, Kind::Exited) << outcome.error;
    EXPECT_EQ(outcome.exit_code, 5);
}

TEST_F(WindowsPlatform, TimeLimitEndsTheProgramAndWhatItStarted) {
    // cmd starts the helper, which would write its marker after three seconds.
    const fs::path marker = dir / "late.txt";
    const auto start = std::chrono::steady_clock::now();
    ProcessOutcome outcome =
        platform->run_program("cmd", {"/c", child(), "later", "3000", path_to_utf8(marker)}, 1000ms);
    EXPECT_EQ(outcome.kind, Kind::TimedOut) << outcome.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(fs::exists(marker)) << "the program cmd started outlived the time limit";
}

TEST_F(WindowsPlatform, DetachedLaunchRunsInItsFolderAndOutlivesTheCall) {
    const fs::path work = dir / "work";
    fs::create_directories(work);
    LaunchRequest request{fs::path(child()), {"later", "1000", "marker.txt"}, work};
    std::string error;
    ASSERT_TRUE(platform->launch_detached(request, &error)) << error;
    EXPECT_FALSE(fs::exists(work / "marker.txt"));
    ASSERT_TRUE(within(
        30s, [&] { return fs::exists(work / "marker.txt") && !read_file(work / "marker.txt").empty(); }));
    EXPECT_TRUE(fs::equivalent(path_from_utf8(read_file(work / "marker.txt")), work));

    request.program = dir / "no-such-program.exe";
    EXPECT_FALSE(platform->launch_detached(request, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(WindowsPlatform, FileNameWithAnUnpairedSurrogateDoesNotStopTheScan) {
    // NTFS names are UTF-16 code units, not checked text: a lone surrogate is a valid name that
    // has no UTF-8 spelling.
    const fs::path watch = dir / "xml";
    write_file(watch / "a.xml", "<x/>");
    write_file(watch / "sub" / "c.xml", "<x/>");
    // Wine keeps Windows names as UTF-8 names on the host, so it refuses this one.
    if (!std::ofstream(watch / std::wstring(L"bad\xD800name.xml")))
        GTEST_SKIP() << "the file system refuses the name";
    std::vector<std::string> seen;
    walk_xml_files(path_to_utf8(watch),
                   [&](const std::string& text, const fs::path&) { seen.push_back(file_name_of(text)); });
    EXPECT_NE(std::find(seen.begin(), seen.end(), "a.xml"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "c.xml"), seen.end());
}

// What the listing makes of each entry the system hands out. Wine hands out only valid UTF-16
// names and makes no links, so those entries are fed in here directly.
TEST(WindowsListingEntry, EntriesBecomeNamesAndKindsOrArePassedOver) {
    struct Row {
        std::wstring name;
        DWORD attributes;
        DWORD reparse_tag;
        bool listed;
        ListedEntry::Kind kind;
        bool time_from_listing;
    };
    using K = ListedEntry::Kind;
    const std::vector<Row> rows{
        {L"a\xE7\xE3o.xml", FILE_ATTRIBUTE_ARCHIVE, 0, true, K::File, true},
        {L"sub", FILE_ATTRIBUTE_DIRECTORY, 0, true, K::Folder, false},
        {L"linked", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT, true,
         K::LinkToFolder, false},
        {L"synced", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_CLOUD, true,
         K::Folder, false},
        {L"placeholder.xml", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_CLOUD, true, K::File, true},
        {L"l.xml", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, true, K::File, false},
        {std::wstring(L"bad") + L'\xD800' + L"name.xml", FILE_ATTRIBUTE_ARCHIVE, 0, false, K::File, false},
        {std::wstring(L"x") + L'\xDC00' + L".xml", FILE_ATTRIBUTE_ARCHIVE, 0, false, K::File, false},
        {L".", FILE_ATTRIBUTE_DIRECTORY, 0, false, K::Folder, false},
        {L"..", FILE_ATTRIBUTE_DIRECTORY, 0, false, K::Folder, false},
    };
    std::vector<ListedEntry> entries;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        WIN32_FIND_DATAW data{};
        data.dwFileAttributes = row.attributes;
        data.dwReserved0 = row.reparse_tag;
        data.ftLastWriteTime = {1, 1};
        ASSERT_LT(row.name.size(), static_cast<std::size_t>(MAX_PATH));
        std::copy(row.name.begin(), row.name.end(), data.cFileName);
        const std::size_t before = entries.size();
        EXPECT_EQ(windows::append_listed_entry(data, entries), row.listed) << "row " << i;
        ASSERT_EQ(entries.size(), before + (row.listed ? 1 : 0));
        if (!row.listed) continue;
        const ListedEntry& e = entries.back();
        EXPECT_EQ(e.name, path_to_utf8(fs::path(row.name)));
        EXPECT_EQ(e.kind, row.kind) << e.name;
        EXPECT_EQ(e.listed_time.has_value(), row.time_from_listing) << e.name;
    }
    EXPECT_EQ(entries.front().name, "a\xC3\xA7\xC3\xA3o.xml");
}

// What --close-running sends an agent without a window: an event named after the folder, heard
// by the stop requests of the agent holding it.
TEST_F(WindowsPlatform, AStopAskedForAFolderReachesTheListenerOfThatFolderOnly) {
    fs::create_directories(dir / "agente");
    fs::create_directories(dir / "outro");
    EXPECT_FALSE(ask_folder_agent_to_stop(dir / "agente")) << "nobody listens yet";
    {
        std::atomic<int> stops{0};
        StopRequests listener([&] { ++stops; }, dir / "agente");
        EXPECT_FALSE(ask_folder_agent_to_stop(dir / "outro"));
        EXPECT_FALSE(ask_folder_agent_to_stop(dir / "sumiu"));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(stops, 0);

        // The same folder however it is spelt.
        EXPECT_TRUE(ask_folder_agent_to_stop(dir / "outro" / ".." / "AGENTE"));
        EXPECT_TRUE(within(5s, [&] { return stops == 1; }));
        EXPECT_TRUE(listener.requested());
    }
    EXPECT_FALSE(ask_folder_agent_to_stop(dir / "agente")) << "the channel goes with its listener";
}

// An issuing program that keeps its document open without sharing is still writing it: the
// watcher's passes wait for it. One that shares, as we do, is not in the way.
TEST(WindowsFolderWatcher, FileOpenWithoutSharingIsHeldByItsWriter) {
    TempDir dir;
    std::string failure;
    const std::unique_ptr<FolderWatcher> watcher = make_native_folder_watcher(dir.path(), failure);
    ASSERT_TRUE(watcher) << failure;
    const fs::path file = dir / "nota.xml";
    write_file(file, "<nfeProc/>");
    EXPECT_FALSE(watcher->held_by_writer(file));

    HANDLE exclusive =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(watcher->held_by_writer(file));
    CloseHandle(exclusive);

    HANDLE shared = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(watcher->held_by_writer(file));
    CloseHandle(shared);
}

}  // namespace
}  // namespace orvanta
