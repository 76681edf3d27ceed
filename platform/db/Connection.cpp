#include "platform/db/Connection.h"

#include <cstring>

#include "platform/db/EngineText.h"
#include "platform/db/Environment.h"
#include "platform/db/Macro.h"
#include "platform/db/Statement.h"

namespace ymo::db {

namespace {

void addDpbString(std::string& dpb, char tag, const std::string& value) {
    if (value.size() > 255)
        throw DbError("Verbindungsparameter zu lang");
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(value.size()));
    dpb += value;
}

void addDpbInt(std::string& dpb, char tag, std::uint32_t v) {
    dpb.push_back(tag);
    dpb.push_back(4);
    for (int i = 0; i < 4; ++i)
        dpb.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int infoInt(Connection& c, char item) {
    ISC_STATUS_ARRAY st;
    char items[] = {item, isc_info_end};
    char buf[64];
    if (isc_database_info(st, c.dbHandle(), sizeof items, items, sizeof buf, buf))
        checkStatus(st, "Datenbankinformationen konnten nicht gelesen werden");
    if (buf[0] != item)
        throw DbError("Datenbankinformationen konnten nicht gelesen werden");
    short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
    return static_cast<int>(isc_vax_integer(buf + 3, len));
}

}  // namespace

std::string statusText(const ISC_STATUS* status) {
    std::string out;
    char buf[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!out.empty())
            out += "\n";
        out += buf;
    }
    return out;
}

void checkStatus(const ISC_STATUS* status, std::string_view context) {
    if (status[0] != 1 || status[1] == 0)
        return;
    char state[FB_SQLSTATE_SIZE] = {};
    fb_sqlstate(state, status);
    std::string msg(context);
    const std::string engine = statusText(status);
    // The user reads German; the engine's English text stays with the error for the log.
    const std::string told = germanEngineText(status).value_or(engine);
    if (!told.empty())
        msg += msg.empty() ? told : ":\n" + told;
    DbError e(msg, status[1], static_cast<int>(isc_sqlcode(status)), state);
    e.setEngineText(engine);
    throw e;
}

Connection::Connection(ConnectionParams params) : params_(std::move(params)) {}

Connection::~Connection() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; the engine cleans up a lost attachment itself.
    }
}

void Connection::setParams(ConnectionParams params) {
    if (isOpen())
        throw DbError(
            "Die Verbindungsparameter können nur bei geschlossener Verbindung geändert werden");
    params_ = std::move(params);
}

std::string Connection::dpb(bool forCreate) const {
    std::string d(1, static_cast<char>(isc_dpb_version1));
    addDpbString(d, isc_dpb_user_name, params_.userName());
    if (!params_.password().empty())
        addDpbString(d, isc_dpb_password, params_.password());
    addDpbString(d, isc_dpb_lc_ctype, params_.characterSet());
    // Sets the database's write mode for every later attachment too; a database being
    // filled in one go is written without a flush per commit and switched back after.
    if (auto fw = params_.get("ForcedWrites"))
        addDpbInt(d, isc_dpb_force_write, *fw == "False" || *fw == "false" ? 0 : 1);
    if (forCreate) {
        addDpbInt(d, isc_dpb_page_size, static_cast<std::uint32_t>(params_.pageSize()));
        addDpbInt(d, isc_dpb_sql_dialect, 3);
        addDpbString(d, isc_dpb_set_db_charset, params_.characterSet());
    }
    return d;
}

void Connection::open() {
    if (isOpen())
        return;
    if (params_.isEmbedded())
        embeddedEnvironment();
    std::string path = params_.connectString();
    std::string d = dpb(false);
    ISC_STATUS_ARRAY st;
    if (isc_attach_database(st, static_cast<short>(path.size()), path.c_str(), &db_,
                            static_cast<short>(d.size()), d.data())) {
        db_ = 0;
        checkStatus(st,
                    "Die Datenbank \"" + params_.database() + "\" konnte nicht geöffnet werden");
    }
}

void Connection::createDatabase() {
    if (isOpen())
        throw DbError("Die Datenbank kann nur bei geschlossener Verbindung angelegt werden");
    if (params_.isEmbedded())
        embeddedEnvironment();
    std::string path = params_.connectString();
    std::string d = dpb(true);
    ISC_STATUS_ARRAY st;
    if (isc_create_database(st, static_cast<short>(path.size()), path.c_str(), &db_,
                            static_cast<short>(d.size()), d.data(), 0)) {
        db_ = 0;
        checkStatus(st,
                    "Die Datenbank \"" + params_.database() + "\" konnte nicht angelegt werden");
    }
}

void Connection::close() {
    if (!isOpen())
        return;
    for (Statement* s : std::set<Statement*>(statements_))
        s->release();
    if (tr_)
        rollbackOwn(tr_);
    ISC_STATUS_ARRAY st;
    isc_detach_database(st, &db_);
    db_ = 0;
}

void Connection::dropDatabase() {
    open();
    for (Statement* s : std::set<Statement*>(statements_))
        s->release();
    if (tr_)
        rollbackOwn(tr_);
    ISC_STATUS_ARRAY st;
    if (isc_drop_database(st, &db_))
        checkStatus(st, "Die Datenbank konnte nicht gelöscht werden");
    db_ = 0;
}

isc_tr_handle Connection::startOwnTransaction(const TransactionOptions& o) {
    open();
    char tpb[8];
    int n = 0;
    tpb[n++] = isc_tpb_version3;
    tpb[n++] = o.readOnly ? isc_tpb_read : isc_tpb_write;
    if (o.snapshot) {
        tpb[n++] = isc_tpb_concurrency;
    } else {
        tpb[n++] = isc_tpb_read_committed;
        tpb[n++] = isc_tpb_rec_version;
    }
    tpb[n++] = o.wait ? isc_tpb_wait : isc_tpb_nowait;
    isc_tr_handle tr = 0;
    ISC_STATUS_ARRAY st;
    if (isc_start_transaction(st, &tr, 1, &db_, static_cast<unsigned short>(n), tpb))
        checkStatus(st, "Die Transaktion konnte nicht gestartet werden");
    return tr;
}

void Connection::commitOwn(isc_tr_handle& tr) {
    for (Statement* s : std::set<Statement*>(statements_))
        s->transactionEnding(tr);
    ISC_STATUS_ARRAY st;
    if (isc_commit_transaction(st, &tr))
        checkStatus(st, "Die Transaktion konnte nicht abgeschlossen werden");
    tr = 0;
}

void Connection::rollbackOwn(isc_tr_handle& tr) noexcept {
    for (Statement* s : std::set<Statement*>(statements_))
        s->transactionEnding(tr);
    ISC_STATUS_ARRAY st;
    if (isc_rollback_transaction(st, &tr)) {
        // The attachment is broken or gone; the handle is useless either way.
    }
    tr = 0;
}

void Connection::startTransaction(const TransactionOptions& options) {
    if (tr_)
        throw DbError("Es läuft bereits eine Transaktion");
    tr_ = startOwnTransaction(options);
}

void Connection::adoptTransaction(isc_tr_handle tr) {
    if (tr_)
        throw DbError("Es läuft bereits eine Transaktion");
    tr_ = tr;
}

void Connection::commit() {
    if (!tr_)
        throw DbError("Es läuft keine Transaktion, die abgeschlossen werden könnte");
    commitOwn(tr_);
}

void Connection::rollback() {
    if (!tr_)
        throw DbError("Es läuft keine Transaktion, die zurückgenommen werden könnte");
    // A failing rollback leaves nothing to do: the engine drops the work anyway.
    for (Statement* s : std::set<Statement*>(statements_))
        s->transactionEnding(tr_);
    ISC_STATUS_ARRAY st;
    ISC_STATUS rc = isc_rollback_transaction(st, &tr_);
    tr_ = 0;
    if (rc)
        checkStatus(st, "Die Transaktion konnte nicht zurückgenommen werden");
}

void Connection::commitRetaining() {
    if (!tr_)
        throw DbError("Es läuft keine Transaktion, die abgeschlossen werden könnte");
    ISC_STATUS_ARRAY st;
    if (isc_commit_retaining(st, &tr_))
        checkStatus(st, "Die Transaktion konnte nicht abgeschlossen werden");
}

void Connection::savepoint(std::string_view name) {
    if (!tr_)
        throw DbError("Ein Sicherungspunkt braucht eine laufende Transaktion");
    execute("SAVEPOINT " + Macro::identifier(name).sql());
}

void Connection::rollbackToSavepoint(std::string_view name) {
    if (!tr_)
        throw DbError("Ein Sicherungspunkt braucht eine laufende Transaktion");
    execute("ROLLBACK TO SAVEPOINT " + Macro::identifier(name).sql());
}

void Connection::releaseSavepoint(std::string_view name) {
    if (!tr_)
        throw DbError("Ein Sicherungspunkt braucht eine laufende Transaktion");
    execute("RELEASE SAVEPOINT " + Macro::identifier(name).sql());
}

std::int64_t Connection::genId(std::string_view generator, std::int64_t increment) {
    Statement s(*this, "SELECT GEN_ID(" + Macro::identifier(generator).sql() + ", " +
                           std::to_string(increment) + ") FROM RDB$DATABASE");
    s.execute();
    s.fetch();
    std::int64_t v = s.value(0).asInt64();
    s.close();
    return v;
}

std::int64_t Connection::execute(std::string_view sql,
                                 const std::vector<std::pair<std::string, Value>>& params) {
    Statement s(*this, sql);
    for (const auto& [k, v] : params)
        s.set(k, v);
    s.execute();
    std::int64_t n = s.rowsAffected();
    s.close();
    return n;
}

Value Connection::scalar(std::string_view sql,
                         const std::vector<std::pair<std::string, Value>>& params) {
    Statement s(*this, sql);
    for (const auto& [k, v] : params)
        s.set(k, v);
    s.execute();
    Value v = s.fetch() && s.fieldCount() > 0 ? s.value(0) : Value();
    s.close();
    return v;
}

int Connection::databaseDialect() {
    open();
    return infoInt(*this, isc_info_db_sql_dialect);
}

int Connection::databasePageSize() {
    open();
    return infoInt(*this, isc_info_page_size);
}

// ---- Transaction, Savepoint -------------------------------------------------------

Transaction::Transaction(Connection& c, const TransactionOptions& options) : c_(c) {
    c_.startTransaction(options);
}

Transaction::~Transaction() {
    if (active_ && c_.inTransaction()) {
        try {
            c_.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    active_ = false;
    c_.commit();
}

void Transaction::rollback() {
    active_ = false;
    c_.rollback();
}

Savepoint::Savepoint(Connection& c, std::string name) : c_(c), name_(std::move(name)) {
    c_.savepoint(name_);
}

Savepoint::~Savepoint() {
    if (active_ && c_.inTransaction()) {
        try {
            c_.rollbackToSavepoint(name_);
            c_.releaseSavepoint(name_);
        } catch (...) {
        }
    }
}

void Savepoint::release() {
    active_ = false;
    c_.releaseSavepoint(name_);
}

void Savepoint::rollback() {
    active_ = false;
    c_.rollbackToSavepoint(name_);
    c_.releaseSavepoint(name_);
}

}  // namespace ymo::db
