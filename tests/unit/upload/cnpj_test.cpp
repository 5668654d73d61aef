#include "upload/cnpj.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orvanta {
namespace {

struct CnpjCase {
    const char* name;
    std::string text;
    bool valid;
};

void PrintTo(const CnpjCase& c, std::ostream* os) {
    *os << c.name;
}

class IsValidCnpj : public ::testing::TestWithParam<CnpjCase> {};

TEST_P(IsValidCnpj, Answers) {
    EXPECT_EQ(is_valid_cnpj(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsValidCnpj,
    ::testing::Values(CnpjCase{"worked_example", "12345678000195", true},
                      CnpjCase{"another_valid", "11222333000181", true},
                      // First check digit from a remainder below 2 (must give 0, not 11 or 10).
                      CnpjCase{"first_digit_from_small_remainder", "27154402000105", true},
                      CnpjCase{"wrong_second_digit", "12345678000196", false},
                      CnpjCase{"wrong_first_digit", "12345678000185", false}, CnpjCase{"empty", "", false},
                      CnpjCase{"thirteen_digits", "1234567800019", false},
                      CnpjCase{"fifteen_digits", "123456780001950", false},
                      CnpjCase{"punctuated", "12.345.678/0001-95", false},
                      CnpjCase{"fourteen_zeros", "00000000000000", false},
                      CnpjCase{"fourteen_nines", "99999999999999", false},
                      CnpjCase{"letter_inside", "1234567800019A", false},
                      CnpjCase{"surrounding_space", " 12345678000195", false},
                      // Arabic-Indic digit one (two bytes) in place of the last two ASCII digits: same byte
                      // length, still not a CNPJ.
                      CnpjCase{"non_ascii_digit", "123456780001\xD9\xA1", false}),
    [](const ::testing::TestParamInfo<CnpjCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
