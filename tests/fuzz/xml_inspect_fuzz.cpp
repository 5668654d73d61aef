// libFuzzer entry: every input is a file's contents (and, for the path search and the date
// reader, also a path or a date text). Besides crashes and sanitizer reports, it checks the
// promises the upload relies on: a known type, a four-digit year, a real month; and that
// reading the same bytes in small pieces (as a network share may hand them out) gives the
// same answer as reading them in one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "upload/byte_source.h"
#include "upload/cnpj.h"
#include "upload/inspect_date.h"
#include "upload/inspect_scan.h"
#include "upload/xml_inspect.h"

namespace {

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Hands out the bytes in pieces of 1 to 16 bytes, the sizes taken from the bytes themselves.
class PieceSource final : public orvanta::ByteSource {
public:
    explicit PieceSource(std::string_view bytes) : bytes_(bytes), all_(bytes) {}
    std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
        const std::size_t want = 1 + static_cast<unsigned char>(all_[turn_++ % all_.size()]) % 16;
        const std::size_t n = std::min({capacity, want, bytes_.size()});
        std::copy_n(bytes_.data(), n, buffer);
        bytes_.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    }
    bool rewind() override {
        bytes_ = all_;
        turn_ = 0;
        return true;
    }

private:
    std::string_view bytes_;
    std::string_view all_;
    std::size_t turn_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const orvanta::FixedClock clock = [] {
        std::tm local{};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 11;
        local.tm_mday = 15;
        return orvanta::FixedClock(std::chrono::system_clock::time_point{}, local);
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const orvanta::XmlInfo info = orvanta::inspect_xml_bytes(bytes, "/notas/entrada.xml", clock);
    check(info.tipo == "NFe" || info.tipo == "CTe" || info.tipo == "NFSe");
    check(info.ano.size() == 4 && all_digits(info.ano) && info.ano != "0000");
    check(info.mes.size() == 2 && info.mes >= "01" && info.mes <= "12");

    if (!bytes.empty()) {
        PieceSource pieces(bytes);
        check(orvanta::inspect_xml_source(pieces, "/notas/entrada.xml", clock) == info);
    }

    // One reading: the upload's fields and the report's facts come from the same pass, and the
    // month the facts are filed under is the upload's.
    const orvanta::InspectedDocument document =
        orvanta::inspect_document_bytes(bytes, "/notas/entrada.xml", clock);
    check(document.info == info);
    check(document.facts.mes_arquivado == info.ano + "-" + info.mes);
    if (document.facts.documento && !document.facts.data_emissao.empty())
        check(document.facts.tipo == info.tipo);

    const std::string from_bytes = orvanta::find_cnpj_element_in_bytes(bytes);
    check(from_bytes.empty() || (from_bytes.size() == 14 && all_digits(from_bytes)));
    orvanta::CnpjElementScanner scanner;
    for (std::size_t i = 0; i < bytes.size(); i += 3) scanner.feed(bytes.substr(i, 3));
    check(scanner.cnpj() == from_bytes);

    const std::string from_path = orvanta::find_valid_cnpj_in_path(bytes);
    check(from_path.empty() || orvanta::is_valid_cnpj(from_path));

    if (const auto period = orvanta::parse_issue_period(bytes)) {
        check(period->ano.size() == 4 && all_digits(period->ano));
        check(period->mes >= "01" && period->mes <= "12" && period->mes.size() == 2);
    }
    return 0;
}
