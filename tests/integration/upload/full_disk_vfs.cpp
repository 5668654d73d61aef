/*
 * Puts a layer between SQLite and the system's file layer that refuses writes under one folder and
 * forwards the rest. The constructor copies the system layer's table, swaps in shim_open and makes
 * the copy the default. SQLite then opens files through shim_open, which marks each one as full or
 * not and gives it kShimMethods. Later calls on that file land in the shim functions, which pass
 * them to the system's own file stored behind ours. The state is global to the process, so only
 * one FullDisk may live at a time.
 */
#include "full_disk_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/utf8_path.h"

namespace orvanta::testing {

namespace {

sqlite3_vfs* g_real = nullptr;
// SQLite keeps a pointer to this table while it is registered, so it needs static storage.
sqlite3_vfs g_shim{};
// The separator keeps out siblings whose names start alike: /t/db/ matches /t/db/s.db but not
// /t/db2/s.db.
std::string g_folder;  // with a trailing separator

// Our file first, the system layer's file right behind it in the same allocation.
struct ShimFile {
    // Must stay the first member: SQLite knows only this part, and shim() casts its pointer back
    // to the whole ShimFile.
    sqlite3_file base;
    bool full;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

ShimFile* shim(sqlite3_file* f) {
    return reinterpret_cast<ShimFile*>(f);
}

// Like the other forwarders, this relies on shim_open: a file gets kShimMethods only once the real
// open has filled in real()->pMethods.
int shim_close(sqlite3_file* f) {
    return shim(f)->real()->pMethods->xClose(shim(f)->real());
}
int shim_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return shim(f)->real()->pMethods->xRead(shim(f)->real(), buf, n, off);
}
int shim_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    // Refused before the system's file is touched, so a failed write leaves no partial data
    // behind.
    if (shim(f)->full) return SQLITE_FULL;
    return shim(f)->real()->pMethods->xWrite(shim(f)->real(), buf, n, off);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return shim(f)->real()->pMethods->xTruncate(shim(f)->real(), size);
}
int shim_sync(sqlite3_file* f, int flags) {
    return shim(f)->real()->pMethods->xSync(shim(f)->real(), flags);
}
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return shim(f)->real()->pMethods->xFileSize(shim(f)->real(), size);
}
int shim_lock(sqlite3_file* f, int lock) {
    return shim(f)->real()->pMethods->xLock(shim(f)->real(), lock);
}
int shim_unlock(sqlite3_file* f, int lock) {
    return shim(f)->real()->pMethods->xUnlock(shim(f)->real(), lock);
}
int shim_check_reserved(sqlite3_file* f, int* out) {
    return shim(f)->real()->pMethods->xCheckReservedLock(shim(f)->real(), out);
}
int shim_file_control(sqlite3_file* f, int op, void* arg) {
    return shim(f)->real()->pMethods->xFileControl(shim(f)->real(), op, arg);
}
int shim_sector_size(sqlite3_file* f) {
    return shim(f)->real()->pMethods->xSectorSize(shim(f)->real());
}
int shim_device(sqlite3_file* f) {
    return shim(f)->real()->pMethods->xDeviceCharacteristics(shim(f)->real());
}
int shim_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return shim(f)->real()->pMethods->xShmMap(shim(f)->real(), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return shim(f)->real()->pMethods->xShmLock(shim(f)->real(), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) {
    shim(f)->real()->pMethods->xShmBarrier(shim(f)->real());
}
int shim_shm_unmap(sqlite3_file* f, int remove) {
    return shim(f)->real()->pMethods->xShmUnmap(shim(f)->real(), remove);
}
int shim_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
    return shim(f)->real()->pMethods->xFetch(shim(f)->real(), off, n, out);
}
int shim_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    return shim(f)->real()->pMethods->xUnfetch(shim(f)->real(), off, p);
}

// Version 3 tells SQLite that the shared memory and fetch entries are present. The list is
// positional and must keep the field order of sqlite3_io_methods.
const sqlite3_io_methods kShimMethods = {3,
                                         shim_close,
                                         shim_read,
                                         shim_write,
                                         shim_truncate,
                                         shim_sync,
                                         shim_file_size,
                                         shim_lock,
                                         shim_unlock,
                                         shim_check_reserved,
                                         shim_file_control,
                                         shim_sector_size,
                                         shim_device,
                                         shim_shm_map,
                                         shim_shm_lock,
                                         shim_shm_barrier,
                                         shim_shm_unmap,
                                         shim_fetch,
                                         shim_unfetch};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    ShimFile* f = shim(file);
    f->base.pMethods = nullptr;  // nothing to close unless the real open works
    // SQLite passes a null name for temporary files, and these are never full. A journal matches
    // as its database does, since its name only adds a suffix.
    f->full = name != nullptr && std::strncmp(name, g_folder.c_str(), g_folder.size()) == 0;
    // The system layer gets its own table and its own part of the allocation, so it works as if
    // SQLite had called it directly.
    const int rc = g_real->xOpen(g_real, name, f->real(), flags, out_flags);
    if (rc == SQLITE_OK && f->real()->pMethods != nullptr) f->base.pMethods = &kShimMethods;
    return rc;
}

}  // namespace

FullDisk::FullDisk(const std::filesystem::path& folder) {
    g_real = sqlite3_vfs_find(nullptr);
    if (g_real == nullptr || g_real->iVersion < 1) throw std::runtime_error("no SQLite file layer");
    // SQLite hands the file layer UTF-8 names, with the system's separator.
    g_folder = path_to_utf8(std::filesystem::weakly_canonical(folder)) +
               static_cast<char>(std::filesystem::path::preferred_separator);
    g_shim = *g_real;  // every other entry goes straight to the system layer
    g_shim.zName = "orvanta-full-disk";
    g_shim.pNext = nullptr;
    // SQLite allocates this many bytes for each file it opens, so the size must cover both parts
    // or the system's file would run past the end.
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.xOpen = shim_open;
    sqlite3_vfs_register(&g_shim, /*makeDflt=*/1);
}

FullDisk::~FullDisk() {
    // SQLite must stop using g_shim before the system layer becomes the default again for
    // connections opened later.
    sqlite3_vfs_unregister(&g_shim);
    sqlite3_vfs_register(g_real, /*makeDflt=*/1);
}

}  // namespace orvanta::testing
