#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace orvanta {

class Clock;
class SyncState;

// How a fill-in went.
struct FillInCount {
    std::size_t com_detalhes = 0;  // paths whose document was read and recorded
    std::size_t sem_detalhes = 0;  // paths whose document could not be read as it was sent
};

// Called now and then while the fill-in runs: paths done, paths to do in all.
using FillInProgress = std::function<void(std::size_t done, std::size_t total)>;

// Gives every path of the sync state that has no row in documentos_enviados (it was sent by an
// earlier version) its row, reading each file once. A file still there with the modification
// time it was sent with is what was sent: its document is recorded, with the time the path's
// row says it was sent. A file that is gone, changed or unreadable gets a row "sem detalhes",
// so it is not read again; an upload of a new version replaces that row. Rows go in a few
// hundred per commit. Between two files a stop through `stop` leaves (StopRequested) with
// every row done so far committed. Throws SyncStateError.
FillInCount fill_in_sent_documents(SyncState& db, const Clock& clock, const FillInProgress& progress,
                                   const std::stop_token& stop);

}  // namespace orvanta
