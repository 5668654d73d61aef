#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Receives a downloaded document piece by piece so that nobody ever finds half of it under its
// name: the bytes go to a temporary file beside the target, which is renamed over the target
// only by commit(). The temporary's name is short and of fixed length (".dl" + 8 letters or
// digits + ".part"), so a target name the system takes never fails for its temporary's sake, and
// it can never be taken for a document (those end with ".xml"), even when a killed process
// leaves one behind. Whatever is not committed is removed when the writer goes.
class DocumentFileWriter {
public:
    // Up to `hold_limit` bytes are held in memory and written only when the document is put in
    // place, wherever that runs; a larger document goes to its temporary as it comes.
    explicit DocumentFileWriter(std::filesystem::path target, std::size_t hold_limit = 0);
    ~DocumentFileWriter();
    DocumentFileWriter(const DocumentFileWriter&) = delete;
    DocumentFileWriter& operator=(const DocumentFileWriter&) = delete;

    // Adds bytes; the temporary is created once they are more than may be held. False once
    // anything failed.
    bool append(std::string_view bytes);
    // The first bytes received (up to kDocumentHeadBytes), to judge what came.
    const std::string& head() const { return head_; }
    // Why writing failed, when it did.
    const std::optional<std::string>& failure() const { return failure_; }
    // Whether it failed because the disk (or the user's quota) is full: every document after it
    // in the same folder would fail alike.
    bool disk_full() const { return disk_full_; }
    // Ends the writing: the bytes written so far are handed to the system and the temporary is
    // closed. The failure text, or nullopt. Appending after it fails.
    std::optional<std::string> finish_writing();
    // Finishes the writing if that was not done, writes what was held, forces the bytes onto
    // the disk and renames the temporary over the target; the failure text, or nullopt. The
    // writer may change threads between finish_writing() and this (one thread at a time).
    std::optional<std::string> put_in_place();
    // Both steps at once.
    std::optional<std::string> commit() { return put_in_place(); }

private:
    bool open();
    bool write_out(std::string_view bytes);
    // Creates the temporary and moves what was held into it.
    bool spill_held();
    std::optional<std::string> close_file();
    void discard() noexcept;
    // Records a failure of the system's and returns its text.
    const std::string& fail_with(const std::string& what, const std::error_code& error);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::size_t hold_limit_;
    std::string held_;  // until the temporary exists
    std::ofstream out_;
    std::string head_;
    std::optional<std::string> failure_;
    bool finished_ = false;
    bool committed_ = false;
    bool disk_full_ = false;
};

// Writes a whole document at once through a DocumentFileWriter.
std::optional<std::string> write_document_file(const std::filesystem::path& target, std::string_view bytes);

// Whether a file name is a download temporary of the agent: today's ".dl????????.part", or the
// ".{name}.xml.??????.part" of earlier versions.
bool is_download_temporary(std::string_view file_name);

}  // namespace orvanta
