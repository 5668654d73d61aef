// The multipart body: whatever the name and values, the part header holds exactly its lines,
// and the body is the head, the file's bytes and the tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upload/upload_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fields split at NUL: file name, cnpj, tipo, ano, mes, then the file's bytes.
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string fields[5];
    for (std::string& field : fields) {
        const auto end = rest.find('\0');
        field = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const orvanta::XmlInfo info{fields[1], fields[2], fields[3], fields[4]};
    const std::string boundary = "----OrvantaSync1765794030123";
    const orvanta::UploadBodyFrame frame = orvanta::make_upload_body_frame(boundary, fields[0], info);
    // The file part's header: three lines and the blank one, whatever the name holds.
    const std::string expected_start =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
    if (frame.head.compare(0, expected_start.size(), expected_start) != 0) std::abort();
    const std::string_view quoted = std::string_view(frame.head).substr(expected_start.size());
    const auto close = quoted.find('"');
    if (close == std::string_view::npos ||
        quoted.substr(close) != "\"\r\nContent-Type: application/xml\r\n\r\n")
        std::abort();
    if (quoted.substr(0, close).find_first_of("\r\n\\") != std::string_view::npos) std::abort();
    const std::string body = orvanta::build_upload_body(boundary, fields[0], rest, info);
    if (body != frame.head + std::string(rest) + frame.tail) std::abort();
    return 0;
}
