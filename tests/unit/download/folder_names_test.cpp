/*
 * Checks the pure text functions that turn values from the service into folder names, file names
 * and request paths. Names for the disk are cleaned with loss: forbidden characters become
 * underscores and an empty result gets a fixed fallback. Values for addresses are percent-encoded
 * instead, so nothing of them is lost. The larger rule sets are tables of cases run through
 * parameterized tests, and the functions that combine them are checked directly.
 */
#include "download/folder_names.h"

#include <gtest/gtest.h>

#include <string>

#include "download/request_paths.h"

namespace orvanta {
namespace {

struct NameCase {
    // Becomes the suffix of the test name, so within a table it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    std::string input;
    std::string expected;
};

class Sanitizer : public ::testing::TestWithParam<NameCase> {};

TEST_P(Sanitizer, GivesOneSafeComponent) {
    EXPECT_EQ(sanitizar_nome_pasta(GetParam().input), GetParam().expected);
}

// Control characters are replaced before the ends are trimmed, which is why a trailing tab leaves
// an underscore while trailing spaces vanish. Dots are trimmed only at the end, so ".oculta" keeps
// its first one. The literals are split because a hex escape would also swallow a following letter
// such as b, and the explicit length 7 keeps the embedded NUL in the input.
INSTANTIATE_TEST_SUITE_P(
    Names, Sanitizer,
    ::testing::Values(NameCase{"empty", "", "Desconhecido"},
                      NameCase{"slash_between_words", "Alfa/Beta Comercio", "Alfa_Beta Comercio"},
                      NameCase{"trailing_tab", "Alfa Ltda\t", "Alfa Ltda_"},
                      NameCase{"trailing_line_break", "Alfa Ltda\n", "Alfa Ltda_"},
                      NameCase{"trailing_dots_and_spaces", "Alfa Ltda. . ..  ", "Alfa Ltda"},
                      NameCase{"only_dots_and_spaces", " . .. ", "Desconhecido"},
                      NameCase{"leading_dot_kept", ".oculta", ".oculta"},
                      NameCase{"every_forbidden_character", "a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
                      NameCase{"control_characters",
                               std::string("a\x01"
                                           "b\x1f"
                                           "c\0d",
                                           7),
                               "a_b_c_d"},
                      NameCase{"del_is_not_a_control_here",
                               "a\x7f"
                               "b",
                               "a\x7f"
                               "b"},
                      NameCase{"surrounding_spaces", "   Alfa   ", "Alfa"},
                      NameCase{"unicode_spaces_trimmed",
                               "\xC2\xA0\xE3\x80\x80"
                               "Alfa\xE2\x80\x83",
                               "Alfa"},
                      NameCase{"inner_unicode_space_kept",
                               "Alfa\xC2\xA0"
                               "Beta",
                               "Alfa\xC2\xA0"
                               "Beta"},
                      NameCase{"accents_kept", "Padaria S\xC3\xA3o Jo\xC3\xA3o",
                               "Padaria S\xC3\xA3o Jo\xC3\xA3o"},
                      NameCase{"dot", ".", "Desconhecido"}, NameCase{"dot_dot", "..", "Desconhecido"},
                      NameCase{"parent_then_name", "../x", ".._x"}, NameCase{"backslash", "a\\b", "a_b"},
                      NameCase{"windows_parent", "..\\..\\Windows", ".._.._Windows"},
                      NameCase{"absolute_path", "/etc/passwd", "_etc_passwd"},
                      NameCase{"drive_letter", "C:\\x", "C__x"}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag asks for "TipoDocumento." to be removed, repeated prefixes included. Null and empty
// text give OUTROS, but a value that becomes empty only after the removal falls to the sanitizer
// and gives Desconhecido. A number is written out as text.
TEST(TypeFolder, TypeNameRules) {
    using nlohmann::json;
    EXPECT_EQ(type_folder_name(json(), true), "OUTROS");
    EXPECT_EQ(type_folder_name(json(""), true), "OUTROS");
    EXPECT_EQ(type_folder_name(json("NFe"), true), "NFe");
    EXPECT_EQ(type_folder_name(json("TipoDocumento.CTe"), true), "CTe");
    EXPECT_EQ(type_folder_name(json("TipoDocumento."), true), "Desconhecido");
    EXPECT_EQ(type_folder_name(json("TipoDocumento.TipoDocumento.NFSe"), true), "NFSe");
    EXPECT_EQ(type_folder_name(json("TipoDocumento.CTe"), false), "TipoDocumento.CTe");
    EXPECT_EQ(type_folder_name(json("../NFe"), true), ".._NFe");
    EXPECT_EQ(type_folder_name(json(55), true), "55");
}

// The extension is added after the key is cleaned. In the other order ".." would become "...xml",
// which no longer ends in dots and would escape the fallback.
TEST(DocumentFileName, SanitizedKeyWithXmlExtension) {
    EXPECT_EQ(document_file_name("35240411111111000111550010000000011000000010"),
              "35240411111111000111550010000000011000000010.xml");
    EXPECT_EQ(document_file_name(".."), "Desconhecido.xml");
    EXPECT_EQ(document_file_name("../x"), ".._x.xml");
    EXPECT_EQ(document_file_name("a\\b"), "a_b.xml");
}

struct AddressCase {
    const char* name;
    std::string value;
    std::string encoded;
};

class AddressValue : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressValue, EncodesOnlyWhatWouldChangeTheAddress) {
    EXPECT_EQ(encode_address_value(GetParam().value), GetParam().encoded);
}

// Dots are normally left alone, but a value that is exactly "." or ".." is encoded, because URL
// handling treats such a segment as a step in the path. In "../x" the encoded slash already
// prevents that, so its dots stay. Non-ASCII text is encoded byte by byte: the two UTF-8 bytes C3
// A3 become %C3%A3.
INSTANTIATE_TEST_SUITE_P(
    Values, AddressValue,
    ::testing::Values(AddressCase{"digits", "11111111000111", "11111111000111"},
                      AddressCase{"letters_and_digits", "NFe35K1", "NFe35K1"},
                      AddressCase{"unreserved_marks", "a-b.c_d~e", "a-b.c_d~e"},
                      AddressCase{"formatted_cnpj", "11.111.111/0001-11", "11.111.111%2F0001-11"},
                      AddressCase{"space", "a b", "a%20b"},
                      AddressCase{"query_marks", "a?b#c&d=e", "a%3Fb%23c%26d%3De"},
                      AddressCase{"percent", "100%", "100%25"}, AddressCase{"plus", "a+b", "a%2Bb"},
                      AddressCase{"control", "a\nb", "a%0Ab"},
                      AddressCase{"non_ascii", "S\xC3\xA3o", "S%C3%A3o"}, AddressCase{"dot", ".", "%2E"},
                      AddressCase{"dot_dot", "..", "%2E%2E"},
                      AddressCase{"parent_then_name", "../x", "..%2Fx"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty branch leaves the filial parameter out entirely instead of sending it blank.
TEST(RequestPaths, ListingBranchListAndDownload) {
    EXPECT_EQ(documentos_path(1, ""), "/api/documentos?limit=500&page=1");
    EXPECT_EQ(documentos_path(20, "11111111000111"),
              "/api/documentos?limit=500&page=20&filial=11111111000111");
    // The ampersand and equals sign are encoded, so the value cannot add a second page parameter
    // to the query.
    EXPECT_EQ(documentos_path(2, "1 2&page=9"), "/api/documentos?limit=500&page=2&filial=1%202%26page%3D9");
    EXPECT_EQ(filiais_path("11111111000111"), "/api/empresas/11111111000111/filiais");
    EXPECT_EQ(filiais_path("../x"), "/api/empresas/..%2Fx/filiais");
    EXPECT_EQ(download_path("K1"), "/download/K1");
    EXPECT_EQ(download_path(".."), "/download/%2E%2E");
}

}  // namespace
}  // namespace orvanta
