// Writes the executables' icon file from the tray icon's pixels:
//   orvanta-make-icon packaging/windows/OrvantaSync.ico
// The icon is committed (the cross-build has no program of the build machine to run); a test
// fails when the committed file and this output part ways.
#include <fstream>
#include <iostream>

#include "icon_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: orvanta-make-icon ARQUIVO.ico\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << orvanta::ico_file_bytes(orvanta::tray_icon_pixels());
    return out.flush() ? 0 : 1;
}
