/*
 * Checks the Base64 decoder for CT-e content, both the bytes it gives and the reason it reports
 * when it refuses. A table covers tolerated noise and each kind of broken input, and a separate
 * test encodes a large block itself and expects it back unchanged.
 */
#include "gfe/cte_content.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanta {
namespace {

struct DecodeCase {
    const char* name;
    std::string text;
    std::optional<std::string> bytes;  // nullopt: the content does not decode
    // Left empty in the rows that decode, which makes the test also require that success reports
    // no reason.
    std::string error = {};            // the reason given when it does not
};

class DecodeCteContent : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCteContent, DecodesOrRefuses) {
    const DecodeCase& c = GetParam();
    std::string error;
    const std::optional<std::string> bytes = decode_cte_content(c.text, &error);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(error, c.error);
}

const std::string kIncomplete = "conteudo Base64 com grupo final incompleto";

// Skipped characters do not count toward the groups of four. "QR==" carries 010000 and 010001: the
// first eight bits are 01000001, the letter A, and the last four are dropped. A lone final
// character holds six bits, too few for a byte, so it is refused. The reported position counts
// input bytes from zero, hence 8 after the eight characters of "PGN0ZT4x". A dash is skipped as
// punctuation, so the URL-safe alphabet is not understood.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeCteContent,
    ::testing::Values(DecodeCase{"Plain", "PGN0ZT4xPC9jdGU+", "<cte>1</cte>"},
                      DecodeCase{"OnePaddingCharacter", "PGE+MjwvYT4=", "<a>2</a>"},
                      DecodeCase{"TwoPaddingCharacters", "PGE+PC9hPg==", "<a></a>"},
                      DecodeCase{"Empty", "", ""},
                      DecodeCase{"BinaryBytesKeptAsTheyAre", "AP8KDQ==", std::string("\x00\xFF\n\r", 4)},
                      // Mail-style line breaks, spaces and tabs, and stray punctuation, are all skipped.
                      DecodeCase{"LineBreaksAndSpacesSkipped", "PGN0\r\nZT4x PC9j\tdGU+\n", "<cte>1</cte>"},
                      DecodeCase{"OtherAsciiSkipped", "PGN0*ZT4x.PC9j-dGU+!", "<cte>1</cte>"},
                      DecodeCase{"SpacesInsideThePadding", "PGE+PC9hPg= =\n", "<a></a>"},
                      // Bits past the last byte carry nothing; an encoder that left them set still decodes.
                      DecodeCase{"UnusedBitsSet", "QR==", "A"},
                      DecodeCase{"NonAsciiCharacter", "PGN0ZT4x\xC3\xA9PC9jdGU+", std::nullopt,
                                 "conteudo Base64 com caractere nao ASCII (byte 0xC3 na posicao 8)"},
                      DecodeCase{"OneCharacterFinalGroup", "PGN0ZT4xP", std::nullopt, kIncomplete},
                      DecodeCase{"PaddingMissing", "PGE+PC9hPg", std::nullopt, kIncomplete},
                      DecodeCase{"PaddingShort", "PGE+PC9hPg=", std::nullopt, kIncomplete},
                      DecodeCase{"PaddingOnAFullGroup", "PGE+MjwvYT4x=", std::nullopt,
                                 "conteudo Base64 com preenchimento '=' em excesso"},
                      DecodeCase{"DataAfterThePadding", "PGE+PC9hPg==PGE+", std::nullopt,
                                 "conteudo Base64 com dados depois do preenchimento '='"},
                      DecodeCase{"OnlyPadding", "====", std::nullopt,
                                 "conteudo Base64 com preenchimento '=' em excesso"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeCteContentLarge, RoundTripsEveryByteValueAcrossWrappedLines) {
    std::string bytes;
    // 768 bytes divide evenly by three, so no padding is needed and the reads at i + 1 and i + 2
    // stay in range. Since 256 leaves a remainder of 1 when divided by 3, each byte value lands
    // once in each position of a group.
    for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i % 256));
    // Standard Base64 of the bytes, wrapped every 76 characters with CR LF.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The casts to unsigned char stop bytes from 0x80 up being sign-extended where char is
        // signed, which would spoil the higher bits.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        // Takes the 24 bits six at a time from the top, with shifts 18, 12, 6 and 0.
        for (int shift = 18; shift >= 0; shift -= 6) {
            text.push_back(kAlphabet[(v >> shift) & 0x3F]);
            // A wrapped line takes 78 characters with its CR LF, so the remainder is 76 exactly
            // when a line is full: at sizes 76, 154 and so on.
            if (text.size() % 78 == 76) text += "\r\n";
        }
    }
    EXPECT_EQ(decode_cte_content(text), bytes);
}

}  // namespace
}  // namespace orvanta
