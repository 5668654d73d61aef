#include "download/document_file.h"

#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/disk_storage.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace {

namespace fs = std::filesystem;

// ".{name}.{six letters or digits}.part": unique enough for the one worker that writes the
// tree, and never ending in ".xml".
fs::path temporary_beside(const fs::path& target) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix.push_back(kChars[pick(rng)]);
    fs::path name = ".";
    name += target.filename();
    name += "." + suffix + ".part";
    return target.parent_path() / name;
}

std::string errno_text(int error) {
    if (error == 0) return "erro de gravacao";
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::optional<std::string> write_document_file(const fs::path& target, std::string_view bytes) {
    const fs::path temp = temporary_beside(target);
    // The streams report failure without a reason; errno, cleared before each step, gives it.
    bool failed = false;
    int error = 0;
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return "nao foi possivel criar '" + path_to_utf8(temp) + "': " + errno_text(errno);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            failed = true;
            error = errno;
        }
        errno = 0;
        out.close();
        if (!failed && out.fail()) {
            failed = true;
            error = errno;
        }
    }
    // The document is what the user keeps and what gets counted: its bytes reach the disk
    // before its name does, so a crash cannot leave a counted document empty under its name.
    if (!failed && !sync_file_to_disk(temp)) {
        failed = true;
        error = errno;
    }
    std::error_code ec;
    if (failed) {
        fs::remove(temp, ec);
        return "nao foi possivel gravar '" + path_to_utf8(target) + "': " + errno_text(error);
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return "nao foi possivel gravar '" + path_to_utf8(target) + "': " + ec.message();
    }
    return std::nullopt;
}

}  // namespace orvanta
