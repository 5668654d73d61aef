/*
 * Inspects an already open handle and returns the first reason it is not a plain, singly named
 * disk file, or nullptr when no check objects.
 */
#include "platform/windows/windows_plain_file.h"

#include <windows.h>

namespace orvanta::windows {

const char* not_a_plain_file(void* handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return "nao e um arquivo comum";
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return "nao foi possivel examinar o arquivo";
    // Tested before the directory bit because a junction carries both and should be reported as a
    // link.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "e um link simbolico";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "nao e um arquivo comum";
    if (info.nNumberOfLinks > 1) return "tem outro nome (link fisico)";
    return nullptr;
}

}  // namespace orvanta::windows
