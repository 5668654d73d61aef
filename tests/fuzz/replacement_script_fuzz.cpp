// The self-update's script for both systems, for any pair of paths: a path it cannot carry is
// refused, never written into the script half-quoted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/replacement_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\0');
    const std::filesystem::path new_exe(std::string(text.substr(0, split)));
    const std::filesystem::path running(
        split == std::string_view::npos ? std::string() : std::string(text.substr(split + 1)));
    try {
        const std::string script = orvanta::batch_replacement_script(new_exe, running);
        // A batch file the agent writes is printable ASCII with CR LF ends.
        for (const char c : script) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x7F || (byte < 0x20 && c != '\r' && c != '\n')) std::abort();
        }
    } catch (const orvanta::ScriptPathError&) {
    }
    try {
        static_cast<void>(orvanta::shell_replacement_script(new_exe, running));
    } catch (const orvanta::ScriptPathError&) {
    }
    for (const bool windows : {false, true}) {
        try {
            static_cast<void>(orvanta::replacement_launch(windows, new_exe, running));
        } catch (const orvanta::ScriptPathError&) {
        }
    }
    return 0;
}
