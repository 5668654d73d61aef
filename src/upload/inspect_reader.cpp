#include "upload/inspect_reader.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "upload/inspect_paths.h"

namespace orvanta {
namespace {

// Network off, quiet. Deliberately absent: XML_PARSE_NOENT (entity references stay references,
// so neither an external file nor an exponential expansion can reach our text),
// XML_PARSE_DTDLOAD / DTDATTR / DTDVALID (no external DTD is fetched), XML_PARSE_HUGE (the
// default size limits stay on) and XML_PARSE_RECOVER (a broken file is broken).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct ReaderDeleter {
    void operator()(xmlTextReader* reader) const noexcept { xmlFreeTextReader(reader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderDeleter>;

void ignore_generic_error(void*, const char*, ...) {}
void ignore_structured_error(void*, xmlError*) {}

// Some libxml2 failures (encoding conversion, for one) bypass the parser context and go to
// the thread's generic error channel, which prints to stderr. The inspection reports nothing,
// so for the length of one parse this thread's channels point at no-ops and are put back after.
class QuietLibxmlErrors {
public:
    QuietLibxmlErrors() noexcept
        : generic_(xmlGenericError),
          generic_ctx_(xmlGenericErrorContext),
          structured_(xmlStructuredError),
          structured_ctx_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
        xmlSetStructuredErrorFunc(nullptr, ignore_structured_error);
    }
    ~QuietLibxmlErrors() {
        xmlSetGenericErrorFunc(generic_ctx_, generic_);
        xmlSetStructuredErrorFunc(structured_ctx_, structured_);
    }
    QuietLibxmlErrors(const QuietLibxmlErrors&) = delete;
    QuietLibxmlErrors& operator=(const QuietLibxmlErrors&) = delete;

private:
    xmlGenericErrorFunc generic_;
    void* generic_ctx_;
    xmlStructuredErrorFunc structured_;
    void* structured_ctx_;
};

// libxml2 wants its global tables set up once before threads use it; the folder scan may call
// us from any worker.
void init_libxml_once() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The reader keeps its parser context to itself, but every error it reports carries it. The
// verdict on the document is read from that context once the reader is done, exactly as a
// whole-document parse would judge it.
void note_parser_context(void* watch, xmlError* error) {
    if (error != nullptr && error->ctxt != nullptr) {
        *static_cast<xmlParserCtxt**>(watch) = static_cast<xmlParserCtxt*>(error->ctxt);
    }
}

// The parser pulls the bytes through the source, piece by piece. The length is an int, but
// only per piece: a file past 2 GiB is read like any other.
int read_from_source(void* context, char* buffer, int len) {
    if (len <= 0) return 0;
    const std::ptrdiff_t n = static_cast<ByteSource*>(context)->read(buffer, static_cast<std::size_t>(len));
    return n < 0 ? -1 : static_cast<int>(n);
}

int close_source(void*) {
    return 0;
}

std::string_view view_of(const xmlChar* s) {
    return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Hands every node the rules may look at to `paths`, until the reader ends (1 while going, 0
// at the end, -1 when the document broke).
int follow_nodes(xmlTextReader* reader, InspectPaths& paths) {
    int rc = 0;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        if (paths.answered()) continue;  // only whether the document is well-formed is left
        switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT:
                paths.start_element(xmlTextReaderDepth(reader), view_of(xmlTextReaderConstLocalName(reader)),
                                    reinterpret_cast<const char*>(xmlTextReaderConstNamespaceUri(reader)),
                                    xmlTextReaderIsEmptyElement(reader) == 1);
                break;
            case XML_READER_TYPE_END_ELEMENT:
                paths.end_element(xmlTextReaderDepth(reader));
                break;
            // Character data as the tree holds it: white space is text too. Comments,
            // processing instructions and entity references carry none.
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                paths.text(xmlTextReaderDepth(reader), view_of(xmlTextReaderConstValue(reader)));
                break;
            default:
                break;
        }
    }
    return rc;
}

}  // namespace

bool read_xml_document(ByteSource& source, XmlInfo& info) noexcept {
    try {
        init_libxml_once();
        QuietLibxmlErrors quiet;
        // Encoding: nullptr lets libxml2 take it from the byte-order mark or the declaration.
        ReaderPtr reader(
            xmlReaderForIO(read_from_source, close_source, &source, nullptr, nullptr, kParseOptions));
        if (!reader) return false;
        xmlParserCtxt* ctxt = nullptr;
        xmlTextReaderSetStructuredErrorHandler(reader.get(), note_parser_context, &ctxt);

        InspectPaths paths;
        if (follow_nodes(reader.get(), paths) != 0) return false;
        // An undeclared prefix is only a namespace error to libxml2, but a document whose names
        // we cannot resolve is not one we can read by namespace: treat it as broken. Running out
        // of memory halts the parser with the document still marked well-formed; a half-read
        // document must not count. Other non-fatal errors (an entity left undeclared behind an
        // external DTD, say) leave a usable document.
        if (ctxt != nullptr &&
            (!ctxt->wellFormed || !ctxt->nsWellFormed || ctxt->errNo == XML_ERR_NO_MEMORY)) {
            return false;
        }
        paths.apply(info);
        return true;
    } catch (...) {
        // Out of memory while keeping a text: the document cannot be judged.
        return false;
    }
}

}  // namespace orvanta
