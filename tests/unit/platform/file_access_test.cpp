// The platform's file access used by the folder scan and the upload: reading one regular file
// through one handle, and listing a folder with its entries' kinds. The cases that need the
// system's own calls (a pipe, setting file times) are in file_access_{posix,windows}_test.cpp.
#include <gtest/gtest.h>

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

// Creates links through make_links; false where the system refuses them (Windows grants symbolic
// links to some accounts only, and Wine to none), and those cases cannot be set up there.
template <typename MakeLinks>
bool links_made(MakeLinks make_links) {
    try {
        make_links();
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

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
    std::vector<std::string> names{"a.xml"};
    if (links_made([&] { fs::create_symlink(dir / "a.xml", dir / "link.xml"); })) names.push_back("link.xml");
    for (const std::string& name : names) {
        std::optional<InputFile> file = InputFile::open(dir / name);
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_EQ(file->size(), bytes.size());
        EXPECT_EQ(read_all(*file, 4096), bytes);
    }
}

TEST(InputFile, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    fs::create_directories(dir / "folder.xml");
    std::vector<std::string> names{"folder.xml", "missing.xml"};
    if (links_made([&] { fs::create_symlink(dir / "missing.xml", dir / "dangling.xml"); })) {
        names.push_back("dangling.xml");
    }
    for (const std::string& name : names) {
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
    // Windows (and Wine) may refuse to replace a file that is open; the reader is then all the
    // more on its version.
    std::error_code refused;
    fs::rename(dir / "b.xml", dir / "a.xml", refused);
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
    using K = ListedEntry::Kind;
    std::vector<Seen> expected{{"a.xml", K::File}, {"sub", K::Folder}};
    if (links_made([&] {
            fs::create_directory_symlink(dir / "elsewhere", w / "linked");
            fs::create_symlink(w / "a.xml", w / "l.xml");
            fs::create_symlink(w / "missing.xml", w / "dangling.xml");
        })) {
        expected.insert(expected.end(),
                        {{"dangling.xml", K::File}, {"l.xml", K::File}, {"linked", K::LinkToFolder}});
        std::sort(expected.begin(), expected.end());
    }

    std::optional<FolderListing> listing = FolderListing::open(w, false);
    ASSERT_TRUE(listing.has_value());
    std::vector<ListedEntry> entries;
    ASSERT_TRUE(listing->list(entries));
    std::vector<Seen> seen;
    for (const ListedEntry& e : entries) seen.push_back({e.name, e.kind});
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
}

// The watch folder may be a link to a folder; a listed sub-folder is opened without following
// one, so a folder swapped for a link after it was listed is not entered.
TEST(FolderListing, FollowsALinkOnlyWhenAsked) {
    TempDir dir;
    write_file(dir / "real" / "a.xml", "<x/>");
    EXPECT_TRUE(FolderListing::open(dir / "real", false).has_value());
    EXPECT_FALSE(FolderListing::open(dir / "real" / "a.xml", true).has_value());
    EXPECT_FALSE(FolderListing::open(dir / "missing", true).has_value());
    if (!links_made([&] { fs::create_directory_symlink(dir / "real", dir / "link"); })) {
        GTEST_SKIP() << "this system refuses symbolic links";
    }
    EXPECT_TRUE(FolderListing::open(dir / "link", true).has_value());
    EXPECT_FALSE(FolderListing::open(dir / "link", false).has_value());
}

}  // namespace
}  // namespace orvanta
