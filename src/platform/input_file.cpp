// What an open input file's ownership is on every system; opening, reading and closing are the
// system's own (posix/, windows/).
#include "platform/input_file.h"

#include <utility>

namespace orvanta {

InputFile::~InputFile() {
    close();
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

}  // namespace orvanta
