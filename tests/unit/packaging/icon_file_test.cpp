/*
 * Builds the icon file in memory from the tray icon's pixels and reads it back field by field:
 * file header, directory entry, image header, colours and mask. The expected offsets all follow
 * from one fixed layout, so the size is asserted before any byte is indexed. A second test
 * compares the same generated bytes with the icon file kept in the tree.
 */
#include "icon_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_agent.h"

namespace orvanta {
namespace {

// Reads a little-endian number, highest byte first: 20 00 (hex) with width 2 gives 0, then 0x20 =
// 32. The unsigned cast keeps bytes from 0x80 up from sign-extending over the rest.
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

TEST(IconFile, OneImageOfTheTrayIconsPixelsBottomUpWithItsMask) {
    const TrayIconPixels pixels = tray_icon_pixels();
    const std::string ico = ico_file_bytes(pixels);
    constexpr std::size_t kImage = 22, kColours = kImage + 40, kMask = kColours + 64 * 64 * 4;
    ASSERT_EQ(ico.size(), kMask + 64 * 8);
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u) << "type: icon";
    EXPECT_EQ(le(ico, 4, 2), 1u) << "one image";
    EXPECT_EQ(le(ico, 6, 1), 64u);
    EXPECT_EQ(le(ico, 7, 1), 64u);
    EXPECT_EQ(le(ico, 12, 2), 32u) << "bits a pixel";
    EXPECT_EQ(le(ico, 14, 4), ico.size() - kImage);
    EXPECT_EQ(le(ico, 18, 4), kImage);
    EXPECT_EQ(le(ico, kImage + 8, 4), 128u) << "colour rows and mask rows";

    // (x, y) from the top-left: transparent corners, the blue ground, the white bars (whose
    // mirror images across the middle row are blue, so rows in the wrong order show).
    struct Probe {
        int x, y;
    };
    for (const Probe p : {Probe{0, 0}, Probe{40, 50}, Probe{16, 18}, Probe{36, 30}, Probe{63, 63}}) {
        const Rgba want = pixels[p.y * 64 + p.x];
        // Rows are stored bottom up: (16, 18) lies in stored row 45, so (45 * 64 + 16) * 4 = 11584
        // bytes into the colours. Each pixel is blue, green, red, alpha.
        const std::size_t at = kColours + ((63 - p.y) * 64 + p.x) * 4;
        EXPECT_EQ(Rgba({static_cast<std::uint8_t>(ico[at + 2]), static_cast<std::uint8_t>(ico[at + 1]),
                        static_cast<std::uint8_t>(ico[at]), static_cast<std::uint8_t>(ico[at + 3])}),
                  want)
            << p.x << "," << p.y;
        // The leftmost pixel is the highest bit: x = 36 is byte 4, shifted by 3.
        const bool masked =
            (static_cast<unsigned char>(ico[kMask + (63 - p.y) * 8 + p.x / 8]) >> (7 - p.x % 8)) & 1;
        EXPECT_EQ(masked, want.a == 0) << p.x << "," << p.y;
    }
}

TEST(IconFile, CommittedIconIsWhatTheWriterMakesNow) {
    // Regenerate with: build/default/packaging/windows/orvanta-make-icon packaging/windows/OrvantaSync.ico
    EXPECT_EQ(testing::read_file(ORVANTA_ICON_FILE), ico_file_bytes(tray_icon_pixels()));
}

}  // namespace
}  // namespace orvanta
