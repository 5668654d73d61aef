#pragma once

#include <array>
#include <cstdint>

namespace orvanta {

inline constexpr int kTrayIconSize = 64;

// One pixel: red, green, blue, alpha.
struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The tray icon's picture, row by row from the top-left pixel: a blue square with rounded
// corners on a transparent ground, and a white "F"-like mark of two bars. Toolkit-free, so the
// exact pixels can be held in a test.
using TrayIconPixels = std::array<Rgba, kTrayIconSize * kTrayIconSize>;
TrayIconPixels tray_icon_pixels();

}  // namespace orvanta
