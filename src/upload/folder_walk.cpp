#include "upload/folder_walk.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"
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

struct Folder {
    std::string text;
    fs::path path;
};

// Lists one folder into its files and the sub-folders to enter. False when it cannot be listed;
// a listing that breaks off half-way counts as unlistable too, so a folder is handled whole or
// not at all.
bool list_folder(const Folder& folder, FolderListing& listing, std::vector<ListedEntry>& entries,
                 std::vector<Folder>& subfolders) {
    entries.clear();
    if (!listing.list(entries)) return false;
    for (const ListedEntry& entry : entries) {
        // A link to a folder is neither entered nor a file.
        if (entry.kind != ListedEntry::Kind::Folder) continue;
        if (mentions_homologacao(entry.name)) continue;
        subfolders.push_back({join_text(folder.text, entry.name), folder.path / path_from_utf8(entry.name)});
    }
    return true;
}

}  // namespace

bool mentions_homologacao(std::string_view text) {
    return contains_ascii_nocase(text, "homologacao");
}

bool has_xml_extension(std::string_view name) {
    return ends_with_ascii_nocase(name, ".xml");
}

void walk_xml_files(std::string_view watch_folder, const WalkedFileVisitor& visit,
                    const FolderFilesVisitor& before_files) {
    // Every folder's path starts with the watch folder text, and sub-folders naming the word are
    // never entered; so the only way a folder path holds it is through the watch folder itself,
    // and then no file anywhere below is considered. Nothing to walk.
    if (mentions_homologacao(watch_folder)) return;

    std::vector<Folder> pending;  // a stack; sub-folders pushed in reverse keep listing order
    pending.push_back({std::string(watch_folder), path_from_utf8(watch_folder)});
    bool is_watch_folder = true;
    std::vector<ListedEntry> entries;
    std::vector<Folder> subfolders;
    // The folder's XML files: their entries and path texts, kept from folder to folder so the
    // texts' storage is reused.
    std::vector<const ListedEntry*> files;
    std::vector<std::string> path_texts;
    while (!pending.empty()) {
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        // The watch folder may itself be a link to a folder; a listed sub-folder that has become
        // a link since it was listed is not entered.
        std::optional<FolderListing> listing = FolderListing::open(folder.path, is_watch_folder);
        is_watch_folder = false;
        subfolders.clear();
        if (!listing || !list_folder(folder, *listing, entries, subfolders)) continue;

        files.clear();
        const std::string prefix = join_text(folder.text, "");
        for (const ListedEntry& entry : entries) {
            if (entry.kind != ListedEntry::Kind::File || !has_xml_extension(entry.name)) continue;
            if (path_texts.size() <= files.size()) path_texts.emplace_back();
            path_texts[files.size()].assign(prefix).append(entry.name);
            files.push_back(&entry);
        }
        if (!files.empty()) {
            const std::span<const std::string> texts(path_texts.data(), files.size());
            if (before_files) before_files(texts);
            // The folder stays open while its files are visited: each time is read relative to
            // it, just before the file's look-up, without resolving the folder's path again.
            for (std::size_t i = 0; i < files.size(); ++i) {
                visit(WalkedFile(texts[i], folder.path, *listing, *files[i], i));
            }
        }
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
    }
}

void walk_xml_files(std::string_view watch_folder, const XmlFileVisitor& visit) {
    walk_xml_files(watch_folder, [&](const WalkedFile& file) { visit(file.path_text(), file.path()); });
}

std::optional<std::string> walk_path_text(std::string_view watch_folder, const fs::path& relative) {
    if (mentions_homologacao(watch_folder) || relative.empty()) return std::nullopt;
    std::string text(watch_folder);
    fs::path folder = path_from_utf8(watch_folder);
    const fs::path name = relative.filename();
    for (const fs::path& part : relative.parent_path()) {
        const std::string part_text = path_to_utf8(part);
        if (mentions_homologacao(part_text)) return std::nullopt;
        folder /= part;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
        text = join_text(text, part_text);
    }
    return join_text(text, path_to_utf8(name));
}

std::optional<double> current_modification_time(const fs::path& file) {
    std::optional<FolderListing> listing = FolderListing::open(file.parent_path(), true);
    if (!listing) return std::nullopt;
    ListedEntry entry;
    entry.name = path_to_utf8(file.filename());
    const std::optional<FileTime> time = listing->modification_time(entry);
    if (!time) return std::nullopt;
    return seconds_with_fraction(time->seconds, time->nanoseconds);
}

fs::path WalkedFile::path() const {
    return folder_ / path_from_utf8(entry_.name);
}

std::optional<double> WalkedFile::modification_time() const {
    const std::optional<FileTime> time = listing_.modification_time(entry_);
    if (!time) return std::nullopt;
    return seconds_with_fraction(time->seconds, time->nanoseconds);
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
