/*
 * Tests two ways of telling a whole XML document from a truncated one. XmlCompleteness parses the
 * body as it is fed in pieces, and is_complete_document gives the verdict for a body held in one
 * string; both must agree on each row. ends_with_root_end_tag is the cheaper check: it sees just
 * the start and the end of a file and looks for the closing tag of the root named at the start.
 */
#include "download/document_completeness.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

struct Body {
    const char* name;
    std::string bytes;
    bool complete;
};

class Bodies : public ::testing::TestWithParam<Body> {};

TEST_P(Bodies, AreWholeOnlyWhenWellFormedToTheRootsEnd) {
    EXPECT_EQ(is_complete_document(GetParam().bytes), GetParam().complete);
    // The same verdict whatever the pieces the body arrives in, a byte at a time included.
    XmlCompleteness bytewise;
    // Each piece is a view of the loop variable, valid for this one call, so a byte at a time also
    // tests that the parser keeps its state between feeds.
    for (char c : GetParam().bytes) bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.complete(), GetParam().complete);
    EXPECT_EQ(bytewise.size(), GetParam().bytes.size());
}

const std::string kDoc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cteProc versao=\"4.00\"><CTe>x</CTe></cteProc>";

// The cuts are taken from kDoc: dropping 4 bytes leaves it ending in "</cteP", and find("</CTe>")
// + 6 keeps the inner end tag but not the root's. The UTF-16 body passes its length of 10 because
// its zero bytes would otherwise end the string early.
INSTANTIATE_TEST_SUITE_P(
    Table, Bodies,
    ::testing::Values(
        Body{"whole", kDoc, true}, Body{"whole_with_blank_after", kDoc + "\r\n", true},
        Body{"self_closed_root", "<a/>", true},
        Body{"latin1_declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7</a>", true},
        Body{"utf16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), true}, Body{"empty", "", false},
        Body{"three_bytes", "<a>", false}, Body{"cut_in_a_tag", kDoc.substr(0, kDoc.size() - 4), false},
        Body{"cut_after_an_inner_end_tag", kDoc.substr(0, kDoc.find("</CTe>") + 6), false},
        Body{"cut_in_the_declaration", kDoc.substr(0, 10), false}, Body{"two_roots", "<a/><b/>", false},
        Body{"not_xml", "{\"error\":1}", false}, Body{"undeclared_entity", "<a>&nada;</a>", false}),
    [](const ::testing::TestParamInfo<Body>& info) { return std::string(info.param.name); });

struct Ends {
    const char* name;
    std::string head;
    std::string tail;
    bool whole;
};

class FileEnds : public ::testing::TestWithParam<Ends> {};

TEST_P(FileEnds, TellAFileCutBeforeItsRootCloses) {
    EXPECT_EQ(ends_with_root_end_tag(GetParam().head, GetParam().tail), GetParam().whole);
}

// The end tag must carry the root's exact name: "</NFe>" closes an inner element and "</nfeProcX>"
// merely starts alike. Blanks, comments and instructions may follow it if they are themselves
// finished. The last row expects true although "xxx" closes nothing, so a DOCTYPE with its own
// declarations does not get a file reported as cut.
INSTANTIATE_TEST_SUITE_P(
    Table, FileEnds,
    ::testing::Values(Ends{"root_end", "<?xml version=\"1.0\"?><nfeProc>", "xxx</NFe></nfeProc>\n", true},
                      Ends{"blank_in_end_tag", "<nfeProc>", "</nfeProc >", true},
                      Ends{"prefixed_root", "<!-- c --><ns:nfeProc xmlns:ns=\"u\">", "</ns:nfeProc>", true},
                      Ends{"comment_and_instruction_after", "<a>", "</a><!-- x --><?p q?>\n", true},
                      Ends{"inner_end_tag_only", "<nfeProc><NFe>", "xxx</NFe>", false},
                      Ends{"cut_in_text", "<nfeProc>", "xxxxx", false},
                      Ends{"cut_in_the_end_tag", "<nfeProc>", "</nfePr", false},
                      Ends{"another_root_name", "<nfeProc>", "</nfeProcX>", false},
                      Ends{"cut_in_a_comment_after", "<a>", "</a><!-- x", false},
                      Ends{"root_beyond_the_head", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>", "xxx", true}),
    [](const ::testing::TestParamInfo<Ends>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
