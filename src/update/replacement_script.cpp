#include "update/replacement_script.h"

#include <algorithm>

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

// The script's path as cmd is to read it after "/c": in quotes, inside one more pair that cmd
// strips. With the path's own quotes left in place, "&", "^" and parentheses are plain text; a
// single pair would be stripped when the path holds any of them, and the path would then be cut
// into commands. Inside quotes cmd still expands %NAME% on its command line, and has no escape
// for it there: one "%" cannot start a variable, a second one could, so such a path is refused.
std::string cmd_quoted_script(const std::filesystem::path& script) {
    batch_quoted(script);  // what a line of the batch file cannot carry, cmd's line cannot either
    const std::string text = path_to_utf8(script);
    if (std::count(text.begin(), text.end(), '%') > 1)
        throw ScriptPathError("caminho com mais de um '%', que o cmd pode expandir: " + text);
    return "\"\"" + text + "\"\"";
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
        // cmd cannot keep a network folder as its working folder: it would start the new agent in
        // the Windows folder instead, away from its configuration.
        const std::string folder = path_to_utf8(directory);
        if (folder.starts_with("\\\\") || folder.starts_with("//"))
            throw ScriptPathError("pasta de trabalho em caminho de rede, que o cmd nao aceita: " + folder);
        // /d: no AutoRun commands from the registry, which could change the folder first.
        // /v:off: "!" stays plain text even where the registry turns delayed expansion on.
        request.program = "cmd";
        request.arguments = {"/d", "/v:off", "/c", cmd_quoted_script(script)};
        request.verbatim_arguments = true;
    } else {
        request.program = "/bin/sh";
        request.arguments = {script.string()};
    }
    return request;
}

}  // namespace orvanta
