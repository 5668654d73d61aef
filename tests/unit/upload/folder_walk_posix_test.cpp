// Folder walk cases that need POSIX calls: folder permissions and nanosecond file times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_agent.h"
#include "upload/folder_walk.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> walk(const std::string& watch) {
    std::vector<std::string> seen;
    walk_xml_files(watch, [&](const std::string& text, const fs::path&) { seen.push_back(text); });
    return seen;
}

TEST(FolderWalk, UnlistableFolderIsPassedOver) {
    TempDir dir;
    if (geteuid() == 0) GTEST_SKIP() << "root lists every folder";
    write_file(dir / "w" / "a.xml", "<x/>");
    write_file(dir / "w" / "locked" / "b.xml", "<x/>");
    fs::permissions(dir / "w" / "locked", fs::perms::none);
    const auto seen = walk((dir / "w").string());
    fs::permissions(dir / "w" / "locked", fs::perms::owner_all);
    EXPECT_EQ(seen, std::vector<std::string>{(dir / "w" / "a.xml").string()});
}

TEST(ModificationTime, WholeSecondsPlusNanosecondsTimesOneE9) {
    TempDir dir;
    const auto file = dir / "a.xml";
    write_file(file, "<x/>");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1712345678, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto t = modification_time(file);
    ASSERT_TRUE(t.has_value());
    // The double earlier installations computed; not the nearest double to the decimal.
    EXPECT_EQ(*t, 1712345678.0 + 123456789.0 * 1e-9);
    EXPECT_EQ(*t, seconds_with_fraction(1712345678, 123456789));
    EXPECT_EQ(modification_time(dir / "missing.xml"), std::nullopt);
}

// The time a scan reads through the walk's open folder is the same double as the one read by
// path, for a file and for a link to one; a dangling link has none.
TEST(FolderWalk, TimesThroughTheOpenFolderMatchTimesByPath) {
    TempDir dir;
    const fs::path w = dir / "w";
    write_file(w / "s" / "a.xml", "<x/>");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1712345678, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (w / "s" / "a.xml").c_str(), times, 0), 0);
    fs::create_symlink(w / "s" / "a.xml", w / "l.xml");
    fs::create_symlink(w / "missing.xml", w / "dangling.xml");
    int visited = 0;
    walk_xml_files(w.string(), [&](const WalkedFile& file) {
        ++visited;
        EXPECT_EQ(file.path(), fs::path(file.path_text()));
        const std::optional<double> t = file.modification_time();
        EXPECT_EQ(t, modification_time(file.path())) << file.path_text();
        EXPECT_EQ(t.has_value(), file.path_text() != (w / "dangling.xml").string());
    });
    EXPECT_EQ(visited, 3);
}

}  // namespace
}  // namespace orvanta
