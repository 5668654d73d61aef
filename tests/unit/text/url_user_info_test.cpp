#include "text/url_user_info.h"

#include <gtest/gtest.h>

#include <ctime>

#include "log/log.h"

namespace orvanta {
namespace {

struct MaskCase {
    const char* name;
    std::string text;
    std::string masked;
};

class MaskUrlUserInfo : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskUrlUserInfo, HidesOnlyTheUserInfo) {
    EXPECT_EQ(mask_url_user_info(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskUrlUserInfo,
    ::testing::Values(MaskCase{"user_and_password", "http://ana:s3nha@host:8080/api/upload-xml",
                               "http://***@host:8080/api/upload-xml"},
                      MaskCase{"at_sign_in_password", "https://ana:a@b@host/x", "https://***@host/x"},
                      MaskCase{"in_running_text", "Erro: http://u:p@h/a falhou; veja https://v:q@k?x=1",
                               "Erro: http://***@h/a falhou; veja https://***@k?x=1"},
                      MaskCase{"quoted", "endereco 'http://u:p@h' recusado",
                               "endereco 'http://***@h' recusado"},
                      MaskCase{"at_sign_in_path_only", "http://host/a@b", "http://host/a@b"},
                      MaskCase{"no_address", "Senha: nada aqui @ nada", "Senha: nada aqui @ nada"},
                      MaskCase{"separator_at_the_end", "http://", "http://"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every line the agent logs (console, log file, standard output) passes through here.
TEST(LogLine, NeverShowsAPasswordTypedIntoAnAddress) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mday = 1;
    EXPECT_EQ(Log::format_line(t, "Servidor: http://ana:s3nha@127.0.0.1:8765/api/upload-xml"),
              "[01/01/2026 00:00:00] Servidor: http://***@127.0.0.1:8765/api/upload-xml\n");
}

}  // namespace
}  // namespace orvanta
