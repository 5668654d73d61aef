#include "server/error_texts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/system_error_text.h"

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

struct SystemRow {
    const char* name;
    std::error_code error;
    const char* text;
};

class SystemErrorTexts : public ::testing::TestWithParam<SystemRow> {};

TEST_P(SystemErrorTexts, ArePortuguese) {
    EXPECT_EQ(system_error_text(GetParam().error), GetParam().text);
}

std::error_code posix(int value) {
    return {value, std::generic_category()};
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemErrorTexts,
    ::testing::Values(SystemRow{"disk_full", posix(ENOSPC), "disco cheio"},
                      SystemRow{"access", posix(EACCES), "permissao negada"},
                      SystemRow{"not_permitted", posix(EPERM), "permissao negada"},
                      SystemRow{"read_only", posix(EROFS), "disco somente leitura"},
                      SystemRow{"not_a_folder", posix(ENOTDIR), "um arquivo ocupa o lugar de uma pasta"},
                      SystemRow{"missing", posix(ENOENT), "arquivo ou pasta nao encontrado"},
                      SystemRow{"name_too_long", posix(ENAMETOOLONG), "nome de arquivo longo demais"},
                      SystemRow{"too_large", posix(EFBIG), "arquivo grande demais"},
                      SystemRow{"unknown", posix(EDOM), "erro do sistema (codigo 33)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyLimitText, SaysTheLimitInWholeMegabytes) {
    EXPECT_EQ(body_limit_text(8u << 20), "resposta maior que o limite de 8 MB");
    EXPECT_EQ(body_limit_text(256u << 20), "resposta maior que o limite de 256 MB");
    EXPECT_EQ(body_limit_text(8), "resposta maior que o limite de 8 bytes");
}

}  // namespace
}  // namespace orvanta
