// The folder's lock file met as something that is not the agent's own: the lock is refused and the
// file it would name keeps its bytes.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/temp_files.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

struct LockTrapCase {
    const char* name;
    // Makes `lock` lead to `target`, which already exists. A filesystem_error thrown here skips
    // the case instead of failing it.
    std::function<void(const fs::path& target, const fs::path& lock)> make;
};

class LockTrap : public ::testing::TestWithParam<LockTrapCase> {};

TEST_P(LockTrap, IsRefusedAndTheFileItNamesKeepsItsBytes) {
    testing::TempDir dir;
    const fs::path target = dir / "alheio.txt";
    testing::write_file(target, "nao e da agente");
    try {
        GetParam().make(target, dir / FolderLock::LOCK_FILE);
    } catch (const fs::filesystem_error&) {
        GTEST_SKIP() << "this system refuses to make it";
    }
    FolderLock lock;
    // Unusable is told apart from Held: nobody holds this folder, it is the file in the lock's
    // place that is refused.
    EXPECT_EQ(lock.try_take(dir.path(), "window"), FolderLock::Outcome::Unusable);
    EXPECT_FALSE(lock.error().empty());
    // Opening the lock's name for writing would reach the target, so truncating it or recording
    // "window" there would show here.
    EXPECT_EQ(testing::read_file(target), "nao e da agente");
}

INSTANTIATE_TEST_SUITE_P(Table, LockTrap,
                         ::testing::Values(LockTrapCase{"second_name",
                                                        [](const fs::path& target, const fs::path& lock) {
                                                            // Both names are now the same regular file, so a
                                                            // check of the file type alone would let it through.
                                                            fs::create_hard_link(target, lock);
                                                        }},
                                           LockTrapCase{"symbolic_link",
                                                        [](const fs::path& target, const fs::path& lock) {
                                                            fs::create_symlink(target, lock);
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

// `first` stays in scope, so the second attempt meets a lock still held, even within one process.
// The second asks as "headless", so a holder of "window" can only have come from the first one's
// record.
TEST(FolderLock, APlainFileIsTakenOnceAndHeldForTheNext) {
    testing::TempDir dir;
    FolderLock first;
    ASSERT_EQ(first.try_take(dir.path(), "window"), FolderLock::Outcome::Taken);
    FolderLock second;
    EXPECT_EQ(second.try_take(dir.path(), "headless"), FolderLock::Outcome::Held);
    EXPECT_EQ(second.holder(), "window");
}

}  // namespace
}  // namespace orvanta
