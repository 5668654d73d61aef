#include "upload/inspect_tree.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "text/ascii.h"
#include "text/trim.h"
#include "upload/inspect_date.h"
#include "upload/xml_encodings.h"

namespace orvanta {
namespace {

constexpr const char* kNfeNs = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kCteNs = "http://www.portalfiscal.inf.br/cte";

// Network off, quiet. Deliberately absent: XML_PARSE_NOENT (entity references stay references,
// so neither an external file nor an exponential expansion can reach our text),
// XML_PARSE_DTDLOAD / DTDATTR / DTDVALID (no external DTD is fetched), XML_PARSE_HUGE (the
// default size limits stay on) and XML_PARSE_RECOVER (a broken file is broken).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct ParserCtxtDeleter {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};
struct DocDeleter {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter>;
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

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
    std::call_once(once, [] {
        xmlInitParser();
        register_xml_encodings();
    });
}

// Feeds the bytes to the parser through its I/O callbacks rather than xmlReadMemory, whose
// length is an int: a file past 2 GiB still gets parsed instead of silently skipped.
struct ByteSource {
    std::string_view bytes;
    std::size_t pos = 0;
};

int read_bytes(void* context, char* buffer, int len) {
    auto* src = static_cast<ByteSource*>(context);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), src->bytes.size() - src->pos);
    std::memcpy(buffer, src->bytes.data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

DocPtr parse(std::string_view bytes) {
    init_libxml_once();
    QuietLibxmlErrors quiet;
    ParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) return nullptr;
    ByteSource src{bytes};
    // Encoding: nullptr lets libxml2 take it from the byte-order mark or the declaration.
    DocPtr doc(xmlCtxtReadIO(ctxt.get(), read_bytes, nullptr, &src, nullptr, nullptr, kParseOptions));
    // An undeclared prefix is only a namespace error to libxml2, but a document whose names we
    // cannot resolve is not one we can read by namespace: treat it as broken. Running out of
    // memory halts the parser with the document still marked well-formed; a half-built tree
    // must not count. Other non-fatal errors
    // (an entity left undeclared behind an external DTD, say) leave a usable tree.
    if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed || ctxt->errNo == XML_ERR_NO_MEMORY) {
        return nullptr;
    }
    return doc;
}

const char* as_chars(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

// `uri` nullptr means "in no namespace".
bool is_element(const xmlNode* node, const char* local, const char* uri) {
    if (node->type != XML_ELEMENT_NODE || std::strcmp(as_chars(node->name), local) != 0) {
        return false;
    }
    if (uri == nullptr) return node->ns == nullptr;
    return node->ns != nullptr && node->ns->href != nullptr &&
           std::strcmp(as_chars(node->ns->href), uri) == 0;
}

// Next element in document order below `top`, elements only. Entity reference nodes are never
// entered: their children are the entity's own (shared) content, which is exactly what must
// stay out of the result, and walking them would multiply a nested entity exponentially.
const xmlNode* next_element(const xmlNode* node, const xmlNode* top) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) return c;
    }
    for (const xmlNode* n = node; n != top && n != nullptr; n = n->parent) {
        for (const xmlNode* s = n->next; s != nullptr; s = s->next) {
            if (s->type == XML_ELEMENT_NODE) return s;
        }
    }
    return nullptr;
}

// First element strictly below `root` named `local` in `family_ns`, else the first so named in
// no namespace; one walk serves both.
const xmlNode* find_descendant(const xmlNode* root, const char* local, const char* family_ns) {
    const xmlNode* without_ns = nullptr;
    for (const xmlNode* n = next_element(root, root); n != nullptr; n = next_element(n, root)) {
        if (is_element(n, local, family_ns)) return n;
        if (without_ns == nullptr && is_element(n, local, nullptr)) without_ns = n;
    }
    return without_ns;
}

const xmlNode* find_child_in(const xmlNode* parent, const char* local, const char* uri) {
    for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
        if (is_element(c, local, uri)) return c;
    }
    return nullptr;
}

// Direct child named `local` in `family_ns`, else in no namespace.
const xmlNode* find_child(const xmlNode* parent, const char* local, const char* family_ns) {
    if (parent == nullptr) return nullptr;
    const xmlNode* c = find_child_in(parent, local, family_ns);
    return c != nullptr ? c : find_child_in(parent, local, nullptr);
}

// The character data between the start tag and the first child element. Comments and
// processing instructions in between carry no characters; entity references are not expanded.
std::string leading_text(const xmlNode* element) {
    std::string text;
    for (const xmlNode* c = element->children; c != nullptr && c->type != XML_ELEMENT_NODE; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr) {
            text += as_chars(c->content);
        }
    }
    return text;
}

bool contains_nocase(const char* haystack, std::string_view needle) {
    return haystack != nullptr && contains_ascii_nocase(haystack, needle);
}

void read_period(const xmlNode* date_element, XmlInfo& info) {
    if (date_element == nullptr) return;
    const std::string text = leading_text(date_element);
    if (text.empty()) return;
    if (auto period = parse_issue_period(text)) {
        info.ano = std::move(period->ano);
        info.mes = std::move(period->mes);
    }
}

// The CNPJ child of an emitter or recipient, taken exactly as written (no trim, no check).
// Returns whether the CNPJ element exists.
bool take_cnpj_of(const xmlNode* party, const char* family_ns, XmlInfo& info) {
    const xmlNode* cnpj = find_child(party, "CNPJ", family_ns);
    if (cnpj == nullptr) return false;
    info.cnpj = leading_text(cnpj);
    return true;
}

void read_nfe(const xmlNode* root, XmlInfo& info) {
    const xmlNode* inf = find_descendant(root, "infNFe", kNfeNs);
    if (inf == nullptr) return;
    if (const xmlNode* ide = find_child(inf, "ide", kNfeNs)) {
        const xmlNode* date = find_child_in(ide, "dhEmi", kNfeNs);
        if (date == nullptr) date = find_child_in(ide, "dhEmi", nullptr);
        if (date == nullptr) date = find_child_in(ide, "dhEmissao", kNfeNs);
        read_period(date, info);
    }
    take_cnpj_of(find_child(inf, "emit", kNfeNs), kNfeNs, info);
    // An emitter identified by CPF leaves the CNPJ empty; the recipient's is the next best.
    if (info.cnpj.empty()) take_cnpj_of(find_child(inf, "dest", kNfeNs), kNfeNs, info);
}

void read_cte(const xmlNode* root, XmlInfo& info) {
    const xmlNode* inf = find_descendant(root, "infCte", kCteNs);
    if (inf == nullptr) return;
    if (const xmlNode* ide = find_child(inf, "ide", kCteNs)) {
        read_period(find_child(ide, "dhEmi", kCteNs), info);
    }
    take_cnpj_of(find_child(inf, "emit", kCteNs), kCteNs, info);
}

// NFS-e layouts differ from city to city, so no element is known by name: the first element
// whose name (or namespace) mentions "cnpj" and has any text at all decides, even when that
// text is only the indentation of a container such as CpfCnpj.
void read_nfse(const xmlNode* root, XmlInfo& info) {
    for (const xmlNode* n = root; n != nullptr; n = next_element(n, root)) {
        const bool named_cnpj = contains_nocase(as_chars(n->name), "cnpj") ||
                                (n->ns != nullptr && contains_nocase(as_chars(n->ns->href), "cnpj"));
        if (!named_cnpj) continue;
        const std::string text = leading_text(n);
        if (text.empty()) continue;
        info.cnpj = trim(text);
        return;
    }
}

}  // namespace

bool read_xml_tree(std::string_view bytes, XmlInfo& info) noexcept {
    try {
        const DocPtr doc = parse(bytes);
        if (!doc) return false;
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (root == nullptr) return false;

        const std::string_view root_ns =
            root->ns != nullptr && root->ns->href != nullptr ? as_chars(root->ns->href) : "";
        const std::string_view root_name = as_chars(root->name);
        // "CTe" is matched with its letter case as written, so a root named cteProc (and the
        // lower-case CT-e namespace) falls through to the NF-e path.
        if (root_ns.find("CTe") != std::string_view::npos ||
            root_name.find("CTe") != std::string_view::npos) {
            info.tipo = "CTe";
            read_cte(root, info);
        } else if (contains_nocase(as_chars(root->name), "nfse") ||
                   (root->ns != nullptr && contains_nocase(as_chars(root->ns->href), "nfse"))) {
            info.tipo = "NFSe";
            read_nfse(root, info);
        } else {
            read_nfe(root, info);
        }
        return true;
    } catch (...) {
        // Out of memory halfway through a path: what was read so far stands.
        return true;
    }
}

}  // namespace orvanta
