#include "download/document_file.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "download/document_content.h"
#include "platform/disk_storage.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "text/ascii.h"

namespace orvanta {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempPrefix = ".dl";
constexpr std::string_view kTempSuffix = ".part";
constexpr std::size_t kTempRandomChars = 8;

bool is_lower_alnum(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z');
}

bool all_lower_alnum(std::string_view text) {
    for (char c : text) {
        if (!is_lower_alnum(c)) return false;
    }
    return true;
}

fs::path temporary_beside(const fs::path& target) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string name(kTempPrefix);
    for (std::size_t i = 0; i < kTempRandomChars; ++i) name.push_back(kChars[pick(rng)]);
    name += kTempSuffix;
    return target.parent_path() / name;
}

// The streams report failure without a reason; errno, cleared before each step, gives it.
std::error_code errno_code(int error) {
    return std::error_code(error, std::generic_category());
}

std::string failure_text(const std::error_code& error) {
    if (!error) return "erro de gravacao";
    return system_error_text(error);
}

}  // namespace

DocumentFileWriter::DocumentFileWriter(fs::path target, std::size_t hold_limit)
    : target_(std::move(target)), hold_limit_(hold_limit) {}

DocumentFileWriter::~DocumentFileWriter() {
    if (!committed_) discard();
}

void DocumentFileWriter::discard() noexcept {
    if (out_.is_open()) out_.close();
    if (temp_.empty()) return;
    std::error_code ignored;
    fs::remove(temp_, ignored);
}

bool DocumentFileWriter::open() {
    temp_ = temporary_beside(target_);
    errno = 0;
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_ && errno == ENOENT) {
        // The folder was there when the run started; someone removed it since. It is made again
        // rather than failing every document still to come for it.
        std::error_code ec;
        fs::create_directories(target_.parent_path(), ec);
        out_.clear();
        errno = 0;
        out_.open(temp_, std::ios::binary | std::ios::trunc);
    }
    if (!out_) {
        fail_with("nao foi possivel criar '" + path_to_utf8(temp_) + "'", errno_code(errno));
        return false;
    }
    return true;
}

const std::string& DocumentFileWriter::fail_with(const std::string& what, const std::error_code& error) {
    const std::string text = failure_text(error);
    // The phrase is the one test that holds on both systems: it covers ENOSPC and EDQUOT as
    // well as Windows' disk-full and quota codes.
    if (error && text == "disco cheio") disk_full_ = true;
    failure_ = what + ": " + text;
    return *failure_;
}

bool DocumentFileWriter::append(std::string_view bytes) {
    if (failure_ || finished_) return false;
    if (head_.size() < kDocumentHeadBytes) {
        head_.append(bytes.substr(0, kDocumentHeadBytes - head_.size()));
    }
    if (!out_.is_open()) {
        if (held_.size() + bytes.size() <= hold_limit_) {
            held_.append(bytes);
            return true;
        }
        // Larger than what may be held: the temporary takes what was held and the rest.
        if (!spill_held()) return false;
    }
    return write_out(bytes);
}

bool DocumentFileWriter::spill_held() {
    if (!open() || !write_out(held_)) return false;
    held_ = std::string();
    return true;
}

bool DocumentFileWriter::write_out(std::string_view bytes) {
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) {
        fail_with("nao foi possivel gravar '" + path_to_utf8(target_) + "'", errno_code(errno));
        discard();
        return false;
    }
    return true;
}

std::optional<std::string> DocumentFileWriter::finish_writing() {
    if (failure_ || finished_) return failure_;
    finished_ = true;
    // What is held in memory goes to disk when the document is put in place.
    if (!out_.is_open()) return std::nullopt;
    return close_file();
}

std::optional<std::string> DocumentFileWriter::close_file() {
    errno = 0;
    out_.flush();
    int error = out_ ? 0 : errno;
    errno = 0;
    out_.close();
    if (!error && out_.fail()) error = errno ? errno : EIO;
    if (error) {
        fail_with("nao foi possivel gravar '" + path_to_utf8(target_) + "'", errno_code(error));
        discard();
        return failure_;
    }
    return std::nullopt;
}

std::optional<std::string> DocumentFileWriter::put_in_place() {
    if (auto failure = finish_writing()) return failure;
    if (committed_) return std::nullopt;
    if (temp_.empty()) {
        // Held in memory until now (an empty document still gets its file).
        if (!spill_held()) return failure_;
        if (auto failure = close_file()) return failure;
    }
    // The document is what the user keeps and what gets counted: its bytes reach the disk
    // before its name does, so a crash cannot leave a counted document empty under its name.
    errno = 0;
    if (!sync_file_to_disk(temp_)) {
        fail_with("nao foi possivel gravar '" + path_to_utf8(target_) + "'", errno_code(errno ? errno : EIO));
        discard();
        return failure_;
    }
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        fail_with("nao foi possivel gravar '" + path_to_utf8(target_) + "'", ec);
        discard();
        return failure_;
    }
    committed_ = true;
    return std::nullopt;
}

std::optional<std::string> write_document_file(const fs::path& target, std::string_view bytes) {
    DocumentFileWriter writer(target);
    if (!bytes.empty() && !writer.append(bytes)) return writer.failure();
    return writer.commit();
}

bool is_download_temporary(std::string_view name) {
    if (!name.ends_with(kTempSuffix)) return false;
    const std::string_view stem = name.substr(0, name.size() - kTempSuffix.size());
    if (stem.size() == kTempPrefix.size() + kTempRandomChars && stem.starts_with(kTempPrefix)) {
        return all_lower_alnum(stem.substr(kTempPrefix.size()));
    }
    // Earlier versions: "." + the document's name + "." + six letters or digits.
    constexpr std::string_view kEarlierEnd = ".xml.";
    if (stem.size() < 1 + kEarlierEnd.size() + 6 || stem.front() != '.') return false;
    const std::string_view random = stem.substr(stem.size() - 6);
    const std::string_view before = stem.substr(0, stem.size() - 6);
    return all_lower_alnum(random) && before.ends_with(kEarlierEnd) && before.size() > kEarlierEnd.size() + 1;
}

}  // namespace orvanta
