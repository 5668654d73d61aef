#include "upload/xml_inspect.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/input_file.h"
#include "platform/utf8_path.h"
#include "text/content_digest.h"
#include "upload/byte_source.h"
#include "upload/inspect_reader.h"
#include "upload/inspect_scan.h"

namespace orvanta {
namespace {

std::string two_or_four_digits(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

XmlInfo defaults(const Clock& clock) {
    const std::tm now = clock.local_now();
    return XmlInfo{"", "NFe", two_or_four_digits(now.tm_year + 1900, 4),
                   two_or_four_digits(now.tm_mon + 1, 2)};
}

// A file read in pieces as the reader asks for them.
class FileSource final : public ByteSource {
public:
    explicit FileSource(InputFile& file) : file_(file) {}
    std::ptrdiff_t read(char* buffer, std::size_t capacity) override { return file_.read(buffer, capacity); }
    bool rewind() override { return file_.rewind(); }

private:
    InputFile& file_;
};

// Every byte the reader pulls also passes the byte search, so the file is read once for both.
// When the reader reads the document a second time, only bytes beyond those already searched
// are searched. A read failure is remembered: a file that cannot be read whole counts as
// unreadable.
class ScanningSource final : public ByteSource {
public:
    // `digest`, when given, sees every byte of the file once, in order.
    ScanningSource(ByteSource& inner, ContentDigest* digest) : inner_(inner), digest_(digest) {}

    std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
        if (failed_ || ended_) return failed_ ? -1 : 0;
        const std::ptrdiff_t n = inner_.read(buffer, capacity);
        if (n < 0) {
            failed_ = true;
        } else if (n == 0) {
            ended_ = true;
        } else {
            const std::uint64_t end = position_ + static_cast<std::uint64_t>(n);
            if (end > searched_) {
                const auto seen = static_cast<std::size_t>(searched_ - std::min(searched_, position_));
                const std::string_view fresh(buffer + seen, static_cast<std::size_t>(n) - seen);
                scanner_.feed(fresh);
                if (digest_ != nullptr) digest_->update(fresh);
                searched_ = end;
            }
            position_ = end;
        }
        return n;
    }

    bool rewind() override {
        if (failed_ || !inner_.rewind()) return false;
        position_ = 0;
        ended_ = false;
        return true;
    }

    // Reads whatever the reader left (it stops at the first error) through the byte search.
    void read_to_end() {
        std::array<char, 64 * 1024> buffer;
        while (!failed_ && !ended_) read(buffer.data(), buffer.size());
    }

    bool failed() const { return failed_; }
    const CnpjElementScanner& scanner() const { return scanner_; }

private:
    ByteSource& inner_;
    ContentDigest* digest_;
    CnpjElementScanner scanner_;
    std::uint64_t position_ = 0;
    std::uint64_t searched_ = 0;
    bool failed_ = false;
    bool ended_ = false;
};

// Steps after the document: the raw bytes (when they could be read), then the path. Each one
// only runs while the CNPJ is still empty, and a failure in one leaves the next to try. With
// `document`, the same single pass also reads what identifies the document and hashes its bytes.
XmlInfo inspect(ByteSource* source, std::string_view path_utf8, const Clock& clock,
                InspectedDocument* document = nullptr) noexcept {
    XmlInfo info;
    try {
        info = defaults(clock);
    } catch (...) {
        // A clock that cannot answer still leaves a usable type and whatever the searches find.
        info.tipo = "NFe";
    }
    DocumentFacts facts;
    std::string sha256;
    if (source != nullptr) {
        try {
            std::optional<ContentDigest> digest;
            if (document != nullptr) digest.emplace();
            ScanningSource scanning(*source, digest ? &*digest : nullptr);
            XmlInfo read = info;
            read_xml_document(scanning, read, document != nullptr ? &facts : nullptr);
            // Usually the reader has read it all; after a broken (or NUL-ended) document the
            // rest still goes through the byte search, and must be readable.
            scanning.read_to_end();
            // A file that fails half-way is unreadable, like one that cannot be opened: neither
            // what the document gave nor the bytes seen before the failure count.
            if (!scanning.failed()) {
                info = std::move(read);
                if (info.cnpj.empty()) info.cnpj = scanning.scanner().cnpj();
                if (digest) sha256 = digest->hex();
            } else {
                facts = {};
            }
        } catch (...) {
            facts = {};
            sha256.clear();
        }
    }
    if (info.cnpj.empty()) {
        try {
            info.cnpj = find_valid_cnpj_in_path(path_utf8);
        } catch (...) {
        }
    }
    if (document != nullptr) {
        try {
            // What the document did not say for itself is what the upload files it under: the
            // type, and the issuer where none is named (NFS-e layouts name no issuer element).
            if (facts.tipo.empty()) facts.tipo = info.tipo;
            if (facts.cnpj_emitente.empty()) facts.cnpj_emitente = info.cnpj;
            facts.mes_arquivado = info.ano + "-" + info.mes;
            document->info = info;
            document->facts = std::move(facts);
            document->sha256 = std::move(sha256);
        } catch (...) {
            document->info = info;
        }
    }
    return info;
}

std::optional<InputFile> open_input(std::string_view file_path_utf8) noexcept {
    try {
        return InputFile::open(path_from_utf8(file_path_utf8));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::ptrdiff_t MemorySource::read(char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
}

std::optional<std::string> read_file_bytes(std::string_view file_path_utf8) noexcept {
    std::optional<InputFile> file = open_input(file_path_utf8);
    if (!file) return std::nullopt;
    return read_rest_of(*file, file->size().value_or(0), std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> read_rest_of(InputFile& file, std::uint64_t size, std::size_t most) noexcept {
    try {
        // The size is only a hint (a file still being written grows): the reading goes on to
        // the end. One byte more than the size is asked for, so that the second read, which
        // finds the end, is the last.
        constexpr std::size_t kStep = 64 * 1024;
        std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, most)) + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (got > most) return std::nullopt;
                bytes.resize(got + std::min(std::max(got, kStep), most - got + 1));
            }
            const std::ptrdiff_t n = file.read(bytes.data() + got, bytes.size() - got);
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

XmlInfo inspect_xml_source(ByteSource& source, std::string_view path_utf8, const Clock& clock) noexcept {
    return inspect(&source, path_utf8, clock);
}

XmlInfo inspect_xml_bytes(std::string_view bytes, std::string_view path_utf8, const Clock& clock) noexcept {
    MemorySource source(bytes);
    return inspect(&source, path_utf8, clock);
}

XmlInfo inspect_xml_file(InputFile& file, std::string_view path_utf8, const Clock& clock) noexcept {
    FileSource source(file);
    if (!file.rewind()) return inspect(nullptr, path_utf8, clock);
    return inspect(&source, path_utf8, clock);
}

InspectedDocument inspect_document_file(InputFile& file, std::string_view path_utf8,
                                        const Clock& clock) noexcept {
    InspectedDocument document;
    FileSource source(file);
    if (!file.rewind()) {
        inspect(nullptr, path_utf8, clock, &document);
    } else {
        inspect(&source, path_utf8, clock, &document);
    }
    return document;
}

InspectedDocument inspect_document_bytes(std::string_view bytes, std::string_view path_utf8,
                                         const Clock& clock) noexcept {
    InspectedDocument document;
    MemorySource source(bytes);
    inspect(&source, path_utf8, clock, &document);
    return document;
}

XmlInfo extract_xml_info(std::string_view file_path_utf8, const Clock& clock) noexcept {
    std::optional<InputFile> file = open_input(file_path_utf8);
    if (!file) return inspect(nullptr, file_path_utf8, clock);
    FileSource source(*file);
    return inspect(&source, file_path_utf8, clock);
}

}  // namespace orvanta
