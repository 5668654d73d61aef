#include "ui/tray_icon_image.h"

namespace orvanta {

namespace {

constexpr Rgba kBlue{0x21, 0x96, 0xF3, 0xFF};
constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 0xFF};

// Fills the pixels from (x0, y0) to (x1, y1), both corners included.
void fill(TrayIconPixels& pixels, int x0, int y0, int x1, int y1, Rgba colour) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) pixels[y * kTrayIconSize + x] = colour;
    }
}

// A rectangle from (x0, y0) to (x1, y1), corners included, whose corners are rounded with the
// given radius. The rectangle covers the pixel squares [x0, x1 + 1) x [y0, y1 + 1); a pixel in a
// corner's radius-by-radius square belongs to it when its centre lies within the radius of
// that corner's circle, whose centre is `radius` in from both edges.
void fill_rounded(TrayIconPixels& pixels, int x0, int y0, int x1, int y1, int radius, Rgba colour) {
    const double left = x0 + radius, right = x1 + 1 - radius;
    const double top = y0 + radius, bottom = y1 + 1 - radius;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const double dx = cx < left ? left - cx : (cx > right ? cx - right : 0);
            const double dy = cy < top ? top - cy : (cy > bottom ? cy - bottom : 0);
            if (dx * dx + dy * dy <= static_cast<double>(radius) * radius)
                pixels[y * kTrayIconSize + x] = colour;
        }
    }
}

}  // namespace

TrayIconPixels tray_icon_pixels() {
    TrayIconPixels pixels{};  // every pixel transparent: (0, 0, 0, 0)
    fill_rounded(pixels, 2, 2, 61, 61, 10, kBlue);
    fill(pixels, 16, 18, 18, 46, kWhite);
    fill(pixels, 16, 28, 36, 30, kWhite);
    return pixels;
}

}  // namespace orvanta
