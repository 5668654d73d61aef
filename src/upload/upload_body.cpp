#include "upload/upload_body.h"

#include <array>
#include <utility>

namespace orvanta {

std::string make_upload_boundary(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return "----OrvantaSync" + std::to_string(ms);
}

std::string build_upload_body(std::string_view boundary, std::string_view file_name,
                              std::string_view file_bytes, const XmlInfo& info) {
    static constexpr std::string_view kCrlf = "\r\n";
    const std::array<std::pair<std::string_view, std::string_view>, 4> fields{{
        {"cnpj", info.cnpj},
        {"tipo", info.tipo},
        {"ano", info.ano},
        {"mes", info.mes},
    }};

    std::string body;
    body.reserve(file_bytes.size() + 512 + file_name.size());
    auto delimiter = [&] { body.append("--").append(boundary).append(kCrlf); };

    delimiter();
    body.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
        .append(file_name)
        .append("\"")
        .append(kCrlf);
    body.append("Content-Type: application/xml").append(kCrlf);
    body.append(kCrlf);
    body.append(file_bytes).append(kCrlf);
    for (const auto& [name, value] : fields) {
        delimiter();
        body.append("Content-Disposition: form-data; name=\"").append(name).append("\"").append(kCrlf);
        body.append(kCrlf);
        body.append(value).append(kCrlf);
    }
    body.append("--").append(boundary).append("--").append(kCrlf);
    return body;
}

}  // namespace orvanta
