#include "upload/folder_walk.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/utf8_path.h"
#include "text/ascii.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

// Joins like the path joins of earlier installations, whose rows we must find again: no
// separator is added after one already there (or after a bare Windows drive), nothing else is
// touched.
std::string join_text(const std::string& folder, std::string_view name) {
    std::string out = folder;
    const bool windows = kSeparator == '\\';
    const bool ends_with_separator =
        !out.empty() &&
        (out.back() == '/' || (windows && (out.back() == '\\' || (out.size() == 2 && out[1] == ':'))));
    if (!out.empty() && !ends_with_separator) out += kSeparator;
    out.append(name);
    return out;
}

// The name as UTF-8 text; nothing for a name that has none (on Windows, a UTF-16 name holding an
// unpaired surrogate, which NTFS allows). Such an entry cannot become a path text, so the walk
// passes over it and goes on with the rest of the folder.
std::optional<std::string> utf8_name(const fs::path& name) {
    try {
        return path_to_utf8(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Folder {
    std::string text;
    fs::path path;
};

// Lists one folder into its files and the sub-folders to enter. False when it cannot be listed;
// a listing that breaks off half-way counts as unlistable too, so a folder is handled whole or
// not at all.
bool list_folder(const Folder& folder, std::vector<fs::directory_entry>& files,
                 std::vector<Folder>& subfolders) {
    std::error_code ec;
    fs::directory_iterator it(folder.path, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // Follows a link, as "is it a folder" must: a link to a folder is neither entered nor a file.
        const bool is_dir = entry.is_directory(type_ec) && !type_ec;
        if (!is_dir) {
            files.push_back(entry);
            continue;
        }
        if (entry.is_symlink(type_ec) || type_ec) continue;
        std::optional<std::string> name = utf8_name(entry.path().filename());
        if (!name || mentions_homologacao(*name)) continue;
        subfolders.push_back({join_text(folder.text, *name), entry.path()});
    }
    return !ec;
}

}  // namespace

bool mentions_homologacao(std::string_view text) {
    return contains_ascii_nocase(text, "homologacao");
}

bool has_xml_extension(std::string_view name) {
    return ends_with_ascii_nocase(name, ".xml");
}

void walk_xml_files(std::string_view watch_folder, const XmlFileVisitor& visit) {
    // Every folder's path starts with the watch folder text, and sub-folders naming the word are
    // never entered; so the only way a folder path holds it is through the watch folder itself,
    // and then no file anywhere below is considered. Nothing to walk.
    if (mentions_homologacao(watch_folder)) return;

    std::vector<Folder> pending;  // a stack; sub-folders pushed in reverse keep listing order
    pending.push_back({std::string(watch_folder), path_from_utf8(watch_folder)});
    std::vector<fs::directory_entry> files;
    std::vector<Folder> subfolders;
    while (!pending.empty()) {
        Folder folder = std::move(pending.back());
        pending.pop_back();
        files.clear();
        subfolders.clear();
        if (!list_folder(folder, files, subfolders)) continue;
        for (const fs::directory_entry& file : files) {
            std::optional<std::string> name = utf8_name(file.path().filename());
            if (!name || !has_xml_extension(*name)) continue;
            visit(join_text(folder.text, *name), file.path());
        }
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
    }
}

double seconds_with_fraction(long long seconds, long long nanoseconds) {
    // The order of operations matters for equality with stored rows: seconds as a double plus
    // the nanoseconds scaled by 1e-9, nothing else.
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9;
}

std::optional<double> modification_time(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type stamp = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(file_clock::to_sys(stamp).time_since_epoch());
    const auto whole = floor<seconds>(since_epoch);
    return seconds_with_fraction(whole.count(), (since_epoch - whole).count());
}

std::string file_name_of(std::string_view path_text) {
    // On Windows both separators end a component, as the user may type either.
    const std::string_view separators = kSeparator == '\\' ? std::string_view("\\/") : std::string_view("/");
    const auto last = path_text.find_last_of(separators);
    return std::string(last == std::string_view::npos ? path_text : path_text.substr(last + 1));
}

}  // namespace orvanta
