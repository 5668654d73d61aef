#include "download/empresa_filial_map.h"

#include "download/folder_names.h"
#include "download/request_paths.h"
#include "download/service_answers.h"
#include "log/log.h"

namespace orvanta {

void EmpresaFilialMap::enter(const std::string& cnpj, FolderPair pair) {
    const auto [it, added] = index_.try_emplace(cnpj, entries_.size());
    if (added) {
        entries_.emplace_back(cnpj, std::move(pair));
    } else {
        entries_[it->second].second = std::move(pair);
    }
}

const FolderPair* EmpresaFilialMap::find(const std::string& cnpj) const {
    const auto it = index_.find(cnpj);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

namespace {

// "{razao} - {cnpj}" sanitized, the CNPJ standing in for a name that is missing, null or empty.
std::string named_folder(const nlohmann::json& object, const std::string& cnpj) {
    const auto it = object.find("razao_social");
    std::string razao = it == object.end() ? std::string() : answer_text(*it);
    if (razao.empty()) razao = cnpj;
    return sanitizar_nome_pasta(razao + " - " + cnpj);
}

// Enters the branches of one company. Any failure ends the list where it stands, silently: the
// branches entered so far stay, and the company keeps its head office entry.
void enter_branches(const PortalFetch& fetch, const std::string& company_cnpj,
                    const std::string& company_folder, BranchFolderNaming naming, EmpresaFilialMap& map) {
    try {
        const nlohmann::json answer = fetch(filiais_path(company_cnpj));
        for (const auto& filial : data_list(answer)) {
            if (!filial.is_object()) return;
            const std::string cnpj = cnpj_field(filial, "cnpj");
            if (cnpj.empty()) continue;
            const std::string folder = naming == BranchFolderNaming::ByRazaoSocial
                                           ? named_folder(filial, cnpj)
                                           : sanitizar_nome_pasta("Filial " + cnpj + " - " + cnpj);
            map.enter(cnpj, {company_folder, folder});
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

EmpresaFilialMap build_empresa_filial_map(const PortalFetch& fetch, Log& log, BranchFolderNaming naming) {
    EmpresaFilialMap map;
    const nlohmann::json* empresas = nullptr;
    nlohmann::json answer;
    try {
        answer = fetch("/api/empresas-lista");
        if (!answer.is_object()) throw NotAnObject();
        // A null list is no list either: said like any other answer without one, not taken
        // for a user without companies.
        if (const auto data = answer.find("data"); data != answer.end() && data->is_null())
            throw std::runtime_error("o campo 'data' e nulo");
    } catch (const std::exception& e) {
        log.log(std::string("Aviso: nao foi possivel carregar a lista de empresas (") + e.what() +
                "). As pastas usarao o CNPJ bruto.");
        return map;
    }
    try {
        empresas = &data_list(answer);
    } catch (const UnexpectedAnswer& e) {
        throw UnexpectedAnswer(std::string("lista de empresas: ") + e.what());
    }
    // The whole list is checked before any branch list is asked for.
    for (const auto& empresa : *empresas) {
        if (!empresa.is_object())
            throw UnexpectedAnswer("lista de empresas: uma empresa nao e um objeto JSON");
        try {
            (void)cnpj_field(empresa, "cnpj");
        } catch (const UnexpectedAnswer& e) {
            throw UnexpectedAnswer(std::string("lista de empresas: ") + e.what());
        }
    }
    for (const auto& empresa : *empresas) {
        const std::string cnpj = cnpj_field(empresa, "cnpj");
        if (cnpj.empty()) continue;
        // The head office goes in before its branches are asked for, so it stays whatever
        // the branch list does.
        const std::string company_folder = named_folder(empresa, cnpj);
        map.enter(cnpj, {company_folder, "Matriz"});
        enter_branches(fetch, cnpj, company_folder, naming, map);
    }
    return map;
}

}  // namespace orvanta
