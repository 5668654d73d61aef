// A page of the document listing and the single listing of the earlier build, read as the
// download reads them: the entries, their keys, CNPJs and type folders.
#include <cstddef>
#include <cstdint>

#include "answer_fuzz_input.h"
#include "download/folder_names.h"
#include "download/service_answers.h"

namespace {

void read_page(const nlohmann::json& documents) {
    for (const orvanta::DocumentEntry& entry : orvanta::read_documents(documents)) {
        static_cast<void>(orvanta::type_folder_name(entry.tipo_documento, true));
        static_cast<void>(orvanta::type_folder_name(entry.tipo_documento, false));
        static_cast<void>(orvanta::sanitizar_nome_pasta(entry.cnpj_empresa));
        if (entry.key) static_cast<void>(orvanta::document_file_name(*entry.key));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = orvanta::fuzz::parsed_answer(orvanta::fuzz::as_text(data, size));
    if (!answer) return 0;
    try {
        read_page(orvanta::listed_documents(*answer));
    } catch (const orvanta::UnexpectedAnswer&) {
    }
    try {
        read_page(orvanta::single_listing_documents(*answer));
    } catch (const orvanta::UnexpectedAnswer&) {
    }
    return 0;
}
