/*
 * Pins the exact bytes of the multipart/form-data upload: the boundary made from a time, the whole
 * body built in memory around the file, and the file name as quoted in its header. The expected
 * texts are written out by hand instead of being assembled with the helpers under test, so a
 * change in any of them shows up here.
 */
#include "upload/upload_body.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orvanta {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// 1765794030123999 microseconds are 1765794030123.999 milliseconds: cutting gives a final 123
// where rounding would give 124. The second time shows that short numbers are not padded.
TEST(UploadBoundary, MillisecondsSinceEpochWithFractionCutOff) {
    const system_clock::time_point t{std::chrono::microseconds(1765794030123999)};
    EXPECT_EQ(make_upload_boundary(t), "----OrvantaSync1765794030123");
    EXPECT_EQ(make_upload_boundary(system_clock::time_point{milliseconds(1000)}), "----OrvantaSync1000");
}

TEST(UploadBody, ByteForByte) {
    // Bytes that a careless builder would touch: CRLFs and a NUL inside the file, a quote and
    // non-ASCII in the name.
    const std::string file("<a>\r\n\0x</a>\n", 13);
    const XmlInfo info{"11222333000181", "CTe", "2024", "03"};
    const std::string body = build_upload_body("----OrvantaSync7", "Nota \"1\" \xC3\xA7.xml", file, info);
    // Each delimiter is two dashes plus the boundary, hence six dashes here, and the last one adds
    // two more at its end. The CRLF after the file belongs to the next delimiter, so it is added
    // even though the file has line breaks of its own.
    const std::string expected =
        "------OrvantaSync7\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"Nota %221%22 \xC3\xA7.xml\"\r\n"
        "Content-Type: application/xml\r\n"
        "\r\n" +
        file +
        "\r\n"
        "------OrvantaSync7\r\n"
        "Content-Disposition: form-data; name=\"cnpj\"\r\n"
        "\r\n"
        "11222333000181\r\n"
        "------OrvantaSync7\r\n"
        "Content-Disposition: form-data; name=\"tipo\"\r\n"
        "\r\n"
        "CTe\r\n"
        "------OrvantaSync7\r\n"
        "Content-Disposition: form-data; name=\"ano\"\r\n"
        "\r\n"
        "2024\r\n"
        "------OrvantaSync7\r\n"
        "Content-Disposition: form-data; name=\"mes\"\r\n"
        "\r\n"
        "03\r\n"
        "------OrvantaSync7--\r\n";
    EXPECT_EQ(body, expected);
}

struct NameCase {
    const char* name;
    std::string file_name;
    std::string quoted;
};

class QuotedFileName : public ::testing::TestWithParam<NameCase> {};

// Only what would end the quoted value or the header line changes; every other byte (accents,
// ";", "%", a name of 255 bytes) goes out as it always did.
TEST_P(QuotedFileName, EscapesOnlyWhatBreaksTheHeader) {
    EXPECT_EQ(quoted_file_name(GetParam().file_name), GetParam().quoted);
}

// With CR and LF escaped, "X-Injetado: 1" stays inside the quoted value instead of starting a
// header line. A percent sign is kept, so the escaping cannot be undone for certain: "100%22.xml"
// may also come from a name with a quote.
INSTANTIATE_TEST_SUITE_P(
    Table, QuotedFileName,
    ::testing::Values(NameCase{"plain", "35240112345678000195550010000012341000012345.xml",
                               "35240112345678000195550010000012341000012345.xml"},
                      NameCase{"accents", "Nota fiscal \xC3\xA7\xC3\xA3o.xml",
                               "Nota fiscal \xC3\xA7\xC3\xA3o.xml"},
                      NameCase{"quote_semicolon_backslash", "aspas\"e;barra\\.xml", "aspas%22e;barra%5C.xml"},
                      NameCase{"line_breaks", "a\r\nX-Injetado: 1\n.xml", "a%0D%0AX-Injetado: 1%0A.xml"},
                      NameCase{"percent_kept", "100%22.xml", "100%22.xml"},
                      NameCase{"long_name", std::string(251, 'a') + ".xml", std::string(251, 'a') + ".xml"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
