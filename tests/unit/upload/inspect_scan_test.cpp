#include "upload/inspect_scan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orvanta {
namespace {

struct ScanCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

std::string case_name(const ::testing::TestParamInfo<ScanCase>& info) {
    return info.param.name;
}

class CnpjElementInBytes : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CnpjElementInBytes, FindsLeftmost) {
    EXPECT_EQ(find_cnpj_element_in_bytes(GetParam().input), GetParam().expected);
}

// A file is searched as it is read: the same answer whatever the pieces it arrives in.
TEST_P(CnpjElementInBytes, SameAnswerFedInPieces) {
    const std::string& input = GetParam().input;
    for (std::size_t piece : {1u, 2u, 5u}) {
        CnpjElementScanner scanner;
        for (std::size_t i = 0; i < input.size(); i += piece)
            scanner.feed(std::string_view(input).substr(i, piece));
        EXPECT_EQ(scanner.cnpj(), GetParam().expected) << "pieces of " << piece;
        EXPECT_EQ(scanner.found(), !GetParam().expected.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CnpjElementInBytes,
    ::testing::Values(
        ScanCase{"plain", "<emit><CNPJ>12345678000196</CNPJ></emit>", "12345678000196"},
        ScanCase{"any_letter_case", "<cnpj>11222333000181</CnPj>", "11222333000181"},
        ScanCase{"attributes_on_open_tag", "<CNPJ id=\"a\"\nx='1'>11222333000181</CNPJ>", "11222333000181"},
        ScanCase{"open_name_only_starts_with_cnpj", "<CNPJEmit>11222333000181</CNPJ>", "11222333000181"},
        ScanCase{"closing_tag_must_be_plain", "<CNPJ>11222333000181</CNPJEmit>", ""},
        ScanCase{"namespace_prefix", "<nfe:CNPJ>11222333000181</nfe:CNPJ>", ""},
        ScanCase{"blank_around_digits", "<CNPJ> 11222333000181</CNPJ>", ""},
        ScanCase{"thirteen_digits", "<CNPJ>1122233300018</CNPJ>", ""},
        ScanCase{"fifteen_digits", "<CNPJ>112223330001810</CNPJ>", ""},
        ScanCase{"first_qualifying_wins",
                 "<CNPJ>1</CNPJ><CNPJ>98765432000198</CNPJ><CNPJ>11222333000181</CNPJ>", "98765432000198"},
        // An opening that never closes swallows text up to the next ">", exactly as
        // "<CNPJ[^>]*>" does.
        ScanCase{"open_tag_runs_to_next_gt", "<CNPJ <b>11222333000181</CNPJ>", "11222333000181"},
        ScanCase{"no_gt_after_opening", "<CNPJ 11222333000181</CNPJ", ""},
        ScanCase{"truncated_after_digits", "<CNPJ>11222333000181</CNP", ""},
        ScanCase{"nul_bytes_around", std::string("\0<CNPJ>11222333000181</CNPJ>\0", 30), "11222333000181"}),
    case_name);

class ValidCnpjInPath : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ValidCnpjInPath, FindsFirstValidPiece) {
    EXPECT_EQ(find_valid_cnpj_in_path(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidCnpjInPath,
    ::testing::Values(
        ScanCase{"file_name", "/dados/xml/12345678000195.xml", "12345678000195"},
        ScanCase{"folder_wins_over_file", "C:\\xml\\11222333000181\\12345678000195.xml", "11222333000181"},
        ScanCase{"invalid_then_valid", "/x/12345678000196/11222333000181.xml", "11222333000181"},
        ScanCase{"fourteen_zeros", "/x/00000000000000.xml", ""},
        // Pieces are cut from the left of each run: the valid CNPJ one digit in is never seen.
        ScanCase{"no_sliding_window", "/x/912345678000195.xml", ""},
        ScanCase{"second_piece_of_run", "/x/1234567800019612345678000195.xml", "12345678000195"},
        // A 44-digit run gives three pieces; its last two digits are never looked at, so a
        // valid CNPJ made of them and the next piece's tail is not found.
        ScanCase{"remainder_ignored", "/x/00000000000000000000000000000012345678000195.xml", ""},
        ScanCase{"thirteen_digits", "/x/1234567800019.xml", ""},
        ScanCase{"non_ascii_digits_break_runs", "/x/1234567800\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4/nota.xml", ""},
        ScanCase{"utf8_folder_name", "/x/Fil\xC3\xA9_12345678000195/nota.xml", "12345678000195"},
        ScanCase{"empty", "", ""}),
    case_name);

}  // namespace
}  // namespace orvanta
