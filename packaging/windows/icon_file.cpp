#include "icon_file.h"

#include <cstdint>

namespace orvanta {

namespace {

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

std::string ico_file_bytes(const TrayIconPixels& pixels) {
    constexpr std::uint32_t size = kTrayIconSize;
    constexpr std::uint32_t colour_bytes = size * size * 4;
    // The mask is one bit a pixel, each row padded to four bytes.
    constexpr std::uint32_t mask_row = ((size + 31) / 32) * 4;
    constexpr std::uint32_t mask_bytes = mask_row * size;
    constexpr std::uint32_t header_bytes = 40;
    constexpr std::uint32_t image_bytes = header_bytes + colour_bytes + mask_bytes;
    constexpr std::uint32_t image_offset = 6 + 16;

    std::string out;
    // The directory: reserved, type 1 (icon), one image.
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    // Its one entry: width and height (64 fits a byte), no palette, 1 plane, 32 bits a pixel.
    out += static_cast<char>(size);
    out += static_cast<char>(size);
    out += '\0';
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, image_bytes);
    put32(out, image_offset);
    // The image: a bitmap header whose height counts the colour rows and the mask rows.
    put32(out, header_bytes);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // no compression
    put32(out, colour_bytes + mask_bytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Colour rows from the bottom up, each pixel blue, green, red, alpha.
    for (std::uint32_t row = size; row-- > 0;) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const Rgba& p = pixels[row * size + x];
            out += static_cast<char>(p.b);
            out += static_cast<char>(p.g);
            out += static_cast<char>(p.r);
            out += static_cast<char>(p.a);
        }
    }
    // The mask, bottom up too: a set bit marks a transparent pixel, for programs that ignore
    // the alpha channel.
    for (std::uint32_t row = size; row-- > 0;) {
        std::string bits(mask_row, '\0');
        for (std::uint32_t x = 0; x < size; ++x) {
            if (pixels[row * size + x].a == 0)
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        }
        out += bits;
    }
    return out;
}

}  // namespace orvanta
