// File access where Windows has its own cases: a device name in place of a file, and the times
// the folder listing hands out with each name (FILETIME, 100 ns steps since 1601).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/input_file.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A reserved device name opens as a device, in any folder; it is not a file to read.
TEST(InputFile, RefusesADevice) {
    TempDir dir;
    EXPECT_FALSE(InputFile::open("NUL").has_value());
    EXPECT_FALSE(InputFile::open(dir / "NUL").has_value());
}

bool set_write_time(const fs::path& file, std::uint64_t ticks_since_1601) {
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME ft{static_cast<DWORD>(ticks_since_1601), static_cast<DWORD>(ticks_since_1601 >> 32)};
    const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    return ok;
}

TEST(FolderListing, ListedTimesAreUnixSecondsAndNanoseconds) {
    constexpr std::uint64_t kTicksTo1970 = 116444736000000000ULL;
    struct Case {
        std::uint64_t ticks;
        FileTime expected;
    };
    const std::vector<Case> cases{
        {kTicksTo1970 + 17123456781234567ULL, {1712345678, 123456700}},
        {kTicksTo1970, {0, 0}},
        // Half a second before 1970: the seconds go down, the nanoseconds stay positive.
        {kTicksTo1970 - 5000000ULL, {-1, 500000000}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "a.xml", "<x/>");
        ASSERT_TRUE(set_write_time(dir / "a.xml", c.ticks));
        std::optional<FolderListing> listing = FolderListing::open(dir.path(), false);
        ASSERT_TRUE(listing.has_value());
        std::vector<ListedEntry> entries;
        ASSERT_TRUE(listing->list(entries));
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].listed_time.has_value());
        const std::optional<FileTime> t = listing->modification_time(entries[0]);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->seconds, c.expected.seconds) << c.ticks;
        EXPECT_EQ(t->nanoseconds, c.expected.nanoseconds) << c.ticks;
    }
}

}  // namespace
}  // namespace orvanta
