/*
 * Rewrites a folder path by its text alone, without asking the file system, so a link in front of
 * ".." is not resolved. The path is cut into a fixed prefix and a list of names; the names are
 * then filtered through a stack and joined behind the prefix. The names are views into one local
 * copy, which must not change once it is cut.
 */
#include "platform/folder_path.h"

#include <vector>

#include "text/ascii.h"

namespace orvanta {

namespace {

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool is_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' && is_ascii_alpha(text[0]);
}

std::string join(const std::vector<std::string_view>& names, char sep) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out.push_back(sep);
        out.append(names[i]);
    }
    return out;
}

}  // namespace

std::string normalise_folder_path(std::string_view input, PathStyle style) {
    const bool windows = style == PathStyle::Windows;
    const char sep = windows ? '\\' : '/';
    std::string path(input);
    if (windows) {
        for (char& c : path)
            if (c == '/') c = '\\';
    }

    std::string prefix;  // what ".." can never climb above: drive, share or root
    bool rooted = false;
    std::vector<std::string_view> names;

    // Exactly two leading separators open a network path; "///a" takes the other branch and
    // becomes "/a".
    const bool network = path.size() > 2 && path[0] == sep && path[1] == sep && path[2] != sep;
    if (network) {
        names = split(std::string_view(path).substr(2), sep);
        prefix.assign(2, sep);
        rooted = true;
        if (windows) {
            // On Windows the server and the share belong to the root of a network path.
            size_t root_names = std::min<size_t>(2, names.size());
            prefix += join({names.begin(), names.begin() + static_cast<long>(root_names)}, sep);
            names.erase(names.begin(), names.begin() + static_cast<long>(root_names));
        }
    } else {
        std::string_view rest = path;
        if (windows && is_drive(rest)) {
            prefix = std::string(rest.substr(0, 2));
            rest.remove_prefix(2);
        }
        // A drive with no separator after it stays relative: "C:a\..\.." gives "C:..", while
        // "C:\a\..\.." gives "C:\".
        rooted = !rest.empty() && rest[0] == sep;
        if (rooted) prefix.push_back(sep);
        names = split(rest, sep);
    }

    // Works as a stack: "a/../../b" pushes and pops "a", keeps the second "..", and ends as
    // "../b".
    std::vector<std::string_view> kept;
    for (std::string_view name : names) {
        if (name == ".") continue;
        if (name != "..") {
            kept.push_back(name);
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (!rooted) {
            kept.push_back(name);  // a relative path keeps the ".." it cannot resolve
        }
    }

    std::string out = prefix;
    if (!kept.empty()) {
        if (network && out.back() != sep) out.push_back(sep);  // after \\server\share
        out += join(kept, sep);
    }
    // Empty input and "a/.." leave neither prefix nor names, and become the current folder.
    return out.empty() ? "." : out;
}

}  // namespace orvanta
