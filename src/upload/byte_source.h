#pragma once

#include <cstddef>
#include <string_view>

namespace orvanta {

// Where the inspection reads a document from: a file read piece by piece, or bytes already in
// memory. Nothing more than a read call, so the reader never needs the whole file at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Up to `capacity` bytes into `buffer`: how many, 0 at the end, -1 when reading failed.
    virtual std::ptrdiff_t read(char* buffer, std::size_t capacity) = 0;

    // Starts over from the first byte; false when the source cannot.
    virtual bool rewind() = 0;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : all_(bytes), rest_(bytes) {}
    std::ptrdiff_t read(char* buffer, std::size_t capacity) override;
    bool rewind() override {
        rest_ = all_;
        return true;
    }

private:
    std::string_view all_;
    std::string_view rest_;
};

}  // namespace orvanta
