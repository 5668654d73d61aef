#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::standin {

struct MultipartPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;  // empty when the part has none
    std::string content;       // bytes between the part's blank line and the next delimiter
};

// The boundary from a "multipart/form-data; boundary=..." content type; empty when absent.
std::string multipart_boundary(std::string_view content_type);

// Splits a multipart/form-data body. Empty when the body does not follow the format (no opening
// delimiter, a part without a blank line, no closing delimiter); `error` then says why.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary,
                                                          std::string* error = nullptr);

}  // namespace orvanta::standin
