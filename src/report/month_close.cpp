/*
 * Runs the month report as one operation: it checks the month, opens the sync state, fills in
 * documents not yet recorded, builds the report and wraps it in a result. The fill-in has to come
 * before the build, because the report is read from the rows it adds. An invalid month or a
 * SyncStateError ends in a failed result; other exceptions, such as the one for a stop, pass
 * through to the caller.
 */
#include "report/month_close.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "context/agent_context.h"
#include "core/agent_events.h"
#include "log/log.h"
#include "platform/utf8_path.h"
#include "report/sent_documents_backfill.h"
#include "state/sync_state.h"
#include "upload/folder_sync.h"

namespace orvanta {

namespace {

OperationResult with_report(MonthReport report) {
    OperationResult result;
    // Counts the report's lines, not its documents, and is read before the report is moved away
    // below.
    result.done = static_cast<long long>(report.rows.size());
    result.completed = true;
    result.report = std::make_shared<const MonthReport>(std::move(report));
    return result;
}

}  // namespace

MonthClose::MonthClose(AgentContext& ctx) : ctx_(ctx) {}

OperationResult MonthClose::prepare_report(const std::string& mes, std::stop_token stop) {
    const std::optional<std::string> month = parse_report_month(mes);
    if (!month) {
        ctx_.log.log("Relatorio: mes invalido '" + mes + "' (use AAAA-MM).");
        return OperationResult::run_failed();
    }
    const std::string file = sync_state_file_name(ctx_.config);
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(file), ec)) {
        // Opening would create it; an agent that never sent anything has an empty report.
        return with_report(MonthReport{*month, {}, 0});
    }
    try {
        SyncState db(file);
        const FillInCount filled = fill_in_sent_documents(
            db, ctx_.clock,
            [this](std::size_t done, std::size_t total) {
                // Only a call with nothing done yet is logged, with the total; later progress goes
                // to the events alone, so the log doesn't grow with the number of files.
                if (done == 0) {
                    ctx_.log.log("Relatorio: lendo " + std::to_string(total) +
                                 " arquivo(s) enviados antes do registro de documentos...");
                }
                ctx_.events.report_progress(done, total);
            },
            stop);
        if (filled.com_detalhes + filled.sem_detalhes > 0) {
            ctx_.log.log("Relatorio: " + std::to_string(filled.com_detalhes) + " documento(s) registrados, " +
                         std::to_string(filled.sem_detalhes) + " arquivo(s) sem detalhes.");
        }
        return with_report(build_month_report(db, *month));
    } catch (const SyncStateError& e) {
        ctx_.log.log("Relatorio: erro no banco de sincronizacao '" + file + "': " + e.what());
        return OperationResult::run_failed();
    }
}

}  // namespace orvanta
