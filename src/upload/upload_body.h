#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/input_file.h"
#include "upload/xml_inspect.h"

namespace orvanta {

// "----OrvantaSync" followed by the milliseconds since 1970-01-01 UTC of `now`, fraction cut off.
std::string make_upload_boundary(std::chrono::system_clock::time_point now);

// A file name as it stands between the quotes of the file part's Content-Disposition: `"`, `\`,
// CR and LF percent-encoded (%22, %5C, %0D, %0A), every other byte as it is.
std::string quoted_file_name(std::string_view file_name);

// The multipart/form-data body of one upload, byte for byte: the file part (named "file",
// Content-Type application/xml, the file's bytes untouched), then the fields cnpj, tipo, ano and
// mes, then the closing delimiter and CRLF. The file name goes in as quoted_file_name writes it.
std::string build_upload_body(std::string_view boundary, std::string_view file_name,
                              std::string_view file_bytes, const XmlInfo& info);

// The same body in three pieces: what goes before the file's bytes and what goes after them.
struct UploadBodyFrame {
    std::string head;
    std::string tail;
};
UploadBodyFrame make_upload_body_frame(std::string_view boundary, std::string_view file_name,
                                       const XmlInfo& info);

// The body of one upload, read from the open file while it is sent, so the file's bytes are
// never held in memory: the frame's head, the file's bytes, the frame's tail. Its length is
// fixed when it is made, from the size of the open file; a file that turns out shorter or
// longer while it is read ends the body with a failure instead of letting it disagree with the
// length announced for it.
class UploadBodyStream {
public:
    // Reads `file` from its start. Nothing when its size cannot be told.
    static std::optional<UploadBodyStream> open(InputFile& file, UploadBodyFrame frame);

    // The whole body's length in bytes, and the file's share of it.
    std::uint64_t size() const { return frame_.head.size() + file_size_ + frame_.tail.size(); }
    std::uint64_t file_size() const { return file_size_; }

    // Up to `capacity` bytes of the body: how many, 0 at its end, -1 when the file could not be
    // read or changed size (failure() says which).
    std::ptrdiff_t read(char* buffer, std::size_t capacity);

    // Empty while nothing went wrong.
    const std::string& failure() const { return failure_; }

private:
    UploadBodyStream(InputFile& file, UploadBodyFrame frame, std::uint64_t file_size)
        : file_(&file), frame_(std::move(frame)), file_size_(file_size) {}
    std::ptrdiff_t fail(std::string why);

    InputFile* file_;
    UploadBodyFrame frame_;
    std::uint64_t file_size_;
    std::uint64_t position_ = 0;  // in the whole body
    std::string failure_;
};

}  // namespace orvanta
