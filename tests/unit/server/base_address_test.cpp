#include "server/base_address.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct BaseCase {
    const char* name;
    const char* api_url;
    const char* base;
};

class BaseAddress : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseAddress, CutsTheConfiguredAddress) {
    EXPECT_EQ(gfe_base_url_from(GetParam().api_url), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaseAddress,
    ::testing::Values(
        BaseCase{"spaces_around_upload_address", "  https://vault.example.com/api/upload-xml \t",
                 "https://vault.example.com"},
        BaseCase{"upload_address_with_query", "https://vault.example.com/api/upload-xml?token=1",
                 "https://vault.example.com"},
        BaseCase{"prefix_then_other_api_path", "https://h.example/portal/api/v2/status",
                 "https://h.example/portal"},
        BaseCase{"earlier_api_then_upload_path", "https://h.example/api/x/api/upload-xml",
                 "https://h.example/api/x"},
        BaseCase{"slash_before_cut_stays", "https://h.example//api/upload-xml", "https://h.example/"},
        BaseCase{"no_api_all_trailing_slashes_removed", "https://h.example/vault//",
                 "https://h.example/vault"},
        BaseCase{"only_slashes", "///", ""}, BaseCase{"empty", "", ""},
        BaseCase{"api_without_trailing_slash_is_not_a_cut", "https://h.example/api",
                 "https://h.example/api"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
