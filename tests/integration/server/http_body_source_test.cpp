// A request body read while it is sent: what arrives, and what happens when it cannot be sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "server/http_client.h"
#include "support/standin_fixture.h"
#include "upload/upload_body.h"

namespace orvanta::testing {
namespace {

using standin::Fault;

class HttpBodySourceTest : public StandinTest {};

// Hands out `bytes` in pieces of at most `piece` bytes; fails after `fail_after` bytes.
HttpBodySource source_of(const std::string& bytes, std::size_t piece, std::size_t* given,
                         std::size_t fail_after = std::string::npos) {
    return HttpBodySource{bytes.size(),
                          [&bytes, piece, given, fail_after](char* buffer, std::size_t capacity) {
                              if (*given >= fail_after) return std::ptrdiff_t{-1};
                              const std::size_t n = std::min({capacity, piece, bytes.size() - *given});
                              std::memcpy(buffer, bytes.data() + *given, n);
                              *given += n;
                              return static_cast<std::ptrdiff_t>(n);
                          }};
}

const char* const kBoundary = "----OrvantaSync1";

// An upload the stand-in accepts: a multipart body around `file_size` bytes of any value.
std::string upload_body_of(std::size_t file_size) {
    std::string file(file_size, '\0');
    for (std::size_t i = 0; i < file_size; ++i) file[i] = static_cast<char>(i * 31 + 7);
    return build_upload_body(kBoundary, "a.xml", file, XmlInfo{"11222333000181", "NFe", "2024", "03"});
}

HttpRequest upload_request(const std::string& url) {
    HttpRequest request{"POST",
                        url,
                        {{"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary},
                         {"X-Orvanta-User", kUser},
                         {"X-Orvanta-Pass", kPassword},
                         {"X-Orvanta-CNPJ", "11222333000181"}},
                        std::nullopt};
    return request;
}

TEST_F(HttpBodySourceTest, ArrivesByteForByteWithItsLength) {
    const std::string bytes = upload_body_of(300000);
    std::size_t given = 0;
    HttpRequest request = upload_request(url("/api/upload-xml"));
    request.body_source = source_of(bytes, 7777, &given);
    HttpClient client;
    EXPECT_EQ(client.send(request, test_waits()).status, 200);
    const auto received = server.requests_to("/api/upload-xml");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(received[0].body == bytes);
}

// A source that fails half-way ends the request as a failure; nothing complete arrives.
TEST_F(HttpBodySourceTest, ASourceThatFailsEndsTheRequest) {
    const std::string bytes = upload_body_of(300000);
    std::size_t given = 0;
    HttpRequest request = upload_request(url("/api/upload-xml"));
    request.body_source = source_of(bytes, 65536, &given, 100000);
    HttpClient client;
    EXPECT_THROW(client.send(request, test_waits()), HttpTransportError);
    EXPECT_TRUE(server.requests_to("/api/upload-xml").empty());
    // The client is fine for the next request.
    std::size_t again = 0;
    request.body_source = source_of(bytes, 65536, &again);
    EXPECT_EQ(client.send(request, test_waits()).status, 200);
    EXPECT_EQ(server.requests_to("/api/upload-xml").size(), 1u);
}

// A 307 or 308 would have the body sent again; it was read while it went out, so the request
// fails instead, whichever way the redirect would be followed, and the target sees nothing.
TEST_F(HttpBodySourceTest, RedirectKeepingTheBodyIsRefused) {
    for (int status : {307, 308}) {
        for (bool origin_headers : {false, true}) {
            server.clear_requests();
            server.inject("/api/gfe/confirmar",
                          Fault::redirect_chain(1, "/api/lumaro/version", status).only(1), "POST");
            const std::string bytes = upload_body_of(1000);
            std::size_t given = 0;
            HttpRequest request{"POST", url("/api/gfe/confirmar"), {}, std::nullopt};
            if (origin_headers) request.origin_headers = {{"X-Orvanta-User", kUser}};
            request.body_source = source_of(bytes, 4096, &given);
            HttpClient client;
            try {
                client.send(request, test_waits());
                ADD_FAILURE() << status << " was followed";
            } catch (const HttpTransportError& e) {
                // Refused at once (by the client, or by curl that cannot rewind), not left to
                // wait for a body that never comes.
                EXPECT_THAT(e.what(), ::testing::AnyOf(::testing::HasSubstr("nao e enviado duas vezes"),
                                                       ::testing::HasSubstr("nao foi repetido")))
                    << status;
            }
            EXPECT_TRUE(server.requests_to("/api/lumaro/version").empty()) << status;
        }
    }
}

}  // namespace
}  // namespace orvanta::testing
