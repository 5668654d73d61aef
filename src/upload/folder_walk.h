#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

class FolderListing;
struct ListedEntry;

// One XML file the walk reached. It refers to the walk's open folder, so it is only valid
// during the visit.
class WalkedFile {
public:
    WalkedFile(const std::string& path_text, const std::filesystem::path& folder,
               const FolderListing& listing, const ListedEntry& entry, std::size_t position)
        : path_text_(path_text), folder_(folder), listing_(listing), entry_(entry), position_(position) {}

    // The path as the walk built it: the row's key, as UTF-8 text.
    const std::string& path_text() const { return path_text_; }

    // The same file as a file-system path.
    std::filesystem::path path() const;

    // The file's modification time as modification_time() gives it, read through the open
    // folder (or, on Windows, as the listing gave it). Nothing when it cannot be read.
    std::optional<double> modification_time() const;

    // Where the file stands among its folder's XML files (see FolderFilesVisitor), from 0.
    std::size_t position() const { return position_; }

private:
    const std::string& path_text_;
    const std::filesystem::path& folder_;
    const FolderListing& listing_;
    const ListedEntry& entry_;
    std::size_t position_;
};

using WalkedFileVisitor = std::function<void(const WalkedFile& file)>;

// Called once per folder that has XML files, before the first of them is visited, with their
// path texts in the order they will be visited.
using FolderFilesVisitor = std::function<void(std::span<const std::string> path_texts)>;

// Called for each XML file the walk reaches: the path as the walk built it (the row's key, as
// UTF-8 text) and the same file as a file-system path.
using XmlFileVisitor = std::function<void(const std::string& path_text, const std::filesystem::path& path)>;

// Walks the tree under `watch_folder` (already trimmed) top-down: a folder's files before its
// sub-folders, both in the order the file system lists them. Sub-folders whose name contains
// "homologacao" in any ASCII letter case are never entered; symbolic links to folders are not
// entered; a folder that cannot be listed is passed over. A path naming a file visits nothing.
// Only files whose name ends in ".xml" (any case) are visited.
//
// The path text is the watch folder text followed by the names, joined with the platform's
// separator (none added after a separator the text already ends with) and never normalised:
// two spellings of one folder give two sets of keys.
// Exceptions thrown by the visitor leave the walk.
void walk_xml_files(std::string_view watch_folder, const WalkedFileVisitor& visit,
                    const FolderFilesVisitor& before_files = {});

// The same walk for callers that only need the path text and the path.
void walk_xml_files(std::string_view watch_folder, const XmlFileVisitor& visit);

// The path text the walk builds for the entry at `relative` (a path below the watch folder),
// or nothing when the walk never gets there: the watch folder text or a folder on the way names
// "homologacao", or a folder on the way is not a real folder (a symbolic link to one is not
// entered). Whether the entry itself is an XML file is the caller's question.
std::optional<std::string> walk_path_text(std::string_view watch_folder,
                                          const std::filesystem::path& relative);

// The file's modification time read as the walk reads it (through its folder, following a
// link at the file), for a file met outside a walk. Nothing when it cannot be read.
std::optional<double> current_modification_time(const std::filesystem::path& file);

// True when `text` contains "homologacao" in any ASCII letter case.
bool mentions_homologacao(std::string_view text);

// True when the name ends in ".xml" in any letter case.
bool has_xml_extension(std::string_view name);

// The file's modification time in seconds since 1970-01-01 UTC as whole seconds plus
// nanoseconds times 1e-9: the double earlier installations stored, so equality holds for an
// unchanged file. Nothing when the time cannot be read.
std::optional<double> modification_time(const std::filesystem::path& path);

// The same double from a split time.
double seconds_with_fraction(long long seconds, long long nanoseconds);

// The last component of a path text (after the last separator of the platform).
std::string file_name_of(std::string_view path_text);

}  // namespace orvanta
