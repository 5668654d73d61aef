// The platform's file access used by the folder scan and the upload: reading one regular file
// through one handle, and listing a folder with its entries' kinds and times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

std::string read_all(InputFile& file, std::size_t piece) {
    std::string out(piece, '\0');
    std::string all;
    for (;;) {
        const std::ptrdiff_t n = file.read(out.data(), piece);
        EXPECT_GE(n, 0);
        if (n <= 0) return all;
        all.append(out.data(), static_cast<std::size_t>(n));
    }
}

TEST(InputFile, ReadsARegularFileOrALinkToOne) {
    TempDir dir;
    std::string bytes(70000, 'x');
    bytes[0] = '<';
    bytes.back() = '>';
    write_file(dir / "a.xml", bytes);
    fs::create_symlink(dir / "a.xml", dir / "link.xml");
    for (const char* name : {"a.xml", "link.xml"}) {
        std::optional<InputFile> file = InputFile::open(dir / name);
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_EQ(file->size(), bytes.size());
        EXPECT_EQ(read_all(*file, 4096), bytes);
    }
}

// A folder, a missing path and a pipe are not files to read; opening the pipe must not wait
// for a writer that never comes.
TEST(InputFile, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    fs::create_directories(dir / "folder.xml");
    ASSERT_EQ(::mkfifo((dir / "pipe.xml").c_str(), 0600), 0);
    fs::create_symlink(dir / "missing.xml", dir / "dangling.xml");
    for (const char* name : {"folder.xml", "missing.xml", "pipe.xml", "dangling.xml"}) {
        EXPECT_FALSE(InputFile::open(dir / name).has_value()) << name;
    }
}

// The size comes from the open file: a file replaced by rename after opening still reads as
// the version that was opened, whole.
TEST(InputFile, SizeAndBytesBelongToTheOpenedVersion) {
    TempDir dir;
    write_file(dir / "a.xml", "<old/>");
    std::optional<InputFile> file = InputFile::open(dir / "a.xml");
    ASSERT_TRUE(file.has_value());
    write_file(dir / "b.xml", "<a much longer new version/>");
    fs::rename(dir / "b.xml", dir / "a.xml");
    EXPECT_EQ(file->size(), 6u);
    EXPECT_EQ(read_all(*file, 2), "<old/>");
}

struct Seen {
    std::string name;
    ListedEntry::Kind kind;
    bool operator<(const Seen& o) const { return name < o.name; }
    bool operator==(const Seen&) const = default;
};

TEST(FolderListing, KindsTellFoldersFromLinksAndFiles) {
    TempDir dir;
    const fs::path w = dir / "w";
    write_file(w / "a.xml", "<x/>");
    fs::create_directories(w / "sub");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", w / "linked");
    fs::create_symlink(w / "a.xml", w / "l.xml");
    fs::create_symlink(w / "missing.xml", w / "dangling.xml");

    std::optional<FolderListing> listing = FolderListing::open(w, false);
    ASSERT_TRUE(listing.has_value());
    std::vector<ListedEntry> entries;
    ASSERT_TRUE(listing->list(entries));
    std::vector<Seen> seen;
    for (const ListedEntry& e : entries) seen.push_back({e.name, e.kind});
    std::sort(seen.begin(), seen.end());
    using K = ListedEntry::Kind;
    EXPECT_EQ(seen, (std::vector<Seen>{{"a.xml", K::File},
                                       {"dangling.xml", K::File},
                                       {"l.xml", K::File},
                                       {"linked", K::LinkToFolder},
                                       {"sub", K::Folder}}));

    // Times are read through the open folder, a link's being its file's.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1712345678, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (w / "a.xml").c_str(), times, 0), 0);
    for (const ListedEntry& e : entries) {
        const std::optional<FileTime> t = listing->modification_time(e);
        if (e.name == "a.xml" || e.name == "l.xml") {
            ASSERT_TRUE(t.has_value()) << e.name;
            EXPECT_EQ(t->seconds, 1712345678);
            EXPECT_EQ(t->nanoseconds, 123456789);
        } else if (e.name == "dangling.xml") {
            EXPECT_FALSE(t.has_value());
        }
    }
}

// The watch folder may be a link to a folder; a listed sub-folder is opened without following
// one, so a folder swapped for a link after it was listed is not entered.
TEST(FolderListing, FollowsALinkOnlyWhenAsked) {
    TempDir dir;
    write_file(dir / "real" / "a.xml", "<x/>");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_TRUE(FolderListing::open(dir / "link", true).has_value());
    EXPECT_FALSE(FolderListing::open(dir / "link", false).has_value());
    EXPECT_FALSE(FolderListing::open(dir / "real" / "a.xml", true).has_value());
    EXPECT_FALSE(FolderListing::open(dir / "missing", true).has_value());
}

}  // namespace
}  // namespace orvanta
