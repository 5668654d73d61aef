#pragma once

struct sqlite3_stmt;

namespace orvanta {

// Leaves a prepared statement ready for its next use however the step ended, so a read
// transaction and the bound text never outlive the call.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~StatementUse();
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* stmt_;
};

}  // namespace orvanta
