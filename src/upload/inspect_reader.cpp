#include "upload/inspect_reader.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upload/document_facts.h"
#include "upload/inspect_paths.h"
#include "upload/xml_encodings.h"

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

// The reader keeps its parser context to itself, but every error it reports carries it. The
// verdict on the document is read from that context once the reader is done, exactly as a
// whole-document parse would judge it.
void note_parser_context(void* watch, xmlError* error) {
    if (error != nullptr && error->ctxt != nullptr) {
        *static_cast<xmlParserCtxt**>(watch) = static_cast<xmlParserCtxt*>(error->ctxt);
    }
}

// Fills the whole request unless the source ends or fails. Sources may hand out less than they
// are asked for (a network share does), and libxml2 (2.9) does not always cope: a reader
// reused for another document gives up when the first piece is short, and the whole-document
// parser misjudges some documents read a byte at a time.
int fill(ByteSource& source, char* buffer, int len) {
    std::size_t total = 0;
    while (total < static_cast<std::size_t>(len)) {
        const std::ptrdiff_t n = source.read(buffer + total, static_cast<std::size_t>(len) - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<int>(total);
}

// The source as the parser sees it. Besides passing the bytes on, it notes whether "]]>" occurs
// anywhere in them (see well_formed_whole).
class WatchedSource {
public:
    explicit WatchedSource(ByteSource& source) : source_(source) {}

    int read(char* buffer, int len) {
        if (cut_) return 0;
        int n = fill(source_, buffer, len);
        if (n <= 0) return n;
        if (first_piece_) {
            first_piece_ = false;
            // UTF-16 and UCS-4 documents hold NUL bytes in every character; an 8-bit document
            // cannot begin with one (nor with a byte-order mark for those).
            const auto* b = reinterpret_cast<const unsigned char*>(buffer);
            eight_bit_ =
                !(b[0] == 0 ||
                  (n > 1 && (b[1] == 0 || (b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))));
        }
        // The whole-document parser takes a NUL after the root element for the end of the
        // document (a file padded with zeros is well-formed to it) and refuses one anywhere
        // else; the push parser under the reader refuses it everywhere. Ending the document at
        // its first NUL gives the reader the same view.
        if (eight_bit_) {
            if (const void* nul = std::memchr(buffer, 0, static_cast<std::size_t>(n))) {
                n = static_cast<int>(static_cast<const char*>(nul) - buffer);
                cut_ = true;
            }
        }
        watch(std::string_view(buffer, static_cast<std::size_t>(n)));
        return n;
    }

    bool saw_section_end() const { return saw_section_end_; }

private:
    void watch(std::string_view bytes) {
        if (saw_section_end_ || bytes.empty()) return;
        // Also one that straddles two pieces: the last two bytes of the earlier ones go first.
        std::string joined = carry_;
        joined.append(bytes.substr(0, 2));
        saw_section_end_ =
            joined.find("]]>") != std::string::npos || bytes.find("]]>") != std::string_view::npos;
        carry_.append(bytes.substr(bytes.size() - std::min<std::size_t>(2, bytes.size())));
        carry_.erase(0, carry_.size() - std::min<std::size_t>(2, carry_.size()));
    }

    ByteSource& source_;
    std::string carry_;
    bool saw_section_end_ = false;
    bool first_piece_ = true;
    bool eight_bit_ = false;
    bool cut_ = false;
};

// The parser pulls the bytes through the source, piece by piece. The length is an int, but
// only per piece: a file past 2 GiB is read like any other.
int read_from_source(void* context, char* buffer, int len) {
    if (len <= 0) return 0;
    return static_cast<WatchedSource*>(context)->read(buffer, len);
}

int read_plain(void* context, char* buffer, int len) {
    return len <= 0 ? 0 : fill(*static_cast<ByteSource*>(context), buffer, len);
}

int close_source(void*) {
    return 0;
}

// What the whole-document parser makes of the document. The reader rides on libxml2's push
// parser, which in this version lets a "]]>" in character data through when it straddles two
// of the pieces the reader hands it; the whole-document parser refuses it, as it must. So a
// document whose bytes hold "]]>" at all (nearly always the end of a CDATA section) is read a
// second time by that parser, with every callback that would build the tree left out: the
// declarations still count (an entity must be declared to be used), the elements cost nothing.
bool well_formed_whole(ByteSource& source) {
    if (!source.rewind()) return true;  // nothing better to go on than the reader's verdict
    xmlSAXHandler sax;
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
    xmlParserCtxt* ctxt =
        xmlCreateIOParserCtxt(&sax, nullptr, read_plain, close_source, &source, XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) return false;
    xmlCtxtUseOptions(ctxt, kParseOptions);
    xmlParseDocument(ctxt);
    const bool well_formed = ctxt->wellFormed && ctxt->nsWellFormed && ctxt->errNo != XML_ERR_NO_MEMORY;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return well_formed;
}

std::string_view view_of(const xmlChar* s) {
    return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The Id attribute of the current element, or empty.
std::string id_attribute(xmlTextReader* reader) {
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>("Id"));
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Hands every node the rules may look at to `paths` (and to `facts`, when asked for), until the
// reader ends (1 while going, 0 at the end, -1 when the document broke). The node's own fields
// are read directly: the reader's accessors cost a call each, and its node type even walks up
// the ancestors of every white-space text looking for xml:space, which we have no use for.
int follow_nodes(xmlTextReader* reader, InspectPaths& paths, FactsReader* facts) {
    int rc = 0;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        const bool paths_open = !paths.answered();
        const bool facts_open = facts != nullptr && !facts->answered();
        if (!paths_open && !facts_open) continue;  // only whether the document is well-formed is left
        const xmlNode* node = xmlTextReaderCurrentNode(reader);
        if (node == nullptr) continue;
        if (node->type == XML_ELEMENT_NODE) {
            const int depth = xmlTextReaderDepth(reader);
            const char* ns = node->ns != nullptr ? reinterpret_cast<const char*>(node->ns->href) : nullptr;
            const std::string_view name = view_of(node->name);
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT) {
                if (paths_open) paths.end_element(depth);
                if (facts_open) facts->end_element(depth);
            } else {
                const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
                if (paths_open) paths.start_element(depth, name, ns, empty);
                if (facts_open) {
                    facts->start_element(
                        depth, name, ns,
                        FactsReader::carries_id(name) ? id_attribute(reader) : std::string());
                    if (empty) facts->end_element(depth);
                }
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            // Character data as the document holds it, white space included. Comments,
            // processing instructions and entity references carry none.
            const bool paths_text = paths_open && paths.wants_text();
            const bool facts_text = facts_open && facts->wants_text();
            if (paths_text || facts_text) {
                const int depth = xmlTextReaderDepth(reader);
                if (paths_text) paths.text(depth, view_of(node->content));
                if (facts_text) facts->text(depth, view_of(node->content));
            }
        }
    }
    return rc;
}

// Setting a reader up (its parser, dictionary and buffers) costs about as much as reading a
// small document, so readers are kept and handed the next document. They are let go after a
// broken document, whatever state that left it in, and after a number of documents, so the
// names one has learnt (its dictionary only grows) stay few.
//
// The kept readers are shared by the threads rather than kept one per thread: MinGW's runtime
// runs a thread_local's destructor after it has freed the thread's emulated TLS block, so a
// per-thread reader would be freed through freed memory when its thread ends, corrupting the
// heap of a program that lives on (the window, after each button's run).
class ReaderPool {
public:
    struct Lease {
        ReaderPtr reader;
        int uses = 0;  // documents this reader has been handed
    };

    // A kept reader, or an empty lease when none is kept.
    static Lease take() {
        Shared& shared = instance();
        std::lock_guard lock(shared.mutex);
        if (shared.kept.empty()) return {};
        Lease lease = std::move(shared.kept.back());
        shared.kept.pop_back();
        return lease;
    }

    // Keeps a closed reader for the next document, unless enough are kept already.
    static void give_back(Lease lease) {
        Shared& shared = instance();
        {
            std::lock_guard lock(shared.mutex);
            if (shared.kept.size() < kKept) {
                shared.kept.push_back(std::move(lease));
                return;
            }
        }
        // The surplus reader is freed here, outside the lock, as the lease goes.
    }

private:
    // As many as threads that inspect at once: the scan, monitoring and the report.
    static constexpr std::size_t kKept = 4;

    struct Shared {
        std::mutex mutex;
        std::vector<Lease> kept;
    };
    // Never destroyed: a thread may still be reading while the process ends.
    static Shared& instance() {
        static Shared* shared = new Shared;
        return *shared;
    }
};

// One document's reader, handed back to the pool however the reading ends: kept when the
// reading went well, freed otherwise.
class ReaderUse {
public:
    ReaderUse() = default;
    ReaderUse(const ReaderUse&) = delete;
    ReaderUse& operator=(const ReaderUse&) = delete;

    ~ReaderUse() {
        if (!lease_.reader) return;
        xmlTextReaderSetStructuredErrorHandler(lease_.reader.get(), nullptr, nullptr);
        if (!keep) return;
        // The document's tree pieces and the source are let go at once.
        xmlTextReaderClose(lease_.reader.get());
        ReaderPool::give_back(std::move(lease_));
    }

    // A reader positioned before the first node of the document in `source`; nullptr when
    // libxml2 cannot make one. `fresh`: a new reader even when one is kept; `reused` tells
    // whether the reader had read other documents before.
    xmlTextReader* start(WatchedSource& source, bool fresh, bool& reused) {
        if (!fresh) lease_ = ReaderPool::take();
        // Encoding: nullptr lets libxml2 take it from the byte-order mark or the declaration.
        reused = lease_.reader && lease_.uses < kMaxUses &&
                 xmlReaderNewIO(lease_.reader.get(), read_from_source, close_source, &source, nullptr,
                                nullptr, kParseOptions) == 0;
        if (reused) {
            ++lease_.uses;
            return lease_.reader.get();
        }
        lease_.reader.reset(
            xmlReaderForIO(read_from_source, close_source, &source, nullptr, nullptr, kParseOptions));
        lease_.uses = 1;
        return lease_.reader.get();
    }

    bool keep = false;

private:
    static constexpr int kMaxUses = 256;

    ReaderPool::Lease lease_;
};

// One reading of the document; true when it proved well-formed (and `paths` then holds what
// the rules found).
bool read_once(ByteSource& source, InspectPaths& paths, FactsReader* facts, bool fresh, bool& reused) {
    WatchedSource watched(source);
    ReaderUse use;  // after the source, so the reader is closed while its source still exists
    xmlTextReader* reader = use.start(watched, fresh, reused);
    if (reader == nullptr) return false;
    xmlParserCtxt* ctxt = nullptr;
    xmlTextReaderSetStructuredErrorHandler(reader, note_parser_context, &ctxt);

    if (follow_nodes(reader, paths, facts) != 0) return false;
    // An undeclared prefix is only a namespace error to libxml2, but a document whose names we
    // cannot resolve is not one we can read by namespace: treat it as broken. Running out of
    // memory halts the parser with the document still marked well-formed; a half-read document
    // must not count. Other non-fatal errors (an entity left undeclared behind an external DTD,
    // say) leave a usable document.
    if (ctxt != nullptr && (!ctxt->wellFormed || !ctxt->nsWellFormed || ctxt->errNo == XML_ERR_NO_MEMORY)) {
        return false;
    }
    use.keep = true;
    return !watched.saw_section_end() || well_formed_whole(source);
}

}  // namespace

bool read_xml_document(ByteSource& source, XmlInfo& info, DocumentFacts* facts) noexcept {
    try {
        // libxml2's global tables and the agent's own decoders, once, before any worker parses.
        register_xml_encodings();
        QuietLibxmlErrors quiet;
        bool reused = false;
        auto paths = std::make_unique<InspectPaths>();
        std::optional<FactsReader> facts_reader;
        if (facts != nullptr) facts_reader.emplace();
        bool well_formed = read_once(source, *paths, facts_reader ? &*facts_reader : nullptr, false, reused);
        // A reused reader is only trusted with a well-formed verdict: should it have tripped over
        // its own leftovers, a fresh one reads the document again.
        if (!well_formed && reused && source.rewind()) {
            paths = std::make_unique<InspectPaths>();
            if (facts_reader) facts_reader.emplace();
            well_formed = read_once(source, *paths, facts_reader ? &*facts_reader : nullptr, true, reused);
        }
        if (well_formed) {
            paths->apply(info);
            if (facts_reader) *facts = facts_reader->facts();
        }
        return well_formed;
    } catch (...) {
        // Out of memory while keeping a text: the document cannot be judged.
        return false;
    }
}

}  // namespace orvanta
