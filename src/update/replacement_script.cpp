#include "update/replacement_script.h"

#include "platform/utf8_path.h"

namespace orvanta {

namespace {

// A path in double quotes for the batch file.
std::string batch_quoted(const std::filesystem::path& path) {
    std::string text;
    try {
        text = path_to_utf8(path);
    } catch (const std::exception&) {
        throw ScriptPathError("caminho que nao pode ser convertido em texto");
    }
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) throw ScriptPathError("caminho com caracteres fora do ASCII: " + text);
        // A control character would end or bend the line; a quote would end the quoting.
        if (c < 0x20 || c == 0x7F || c == '"')
            throw ScriptPathError("caminho com caractere que o script nao pode conter: " + text);
        if (c == '%') out += '%';
        out += ch;
    }
    out += '"';
    return out;
}

// A path in single quotes for sh: inside them every byte is literal except the quote itself.
std::string shell_quoted(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.find('\0') != std::string::npos)
        throw ScriptPathError("caminho com caractere que o script nao pode conter: " + text);
    std::string out = "'";
    for (const char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    out += '\'';
    return out;
}

}  // namespace

std::string batch_replacement_script(const std::filesystem::path& new_executable,
                                     const std::filesystem::path& running_executable) {
    const std::string source = batch_quoted(new_executable);
    const std::string target = batch_quoted(running_executable);
    return "@echo off\r\n"
           "timeout /t 2 /nobreak >nul\r\n"
           "move /Y " +
           source + " " + target +
           "\r\n"
           "start \"\" " +
           target +
           "\r\n"
           "del \"%~f0\"\r\n";
}

std::string shell_replacement_script(const std::filesystem::path& new_executable,
                                     const std::filesystem::path& running_executable) {
    const std::string source = shell_quoted(new_executable);
    const std::string target = shell_quoted(running_executable);
    return "#!/bin/sh\n"
           "sleep 2\n"
           "mv -f -- " +
           source + " " + target + "\n" + target +
           " &\n"
           "rm -f -- \"$0\"\n";
}

ReplacementScript replacement_script(bool windows, const std::filesystem::path& new_executable,
                                     const std::filesystem::path& running_executable) {
    if (windows) return {kBatchScriptName, batch_replacement_script(new_executable, running_executable)};
    return {kShellScriptName, shell_replacement_script(new_executable, running_executable)};
}

LaunchRequest replacement_launch(bool windows, const std::filesystem::path& script,
                                 const std::filesystem::path& directory) {
    LaunchRequest request;
    request.directory = directory;
    if (windows) {
        request.program = "cmd";
        request.arguments = {"/c", path_to_utf8(script)};
    } else {
        request.program = "/bin/sh";
        request.arguments = {script.string()};
    }
    return request;
}

}  // namespace orvanta
