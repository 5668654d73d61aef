/*
 * Words transfer failures in short phrases: one function maps a libcurl result code to fixed text,
 * the other states the size limit an answer went over. Neither keeps state. When a transfer fails,
 * HttpClient puts their text into the HttpTransportError it throws, after trying the causes it can
 * word more closely itself.
 */
#include "server/error_texts.h"

#include <curl/curl.h>

namespace orvanta {

std::string curl_error_text(int curl_code) {
    // The parameter is a plain int so that the header needs no curl include; the cast lets the
    // cases use curl's own names.
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OK:
            return "sem erro";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "protocolo nao suportado no endereco";
        case CURLE_URL_MALFORMAT:
            return "endereco do servidor invalido";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "nao foi possivel encontrar o proxy";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "nao foi possivel encontrar o servidor (nome desconhecido)";
        case CURLE_COULDNT_CONNECT:
            return "nao foi possivel conectar ao servidor";
        case CURLE_WEIRD_SERVER_REPLY:
            return "resposta invalida do servidor";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return "erro no protocolo HTTP";
        case CURLE_PARTIAL_FILE:
            return "resposta incompleta (conexao encerrada antes do fim)";
        // A write callback that takes fewer bytes than it was handed ends here; throw_failure
        // tests the reader's faults first, since they name the cause.
        case CURLE_WRITE_ERROR:
            return "falha ao gravar a resposta";
        case CURLE_READ_ERROR:
            return "falha ao ler os dados a enviar";
        case CURLE_OUT_OF_MEMORY:
            return "memoria insuficiente";
        case CURLE_OPERATION_TIMEDOUT:
            return "tempo esgotado";
        case CURLE_RANGE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            return "resposta em formato nao suportado";
        // RequestBody::read brings this about with CURL_READFUNC_ABORT, when the body source
        // throws, gives a negative count or claims more than the buffer holds.
        case CURLE_ABORTED_BY_CALLBACK:
            return "transferencia interrompida";
        case CURLE_TOO_MANY_REDIRECTS:
            return "redirecionamentos demais";
        case CURLE_GOT_NOTHING:
            return "o servidor fechou a conexao sem responder";
        case CURLE_SEND_ERROR:
            return "falha ao enviar dados ao servidor";
        case CURLE_RECV_ERROR:
            return "falha ao receber dados do servidor";
        case CURLE_SSL_CONNECT_ERROR:
            return "falha na conexao segura (TLS)";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return "certificado do servidor nao confiavel";
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return "falha na conexao segura (TLS)";
        case CURLE_FILESIZE_EXCEEDED:
            return "resposta maior que o limite";
        // RequestBody offers curl no way to rewind, so a request whose kept connection dies ends
        // with this code instead of going out twice.
        case CURLE_SEND_FAIL_REWIND:
            return "a conexao caiu depois do envio; o pedido nao foi repetido";
        case CURLE_LOGIN_DENIED:
        case CURLE_AUTH_ERROR:
            return "acesso negado pelo servidor";
        case CURLE_AGAIN:
            return "servidor ocupado; tente de novo";
        default:
            return "falha de comunicacao (codigo " + std::to_string(curl_code) + ")";
    }
}

std::string body_limit_text(std::size_t limit_bytes) {
    constexpr std::size_t kMiB = 1u << 20;
    if (limit_bytes < kMiB) return "resposta maior que o limite de " + std::to_string(limit_bytes) + " bytes";
    // Rounds up: a limit of 1572864 bytes reads as 2 MB, while exactly 1048576 stays 1 MB.
    return "resposta maior que o limite de " + std::to_string((limit_bytes + kMiB - 1) / kMiB) + " MB";
}

}  // namespace orvanta
