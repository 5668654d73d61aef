#include "upload/folder_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> walk(const std::string& watch) {
    std::vector<std::string> seen;
    walk_xml_files(watch, [&](const std::string& text, const fs::path& path) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << text;
        seen.push_back(text);
    });
    return seen;
}

std::size_t index_of(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(FolderWalk, VisitsXmlFilesTopDownAndPrunesHomologacao) {
    TempDir dir;
    const fs::path w = dir / "w";
    for (const char* rel :
         {"NOTA.XML", "b.xml", "nota.xml.bak", "nota.xmlx", "xml", "sub/c.Xml", "sub/deep/d.xml",
          "sub/deep/more/e.xml", "Homologacao/h1.xml", "sub/NFe_HOMOLOGACAO_2024/h2.xml",
          "sub/deep/xhomologacaox/h3.xml", "homologa\xC3\xA7\xC3\xA3o/f.xml", "other/g.xml"}) {
        write_file(w / rel, "<x/>");
    }
    const std::string root = w.string();
    const std::vector<std::string> seen = walk(root);

    std::vector<std::string> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<std::string> expected{
        root + "/NOTA.XML",           root + "/b.xml",     root + "/homologa\xC3\xA7\xC3\xA3o/f.xml",
        root + "/other/g.xml",        root + "/sub/c.Xml", root + "/sub/deep/d.xml",
        root + "/sub/deep/more/e.xml"};
    EXPECT_EQ(sorted, expected);

    // A folder's files come before anything below it, and a sub-tree is finished before the next
    // sibling starts (the listing order between siblings is the file system's own).
    EXPECT_LT(index_of(seen, root + "/NOTA.XML"), index_of(seen, root + "/sub/c.Xml"));
    EXPECT_LT(index_of(seen, root + "/b.xml"), index_of(seen, root + "/other/g.xml"));
    EXPECT_LT(index_of(seen, root + "/sub/c.Xml"), index_of(seen, root + "/sub/deep/d.xml"));
    EXPECT_LT(index_of(seen, root + "/sub/deep/d.xml"), index_of(seen, root + "/sub/deep/more/e.xml"));
    const auto sub_first = index_of(seen, root + "/sub/c.Xml");
    const auto sub_last = index_of(seen, root + "/sub/deep/more/e.xml");
    EXPECT_EQ(sub_last - sub_first, 2u) << "the sub tree was interleaved with a sibling";
}

TEST(FolderWalk, PathTextIsTheWatchTextNeverNormalised) {
    TempDir dir;
    write_file(dir / "w" / "s" / "a.xml", "<x/>");
    const std::string root = (dir / "w").string();
    EXPECT_EQ(walk(root + "/"), std::vector<std::string>{root + "/s/a.xml"});
    EXPECT_EQ(walk(root + "//"), std::vector<std::string>{root + "//s/a.xml"});
    EXPECT_EQ(walk(root + "/./s/.."), std::vector<std::string>{root + "/./s/../s/a.xml"});
}

TEST(FolderWalk, WatchPathNamingTheWordVisitsNothing) {
    TempDir dir;
    write_file(dir / "NFe_Homologacao" / "a.xml", "<x/>");
    write_file(dir / "NFe_Homologacao" / "s" / "b.xml", "<x/>");
    EXPECT_TRUE(walk((dir / "NFe_Homologacao").string()).empty());
    // Only the path as written counts: a link without the word reaches the same files.
    fs::create_directory_symlink(dir / "NFe_Homologacao", dir / "link");
    EXPECT_EQ(walk((dir / "link").string()).size(), 2u);
}

TEST(FolderWalk, LinksToFoldersAreNotEnteredLinksToFilesAre) {
    TempDir dir;
    write_file(dir / "elsewhere" / "x.xml", "<x/>");
    write_file(dir / "w" / "a.xml", "<x/>");
    fs::create_directory_symlink(dir / "elsewhere", dir / "w" / "linked.xml");
    fs::create_symlink(dir / "elsewhere" / "x.xml", dir / "w" / "l.xml");
    fs::create_symlink(dir / "missing.xml", dir / "w" / "dangling.xml");
    std::vector<std::string> seen = walk((dir / "w").string());
    std::sort(seen.begin(), seen.end());
    const std::string root = (dir / "w").string();
    // A dangling link is not a folder, so it is a file (its time cannot be read later).
    EXPECT_EQ(seen, (std::vector<std::string>{root + "/a.xml", root + "/dangling.xml", root + "/l.xml"}));
}

TEST(FolderWalk, FileOrMissingWatchPathVisitsNothing) {
    TempDir dir;
    write_file(dir / "plain.xml", "<x/>");
    EXPECT_TRUE(walk((dir / "plain.xml").string()).empty());
    EXPECT_TRUE(walk((dir / "missing").string()).empty());
    EXPECT_TRUE(walk("").empty());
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

TEST(FolderWalkNames, Helpers) {
    EXPECT_TRUE(has_xml_extension("a.XmL"));
    EXPECT_TRUE(has_xml_extension(".xml"));
    EXPECT_FALSE(has_xml_extension("a.xml.bak"));
    EXPECT_FALSE(has_xml_extension("xml"));
    EXPECT_TRUE(mentions_homologacao("x_HoMoLoGaCaO_y"));
    EXPECT_FALSE(mentions_homologacao("homologa\xC3\xA7\xC3\xA3o"));
    EXPECT_FALSE(mentions_homologacao("homologaca"));
    EXPECT_EQ(file_name_of("/a/b/N.xml"), "N.xml");
    EXPECT_EQ(file_name_of("N.xml"), "N.xml");
}

}  // namespace
}  // namespace orvanta
