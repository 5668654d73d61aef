#include "upload/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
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

// A relative path written with "/" in the platform's separator, as the walk joins names.
std::string native(std::string text) {
    std::replace(text.begin(), text.end(), '/', static_cast<char>(fs::path::preferred_separator));
    return text;
}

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
        write_file(w / path_from_utf8(rel), "<x/>");
    }
    const std::string root = path_to_utf8(w);
    const std::vector<std::string> seen = walk(root);

    std::vector<std::string> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected;
    for (const char* rel : {"/NOTA.XML", "/b.xml", "/homologa\xC3\xA7\xC3\xA3o/f.xml", "/other/g.xml",
                            "/sub/c.Xml", "/sub/deep/d.xml", "/sub/deep/more/e.xml"})
        expected.push_back(root + native(rel));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    // A folder's files come before anything below it, and a sub-tree is finished before the next
    // sibling starts (the listing order between siblings is the file system's own).
    EXPECT_LT(index_of(seen, root + native("/NOTA.XML")), index_of(seen, root + native("/sub/c.Xml")));
    EXPECT_LT(index_of(seen, root + native("/b.xml")), index_of(seen, root + native("/other/g.xml")));
    EXPECT_LT(index_of(seen, root + native("/sub/c.Xml")), index_of(seen, root + native("/sub/deep/d.xml")));
    EXPECT_LT(index_of(seen, root + native("/sub/deep/d.xml")),
              index_of(seen, root + native("/sub/deep/more/e.xml")));
    const auto sub_first = index_of(seen, root + native("/sub/c.Xml"));
    const auto sub_last = index_of(seen, root + native("/sub/deep/more/e.xml"));
    EXPECT_EQ(sub_last - sub_first, 2u) << "the sub tree was interleaved with a sibling";
}

TEST(FolderWalk, PathTextIsTheWatchTextNeverNormalised) {
    TempDir dir;
    write_file(dir / "w" / "s" / "a.xml", "<x/>");
    const std::string root = path_to_utf8(dir / "w");
    // No separator is added after the "/" a user typed; the names below join with the platform's.
    EXPECT_EQ(walk(root + "/"), std::vector<std::string>{root + "/" + native("s/a.xml")});
    EXPECT_EQ(walk(root + "//"), std::vector<std::string>{root + "//" + native("s/a.xml")});
    EXPECT_EQ(walk(root + "/./s/.."), std::vector<std::string>{root + "/./s/.." + native("/s/a.xml")});
}

TEST(FolderWalk, WatchPathNamingTheWordVisitsNothing) {
    TempDir dir;
    write_file(dir / "NFe_Homologacao" / "a.xml", "<x/>");
    write_file(dir / "NFe_Homologacao" / "s" / "b.xml", "<x/>");
    EXPECT_TRUE(walk((dir / "NFe_Homologacao").string()).empty());
    // Only the path as written counts: a link without the word reaches the same files.
    if (!links_made([&] { fs::create_directory_symlink(dir / "NFe_Homologacao", dir / "link"); }))
        GTEST_SKIP() << "this system refuses symbolic links";
    EXPECT_EQ(walk((dir / "link").string()).size(), 2u);
}

TEST(FolderWalk, LinksToFoldersAreNotEnteredLinksToFilesAre) {
    TempDir dir;
    write_file(dir / "elsewhere" / "x.xml", "<x/>");
    write_file(dir / "w" / "a.xml", "<x/>");
    if (!links_made([&] {
            fs::create_directory_symlink(dir / "elsewhere", dir / "w" / "linked.xml");
            fs::create_symlink(dir / "elsewhere" / "x.xml", dir / "w" / "l.xml");
            fs::create_symlink(dir / "missing.xml", dir / "w" / "dangling.xml");
        }))
        GTEST_SKIP() << "this system refuses symbolic links";
    std::vector<std::string> seen = walk(path_to_utf8(dir / "w"));
    std::sort(seen.begin(), seen.end());
    const std::string root = path_to_utf8(dir / "w");
    // A dangling link is not a folder, so it is a file (its time cannot be read later).
    EXPECT_EQ(seen, (std::vector<std::string>{root + native("/a.xml"), root + native("/dangling.xml"),
                                              root + native("/l.xml")}));
}

TEST(FolderWalk, FileOrMissingWatchPathVisitsNothing) {
    TempDir dir;
    write_file(dir / "plain.xml", "<x/>");
    EXPECT_TRUE(walk((dir / "plain.xml").string()).empty());
    EXPECT_TRUE(walk((dir / "missing").string()).empty());
    EXPECT_TRUE(walk("").empty());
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
