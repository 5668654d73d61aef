/*
 * Puts a thin file layer in front of SQLite's default one, so that files opened through it offer
 * no shared-memory methods. The constructor copies the default layer, swaps in its own open and
 * registers the copy as the default. From then on open_without_shm has the real layer open each
 * file and attaches methods that pass their calls on to it unchanged. The two globals carry the
 * state between these steps, so only one NoSharedMemory may live at a time.
 */
#include "no_shared_memory_vfs.h"

#include <sqlite3.h>

#include <stdexcept>

namespace orvanta::testing {

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_layer{};

// Our file first, the system layer's file right behind it in the same allocation.
struct LayerFile {
    // Must stay the first member: SQLite hands over a sqlite3_file pointer, and the casts take it
    // as the address of the whole LayerFile.
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<LayerFile*>(f)->real();
}

// Closes the real file only; the memory holding both parts belongs to SQLite, which allocated it.
int layer_close(sqlite3_file* f) {
    return real(f)->pMethods->xClose(real(f));
}
int layer_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int layer_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int layer_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int layer_sync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
int layer_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int layer_lock(sqlite3_file* f, int lock) {
    return real(f)->pMethods->xLock(real(f), lock);
}
int layer_unlock(sqlite3_file* f, int lock) {
    return real(f)->pMethods->xUnlock(real(f), lock);
}
int layer_check_reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int layer_file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int layer_sector_size(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int layer_device(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: no shared-memory entries at all (and no memory mapping).
const sqlite3_io_methods kLayerMethods = {1,
                                          layer_close,
                                          layer_read,
                                          layer_write,
                                          layer_truncate,
                                          layer_sync,
                                          layer_file_size,
                                          layer_lock,
                                          layer_unlock,
                                          layer_check_reserved,
                                          layer_file_control,
                                          layer_sector_size,
                                          layer_device,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};

int open_without_shm(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* f = reinterpret_cast<LayerFile*>(file);
    f->base.pMethods = nullptr;  // nothing to close unless the real open works
    const int rc = g_real->xOpen(g_real, name, f->real(), flags, out_flags);
    // The forwarders are attached only once the real file has methods of its own, since each of
    // them calls through those.
    if (rc == SQLITE_OK && f->real()->pMethods != nullptr) f->base.pMethods = &kLayerMethods;
    return rc;
}

}  // namespace

NoSharedMemory::NoSharedMemory() {
    // With another instance alive this would find g_layer itself, and open_without_shm would then
    // call itself without end.
    g_real = sqlite3_vfs_find(nullptr);
    if (g_real == nullptr) throw std::runtime_error("no SQLite file layer");
    // The copy keeps the system layer's other entries, such as delete and access, so only opening
    // a file changes.
    g_layer = *g_real;
    g_layer.zName = "orvanta-no-shm";
    g_layer.pNext = nullptr;
    // SQLite allocates this many bytes for each file. If LayerFile takes 8 bytes and the real file
    // 120, that is 128, with the real part starting at byte 8.
    g_layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + g_real->szOsFile;
    g_layer.xOpen = open_without_shm;
    sqlite3_vfs_register(&g_layer, /*makeDflt=*/1);
}

NoSharedMemory::~NoSharedMemory() {
    sqlite3_vfs_unregister(&g_layer);
    // g_real was still in SQLite's list; registering it again makes it the default, a choice that
    // unregistering alone would leave to SQLite.
    sqlite3_vfs_register(g_real, /*makeDflt=*/1);
}

}  // namespace orvanta::testing
