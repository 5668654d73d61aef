/*
 * Lays out an upload's multipart/form-data body, either as one string or as a stream that takes
 * the file's bytes while sending. Both ways share the same frame: build_upload_body joins head,
 * file bytes and tail at once, while UploadBodyStream moves one position through the same three
 * pieces. open comes before any read, because it measures and rewinds the file. The stream holds a
 * pointer to the InputFile, so that file must outlive it and must not be moved by other reads in
 * between.
 */
#include "upload/upload_body.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace orvanta {

std::string make_upload_boundary(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return "----OrvantaSync" + std::to_string(ms);
}

std::string quoted_file_name(std::string_view file_name) {
    // As browsers write a file field's name: only the bytes that would end the quoted value or
    // the header line are percent-encoded, so every other name, accents included, goes out as
    // the same UTF-8 bytes as always. The backslash goes too, for receivers that read it as
    // an escape inside a quoted value.
    std::string quoted;
    // Exact for a name with nothing to escape; each escaped byte adds two, so the 7 bytes of
    // a"b.xml become the 9 of a%22b.xml.
    quoted.reserve(file_name.size());
    for (const char c : file_name) {
        switch (c) {
            case '"':
                quoted += "%22";
                break;
            case '\\':
                quoted += "%5C";
                break;
            case '\r':
                quoted += "%0D";
                break;
            case '\n':
                quoted += "%0A";
                break;
            default:
                quoted += c;
        }
    }
    return quoted;
}

UploadBodyFrame make_upload_body_frame(std::string_view boundary, std::string_view file_name,
                                       const XmlInfo& info) {
    static constexpr std::string_view kCrlf = "\r\n";
    const std::array<std::pair<std::string_view, std::string_view>, 4> fields{{
        {"cnpj", info.cnpj},
        {"tipo", info.tipo},
        {"ano", info.ano},
        {"mes", info.mes},
    }};

    UploadBodyFrame frame;
    std::string& head = frame.head;
    head.append("--").append(boundary).append(kCrlf);
    head.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
        .append(quoted_file_name(file_name))
        .append("\"")
        .append(kCrlf);
    head.append("Content-Type: application/xml").append(kCrlf);
    head.append(kCrlf);

    std::string& tail = frame.tail;
    // This CRLF belongs to the delimiter that follows, not to the file: a receiver strips it, so a
    // file keeps its own last newline or its lack of one.
    tail.append(kCrlf);
    for (const auto& [name, value] : fields) {
        tail.append("--").append(boundary).append(kCrlf);
        tail.append("Content-Disposition: form-data; name=\"").append(name).append("\"").append(kCrlf);
        tail.append(kCrlf);
        tail.append(value).append(kCrlf);
    }
    tail.append("--").append(boundary).append("--").append(kCrlf);
    return frame;
}

std::string build_upload_body(std::string_view boundary, std::string_view file_name,
                              std::string_view file_bytes, const XmlInfo& info) {
    const UploadBodyFrame frame = make_upload_body_frame(boundary, file_name, info);
    std::string body;
    body.reserve(frame.head.size() + file_bytes.size() + frame.tail.size());
    body.append(frame.head).append(file_bytes).append(frame.tail);
    return body;
}

std::optional<UploadBodyStream> UploadBodyStream::open(InputFile& file, UploadBodyFrame frame) {
    const std::optional<std::uint64_t> size = file.size();
    // An empty file passes, since a size of 0 is still a known size; an unknown one cannot give
    // the body a length.
    if (!size || !file.rewind()) return std::nullopt;
    return UploadBodyStream(file, std::move(frame), *size);
}

std::ptrdiff_t UploadBodyStream::fail(std::string why) {
    // A non-empty failure_ is also the flag that makes every later read return -1, so `why` must
    // not be empty.
    if (failure_.empty()) failure_ = std::move(why);
    return -1;
}

std::ptrdiff_t UploadBodyStream::read(char* buffer, std::size_t capacity) {
    if (!failure_.empty()) return -1;
    const std::uint64_t head_end = frame_.head.size();
    // With a head of 200 bytes, a file of 1000 and a tail of 300, positions 0-199 are head,
    // 200-1199 file and 1200-1499 tail; position 1250 is offset 50 of the tail.
    const std::uint64_t file_end = head_end + file_size_;
    std::size_t filled = 0;
    while (filled < capacity && position_ < size()) {
        char* out = buffer + filled;
        const std::size_t room = capacity - filled;
        if (position_ < head_end || position_ >= file_end) {
            const std::string& piece = position_ < head_end ? frame_.head : frame_.tail;
            const std::size_t offset =
                static_cast<std::size_t>(position_ < head_end ? position_ : position_ - file_end);
            const std::size_t n = std::min(room, piece.size() - offset);
            std::memcpy(out, piece.data() + offset, n);
            filled += n;
            position_ += n;
            continue;
        }
        const std::uint64_t left_in_file = file_end - position_;
        // Capped at the measured size, so growth cannot slip into the tail's place. A short read
        // is fine: the loop comes round for the rest.
        const std::ptrdiff_t n =
            file_->read(out, static_cast<std::size_t>(std::min<std::uint64_t>(room, left_in_file)));
        // Bytes already copied into the buffer by this call are given up with the failure.
        if (n < 0) return fail("nao foi possivel ler o arquivo");
        // Fewer bytes than the size it had when the body was made: the length already
        // announced would be a lie.
        if (n == 0) return fail("o arquivo mudou durante o envio");
        filled += static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
        if (position_ == file_end) {
            // Nor may it have grown: the bytes sent would be a cut of it.
            char extra = 0;
            const std::ptrdiff_t more = file_->read(&extra, 1);
            if (more != 0)
                return fail(more < 0 ? "nao foi possivel ler o arquivo" : "o arquivo mudou durante o envio");
        }
    }
    return static_cast<std::ptrdiff_t>(filled);
}

}  // namespace orvanta
