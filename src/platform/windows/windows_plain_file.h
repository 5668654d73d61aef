#pragma once

// Files of the working folder must be plain files of their own: a link (symbolic link,
// junction, any reparse point) or a second name of a file elsewhere would let a write of the
// agent land on someone else's file.
namespace orvanta::windows {

// Why the open handle (a HANDLE) is not a plain file of its own, in Portuguese; nullptr when it
// is one.
const char* not_a_plain_file(void* handle);

}  // namespace orvanta::windows
