#include "upload/xml_encodings.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace orvanta {
namespace {

// Element text of a one-element document declared in the given encoding, as libxml2 decodes it
// once the agent's decoders are registered; "<parse error>" when it refuses the document.
std::string decoded(const std::string& encoding, const std::string& bytes) {
    register_xml_encodings();
    const std::string xml = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><a>" + bytes + "</a>";
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return "<parse error>";
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    xmlFreeDoc(doc);
    return text;
}

struct EncodingCase {
    const char* name;
    std::string encoding;
    std::string bytes;
    std::string utf8;
};

class XmlEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(XmlEncodings, DecodeTheSameOnEverySystem) {
    EXPECT_EQ(decoded(GetParam().encoding, GetParam().bytes), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlEncodings,
    ::testing::Values(
        // The euro sign, curly quotes, a dash and the last mapped byte come from the 0x80-0x9F
        // table; accented letters are Latin-1.
        EncodingCase{"Windows1252Specials", "windows-1252", "\x80\x93\x94\x96\x9F",
                     "\u20AC\u201C\u201D\u2013\u0178"},
        EncodingCase{"Windows1252Accents", "windows-1252", "A\xE7\xE3o \xC9", "A\u00E7\u00E3o \u00C9"},
        // Bytes Windows leaves unassigned decode to the C1 control of the same value.
        EncodingCase{"Windows1252Unassigned", "windows-1252", "\x81\x8D\x8F\x90\x9D",
                     "\u0081\u008D\u008F\u0090\u009D"},
        EncodingCase{"Cp1252AnyCase", "CP1252", "\x80", "\u20AC"},
        // In Latin-1 the same bytes are the C1 controls.
        EncodingCase{"Iso88591", "ISO-8859-1", "\x80\xE7\xFF", "\u0080\u00E7\u00FF"},
        EncodingCase{"Latin1Alias", "latin1", "\x93\xE9", "\u0093\u00E9"}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST(XmlEncodingsLongText, DecodesPastOneBufferOfInput) {
    // Far more than libxml2 converts in one round, with three-byte characters that fill its
    // output buffer before the input is used up.
    const std::string bytes(100000, '\x80');
    std::string expected;
    for (int i = 0; i < 100000; ++i) expected += "\u20AC";
    EXPECT_EQ(decoded("windows-1252", bytes), expected);
}

}  // namespace
}  // namespace orvanta
