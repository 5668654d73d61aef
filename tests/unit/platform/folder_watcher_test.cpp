/*
 * Runs the system's own folder watcher on a real temporary folder and checks which paths it
 * reports. The fixture starts watching before a test body touches the disk, so the changes made
 * there fall within the watch. Tests then wait in short rounds, gathering paths relative to the
 * watched folder until the expected one appears. Waking from another thread and a folder that does
 * not exist are covered too.
 */
#include "platform/folder_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_files.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The system's own watcher on the machine the tests run on (inotify; ReadDirectoryChangesW
// under Wine).
class FolderWatcherTest : public ::testing::Test {
protected:
    // A null watcher leaves its reason in `failure`; tests assert on the pointer before using it.
    FolderWatcherTest() { watcher = make_native_folder_watcher(dir.path(), failure); }

    // Collects reports until `wanted` is among them or a few seconds have passed.
    bool reported_within(const fs::path& wanted, std::vector<fs::path>& seen) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            const FolderChanges changes = watcher->wait_for_changes(200ms);
            EXPECT_EQ(changes.failure, "");
            // The list belongs to the caller and is not cleared, so a path that came in an earlier
            // batch still counts.
            seen.insert(seen.end(), changes.paths.begin(), changes.paths.end());
            if (std::find(seen.begin(), seen.end(), wanted) != seen.end()) return true;
        }
        return false;
    }

    // Declared before the watcher and so destroyed after it.
    testing::TempDir dir;
    std::string failure;
    std::unique_ptr<FolderWatcher> watcher;
};

TEST_F(FolderWatcherTest, FileWrittenInANestedNewFolderIsReportedByItsOwnPath) {
    ASSERT_TRUE(watcher) << failure;
    fs::create_directories(dir / "nova" / "funda");
    std::vector<fs::path> seen;
    ASSERT_TRUE(reported_within(fs::path("nova"), seen));

    // By now the new folders are watched too: a file written there later is reported itself.
    testing::write_file(dir / "nova" / "funda" / "nota.xml", "<nfeProc/>");
    EXPECT_TRUE(reported_within(fs::path("nova") / "funda" / "nota.xml", seen));
}

TEST_F(FolderWatcherTest, FileRenamedIntoTheTreeIsReported) {
    ASSERT_TRUE(watcher) << failure;
    // The file is written outside the tree, so its arrival is a rename with no write inside; a
    // watcher that reacts to writes alone would miss it.
    testing::TempDir elsewhere;
    testing::write_file(elsewhere / "rascunho.xml", "<nfeProc/>");
    std::error_code ec;
    fs::rename(elsewhere / "rascunho.xml", dir / "chegou.xml", ec);
    if (ec) GTEST_SKIP() << "the two folders are on different volumes";
    std::vector<fs::path> seen;
    EXPECT_TRUE(reported_within(fs::path("chegou.xml"), seen));
}

TEST_F(FolderWatcherTest, WakeEndsAWaitAtOnce) {
    ASSERT_TRUE(watcher) << failure;
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        watcher->wake();
    });
    const auto before = std::chrono::steady_clock::now();
    const FolderChanges changes = watcher->wait_for_changes(30s);
    // Joined before the checks, since destroying a thread that is still joinable ends the program.
    waker.join();
    EXPECT_TRUE(changes.empty());
    // Far below the 30 s limit, so a wait that merely ran out fails, yet with room for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(FolderWatcherTest, MissingFolderCannotBeWatched) {
    std::string why;
    EXPECT_EQ(make_native_folder_watcher(dir / "nao-existe", why), nullptr);
    EXPECT_EQ(why, "pasta nao encontrada");
}

}  // namespace
}  // namespace orvanta
