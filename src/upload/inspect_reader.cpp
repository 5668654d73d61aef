#include "upload/inspect_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upload/document_facts.h"
#include "upload/inspect_paths.h"
#include "upload/xml_encodings.h"
#include "xml/quiet_libxml.h"

namespace orvanta {
namespace {

// Fills the whole request unless the source ends or fails. Sources may hand out less than they
// are asked for (a network share does), and libxml2 (2.9) misjudges some documents read a byte
// at a time.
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

// The parser pulls the bytes through the source, piece by piece. The length is an int, but
// only per piece: a file past 2 GiB is read like any other.
int read_from_source(void* context, char* buffer, int len) {
    return len <= 0 ? 0 : fill(*static_cast<ByteSource*>(context), buffer, len);
}

int close_source(void*) {
    return 0;
}

std::string_view view_of(const xmlChar* s) {
    return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// What the parser's callbacks feed: the rules' paths, the facts when asked for, and the depth
// of the element being read.
struct Listener {
    xmlParserCtxt* document = nullptr;  // the parse of the document itself
    InspectPaths* paths = nullptr;
    FactsReader* facts = nullptr;
    int depth = 0;        // elements open
    bool failed = false;  // out of memory while keeping what was read: the parse was stopped

    // Callbacks from the document's own text only. The first reference to an entity has the
    // parser read the entity's text in a context of its own, through the same callbacks; that
    // text is not the document's (entity references are not expanded), as a tree built without
    // expanding them shows none of it.
    static Listener* of(void* context) {
        auto* ctxt = static_cast<xmlParserCtxt*>(context);
        auto* listener = static_cast<Listener*>(ctxt->_private);
        return listener != nullptr && listener->document == ctxt && !listener->failed ? listener : nullptr;
    }

    // Runs one callback's work. Nothing may be thrown through the parser's own frames, so a
    // failure stops the parse instead, and the document goes unjudged.
    template <typename Work>
    void guarded(Work&& work) noexcept {
        try {
            work();
        } catch (...) {
            failed = true;
            xmlStopParser(document);
        }
    }
};

// The Id attribute among an element's own attributes (not those a DTD would add), as a tree
// would give its value: entity and character references resolved.
std::string id_attribute(xmlParserCtxt* ctxt, int nb_attributes, int nb_defaulted,
                         const xmlChar** attributes) {
    const int own = nb_attributes - nb_defaulted;
    for (int i = 0; i < own; ++i) {
        // Five pointers per attribute: local name, prefix, URI, value, end of the value.
        const xmlChar** attribute = attributes + 5 * i;
        if (attribute[1] != nullptr || view_of(attribute[0]) != "Id") continue;
        const auto length = static_cast<std::size_t>(attribute[4] - attribute[3]);
        const std::string_view raw(reinterpret_cast<const char*>(attribute[3]), length);
        if (raw.find('&') == std::string_view::npos) return std::string(raw);
        xmlChar* decoded = xmlStringLenDecodeEntities(ctxt, attribute[3], static_cast<int>(length),
                                                      XML_SUBSTITUTE_REF, 0, 0, 0);
        if (decoded == nullptr) return {};
        const std::string text(reinterpret_cast<const char*>(decoded));
        xmlFree(decoded);
        return text;
    }
    return {};
}

void on_start_element(void* context, const xmlChar* local_name, const xmlChar*, const xmlChar* uri, int,
                      const xmlChar**, int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
    Listener* listener = Listener::of(context);
    if (listener == nullptr) return;
    const int depth = listener->depth++;
    listener->guarded([&] {
        const std::string_view name = view_of(local_name);
        const auto* ns = reinterpret_cast<const char*>(uri);
        if (!listener->paths->answered()) listener->paths->start_element(depth, name, ns, false);
        FactsReader* facts = listener->facts;
        if (facts != nullptr && !facts->answered()) {
            facts->start_element(
                depth, name, ns,
                FactsReader::carries_id(name)
                    ? id_attribute(listener->document, nb_attributes, nb_defaulted, attributes)
                    : std::string());
        }
    });
}

void on_end_element(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Listener* listener = Listener::of(context);
    if (listener == nullptr) return;
    const int depth = --listener->depth;
    listener->guarded([&] {
        if (!listener->paths->answered()) listener->paths->end_element(depth);
        if (listener->facts != nullptr && !listener->facts->answered()) listener->facts->end_element(depth);
    });
}

// Character data as the document holds it, white space and CDATA included, in as many pieces as
// the parser hands it. Comments, processing instructions and entity references carry none.
void on_text(void* context, const xmlChar* chars, int length) {
    Listener* listener = Listener::of(context);
    if (listener == nullptr) return;
    listener->guarded([&] {
        const std::string_view text(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length));
        if (listener->paths->wants_text()) listener->paths->text(listener->depth, text);
        if (listener->facts != nullptr && listener->facts->wants_text())
            listener->facts->text(listener->depth, text);
    });
}

struct ParserDeleter {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserDeleter>;

// A parser whose callbacks feed a Listener and build nothing. The declarations keep libxml2's
// own handlers: an entity must be declared to be used, and the document's verdict is the same
// as a whole-document parse building the tree would give.
ParserPtr new_parser() {
    ParserPtr ctxt(xmlNewParserCtxt());
    if (!ctxt || ctxt->sax == nullptr) return nullptr;
    xmlSAXHandler& sax = *ctxt->sax;
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = on_start_element;
    sax.endElementNs = on_end_element;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.characters = on_text;
    sax.ignorableWhitespace = on_text;
    sax.cdataBlock = on_text;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    return ctxt;
}

// Setting a parser up (its dictionary, tables and buffers) costs about as much as reading a
// small document, so parsers are kept and handed the next document. They are let go after a
// broken document, whatever state that left it in, and after a number of documents, so the
// names one has learnt (its dictionary only grows) stay few.
//
// The kept parsers are shared by the threads rather than kept one per thread: MinGW's runtime
// runs a thread_local's destructor after it has freed the thread's emulated TLS block, so a
// per-thread parser would be freed through freed memory when its thread ends, corrupting the
// heap of a program that lives on (the window, after each button's run).
class ParserPool {
public:
    struct Lease {
        ParserPtr parser;
        int uses = 0;  // documents this parser has been handed
    };

    // A kept parser, or an empty lease when none is kept.
    static Lease take() {
        Shared& shared = instance();
        std::lock_guard lock(shared.mutex);
        if (shared.kept.empty()) return {};
        Lease lease = std::move(shared.kept.back());
        shared.kept.pop_back();
        return lease;
    }

    // Keeps a parser for the next document, unless enough are kept already.
    static void give_back(Lease lease) {
        Shared& shared = instance();
        {
            std::lock_guard lock(shared.mutex);
            if (shared.kept.size() < kKept) {
                shared.kept.push_back(std::move(lease));
                return;
            }
        }
        // The surplus parser is freed here, outside the lock, as the lease goes.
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

// One document's parser, handed back to the pool however the reading ends: kept when the
// reading went well, freed otherwise.
class ParserUse {
public:
    ParserUse() = default;
    ParserUse(const ParserUse&) = delete;
    ParserUse& operator=(const ParserUse&) = delete;

    ~ParserUse() {
        if (lease_.parser && keep && lease_.uses < kMaxUses) ParserPool::give_back(std::move(lease_));
    }

    // A parser ready for a document; nullptr when libxml2 cannot make one. `fresh`: a new
    // parser even when one is kept; `reused` tells whether it had read other documents before.
    xmlParserCtxt* start(bool fresh, bool& reused) {
        if (!fresh) lease_ = ParserPool::take();
        reused = static_cast<bool>(lease_.parser);
        if (!reused) lease_.parser = new_parser();
        ++lease_.uses;
        return lease_.parser.get();
    }

    bool keep = false;

private:
    static constexpr int kMaxUses = 256;

    ParserPool::Lease lease_;
};

// One reading of the document; true when it proved well-formed (and `paths` then holds what
// the rules found).
bool read_once(ByteSource& source, InspectPaths& paths, FactsReader* facts, bool fresh, bool& reused) {
    ParserUse use;
    xmlParserCtxt* ctxt = use.start(fresh, reused);
    if (ctxt == nullptr) return false;
    Listener listener{ctxt, &paths, facts};
    ctxt->_private = &listener;
    // Encoding: nullptr lets libxml2 take it from the byte-order mark or the declaration. The
    // tree that comes back holds the declarations only.
    xmlDoc* declarations =
        xmlCtxtReadIO(ctxt, read_from_source, close_source, &source, nullptr, nullptr, kQuietParseOptions);
    ctxt->_private = nullptr;
    // Only a document parsed to its end comes back (libxml2 may fail to start reading at all).
    const bool parsed = declarations != nullptr && !listener.failed;
    xmlFreeDoc(declarations);
    if (!parsed) return false;
    // An undeclared prefix is only a namespace error to libxml2, but a document whose names we
    // cannot resolve is not one we can read by namespace: treat it as broken. Running out of
    // memory halts the parser with the document still marked well-formed; a half-read document
    // must not count. Other non-fatal errors (an entity left undeclared behind an external DTD,
    // say) leave a usable document.
    if (!ctxt->wellFormed || !ctxt->nsWellFormed || ctxt->errNo == XML_ERR_NO_MEMORY) return false;
    use.keep = true;
    return true;
}

// Part of the rules' answer gives way to what the document states about itself. The rules
// know a family by its root alone, so an authorised CT-e in its cteProc wrapper went down the
// NF-e path, and they read no date for an NFS-e and only dhEmi for the others. A document (not a
// request, batch, event or return) whose information element shows its family is filed under
// that family, its CNPJ read as that family's path reads it; one whose issue date can be read is
// filed under that date's month. Whatever the document does not state keeps the rules' answer.
void file_as_stated(XmlInfo& info, const DocumentFacts& facts, const FactsReader& reader,
                    const InspectPaths& paths, bool rules_read_a_date) {
    if (!facts.documento || facts.tipo.empty()) return;
    const bool same_path = facts.tipo == info.tipo;
    if (!same_path) {
        // The path the root chose looked for another family's elements: the CNPJ is the one the
        // document's own family's path gives (when that finds none, the byte and path searches
        // still follow).
        info.cnpj = facts.tipo == "NFSe" ? paths.nfse_cnpj() : reader.filing_cnpj();
        info.tipo = facts.tipo;
    }
    // Along the path the root chose, a date the rules read stays (they prefer the family's
    // namespace where a document mixes namespaced and plain elements); the facts fill in the
    // dates the rules do not read.
    if (!facts.data_emissao.empty() && !(same_path && rules_read_a_date)) {
        info.ano = facts.data_emissao.substr(0, 4);
        info.mes = facts.data_emissao.substr(5, 2);
    }
}

}  // namespace

bool read_xml_document(ByteSource& source, XmlInfo& info, DocumentFacts* facts) noexcept {
    try {
        // libxml2's global tables and the agent's own decoders, once, before any worker parses.
        register_xml_encodings();
        QuietLibxmlErrors quiet;
        bool reused = false;
        auto paths = std::make_unique<InspectPaths>();
        auto facts_reader = std::make_unique<FactsReader>();
        bool well_formed = read_once(source, *paths, facts_reader.get(), false, reused);
        // A reused parser is only trusted with a well-formed verdict: should it have tripped over
        // its own leftovers, a fresh one reads the document again.
        if (!well_formed && reused && source.rewind()) {
            paths = std::make_unique<InspectPaths>();
            facts_reader = std::make_unique<FactsReader>();
            well_formed = read_once(source, *paths, facts_reader.get(), true, reused);
        }
        if (well_formed) {
            XmlInfo read = info;
            // The incoming period is the clock's; a readable date replaces both fields.
            read.ano.clear();
            paths->apply(read);
            const bool rules_read_a_date = !read.ano.empty();
            if (!rules_read_a_date) read.ano = info.ano;
            DocumentFacts found = facts_reader->facts();
            file_as_stated(read, found, *facts_reader, *paths, rules_read_a_date);
            info = std::move(read);
            if (facts != nullptr) *facts = std::move(found);
        }
        return well_formed;
    } catch (...) {
        // Out of memory while keeping a text: the document cannot be judged.
        return false;
    }
}

}  // namespace orvanta
