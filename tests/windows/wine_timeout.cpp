// Wine's programs have no `timeout`, which the replacement script's first step calls. The
// self-update test puts this in the test prefix's system folder in its place: it waits the
// seconds given after /t, ignoring /nobreak, as `timeout /t N /nobreak` does.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (_wcsicmp(argv[i], L"/t") == 0) {
            Sleep(static_cast<DWORD>(_wtoi(argv[i + 1])) * 1000);
            return 0;
        }
    }
    return 1;
}
