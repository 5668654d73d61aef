// File access where POSIX has its own cases: a pipe in place of a file, and file times set to
// the nanosecond, read through the open folder and through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/input_file.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Opening a pipe must not wait for a writer that never comes.
TEST(InputFile, RefusesAPipe) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.xml").c_str(), 0600), 0);
    EXPECT_FALSE(InputFile::open(dir / "pipe.xml").has_value());
}

// Times are read through the open folder, a link's being its file's.
TEST(FolderListing, TimesAreTheFilesOwnToTheNanosecond) {
    TempDir dir;
    const fs::path w = dir / "w";
    write_file(w / "a.xml", "<x/>");
    fs::create_symlink(w / "a.xml", w / "l.xml");
    fs::create_symlink(w / "missing.xml", w / "dangling.xml");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1712345678, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (w / "a.xml").c_str(), times, 0), 0);

    std::optional<FolderListing> listing = FolderListing::open(w, false);
    ASSERT_TRUE(listing.has_value());
    std::vector<ListedEntry> entries;
    ASSERT_TRUE(listing->list(entries));
    ASSERT_EQ(entries.size(), 3u);
    for (const ListedEntry& e : entries) {
        const std::optional<FileTime> t = listing->modification_time(e);
        if (e.name == "dangling.xml") {
            EXPECT_FALSE(t.has_value());
            continue;
        }
        ASSERT_TRUE(t.has_value()) << e.name;
        EXPECT_EQ(t->seconds, 1712345678);
        EXPECT_EQ(t->nanoseconds, 123456789);
    }
}

}  // namespace
}  // namespace orvanta
