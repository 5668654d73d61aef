#include "download/document_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DocumentFile, WritesTheBytesUnderTheNameAndLeavesNothingElse) {
    testing::TempDir dir;
    const std::string bytes("<nfe>\0\xFF</nfe>\r\n", 15);
    ASSERT_EQ(write_document_file(dir / "K1.xml", bytes), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"K1.xml"});

    // A document fetched again replaces the one there (Windows renames over a file only when asked).
    ASSERT_EQ(write_document_file(dir / "K1.xml", "<nfe>nova</nfe>"), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), "<nfe>nova</nfe>");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"K1.xml"});
}

TEST(DocumentFile, AMissingFolderIsAFailureWithItsReason) {
    testing::TempDir dir;
    const auto failure = write_document_file(dir / "nao-existe" / "K1.xml", "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("No such file or directory"), std::string::npos) << *failure;
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DocumentFile, TheTemporaryIsNeverADocumentName) {
    // A temporary left behind by a killed process must not pass for the document it was meant to
    // become: fill the folder with one and write the document beside it.
    testing::TempDir dir;
    testing::write_file(dir / ".K1.xml.abc123.part", "<nfe>meio");
    ASSERT_EQ(write_document_file(dir / "K1.xml", "<nfe>inteiro</nfe>"), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), "<nfe>inteiro</nfe>");
    for (const std::string& name : names_in(dir.path())) {
        EXPECT_TRUE(name == "K1.xml" || name.ends_with(".part")) << name;
    }
}

}  // namespace
}  // namespace orvanta
