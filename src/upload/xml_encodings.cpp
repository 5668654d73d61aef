#include "upload/xml_encodings.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace orvanta {

namespace {

// windows-1252 differs from Latin-1 only in 0x80-0x9F. Its five unassigned bytes map to the C1
// control of the same value, as Windows itself decodes them, so no file fails on them.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t latin1_code_point(unsigned char byte) {
    return byte;
}

char16_t windows_1252_code_point(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// libxml2's decoder contract: convert as much of in as fits in out, report both lengths
// consumed and produced, and return the bytes produced. Every input byte is a whole character
// here, so a short output buffer simply ends the round early.
template <char16_t (*CodePoint)(unsigned char)>
int decode_single_byte(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    if (!out || !outlen || !inlen) return -1;
    if (!in) {
        *inlen = 0;
        *outlen = 0;
        return 0;
    }
    int read = 0;
    int written = 0;
    const int room = *outlen;
    while (read < *inlen) {
        const char16_t c = CodePoint(in[read]);
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (written + size > room) break;
        if (size == 1) {
            out[written] = static_cast<unsigned char>(c);
        } else if (size == 2) {
            out[written] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out[written + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            out[written] = static_cast<unsigned char>(0xE0 | (c >> 12));
            out[written + 1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[written + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
        written += size;
        ++read;
    }
    *inlen = read;
    *outlen = written;
    return written;
}

}  // namespace

void register_xml_encodings() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // libxml2 matches registered names before asking a converter library, case-blind.
        // ISO-8859-1 itself is built into every libxml2; its other names are not.
        for (const char* name : {"windows-1252", "cp1252", "x-cp1252"})
            xmlNewCharEncodingHandler(name, decode_single_byte<windows_1252_code_point>, nullptr);
        for (const char* name : {"latin1", "l1", "ISO8859-1", "ISO_8859-1", "ISO-IR-100", "CP819", "IBM819"})
            xmlNewCharEncodingHandler(name, decode_single_byte<latin1_code_point>, nullptr);
    });
}

}  // namespace orvanta
