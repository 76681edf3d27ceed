#pragma once
// One attachment to a Firebird database through the client library.
//
// Transactions: a connection has at most one explicit transaction at a time
// (startTransaction/commit/rollback, or the Transaction guard below). A statement run
// while none is active runs in an automatic transaction of its own that commits when
// the statement is done (a select: when its cursor is closed or fetched to the end).
// Callers rely on this: a lone statement needs no transaction of its own.

#include <ibase.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/db/ConnectionParams.h"
#include "platform/db/DbError.h"
#include "platform/db/Value.h"

namespace ymo::db {

class Statement;

struct TransactionOptions {
    bool readOnly = false;
    // Read committed sees rows other connections commit meanwhile; snapshot does not.
    bool snapshot = false;
    // Wait for a locked row instead of failing at once.
    bool wait = true;
};

class Connection {
  public:
    explicit Connection(ConnectionParams params = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionParams& params() const { return params_; }
    // Only while closed.
    void setParams(ConnectionParams params);

    // Attaches (does nothing when open). Statements open a closed connection themselves.
    void open();
    // Rolls back an explicit transaction still running, closes open cursors, detaches.
    void close();
    bool isOpen() const { return db_ != 0; }

    // Creates the database file the parameters name: SQL dialect 3, default character
    // set and connection character set from CharacterSet (UTF8), page size from
    // PageSize (16384). The connection is open afterwards.
    void createDatabase();
    // Deletes the database file of this (open) connection; the connection is closed.
    void dropDatabase();

    void startTransaction(const TransactionOptions& options = {});
    void commit();
    void rollback();
    // Commits and goes on in the same transaction context (cursors stay open).
    void commitRetaining();
    bool inTransaction() const { return tr_ != 0; }

    // Savepoints inside the explicit transaction; names are plain identifiers.
    void savepoint(std::string_view name);
    void rollbackToSavepoint(std::string_view name);
    void releaseSavepoint(std::string_view name);

    // Advances a generator (sequence) and returns the new value; increment 0 reads it.
    std::int64_t genId(std::string_view generator, std::int64_t increment = 1);

    // Runs one statement with parameters; returns the number of rows changed.
    std::int64_t execute(std::string_view sql,
                         const std::vector<std::pair<std::string, Value>>& params = {});
    // First column of the first row, NULL when there is no row.
    Value scalar(std::string_view sql,
                 const std::vector<std::pair<std::string, Value>>& params = {});

    // The database's SQL dialect, page size and ODS as the engine reports them.
    int databaseDialect();
    int databasePageSize();

    // ---- for Statement and the services; not for application code -------------------
    isc_db_handle* dbHandle() { return &db_; }
    // The explicit transaction, or 0.
    isc_tr_handle explicitTransaction() const { return tr_; }
    // Starts a transaction that is not the connection's explicit one.
    isc_tr_handle startOwnTransaction(const TransactionOptions& options = {});
    void commitOwn(isc_tr_handle& tr);
    void rollbackOwn(isc_tr_handle& tr) noexcept;
    void registerStatement(Statement* s) { statements_.insert(s); }
    void unregisterStatement(Statement* s) { statements_.erase(s); }
    // Adopts a transaction started by "SET TRANSACTION" as the explicit one.
    void adoptTransaction(isc_tr_handle tr);

  private:
    void endExplicit(bool commit);
    std::string dpb(bool forCreate) const;

    ConnectionParams params_;
    isc_db_handle db_ = 0;
    isc_tr_handle tr_ = 0;
    std::set<Statement*> statements_;
};

// Guard for the explicit transaction: commit() ends it; leaving the scope without
// commit (an exception) rolls it back.
class Transaction {
  public:
    explicit Transaction(Connection& c, const TransactionOptions& options = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();
    bool active() const { return active_; }

  private:
    Connection& c_;
    bool active_ = true;
};

// Runs `work` in an explicit transaction: commits when it returns, rolls back and
// rethrows when it throws.
template <class F>
auto inTransaction(Connection& c, F&& work, const TransactionOptions& options = {}) {
    Transaction t(c, options);
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        t.commit();
    } else {
        auto result = work();
        t.commit();
        return result;
    }
}

// Guard for a savepoint: release() keeps the work since the savepoint; leaving the
// scope without release() undoes it (the transaction itself goes on).
class Savepoint {
  public:
    Savepoint(Connection& c, std::string name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();
    void rollback();

  private:
    Connection& c_;
    std::string name_;
    bool active_ = true;
};

// Throws DbError with `context` (German) and the engine's message when the status
// vector holds an error.
void checkStatus(const ISC_STATUS* status, std::string_view context);
// The engine's messages of a status vector, one per line.
std::string statusText(const ISC_STATUS* status);

}  // namespace ymo::db
