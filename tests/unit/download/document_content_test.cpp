/*
 * Tests how a downloaded body is judged by its first bytes: not_a_document returns nullopt for
 * something that looks like XML and otherwise a Portuguese message saying what came instead. The
 * rows cover byte order marks, leading blanks, HTML pages, other text and empty bodies. same_path,
 * tested apart, compares two URLs by their path.
 */
#include "download/document_content.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

struct Head {
    const char* name;
    std::string bytes;
    std::optional<std::string> verdict;  // nullopt: a document
};

class DocumentHeads : public ::testing::TestWithParam<Head> {};

TEST_P(DocumentHeads, AreToldFromWhatCameInstead) {
    EXPECT_EQ(not_a_document(GetParam().bytes), GetParam().verdict);
}

// Ends inside an open quote: each row appends the excerpt it expects and then the closing "')".
const std::string kNotXml = "a resposta nao e um documento XML (recebido: '";
const std::string kHtml = "recebida uma pagina HTML em vez do documento";

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentHeads,
    ::testing::Values(
        Head{"plain", "<nfeProc versao=\"4.00\">", std::nullopt},
        Head{"declaration_first", "<?xml version=\"1.0\"?>\r\n<cteProc/>", std::nullopt},
        Head{"utf8_mark_and_blanks", "\xEF\xBB\xBF \n\t<NFe/>", std::nullopt},
        Head{"utf16_little_endian", std::string("\xFF\xFE<\0N\0F\0e\0/\0>\0", 14), std::nullopt},
        Head{"utf16_big_endian", std::string("\xFE\xFF\0<\0a\0/\0>", 10), std::nullopt},
        Head{"an_html_element_inside_a_document", "<nfe><html>x</html></nfe>", std::nullopt},
        Head{"json_error", R"({"error": "sessao expirada"})", kNotXml + R"({"error": "sessao expirada"}'))"},
        Head{"long_text_is_cut", std::string(50, 'x'), kNotXml + std::string(40, 'x') + "...')"},
        Head{"control_bytes_shown_as_marks", std::string("ok\0\x01", 4),
             kNotXml + "ok?"
                       "?')"},
        Head{"html_page", "<html><body>Login</body></html>", kHtml},
        Head{"html_upper_case_with_doctype", "\n<!DOCTYPE HTML>\n<HTML lang=\"pt\">", kHtml},
        Head{"xhtml_after_declaration_and_comment",
             "<?xml version=\"1.0\"?><!-- portal --><html xmlns=\"http://www.w3.org/1999/xhtml\">", kHtml},
        Head{"empty", "", "resposta vazia em vez do documento"},
        Head{"blank", " \r\n", "resposta em branco em vez do documento"}),
    [](const auto& info) { return std::string(info.param.name); });

// A different scheme or an added query leaves the paths equal, while a URL with no path at all
// differs from one that has one.
TEST(SamePath, ComparesOnlyThePath) {
    EXPECT_TRUE(same_path("http://h:1/download/A1", "http://h:1/download/A1"));
    EXPECT_TRUE(same_path("http://h:1/download/A1", "https://h:1/download/A1?x=1"));
    EXPECT_FALSE(same_path("http://h:1/download/A1", "http://h:1/login"));
    EXPECT_FALSE(same_path("http://h:1/download/A1", "http://h:1/download/A2"));
    EXPECT_FALSE(same_path("http://h:1/download/A1", "http://h:1"));
}

}  // namespace
}  // namespace orvanta
