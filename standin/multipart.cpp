/*
 * Turns a multipart/form-data body into parts in one forward pass. The caller first gets the
 * boundary from the Content-Type header, then passes it to the parser with the whole body. One
 * shared reader of header parameters serves both the boundary and the name and file name of a
 * part. A format error ends the parse with no parts at all, even when earlier ones were read.
 */
#include "multipart.h"

#include "text_util.h"

namespace orvanta::standin {

namespace {

// Reads `key=value` or `key="value"` parameters after the first ";" of a header value. A quoted
// value runs to the next quote, so a ";" inside a file name stays in the name.
std::vector<std::pair<std::string, std::string>> header_params(std::string_view value) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t pos = value.find(';');
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
        const auto eq = value.find('=', pos);
        // Text with no "=" after it, such as what follows a trailing ";", ends the list; the
        // parameters read so far are kept.
        if (eq == std::string_view::npos) break;
        std::string key = lower(trim(value.substr(pos, eq - pos)));
        std::size_t vpos = eq + 1;
        std::string val;
        if (vpos < value.size() && value[vpos] == '"') {
            const auto close = value.find('"', vpos + 1);
            if (close == std::string_view::npos) {
                val = std::string(value.substr(vpos + 1));
                // With the closing quote missing, the rest of the header is the value and the loop
                // ends.
                pos = std::string_view::npos;
            } else {
                val = std::string(value.substr(vpos + 1, close - vpos - 1));
                pos = value.find(';', close);
            }
        } else {
            const auto semi = value.find(';', vpos);
            val = std::string(trim(value.substr(vpos, semi == std::string_view::npos ? semi : semi - vpos)));
            pos = semi;
        }
        params.emplace_back(std::move(key), std::move(val));
    }
    return params;
}

// Returning nullopt_t lets a caller give the reason and return empty in one statement. error may
// be null.
std::nullopt_t fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

// Browsers percent-encode the quote, the backslash and the line breaks of a file name; the
// service reads them back.
std::string unescape_file_name(std::string_view quoted) {
    std::string name;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        // Near the end substr yields fewer than three characters, which match no code, so a lone
        // "%" is kept. The match is on uppercase codes: a%22b becomes a"b, while %41 and %5c stay
        // as they are.
        const std::string_view code = quoted.substr(i, 3);
        if (code == "%22" || code == "%5C" || code == "%0D" || code == "%0A") {
            name += code == "%22" ? '"' : code == "%5C" ? '\\' : code == "%0D" ? '\r' : '\n';
            // Two here and one from the loop step over the three characters of the code.
            i += 2;
        } else {
            name += quoted[i];
        }
    }
    return name;
}

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
    // The media type is compared without regard to case, but the boundary keeps its own, since it
    // must match the body byte for byte: Multipart/Form-Data; boundary="aB1" gives aB1.
    if (lower(trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data") return {};
    for (auto& [key, value] : header_params(content_type)) {
        if (key == "boundary") return value;
    }
    return {};
}

std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary,
                                                          std::string* error) {
    if (boundary.empty()) return fail(error, "no boundary");
    const std::string opening = "--" + std::string(boundary);
    // The CRLF before a later delimiter belongs to the delimiter, not to the content: with
    // boundary X, a part whose blank line is followed by hi, CRLF and --X has the content hi.
    const std::string delimiter = "\r\n" + opening;
    if (body.substr(0, opening.size()) != opening) {
        return fail(error, "body does not start with the delimiter");
    }
    std::vector<MultipartPart> parts;
    // pos stays just past a delimiter matched in full, so it is at most body.size() and the substr
    // calls below cannot throw.
    std::size_t pos = opening.size();
    while (true) {
        // After a delimiter: "--" closes the body, CRLF opens a part.
        if (body.substr(pos, 2) == "--") return parts;
        if (body.substr(pos, 2) != "\r\n") return fail(error, "bad delimiter line");
        pos += 2;
        const auto blank = body.find("\r\n\r\n", pos);
        if (blank == std::string_view::npos) return fail(error, "part without headers end");
        MultipartPart part;
        std::string_view headers = body.substr(pos, blank - pos);
        while (!headers.empty()) {
            const auto eol = headers.find("\r\n");
            const std::string_view line = headers.substr(0, eol);
            // The last header line has no CRLF of its own, because the view stops at the blank
            // line; a missing eol therefore finishes the loop.
            headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string_view value = trim(line.substr(colon + 1));
            if (name == "content-type") {
                part.content_type = std::string(value);
            } else if (name == "content-disposition") {
                for (auto& [key, val] : header_params(value)) {
                    if (key == "name") part.name = val;
                    if (key == "filename") part.filename = unescape_file_name(val);
                }
            }
        }
        const std::size_t content_start = blank + 4;
        const auto next = body.find(delimiter, content_start);
        if (next == std::string_view::npos) return fail(error, "no closing delimiter");
        part.content = std::string(body.substr(content_start, next - content_start));
        parts.push_back(std::move(part));
        pos = next + delimiter.size();
    }
}

}  // namespace orvanta::standin
