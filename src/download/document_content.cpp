/*
 * Judges a downloaded body by its first bytes, and compares two URLs by path. not_a_document
 * narrows the head to single bytes, skips white space and demands "<"; opens_html then steps over
 * the prolog, one prolog_item_length at a time, until a doctype or tag decides. The functions
 * share no state, and a refusal comes back as text instead of an exception.
 */
#include "download/document_content.h"

#include "text/ascii.h"

namespace orvanta {

namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The head as single bytes: UTF-16 (told by its byte-order mark) keeps the low byte of each unit,
// enough to see the markup, which is ASCII. A UTF-8 mark is dropped.
std::string narrow_head(std::string_view head) {
    const auto starts = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF")) return std::string(head.substr(3));
    const bool little = starts("\xFF\xFE");
    const bool big = starts("\xFE\xFF");
    if (!little && !big) return std::string(head);
    std::string out;
    // Starts past the two-byte mark and drops an odd last byte. The "?" keeps other characters
    // from passing for markup: U+013C has the low byte 0x3C, which is "<".
    for (std::size_t i = 2; i + 1 < head.size(); i += 2) {
        const char low = little ? head[i] : head[i + 1];
        const char high = little ? head[i + 1] : head[i];
        out.push_back(high == '\0' ? low : '?');
    }
    return out;
}

// `prefix` must be lower case, since only `text` is folded.
bool starts_without_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Whether the markup, past declarations, processing instructions and comments, opens an HTML page.
bool opens_html(std::string_view text) {
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        const std::string_view rest = text.substr(at);
        const std::size_t end = prolog_item_length(rest);
        if (end == 0) {
            // Keeps a longer name such as "<htmlx" from matching. The size test comes first
            // because a head may be cut right after "<html", which still counts as HTML.
            const auto name_ends = [&](std::size_t n) {
                return rest.size() == n || is_xml_space(rest[n]) || rest[n] == '>' || rest[n] == '/';
            };
            if (starts_without_case(rest, "<!doctype")) {
                std::size_t name = 9;
                while (name < rest.size() && is_xml_space(rest[name])) ++name;
                return starts_without_case(rest.substr(name), "html");
            }
            return starts_without_case(rest, "<html") && name_ends(5);
        }
        // An item left open at the end of the head hides the root, so the body is not refused.
        // This must precede the addition, which would wrap around with npos.
        if (end == std::string_view::npos) return false;
        at += end;
    }
}

// The first bytes of a body as they can appear in a line: printable ASCII kept, the rest "?".
std::string sample(std::string_view text) {
    constexpr std::size_t kSampleBytes = 40;
    std::string out;
    for (char c : text.substr(0, kSampleBytes)) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(b >= 0x20 && b < 0x7F ? c : '?');
    }
    if (text.size() > kSampleBytes) out += "...";
    return out;
}

}  // namespace

// The length includes the closing mark, so "<?a?>" gives 5 and a caller can add it to its
// position.
std::size_t prolog_item_length(std::string_view text) {
    const auto through = [&](std::string_view closing) {
        const std::size_t end = text.find(closing);
        return end == std::string_view::npos ? end : end + closing.size();
    };
    if (text.starts_with("<?")) return through("?>");
    if (text.starts_with("<!--")) return through("-->");
    return 0;
}

std::optional<std::string> not_a_document(std::string_view head) {
    if (head.empty()) return "resposta vazia em vez do documento";
    const std::string text = narrow_head(head);
    std::size_t at = 0;
    while (at < text.size() && is_xml_space(text[at])) ++at;
    // Must come before text[at] is examined; a head holding only a byte-order mark also ends here.
    if (at == text.size()) return "resposta em branco em vez do documento";
    if (text[at] != '<')
        return "a resposta nao e um documento XML (recebido: '" + sample(text.substr(at)) + "')";
    if (opens_html(std::string_view(text).substr(at))) return "recebida uma pagina HTML em vez do documento";
    return std::nullopt;
}

bool same_path(std::string_view requested_url, std::string_view final_url) {
    const auto path_of = [](std::string_view url) {
        const auto scheme = url.find("://");
        std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
        const auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
        // "/a?x=1" and "/a#t" both become "/a"; without either sign, npos keeps the whole path.
        return rest.substr(0, rest.find_first_of("?#"));
    };
    return path_of(requested_url) == path_of(final_url);
}

}  // namespace orvanta
