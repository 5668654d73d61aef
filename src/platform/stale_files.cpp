/*
 * Walks a folder and puts each entry through one filter, which deletes it only when type, name and
 * age all agree.
 */
#include "platform/stale_files.h"

#include <system_error>

#include "platform/utf8_path.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

bool remove_if_stale(const fs::directory_entry& entry, const std::function<bool(std::string_view)>& matches,
                     fs::file_time_type older_than) {
    std::error_code ec;
    // is_regular_file follows links, so without the is_symlink test first, a link to a regular
    // file would pass.
    if (entry.is_symlink(ec) || ec || !entry.is_regular_file(ec) || ec) return false;
    if (!matches(path_to_utf8(entry.path().filename()))) return false;
    const fs::file_time_type changed = fs::last_write_time(entry.path(), ec);
    // Strict comparison: a file changed exactly at older_than stays.
    if (ec || changed >= older_than) return false;
    return fs::remove(entry.path(), ec) && !ec;
}

}  // namespace

std::size_t remove_stale_files(const fs::path& folder, bool recursive,
                               const std::function<bool(std::string_view)>& matches,
                               fs::file_time_type older_than) {
    std::size_t removed = 0;
    std::error_code ec;
    if (recursive) {
        // A folder that cannot be opened gives 0; an error while advancing ends the walk, keeping
        // the count so far.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            if (remove_if_stale(*it, matches, older_than)) ++removed;
        }
    } else {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (remove_if_stale(*it, matches, older_than)) ++removed;
        }
    }
    return removed;
}

}  // namespace orvanta
