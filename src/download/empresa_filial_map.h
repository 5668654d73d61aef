#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builds/build_profile.h"

namespace orvanta {

class Log;

// The two folders a CNPJ's documents go under.
struct FolderPair {
    std::string empresa;  // company folder
    std::string filial;   // branch folder
    bool operator==(const FolderPair&) const = default;
};

// CNPJ -> folder pair, in the order CNPJ were first entered. Entering a CNPJ again replaces its
// pair and keeps its first position, so the listing queries each CNPJ once, in the order the
// portal showed them.
class EmpresaFilialMap {
public:
    void enter(const std::string& cnpj, FolderPair pair);

    // The pair of a CNPJ, or null when it has none.
    const FolderPair* find(const std::string& cnpj) const;

    // Every CNPJ with its pair, in map order.
    const std::vector<std::pair<std::string, FolderPair>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, FolderPair>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Fetches one portal path (appended to the base address) and returns its parsed JSON, or throws
// with a text fit for a log line.
using PortalFetch = std::function<nlohmann::json(const std::string& path)>;

// Builds the map from the portal's company list and each company's branch list. A company list
// that cannot be had gives the warning line and an empty map; a branch list that fails ends that
// company's branches silently. Throws UnexpectedAnswer for a company list in a shape outside
// the known ones (its `data` not a list of objects, a `cnpj` that is not text).
EmpresaFilialMap build_empresa_filial_map(const PortalFetch& fetch, Log& log, BranchFolderNaming naming);

}  // namespace orvanta
