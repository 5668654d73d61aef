#include <gtest/gtest.h>

#include "server/json_reply.h"

namespace orvanta {
namespace {

TEST(ParseJsonReply, ParsesUtf8Json) {
    const auto value = parse_json_reply("{\"error\": \"autoriza\xC3\xA7\xC3\xA3o\", \"n\": [1]}");
    EXPECT_EQ(value.at("error"), "autoriza\xC3\xA7\xC3\xA3o");
    EXPECT_EQ(value.at("n").at(0), 1);
}

struct BadReply {
    const char* name;
    std::string body;
    const char* mentions;
};

class ParseJsonReplyRefuses : public ::testing::TestWithParam<BadReply> {};

TEST_P(ParseJsonReplyRefuses, WithATextThatSaysWhy) {
    try {
        parse_json_reply(GetParam().body);
        FAIL() << "accepted " << GetParam().body;
    } catch (const ReplyFormatError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().mentions), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseJsonReplyRefuses,
    ::testing::Values(BadReply{"latin1_bytes", "{\"error\": \"autoriza\xE7\xE3o\"}", "UTF-8"},
                      BadReply{"truncated_sequence", "{\"a\": \"\xC3\"}", "UTF-8"},
                      BadReply{"overlong_slash", "{\"a\": \"\xC0\xAF\"}", "UTF-8"},
                      BadReply{"encoded_surrogate", "{\"a\": \"\xED\xA0\x80\"}", "UTF-8"},
                      BadReply{"byte_order_mark", "\xEF\xBB\xBF{}", "BOM"},
                      BadReply{"html_page", "<html><body>erro</body></html>", "JSON"},
                      BadReply{"empty_body", "", "JSON"}, BadReply{"trailing_garbage", "{} x", "JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
