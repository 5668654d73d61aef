/*
 * Implements the platform interface for POSIX systems: it replaces files atomically, seals and
 * opens secrets with libsodium, and hands process and folder-watching work to helpers. Sealing and
 * opening share one cached key under a mutex; it is read from the key file when first needed, and
 * only sealing may create it. A sealed value is the nonce followed by the authenticated
 * ciphertext, and both methods depend on that layout. The free functions at the end build the
 * object and pick the default secret folder.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/folder_path.h"
#include "platform/folder_watcher.h"
#include "platform/platform.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/secret_key_file.h"

namespace orvanta {

namespace {

// Writes every byte; false with errno set by the call that failed (a short write that makes no
// progress is what a full disk gives).
bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The result is false in every case, so a caller can record the reason and leave in one return
// statement. A null error pointer just drops the reason.
bool failed_with(int error_number, std::error_code* error) {
    if (error) *error = std::error_code(error_number, std::generic_category());
    return false;
}

class PosixPlatform final : public Platform {
public:
    PosixPlatform(std::filesystem::path secret_dir, RunMode run_mode)
        : run_mode_(run_mode), key_file_(std::move(secret_dir)) {
        // sodium_init is idempotent and thread-safe; below zero means no usable random source.
        sodium_ready_ = sodium_init() >= 0;
    }

    bool is_windows() const override { return false; }

    std::string_view text_line_end() const override { return "\n"; }

    bool atomic_replace(const std::filesystem::path& target, std::string_view bytes,
                        std::error_code* error) override {
        mode_t mode = 0644;
        struct stat st {};
        // When stat() fails, as it does for a target that does not exist yet, the new file gets
        // the default 0644.
        if (::stat(target.c_str(), &st) == 0) {
            // A file without any write bit is what "read-only" means to a user on any system;
            // rename() would replace it regardless (and root ignores modes), so refuse here.
            if ((st.st_mode & 0222) == 0) return failed_with(EACCES, error);
            // Carried over because mkstemp() creates its file as 0600, and rename() would leave
            // the target with that mode.
            mode = st.st_mode & 07777;
        }
        // The temporary shares the target's folder because rename() cannot cross file systems. For
        // "a/b.txt" the template is "a/.b.txt.XXXXXX", and mkstemp() overwrites the X's in place.
        std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        std::string name = ".";
        name += target.filename().string();
        name += ".XXXXXX";
        std::string temp = (folder / name).string();
        int fd = ::mkstemp(temp.data());
        if (fd < 0) return failed_with(errno, error);
        // The first call that fails names the reason; the temporary goes whatever happened.
        int failure = 0;
        // The chain stops at the first failure, so errno still belongs to that call. fsync() has
        // to come before the rename, or a crash could leave the target's name on data that never
        // reached the disk.
        if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) failure = errno;
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
        if (failure == 0) return true;
        ::unlink(temp.c_str());
        return failed_with(failure, error);
    }

    std::optional<std::string> protect_secret(std::string_view plain) override {
        std::lock_guard lock(key_mutex_);
        if (!sodium_ready_) return std::nullopt;
        // A failed attempt leaves key_ empty, so the next call tries again.
        if (!key_) key_ = key_file_.load_or_create();
        if (!key_) return std::nullopt;
        // With libsodium's 24-byte nonce and 16-byte tag, a 10-byte secret gives 50 bytes.
        std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
        auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
        // Each call needs a fresh nonce, since secretbox loses its secrecy when one repeats under
        // the same key. It is stored in front because opening needs the same value.
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                              key_->data());
        return sealed;
    }

    std::optional<std::string> unprotect_secret(std::string_view sealed) override {
        std::lock_guard lock(key_mutex_);
        if (!sodium_ready_) return std::nullopt;
        // This uses load() and not load_or_create(), since a newly made key could not open
        // anything sealed before.
        if (!key_) key_ = key_file_.load();
        // The length check keeps the unsigned subtractions below from wrapping. Exactly 40 bytes
        // passes and stands for an empty secret.
        if (!key_ || sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
            return std::nullopt;
        const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
        const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
        size_t cipher_size = sealed.size() - crypto_secretbox_NONCEBYTES;
        std::string plain(cipher_size - crypto_secretbox_MACBYTES, '\0');
        // Fails when the tag does not match, as with another key or altered bytes; no partial text
        // is returned.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipher_size,
                                       nonce, key_->data()) != 0) {
            return std::nullopt;
        }
        return plain;
    }

    std::string normalise_chosen_folder(std::string_view path) const override {
        return normalise_folder_path(path, PathStyle::Posix);
    }

    std::tm to_local_tm(std::time_t t) const override {
        std::tm out{};
        ::localtime_r(&t, &out);
        return out;
    }

    ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds time_limit) override {
        return posix::run_program(program, arguments, time_limit);
    }

    bool launch_detached(const LaunchRequest& request, std::string* error) override {
        return posix::launch_detached(request, error);
    }

    std::optional<std::filesystem::path> executable_path() const override { return posix::executable_path(); }

    RunMode run_mode() const override { return run_mode_; }

    std::unique_ptr<FolderWatcher> watch_folder(const std::filesystem::path& folder,
                                                std::string& failure) override {
        return make_native_folder_watcher(folder, failure);
    }

private:
    RunMode run_mode_;
    bool sodium_ready_ = false;
    posix::SecretKeyFile key_file_;
    // Held for the whole of protect_secret and unprotect_secret, so two threads cannot load or
    // create the key at once.
    std::mutex key_mutex_;
    std::optional<posix::SecretKeyFile::Key> key_;
};

}  // namespace

std::unique_ptr<Platform> make_native_platform(const std::filesystem::path& secret_dir, RunMode run_mode) {
    return std::make_unique<PosixPlatform>(secret_dir, run_mode);
}

std::filesystem::path default_secret_dir() {
    // A variable that is set but empty counts as unset. With only HOME=/home/u the result is
    // /home/u/.config/orvanta-sync; with neither variable it is relative to the working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "orvanta-sync";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "orvanta-sync";
    return std::filesystem::path(".orvanta-sync");
}

}  // namespace orvanta
