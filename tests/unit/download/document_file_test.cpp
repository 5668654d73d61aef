/*
 * Tests writing a document through a temporary that is renamed to its final name.
 * DocumentFileWriter takes the bytes by append, holds them in memory up to a limit and spills to
 * the temporary beyond it; finish_writing ends the writing and put_in_place makes the document
 * appear. A writer destroyed before that last step leaves nothing behind. write_document_file does
 * the whole sequence in one call, and is_download_temporary recognises leftovers by their name.
 */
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

using testing::names_in;

TEST(DocumentFile, WritesTheBytesUnderTheNameAndLeavesNothingElse) {
    testing::TempDir dir;
    // The explicit length of 15 keeps the zero byte and what follows it; with the \xFF and the
    // line ending it shows that bytes are written untouched.
    const std::string bytes("<nfe>\0\xFF</nfe>\r\n", 15);
    ASSERT_EQ(write_document_file(dir / "K1.xml", bytes), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"K1.xml"});

    // A document fetched again replaces the one there (Windows renames over a file only when asked).
    ASSERT_EQ(write_document_file(dir / "K1.xml", "<nfe>nova</nfe>"), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), "<nfe>nova</nfe>");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"K1.xml"});
}

TEST(DocumentFile, AFolderRemovedSinceIsMadeAgain) {
    testing::TempDir dir;
    ASSERT_EQ(write_document_file(dir / "sumiu" / "K1.xml", "<x/>"), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "sumiu" / "K1.xml"), "<x/>");
}

TEST(DocumentFile, AFolderThatCannotBeMadeIsAFailureWithItsReason) {
    testing::TempDir dir;
    testing::write_file(dir / "arquivo", "x");
    // The parent is a regular file, so the folder cannot be made. The reason comes back as text,
    // and the file in the way stays.
    const auto failure = write_document_file(dir / "arquivo" / "K1.xml", "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->rfind("nao foi possivel criar '", 0), 0u) << *failure;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"arquivo"});
}

TEST(DocumentFile, WhatIsHeldTouchesTheDiskOnlyWhenPutInPlaceAndMoreSpillsAsItComes) {
    testing::TempDir dir;
    {
        // The limit is 8 bytes and the two pieces make 7, so everything stays in memory, even
        // after finish_writing.
        DocumentFileWriter held(dir / "K1.xml", 8);
        ASSERT_TRUE(held.append("<a>"));
        ASSERT_TRUE(held.append("</a>"));
        EXPECT_EQ(held.finish_writing(), std::nullopt);
        EXPECT_TRUE(names_in(dir.path()).empty()) << "nothing on disk before it is put in place";
        EXPECT_EQ(held.put_in_place(), std::nullopt);
    }
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), "<a></a>");
    {
        DocumentFileWriter empty(dir / "K2.xml", 8);
        // With no append and no finish_writing before it, putting in place still creates the file,
        // empty.
        EXPECT_EQ(empty.put_in_place(), std::nullopt);
    }
    EXPECT_EQ(testing::read_file(dir / "K2.xml"), "");
    {
        DocumentFileWriter spilled(dir / "K3.xml", 8);
        ASSERT_TRUE(spilled.append("<nfe>"));
        // The first piece is 5 bytes and this one 11; the total of 16 passes the limit of 8 and
        // brings the temporary into being.
        ASSERT_TRUE(spilled.append("12345</nfe>"));
        // The three names are K1.xml, K2.xml and the temporary; K3.xml does not exist yet.
        EXPECT_EQ(names_in(dir.path()).size(), 3u) << "the temporary took what was held and the rest";
        EXPECT_EQ(spilled.head(), "<nfe>12345</nfe>");
        EXPECT_EQ(spilled.put_in_place(), std::nullopt);
    }
    EXPECT_EQ(testing::read_file(dir / "K3.xml"), "<nfe>12345</nfe>");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"K1.xml", "K2.xml", "K3.xml"}));
}

TEST(DocumentFile, PiecesAreJoinedAndNothingStaysWhenNotCommitted) {
    testing::TempDir dir;
    {
        // Without a limit argument these 11 bytes are already in a temporary on disk, which the
        // destructor must remove because put_in_place is not called.
        DocumentFileWriter writer(dir / "K1.xml");
        ASSERT_TRUE(writer.append("<nfe>"));
        ASSERT_TRUE(writer.append("</nfe>"));
        EXPECT_EQ(writer.head(), "<nfe></nfe>");
        const std::vector<std::string> names = names_in(dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(is_download_temporary(names[0])) << names[0];
        // The name has a fixed length: ".dl" is 3 characters, the random part 8 and ".part" 5.
        EXPECT_EQ(names[0].size(), 16u);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

struct TemporaryName {
    const char* name;
    const char* file;
    bool ours;
};

class DownloadTemporaries : public ::testing::TestWithParam<TemporaryName> {};

TEST_P(DownloadTemporaries, AreOnlyTheAgentsOwn) {
    EXPECT_EQ(is_download_temporary(GetParam().file), GetParam().ours);
}

// Two name forms count as the agent's: ".dl" with eight random characters, and a hidden document
// name followed by a random part. Six characters, upper case or a name without ".xml" are refused,
// so other people's ".part" files are not taken for leftovers.
INSTANTIATE_TEST_SUITE_P(Table, DownloadTemporaries,
                         ::testing::Values(TemporaryName{"current", ".dla1b2c3d4.part", true},
                                           TemporaryName{"earlier", ".K1.xml.k1ll3d.part", true},
                                           TemporaryName{"document", "K1.xml", false},
                                           TemporaryName{"short_random", ".dla1b2c3.part", false},
                                           TemporaryName{"upper_case", ".dlA1B2C3D4.part", false},
                                           TemporaryName{"not_a_document_name", ".notas.k1ll3d.part", false},
                                           TemporaryName{"someone_elses_part", "filme.mkv.part", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentFile, TheTemporaryIsNeverADocumentName) {
    // A temporary left behind by a killed process must not pass for the document it was meant to
    // become: fill the folder with one and write the document beside it.
    testing::TempDir dir;
    testing::write_file(dir / ".K1.xml.abc123.part", "<nfe>meio");
    ASSERT_EQ(write_document_file(dir / "K1.xml", "<nfe>inteiro</nfe>"), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), "<nfe>inteiro</nfe>");
    for (const std::string& name : names_in(dir.path())) {
        // The leftover may stay or go; what matters is that no other name appears.
        EXPECT_TRUE(name == "K1.xml" || name.ends_with(".part")) << name;
    }
}

}  // namespace
}  // namespace orvanta
