#include "report/month_close.h"

#include <filesystem>
#include <system_error>

#include "context/agent_context.h"
#include "core/agent_events.h"
#include "log/log.h"
#include "platform/utf8_path.h"
#include "report/sent_documents_backfill.h"
#include "upload/folder_sync.h"
#include "upload/sync_state.h"

namespace orvanta {

MonthClose::MonthClose(AgentContext& ctx) : ctx_(ctx) {}

void MonthClose::ask_for(std::string mes) {
    std::lock_guard lock(mutex_);
    mes_ = std::move(mes);
}

std::optional<MonthReport> MonthClose::last_report() const {
    std::lock_guard lock(mutex_);
    return last_;
}

bool MonthClose::prepare_report(std::stop_token stop) {
    std::string mes;
    {
        std::lock_guard lock(mutex_);
        mes = mes_;
        last_.reset();
    }
    const std::optional<std::string> month = parse_report_month(mes);
    if (!month) {
        ctx_.log.log("Relatorio: mes invalido '" + mes + "' (use AAAA-MM).");
        return false;
    }
    const std::string file = sync_state_file_name(ctx_.config);
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(file), ec)) {
        // Opening would create it; an agent that never sent anything has an empty report.
        std::lock_guard lock(mutex_);
        last_ = MonthReport{*month, {}, 0};
        return true;
    }
    try {
        SyncState db(file);
        const FillInCount filled = fill_in_sent_documents(
            db, ctx_.clock,
            [this](std::size_t done, std::size_t total) {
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
        MonthReport report = build_month_report(db, *month);
        std::lock_guard lock(mutex_);
        last_ = std::move(report);
        return true;
    } catch (const SyncStateError& e) {
        ctx_.log.log("Relatorio: erro no banco de sincronizacao '" + file + "': " + e.what());
        return false;
    }
}

}  // namespace orvanta
