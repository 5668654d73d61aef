// Reads back what Explorer shows of an executable: its version information and its icon.
//   resource_probe FILE.exe
// prints one "Name: value" line for each field the tests compare, then the icon group's first
// image. Exits 1 when the file has no version information or no icon.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconDir {
    WORD reserved, type, count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    // Plain line feeds, so the test compares the same text on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) {
        std::printf("no version information\n");
        return 1;
    }
    std::vector<char> info(size);
    if (!GetFileVersionInfoW(argv[1], 0, size, info.data())) return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) && fixed) {
        std::printf("Fixed: %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                    unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                    unsigned{LOWORD(fixed->dwFileVersionLS)});
    }
    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription",
                                L"OriginalFilename", L"CompanyName"}) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041604B0\\") + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            continue;
        std::printf("%s: %s\n", narrow(name).c_str(), narrow(value).c_str());
    }

    HMODULE module =
        LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HRSRC group = module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) : nullptr;
    HGLOBAL loaded = group ? LoadResource(module, group) : nullptr;
    const auto* dir = loaded ? static_cast<const GroupIconDir*>(LockResource(loaded)) : nullptr;
    if (!dir || dir->count == 0) {
        std::printf("no icon\n");
        return 1;
    }
    const GroupIconEntry& first = dir->entries[0];
    std::printf("Icon: %u image(s), %ux%u, %u bits\n", dir->count, first.width ? first.width : 256u,
                first.height ? first.height : 256u, first.bit_count);
    return 0;
}
