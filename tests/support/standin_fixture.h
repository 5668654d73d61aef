#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/http_client.h"
#include "standin_server.h"

namespace orvanta::testing {

// Non-ASCII on purpose: the user goes out as ISO-8859-1 header bytes and in a UTF-8 form body.
inline const std::string kUser = "Jos\xC3\xA9";
inline const std::string kPassword = "se nha";

// A small service: one account, two companies (the first with two branches), three documents,
// two pending CT-e and a published version.
inline standin::StandinData small_service() {
    using nlohmann::json;
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    data.empresas = json::array({
        {{"cnpj", "11111111000111"},
         {"razao_social", "Alfa Ltda"},
         {"filiais", json::array({{{"cnpj", "11111111000222"}}, {{"cnpj", "11111111000333"}}})}},
        {{"cnpj", "22222222000122"}, {"razao_social", "Beta S/A"}},
    });
    data.add_document({{"chave", "K1"}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}},
                      "<nfe>1</nfe>");
    data.add_document({{"chave", "K2"}, {"cnpj_empresa", "11111111000222"}, {"tipo_documento", "CTe"}},
                      "<cte>2</cte>");
    data.add_document({{"id", 77}, {"cnpj_empresa", "11111111000111"}}, "<nfse>77</nfse>");
    data.add_pending("CTE1", "cte1.xml", "<cteProc>1</cteProc>");
    data.add_pending("CTE2", "", "<cteProc>2</cteProc>");
    data.publish("1.3.0", "new executable bytes");
    return data;
}

// Generous enough for a loaded CI machine; the time-out tests pass their own short waits.
inline HttpTimeouts test_waits() {
    return {std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
}

class StandinTest : public ::testing::Test {
protected:
    explicit StandinTest(standin::StandinOptions options = {}) : server(small_service(), std::move(options)) {
        server.start();
    }

    std::string url(const std::string& path) const { return server.base_url() + path; }

    HttpResponse get(const std::string& path, std::vector<HttpHeader> headers = {}) {
        HttpClient client;
        return client.send({"GET", url(path), std::move(headers), std::nullopt}, test_waits());
    }

    standin::StandinServer server;
};

}  // namespace orvanta::testing
