#pragma once

#include <string>

#include "ui/tray_icon_image.h"

namespace orvanta {

// The bytes of a Windows icon file (.ico) holding one 64-by-64 image with alpha: the tray
// icon's own pixels, so the executable shows in Explorer and the taskbar as it does in the tray.
std::string ico_file_bytes(const TrayIconPixels& pixels);

}  // namespace orvanta
