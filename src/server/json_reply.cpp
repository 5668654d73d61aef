#include "server/json_reply.h"

#include <cstdio>

#include "text/utf8.h"

namespace orvanta {

namespace {

using nlohmann::json;

// The library's own tree builder, stopped at a nesting depth. The parser itself does not
// recurse, but a tree deeper than the limit would be copied and written out by recursion later,
// and a few tens of thousands of levels end the process on a stack overflow.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& root) : dom_(root, /*allow_exceptions=*/true) {}

    bool too_deep() const { return too_deep_; }

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool key(json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);  // throws it
    }

private:
    bool enter() {
        if (++depth_ <= kMaxReplyDepth) return true;
        too_deep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

nlohmann::json parse_json_reply(std::string_view body) {
    std::size_t bad = 0;
    if (!is_valid_utf8(body, &bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(body[bad]));
        throw ReplyFormatError("resposta nao e UTF-8 valido (byte " + std::string(byte) + " na posicao " +
                               std::to_string(bad) + ")");
    }
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        throw ReplyFormatError("resposta JSON invalida: marca BOM inesperada no inicio");
    }
    json answer;
    try {
        DepthLimitedBuilder builder(answer);
        json::sax_parse(body, &builder);
        if (builder.too_deep()) {
            throw ReplyFormatError("resposta JSON invalida: mais de " + std::to_string(kMaxReplyDepth) +
                                   " niveis aninhados");
        }
    } catch (const nlohmann::json::exception& e) {
        // A syntax error, or a number too large for a double ("1e400"), which the library reports
        // as out of range.
        throw ReplyFormatError(std::string("resposta JSON invalida: ") + e.what());
    }
    return answer;
}

}  // namespace orvanta
