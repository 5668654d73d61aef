// The "new version" the self-update test publishes at the stand-in. Started by the replacement
// script in place of the old executable, it leaves a sign of where it runs: started.txt in its
// working folder, holding that folder, its own path and its argument count.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

int wmain(int argc, wchar_t** /*argv*/) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::filesystem::path here = std::filesystem::current_path();
    std::ofstream out(here / "started.txt", std::ios::binary);
    const std::u8string folder = here.u8string();
    const std::u8string exe = std::filesystem::path(self).u8string();
    out << std::string(folder.begin(), folder.end()) << '\n'
        << std::string(exe.begin(), exe.end()) << '\n'
        << (argc - 1) << '\n';
    return out ? 0 : 1;
}
