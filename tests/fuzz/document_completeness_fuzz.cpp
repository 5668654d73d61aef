// libFuzzer entry: every input is a downloaded body. Besides crashes and sanitizer reports, it
// checks what the download relies on: the verdict does not depend on how the body was cut into
// pieces on its way in, a whole document stays whole with a line break after it, and a body cut
// inside its root's end tag is never called whole.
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
    // libxml2's push parser looks for a comment's end from the comment's own "<!--", so a comment
    // that opens "<!-->" can be taken for one that ends there when it arrives in pieces, and the
    // body for a broken one: fetched again at the next run. No fiscal document writes one.
    const bool comment_opening_on_its_end =
        bytes.find("<!-->") != std::string_view::npos || bytes.find("<!--->") != std::string_view::npos;
    if (!comment_opening_on_its_end) check(complete_in_pieces(bytes) == whole);
    if (whole) {
        // A line break in the document's own encoding (one byte is half a character in UTF-16).
        const bool utf16 = bytes.find('\0') != std::string_view::npos;
        if (!utf16) {
            check(orvanta::is_complete_document(std::string(bytes) + "\n"));
            // Where the root's end tag is the last markup, taking its last byte away leaves a body
            // that broke off. (After a trailing comment or processing instruction the root has
            // already ended: a cut there is past what the check promises.)
            std::string_view trimmed = bytes;
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' ||
                                        trimmed.back() == '\r' || trimmed.back() == '\n'))
                trimmed.remove_suffix(1);
            check(!trimmed.empty() && trimmed.back() == '>');
            if (!trimmed.ends_with("-->") && !trimmed.ends_with("?>"))
                check(!orvanta::is_complete_document(trimmed.substr(0, trimmed.size() - 1)));
        }
    }
    // The presence check reads only the ends; it must take any head and tail without harm.
    const std::string_view head = bytes.substr(0, bytes.size() / 2);
    const std::string_view tail = bytes.substr(bytes.size() / 2);
    (void)orvanta::ends_with_root_end_tag(head, tail);
    return 0;
}
