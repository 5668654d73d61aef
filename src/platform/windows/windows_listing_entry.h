#pragma once

#include <windows.h>

#include <vector>

#include "platform/folder_listing.h"

namespace orvanta::windows {

// Turns one entry of a FindFirstFileExW / FindNextFileW listing into a ListedEntry appended to
// `entries`: its UTF-8 name, its kind and, for anything but a link, the time the listing carried.
// False, with nothing appended, for "." and ".." and for a name that has no UTF-8 spelling (a
// UTF-16 name holding an unpaired surrogate, which NTFS allows): such an entry is passed over and
// the rest of the folder is listed.
bool append_listed_entry(const WIN32_FIND_DATAW& data, std::vector<ListedEntry>& entries);

}  // namespace orvanta::windows
