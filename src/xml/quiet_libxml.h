#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace orvanta {

// How outside XML is parsed: network off, quiet. Deliberately absent: XML_PARSE_NOENT (entity
// references stay references, so neither an external file nor an exponential expansion can reach
// our text), XML_PARSE_DTDLOAD / DTDATTR / DTDVALID (no external DTD is fetched), XML_PARSE_HUGE
// (the default size limits stay on) and XML_PARSE_RECOVER (a broken file is broken).
inline constexpr int kQuietParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Some libxml2 failures (encoding conversion, for one) bypass the parser context and go to the
// thread's generic error channel, which prints to standard error. For the life of one of these
// this thread's channels point at no-ops, and are put back after.
class QuietLibxmlErrors {
public:
    QuietLibxmlErrors() noexcept
        : generic_(xmlGenericError),
          generic_ctx_(xmlGenericErrorContext),
          structured_(xmlStructuredError),
          structured_ctx_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignore_generic);
        xmlSetStructuredErrorFunc(nullptr, ignore_structured);
    }
    ~QuietLibxmlErrors() {
        xmlSetGenericErrorFunc(generic_ctx_, generic_);
        xmlSetStructuredErrorFunc(structured_ctx_, structured_);
    }
    QuietLibxmlErrors(const QuietLibxmlErrors&) = delete;
    QuietLibxmlErrors& operator=(const QuietLibxmlErrors&) = delete;

    // For a parser's own structured error handler.
    static void ignore_structured(void*, xmlError*) {}

private:
    static void ignore_generic(void*, const char*, ...) {}

    xmlGenericErrorFunc generic_;
    void* generic_ctx_;
    xmlStructuredErrorFunc structured_;
    void* structured_ctx_;
};

}  // namespace orvanta
