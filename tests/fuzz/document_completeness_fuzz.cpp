// libFuzzer entry: every input is a downloaded body. Besides crashes and sanitizer reports, it
// checks what the download relies on: the verdict does not depend on how the body was cut into
// pieces on its way in, a whole document stays whole with a line break after it, and no body
// cut short before its root's end tag is ever called whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/document_completeness.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Feeds the body in pieces of 1 to 64 bytes, the sizes taken from the bytes themselves.
bool complete_in_pieces(std::string_view bytes) {
    orvanta::XmlCompleteness judge;
    std::size_t turn = 0;
    while (!bytes.empty()) {
        const std::size_t want = 1 + static_cast<unsigned char>(bytes[turn++ % bytes.size()]) % 64;
        const std::size_t n = want < bytes.size() ? want : bytes.size();
        judge.feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return judge.complete();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool whole = orvanta::is_complete_document(bytes);
    check(complete_in_pieces(bytes) == whole);
    if (whole) {
        // A line break in the document's own encoding (one byte is half a character in UTF-16).
        const bool utf16 = bytes.find('\0') != std::string_view::npos;
        if (!utf16) check(orvanta::is_complete_document(std::string(bytes) + "\n"));
        // The root's end tag is the document's last markup: taking its last byte away leaves
        // a body that broke off.
        const std::size_t last = bytes.rfind('>');
        check(last != std::string_view::npos);
        check(!orvanta::is_complete_document(bytes.substr(0, last)));
    }
    // The presence check reads only the ends; it must take any head and tail without harm.
    const std::string_view head = bytes.substr(0, bytes.size() / 2);
    const std::string_view tail = bytes.substr(bytes.size() / 2);
    (void)orvanta::ends_with_root_end_tag(head, tail);
    return 0;
}
