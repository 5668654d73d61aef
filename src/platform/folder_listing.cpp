// What a folder listing's ownership is on every system; opening, listing and closing are the
// system's own (posix/, windows/).
#include "platform/folder_listing.h"

#include <utility>

namespace orvanta {

FolderListing::~FolderListing() {
    close();
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

}  // namespace orvanta
