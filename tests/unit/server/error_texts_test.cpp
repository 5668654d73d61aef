#include "server/error_texts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

struct CurlRow {
    const char* name;
    CURLcode code;
    const char* text;
};

class CurlErrorTexts : public ::testing::TestWithParam<CurlRow> {};

TEST_P(CurlErrorTexts, ArePortuguese) {
    EXPECT_EQ(curl_error_text(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurlErrorTexts,
    ::testing::Values(
        CurlRow{"connect", CURLE_COULDNT_CONNECT, "nao foi possivel conectar ao servidor"},
        CurlRow{"resolve", CURLE_COULDNT_RESOLVE_HOST,
                "nao foi possivel encontrar o servidor (nome desconhecido)"},
        CurlRow{"timeout", CURLE_OPERATION_TIMEDOUT, "tempo esgotado"},
        CurlRow{"certificate", CURLE_PEER_FAILED_VERIFICATION, "certificado do servidor nao confiavel"},
        CurlRow{"tls", CURLE_SSL_CONNECT_ERROR, "falha na conexao segura (TLS)"},
        CurlRow{"nothing", CURLE_GOT_NOTHING, "o servidor fechou a conexao sem responder"},
        CurlRow{"partial", CURLE_PARTIAL_FILE, "resposta incompleta (conexao encerrada antes do fim)"},
        CurlRow{"receive", CURLE_RECV_ERROR, "falha ao receber dados do servidor"},
        CurlRow{"unknown", CURLE_TFTP_NOTFOUND, "falha de comunicacao (codigo 68)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyLimitText, SaysTheLimitInWholeMegabytes) {
    EXPECT_EQ(body_limit_text(8u << 20), "resposta maior que o limite de 8 MB");
    EXPECT_EQ(body_limit_text(256u << 20), "resposta maior que o limite de 256 MB");
    EXPECT_EQ(body_limit_text(8), "resposta maior que o limite de 8 bytes");
}

}  // namespace
}  // namespace orvanta
