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
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(char* buffer, std::size_t capacity) override;

private:
    std::string_view bytes_;
};

}  // namespace orvanta
