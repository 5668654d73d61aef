/*
 * Checks that parse_json_reply turns a UTF-8 JSON text into a readable value and refuses other
 * input with a ReplyFormatError whose text gives the cause. Refused bodies come from a table whose
 * rows pair a body with a word the error must contain. Nesting depth is tested on generated
 * bodies, at the limit and beyond it.
 */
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
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string body;
    const char* mentions;
};

class ParseJsonReplyRefuses : public ::testing::TestWithParam<BadReply> {};

TEST_P(ParseJsonReplyRefuses, WithATextThatSaysWhy) {
    // Only ReplyFormatError is caught; another exception type escapes and GoogleTest reports the
    // test as failed.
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
                      BadReply{"empty_body", "", "JSON"}, BadReply{"trailing_garbage", "{} x", "JSON"},
                      BadReply{"number_beyond_a_double", "{\"erro\": 1e400}", "JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

// Puts the number 1 inside the given count of open/close pairs: nested(2) gives [[1]].
std::string nested(std::size_t levels, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

// Up to the limit an answer reads as any other; one level more, in arrays or objects or mixed,
// at any size up to a million levels, is refused without recursion.
TEST(ParseJsonReply, NestingIsBoundedAtTheLimit) {
    // One bracket on each side per level plus the digit: a limit of 64 gives 129 characters.
    EXPECT_EQ(parse_json_reply(nested(kMaxReplyDepth)).dump().size(), 2u * kMaxReplyDepth + 1);
    EXPECT_NO_THROW(parse_json_reply(nested(kMaxReplyDepth - 1, "{\"e\":", "}")));
    for (const std::size_t levels :
         {std::size_t(kMaxReplyDepth) + 1, std::size_t(100), std::size_t(10'000), std::size_t(1'000'000)}) {
        // The third body opens an object and an array per repetition, so it is 2 + 2 * (levels -
        // 1) deep: 130 for 65.
        for (const auto& body : {nested(levels), nested(levels, "{\"erro\":", "}"),
                                 "{\"pendentes\": [" + nested(levels - 1, "{\"x\":[", "]}") + "]}"}) {
            try {
                parse_json_reply(body);
                ADD_FAILURE() << "accepted " << levels << " levels";
            } catch (const ReplyFormatError& e) {
                EXPECT_STREQ(e.what(), "resposta JSON invalida: mais de 64 niveis aninhados");
            }
        }
    }
}

}  // namespace
}  // namespace orvanta
