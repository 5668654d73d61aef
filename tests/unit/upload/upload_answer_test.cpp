/*
 * Pins how the server's reply to an upload becomes a line of text: judge_success_answer also
 * decides whether the file counts as accepted, while api_failure_line puts the HTTP status in the
 * line. Two tables each feed a parameterised test that compares the whole line, leading spaces
 * included. The two functions differ on a body that is not JSON: the first throws
 * ReplyFormatError, the second leaves the reason out of its line.
 */
#include "upload/upload_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "server/json_reply.h"

namespace orvanta {
namespace {

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct SuccessCase {
    const char* name;
    std::string body;
    bool accepted;
    std::string line;
};

class SuccessAnswer : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(SuccessAnswer, GivesVerdictAndLine) {
    const SuccessCase& c = GetParam();
    const UploadVerdict verdict = judge_success_answer(c.body, "n.xml", "11222333000181", "NFe");
    EXPECT_EQ(verdict.accepted, c.accepted);
    EXPECT_EQ(verdict.line, c.line);
}

// Repeats the file name, CNPJ and type that the test above passes in; change them together.
const std::string kOk = "  -> Sucesso: n.xml (11222333000181/NFe)";
const std::string kRefused = "  -> Erro no servidor para n.xml: ";

// The key "mensagem" alone means acceptance, even when null or beside "erro". Otherwise "erro" is
// tried before "error", whatever their order in the body, and null, false, zero, empty text and an
// empty array count as absent. Text is shown as it is, other values as compact JSON with sorted
// keys, so "campo" comes out before "codigo".
INSTANTIATE_TEST_SUITE_P(
    Table, SuccessAnswer,
    ::testing::Values(
        SuccessCase{"mensagem", R"({"mensagem":"ok"})", true, kOk},
        SuccessCase{"mensagem_null_beside_erro", R"({"erro":"x","mensagem":null})", true, kOk},
        SuccessCase{"only_erro", R"({"erro":"CNPJ nao autorizado"})", false,
                    kRefused + "CNPJ nao autorizado"},
        SuccessCase{"empty_object", "{}", false, kRefused + "erro desconhecido"},
        SuccessCase{"erro_wins_over_error", R"({"error":"b","erro":"a"})", false, kRefused + "a"},
        SuccessCase{"erro_null_falls_to_error", R"({"erro":null,"error":"b"})", false, kRefused + "b"},
        SuccessCase{"erro_false", R"({"erro":false,"error":"b"})", false, kRefused + "b"},
        SuccessCase{"erro_zero", R"({"erro":0,"error":0.0})", false, kRefused + "erro desconhecido"},
        SuccessCase{"erro_empty_text", R"({"erro":"","error":[]})", false, kRefused + "erro desconhecido"},
        SuccessCase{"erro_number", R"({"erro":42})", false, kRefused + "42"},
        SuccessCase{"erro_true", R"({"erro":true})", false, kRefused + "true"},
        SuccessCase{"erro_object", R"({"error":{"codigo":7,"campo":"cnpj"}})", false,
                    kRefused + R"({"campo":"cnpj","codigo":7})"},
        SuccessCase{"erro_non_ascii", "{\"erro\":\"n\\u00e3o\"}", false, kRefused + "n\xC3\xA3o"},
        SuccessCase{"array_not_object", R"(["mensagem"])", false, kRefused + "erro desconhecido"}),
    [](const auto& info) { return std::string(info.param.name); });

// The third body holds a lone 0xE9 byte, which is not UTF-8; the fourth is valid JSON but for the
// byte order mark in front.
TEST(SuccessAnswerFormat, BodyThatIsNotUtf8OrJsonIsAReadFailure) {
    for (const std::string body :
         {"<html>ok</html>", "", "{\"mensagem\":\"\xE9\"}", "\xEF\xBB\xBF{\"mensagem\":1}"}) {
        EXPECT_THROW(judge_success_answer(body, "n.xml", "1", "NFe"), ReplyFormatError) << body;
    }
}

struct ErrorCase {
    const char* name;
    long status;
    std::string body;
    std::string line;
};

class ErrorAnswer : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorAnswer, GivesLine) {
    const ErrorCase& c = GetParam();
    EXPECT_EQ(api_failure_line(c.status, c.body, "n.xml"), c.line);
}

// A JSON object with neither key still gets "erro desconhecido"; a body that is no object, even
// the valid JSON text "falhou", ends the line after the file name.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorAnswer,
    ::testing::Values(ErrorCase{"unauthorised_with_error", 401, R"({"error":"Credenciais invalidas"})",
                                "  -> Falha de API (401) para n.xml: Credenciais invalidas"},
                      ErrorCase{"bad_gateway_html", 502, "<html><body>Bad Gateway</body></html>",
                                "  -> Falha de API (502) para n.xml"},
                      ErrorCase{"neither_key", 500, R"({"detalhe":"x"})",
                                "  -> Falha de API (500) para n.xml: erro desconhecido"},
                      ErrorCase{"json_not_object", 500, R"("falhou")", "  -> Falha de API (500) para n.xml"},
                      ErrorCase{"empty_body", 503, "", "  -> Falha de API (503) para n.xml"},
                      ErrorCase{"not_utf8", 400, "{\"erro\":\"\xFF\"}", "  -> Falha de API (400) para n.xml"},
                      ErrorCase{"redirect", 302, "", "  -> Falha de API (302) para n.xml"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
