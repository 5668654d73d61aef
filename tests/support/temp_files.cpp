/*
 * Gives tests throwaway folders and whole-file reads and writes. TempDir claims a random name and
 * owns that folder until destruction. Reading and writing throw on failure, so a broken setup
 * stops the test, while cleanup and listing swallow errors.
 */
#include "support/temp_files.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace orvanta::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("orvanta-test-" + std::to_string(rd()));
        // Returns false when the folder already exists, so a name taken by another test process is
        // skipped and another one drawn. Other errors throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temp folder");
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing.
    std::error_code ec;
    // Tests may leave read-only files or folders behind; give write access back before removing.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
        // Access is restored before the iterator steps into a folder, so a locked one can be
        // entered. A failure here does not stop the walk, because increment() sets ec anew.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
    // A bare file name has no parent, and there is then nothing to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file throws, so it cannot be mistaken for an empty one, which gives an empty
    // string.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists. The order is by
    // bytes, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvanta::testing
