#include "download/document_completeness.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>

#include "download/document_content.h"
#include "xml/quiet_libxml.h"

namespace orvanta {

namespace {

// libxml2 needs four bytes to tell the encoding (a byte-order mark, "<?xm" in UTF-16...).
constexpr std::size_t kEncodingBytes = 4;

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_name_char(char c) {
    return !is_xml_space(c) && c != '>' && c != '/' && c != '<' && c != '=' && c != '\0';
}

// Which byte order a head's mark says, for files in UTF-16: 0 none, 1 little, 2 big.
int utf16_order(std::string_view head) {
    if (head.starts_with("\xFF\xFE")) return 1;
    if (head.starts_with("\xFE\xFF")) return 2;
    return 0;
}

// UTF-16 bytes as single bytes, enough to see the markup (ASCII): the low byte of each unit
// whose high byte is zero, "?" for any other.
std::string narrow_units(std::string_view bytes, bool little) {
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char low = little ? bytes[i] : bytes[i + 1];
        const char high = little ? bytes[i + 1] : bytes[i];
        out.push_back(high == '\0' ? low : '?');
    }
    return out;
}

// The root element's name as the head shows it, past declarations, comments and processing
// instructions; empty when the head does not reach it.
std::string root_name(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        const std::string_view rest = text.substr(at);
        std::size_t end = prolog_item_length(rest);
        if (end == 0 && rest.starts_with("<!")) {
            // A document type declaration with an internal subset may hold ">" in quotes and
            // brackets; those are rare enough in fiscal documents to give up on.
            if (rest.find('[') < rest.find('>')) return {};
            end = rest.find('>');
            if (end != std::string_view::npos) end += 1;
        } else if (end == 0 && rest.starts_with("<")) {
            std::size_t name_end = 1;
            while (name_end < rest.size() && is_name_char(rest[name_end])) ++name_end;
            if (name_end == rest.size()) return {};
            return std::string(rest.substr(1, name_end - 1));
        } else if (end == 0) {
            return {};
        }
        if (end == std::string_view::npos) return {};
        at += end;
    }
}

}  // namespace

struct XmlCompleteness::Parser {
    ~Parser() {
        if (ctxt == nullptr) return;
        if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
    }
    xmlParserCtxtPtr ctxt = nullptr;
};

XmlCompleteness::XmlCompleteness() = default;
XmlCompleteness::~XmlCompleteness() = default;

void XmlCompleteness::start(std::string_view first) {
    // SAX2 with libxml2's own declaration handlers (an entity must be declared to be used, as a
    // whole-document parse would say), and nothing that builds elements or text.
    xmlSAXHandler sax{};
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = nullptr;
    sax.endElementNs = nullptr;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    sax.serror = QuietLibxmlErrors::ignore_structured;
    QuietLibxmlErrors quiet;
    parser_ = std::make_unique<Parser>();
    parser_->ctxt =
        xmlCreatePushParserCtxt(&sax, nullptr, first.data(), static_cast<int>(first.size()), nullptr);
    if (parser_->ctxt == nullptr) {
        broken_ = true;
        return;
    }
    xmlCtxtUseOptions(parser_->ctxt, kQuietParseOptions);
}

void XmlCompleteness::feed(std::string_view bytes) {
    size_ += bytes.size();
    if (broken_) return;
    if (!parser_) {
        start_bytes_.append(bytes);
        if (start_bytes_.size() < kEncodingBytes) return;
        start(std::string_view(start_bytes_).substr(0, kEncodingBytes));
        bytes = std::string_view(start_bytes_).substr(kEncodingBytes);
        if (broken_) return;
    }
    QuietLibxmlErrors quiet;
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
        if (xmlParseChunk(parser_->ctxt, bytes.data(), static_cast<int>(piece), 0) != 0 ||
            !parser_->ctxt->wellFormed) {
            // A fatal error stops the parser for good; the rest is not worth handing over.
            broken_ = true;
            break;
        }
        bytes.remove_prefix(piece);
    }
    start_bytes_.clear();
}

bool XmlCompleteness::complete() {
    if (broken_) return false;
    if (!parser_) {
        if (start_bytes_.empty()) return false;
        start(start_bytes_);
        if (broken_) return false;
    }
    QuietLibxmlErrors quiet;
    const int error = xmlParseChunk(parser_->ctxt, nullptr, 0, 1);
    broken_ = true;  // the parser is spent
    return error == 0 && parser_->ctxt->wellFormed;
}

bool is_complete_document(std::string_view bytes) {
    XmlCompleteness check;
    check.feed(bytes);
    return check.complete();
}

bool ends_with_root_end_tag(std::string_view head, std::string_view tail) {
    const int order = utf16_order(head);
    std::string head_text;
    std::string tail_text;
    if (order != 0) {
        head_text = narrow_units(head.substr(2), order == 1);
        tail_text = narrow_units(tail, order == 1);
    } else {
        head_text = std::string(head.starts_with("\xEF\xBB\xBF") ? head.substr(3) : head);
        tail_text = std::string(tail);
    }
    const std::string root = root_name(head_text);
    if (root.empty()) return true;
    // Comments and processing instructions may follow the root; they are skipped from the end.
    std::string_view end = trim_end(tail_text);
    for (;;) {
        std::size_t open = std::string_view::npos;
        if (end.ends_with("-->")) {
            open = end.rfind("<!--");
        } else if (end.ends_with("?>")) {
            open = end.rfind("<?");
        } else {
            break;
        }
        if (open == std::string_view::npos) return false;
        end = trim_end(end.substr(0, open));
    }
    if (!end.ends_with('>')) return false;
    const std::size_t close = end.rfind("</");
    if (close == std::string_view::npos) return false;
    std::string_view name = trim_end(end.substr(close + 2, end.size() - close - 3));
    return name == root;
}

}  // namespace orvanta
