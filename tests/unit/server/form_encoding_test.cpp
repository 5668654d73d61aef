#include "server/form_encoding.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct EncodeCase {
    const char* name;
    const char* value;
    const char* encoded;
};

class FormValue : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FormValue, PercentEncodesUtf8WithPlusForSpace) {
    EXPECT_EQ(form_encode_value(GetParam().value), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormValue,
    ::testing::Values(EncodeCase{"spaces_become_plus", "senha com espaco", "senha+com+espaco"},
                      EncodeCase{"plus_itself_is_escaped", "a+b", "a%2Bb"},
                      EncodeCase{"utf8_bytes_upper_hex", "Jos\xC3\xA9", "Jos%C3%A9"},
                      EncodeCase{"separators_escaped", "a&b=c/d?e%", "a%26b%3Dc%2Fd%3Fe%25"},
                      EncodeCase{"unreserved_kept", "AZaz09-._~", "AZaz09-._~"},
                      EncodeCase{"control_and_tab", "\t\n", "%09%0A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormEncode, JoinsFieldsInOrder) {
    EXPECT_EQ(form_encode({{"username", "ana maria"}, {"password", " p&w "}}),
              "username=ana+maria&password=+p%26w+");
}

}  // namespace
}  // namespace orvanta
