/*
 * Checks base64_encode against known texts and base64_decode on valid, line-broken and malformed
 * input, where refusal is an empty optional.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

TEST(Base64, EncodesWithPaddingAndRoundTripsEveryByte) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("Man"), "TWFu");
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
    EXPECT_EQ(base64_encode("M"), "TQ==");
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, DecodesAcrossLineBreaksAndRefusesWhatIsNotBase64) {
    EXPECT_EQ(base64_decode("TWFu\r\nTWE=\n"), "ManMa");
    EXPECT_EQ(base64_decode(""), "");
    // In order: incomplete group, padding before data, foreign characters, stray fifth character,
    // data after padding.
    for (const char* bad : {"TWF", "TW=u", "!!!!", "TWFu=", "TWE=TWFu"}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace orvanta
