#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvanta {

// Tells whether a downloaded body is a whole XML document: well-formed from its first byte to
// its root's end tag. A body whose connection closed normally before the end, or whose
// Content-Length was shorter than the document, arrives without an error; this is what tells it
// apart. Fed piece by piece as the body arrives, it holds no more than the parser's state (no
// tree is built), so a document streamed to disk is judged without reading it back.
class XmlCompleteness {
public:
    XmlCompleteness();
    ~XmlCompleteness();
    XmlCompleteness(const XmlCompleteness&) = delete;
    XmlCompleteness& operator=(const XmlCompleteness&) = delete;

    // Adds the next bytes of the body.
    void feed(std::string_view bytes);
    // Ends the body: true when it was one complete, well-formed document. Call once.
    bool complete();
    // How many bytes were fed.
    std::size_t size() const { return size_; }

private:
    struct Parser;
    void start(std::string_view first);

    std::unique_ptr<Parser> parser_;
    std::string start_bytes_;  // held until there are enough to tell the encoding
    std::size_t size_ = 0;
    bool broken_ = false;
};

// Whether a whole body is one complete, well-formed document.
bool is_complete_document(std::string_view bytes);

// How much of a file's end the presence check reads.
inline constexpr std::size_t kDocumentTailBytes = 1024;

// Whether a file already on disk, known by its first bytes (`head`, up to kDocumentHeadBytes)
// and its last ones (`tail`, up to kDocumentTailBytes, taken at an even offset from the start),
// ends where its root element closes: the root's end tag, then only white space, comments and
// processing instructions. Cheap enough for every present document of every run; a file an
// earlier version kept from a body that broke off fails it. A head that does not show the root
// (a long document type declaration) gives true: nothing to go on, nothing is fetched again.
bool ends_with_root_end_tag(std::string_view head, std::string_view tail);

}  // namespace orvanta
