#include "report/sent_documents_backfill.h"

#include <optional>
#include <string>
#include <vector>

#include "core/cancellation.h"
#include "platform/input_file.h"
#include "platform/utf8_path.h"
#include "state/sent_documents.h"
#include "state/sync_state.h"
#include "upload/folder_walk.h"
#include "upload/xml_inspect.h"

namespace orvanta {

namespace {

constexpr std::size_t kBatch = 256;
constexpr std::size_t kProgressEvery = 50;

// The document sent from the path, when the file is still the one that was sent.
std::optional<SentDocument> read_as_sent(const SyncState::UndescribedPath& path, const Clock& clock) {
    const auto file_path = path_from_utf8(path.caminho);
    // The same time the scan compares: a file changed since is not what was sent (and will be
    // sent again, with its row, at the next scan).
    const std::optional<double> mtime = modification_time(file_path);
    if (!mtime || *mtime != path.ultima_modificacao) return std::nullopt;
    std::optional<InputFile> file = InputFile::open(file_path);
    if (!file) return std::nullopt;
    InspectedDocument inspected = inspect_document_file(*file, path.caminho, clock);
    if (inspected.sha256.empty()) return std::nullopt;  // not readable to its end
    // What is no document of a month was filed, when it was sent, under the month of sending
    // (the inspection of today would say this month).
    inspected.facts.mes_arquivado = month_of(path.sincronizado_em);
    return SentDocument{path.caminho, std::move(inspected.facts), std::move(inspected.sha256),
                        path.sincronizado_em};
}

}  // namespace

FillInCount fill_in_sent_documents(SyncState& db, const Clock& clock, const FillInProgress& progress,
                                   const std::stop_token& stop) {
    FillInCount count;
    const std::size_t total = db.count_undescribed();
    if (total == 0) return count;
    if (progress) progress(0, total);
    std::size_t done = 0;
    std::string after;
    std::vector<SentDocument> rows;
    for (;;) {
        const std::vector<SyncState::UndescribedPath> paths = db.undescribed_after(after, kBatch);
        if (paths.empty()) break;
        rows.clear();
        try {
            for (const SyncState::UndescribedPath& path : paths) {
                stop_point(stop);
                std::optional<SentDocument> row = read_as_sent(path, clock);
                if (row) {
                    ++count.com_detalhes;
                    rows.push_back(std::move(*row));
                } else {
                    ++count.sem_detalhes;
                    SentDocument bare;
                    bare.caminho = path.caminho;
                    bare.enviado_em = path.sincronizado_em;
                    bare.com_detalhes = false;
                    rows.push_back(std::move(bare));
                }
                ++done;
                if (progress && done % kProgressEvery == 0 && done < total) progress(done, total);
            }
        } catch (const StopRequested&) {
            db.fill_in(rows);
            throw;
        }
        db.fill_in(rows);
        after = paths.back().caminho;
        // Paths recorded meanwhile by a scan are its own; only the ones counted at the start
        // are reported on.
        if (done >= total) break;
    }
    if (progress) progress(done, total);
    return count;
}

}  // namespace orvanta
