/*
 * Connects the client to the communication server and keeps a second connection to the local
 * database for what is exchanged. The settings file supplies the parameters for both sides:
 * TdmDALClientYMO builds the local connection from it, and TdmComm reads host, account and
 * timeouts. InitConnection tests the network, opens the transport, puts the server's methods on
 * top and asks whether login is allowed; CloseConnection takes this down again. Operations such as
 * SendNachricht connect by themselves when needed, whereas the transfer-ID methods expect an open
 * connection. FixTransferIdBound and SyncTransferID share one remembered bound, which ties a
 * download to the position recorded afterwards.
 */
#include "client/exchange/TdmComm.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include "client/core/ClientSettings.h"
#include "client/core/VitLibXE.h"
#include "client/exchange/GlobalProjectTools.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"

namespace ymo::exchange {

namespace db = ymo::db;

namespace {

// Does not own the controller; the constructor stores `this` here, so a controller created later
// replaces an earlier one.
TdmComm* g_current = nullptr;

// Ends in a line break because InitConnection appends the exception's text directly behind it.
const char* kConnectFailed =
    "Die Verbindung zum ComServer konnte nicht hergestellt werden.\r\nBitte versuchen Sie es zu "
    "einem späteren Zeitpunbkt!\r\n";
const char* kMaintenance =
    "Der Kommunikationsserver ist wegen Wartungsarbeiten derzeit nicht erreichbar.\r\nBitte "
    "versuchen Sie es zu einem späteren Zeitpunkt. Vielen Dank für Ihr Verständnis!";
const char* kNoInternet = "Eine Internetberbindung ist erfordrlich!";

db::Timestamp localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The C library counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
    // 2024 and month 1. The fraction of a second is always 0.
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, {tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
}

}  // namespace

TdmComm* CurrentComm() {
    return g_current;
}

// ---- TdmDALClientYMO --------------------------------------------------------------------

TdmDALClientYMO::TdmDALClientYMO(const std::filesystem::path& exePath,
                                 std::function<std::string(const std::string&)> decrypt,
                                 bool provisioning)
    : exePath_(exePath), decrypt_(std::move(decrypt)), provisioning_(provisioning) {
    ReadIni();
}

void TdmDALClientYMO::ReadIni() {
    // An open connection is closed before its replacement is built, so calling this again rereads
    // the settings without keeping the old one.
    if (conn_ && conn_->isOpen())
        conn_->close();
    IniFile ini(ymo::client::SettingsFileName(exePath_));
    auto section = ymo::client::ReadConnectionSection(ini, exePath_.parent_path());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, value] : section.pairs()) {
        // Key names are compared without regard to case, and only these two values are decrypted.
        // Without a decrypt function they go on exactly as stored.
        bool secret = ymo::text::iequals(name, "User_Name") || ymo::text::iequals(name, "Password");
        pairs.push_back({name, secret && decrypt_ ? decrypt_(value) : value});
    }
    conn_ = std::make_unique<db::Connection>(db::ConnectionParams(pairs));
    if (!provisioning_)
        conn_->open();
}

bool TdmDALClientYMO::SetNewTransferID(int NewTransferID, const TCommLogEvent& log) {
    // Failure shows as an exception from execute, never as false, which is why SyncTransferID
    // wraps the call in a try block. Inside a caller's transaction the log line below appears
    // before the change is final.
    conn_->execute("UPDATE EINSTELLUNGEN SET LASTTRANSFERID = :ID WHERE EINSTELLUNGID = 1",
                   {{"ID", NewTransferID}});
    if (log)
        log("NewTransferID wurde gesetzt auf " + std::to_string(NewTransferID));
    return true;
}

// ---- TdmComm ----------------------------------------------------------------------------

TdmComm::TdmComm(Services services) : services_(std::move(services)) {
    g_current = this;
    // Filled in once here so that Now() can call the clock without testing it.
    if (!services_.now)
        services_.now = localNow;
    if (!services_.makeTransport)
        services_.makeTransport = [](const HttpTransportOptions& o) {
            return std::make_unique<HttpTransport>(o);
        };
    // Unless provisioning, this opens the local database at once, so an exception from opening
    // leaves the constructor. It must come before the licence query below, which uses that
    // connection.
    dal_ = std::make_unique<TdmDALClientYMO>(services_.exePath, services_.decrypt,
                                             services_.provisioning);
    IniFile ini(ymo::client::SettingsFileName(services_.exePath));
    host_ = ini.readString("ConnectionParams", "Hostname", "");
    port_ = static_cast<int>(ini.readInteger("ConnectionParams", "Port", 211));
    // The server account: the password is stored enciphered like the database's.
    user_ = ini.readString("ConnectionParams", "DSAuthenticationUser", "");
    std::string stored = ini.readString("ConnectionParams", "DSAuthenticationPassword", "");
    password_ = services_.decrypt ? services_.decrypt(stored) : stored;
    caFile_ = ini.readString("ConnectionParams", "CAFile", "");
    // The bounds against a server that does not answer: 10 s to accept a connection
    // (a reachable server does so at once), 30 s without any byte of an answer.
    auto seconds = [&ini](const char* key, long long fallback) {
        // Zero and negative settings count as missing: Antworttimeout = 0 gives 30, thus 30000 ms,
        // while 5 gives 5000 ms.
        long long v = ini.readInteger("ConnectionParams", key, fallback);
        return std::chrono::milliseconds(1000 * (v > 0 ? v : fallback));
    };
    connectTimeout_ = seconds("Verbindungstimeout", 10);
    answerTimeout_ = seconds("Antworttimeout", 30);
    if (host_.empty())
        host_ = GetLocalIPAddress();
    // While provisioning the connection is not open, so nothing is queried and lizenz_ keeps its
    // default until setLizenzRec is called. The same default remains when the stored text cannot
    // be parsed.
    if (!services_.provisioning) {
        auto v = dal_->connection().scalar(
            "SELECT FIRST 1 LIZENZ FROM EINSTELLUNGEN ORDER BY EINSTELLUNGID");
        if (auto rec = ymo::client::ParseLizenz(v.asStringOr("")))
            lizenz_ = *rec;
    }
}

TdmComm::~TdmComm() {
    // Passing false keeps the log sink from being called during destruction.
    if (started_)
        CloseConnection(false);
}

// Throws instead of connecting by itself, so callers must have had a successful InitConnection and
// no CloseConnection since.
ServerMethods& TdmComm::server() {
    if (!server_)
        throw ServerError("Keine Verbindung zum ComServer.");
    return *server_;
}

void TdmComm::CommLogEvent(const std::string& aMsg) {
    // Calling an empty std::function would throw, so a controller without a log sink skips the
    // message.
    if (OnCommLogEvent)
        OnCommLogEvent(aMsg);
}

void TdmComm::WriteErrorProtokoll(const std::string& msg) {
    auto file = services_.exePath.parent_path() / "CommError.log";
    ymo::client::AppendLineToFile(file.string(), msg, true, true, false);
}

bool TdmComm::InitConnection() {
    // Makes repeated calls cheap, which lets each operation begin with InitConnection. The flag
    // records that a connection was set up; it does not probe whether the server still answers.
    if (started_)
        return true;
    bool internet = false;
    auto testen = [&] {
        // The result comes back through the captured variable, so `warten` has to have finished
        // running this function by the time it returns.
        internet = IsInternetAvailable(ymo::client::SettingsFileName(services_.exePath));
    };
    // Up to two seconds each for connect and answer: the window keeps answering.
    if (wache_ && wache_->warten)
        wache_->warten("beim Test der Internetverbindung", testen);
    else
        testen();
    if (!internet) {
        CommLogEvent(std::string("[FEHLER] ") + kNoInternet);
        if (services_.notice)
            services_.notice(kNoInternet);
        return false;
    }
    HttpTransportOptions o;
    o.host = host_;
    o.port = port_;
    o.user = user_;
    o.password = password_;
    o.caFile = caFile_;
    o.connectTimeout = connectTimeout_;
    o.answerTimeout = answerTimeout_;
    o.wache = wache_;
    // The server left a call of this task unanswered: no second wait for it, and the
    // task's window says so once at its end.
    if (!ServerAusfall().empty()) {
        CommLogEvent("[FEHLER] " + ServerAusfall());
        return false;
    }
    try {
        transport_ = services_.makeTransport(o);
        transport_->open();
    } catch (const std::exception& e) {
        // Drops the transport that failed to open. started_ is still false here, so a later call
        // starts from the beginning.
        transport_.reset();
        std::string text = std::string(kConnectFailed) + e.what();
        CommLogEvent("[FEHLER] " + text);
        // When the attempt itself timed out or was cancelled, the text is only logged, because the
        // task's window reports that outage at its end.
        if (services_.notice && ServerAusfall().empty())
            services_.notice(text);
        return false;
    }
    server_ = std::make_unique<RemoteServerMethods>(*transport_);
    CommLogEvent("ComServer verbunden...");
    // Set before the login question; both ways of failing below go through CloseConnection, which
    // clears it again.
    started_ = true;
    bool allowed = false;
    try {
        allowed = server_->LoginErlauben();
    } catch (...) {
        // An exception from the question is not turned into false: the connection is taken down
        // and the caller receives the error.
        CloseConnection(true);
        throw;
    }
    if (!allowed) {
        CommLogEvent(std::string("[FEHLER] ") + kMaintenance);
        if (services_.notice)
            services_.notice(kMaintenance);
        CloseConnection(true);
        return false;
    }
    return true;
}

void TdmComm::CloseConnection(bool WithMsg) {
    started_ = false;
    // The server object was built on a reference to the transport, so it has to go before the
    // transport is closed and destroyed.
    server_.reset();
    if (transport_)
        transport_->close();
    transport_.reset();
    // A bound fixed on this connection ends with it; a later SyncTransferID asks the server for a
    // new one.
    transferBound_.reset();
    if (WithMsg)
        CommLogEvent("ComServer getrennt");
}

// Connects if necessary and leaves the connection open for further calls; closing is up to the
// caller. Without a connection PassNr is left untouched.
bool TdmComm::GetNewGauPassNr(int GauID, int& PassNr) {
    if (!InitConnection())
        return false;
    return server_->GetNewGauPassNr(GauID, PassNr);
}

int TdmComm::GetCurrentTransferID() {
    // 0 means that no ID was obtained, the same value FixTransferIdBound treats as failure.
    if (!InitConnection())
        return 0;
    int id = 0;
    server_->GetCurrentTransferID(id);
    return id;
}

bool TdmComm::GetDBVersion(int& DBVersion) {
    // Cleared first so that the caller reads 0, not an old value, when no connection comes about.
    DBVersion = 0;
    if (!InitConnection())
        return false;
    return server_->GetDBVersion(DBVersion);
}

int TdmComm::SendNachricht(int AbsenderID, int AbsenderTyp, int AbsenderAmtID, int EmpfaengerID,
                           int EmpfaengerTyp, const std::vector<int>& EmpfaengerAmtID,
                           int AlternativEmpfaengerAmtID, const std::string& BCC,
                           const std::string& Betreff, const std::string& Nachricht,
                           bool closeAfter) {
    if (!InitConnection())
        return 0;
    // Delivered as soon as any office received it: the answer of that write is kept,
    // not whatever the last office answered.
    int last = 0, delivered = 0;
    try {
        auto write = [&](int amt) {
            last = server_->WriteNachricht(AbsenderID, AbsenderTyp, AbsenderAmtID, EmpfaengerID,
                                           EmpfaengerTyp, amt, BCC, Betreff, Nachricht);
            // Only the first positive answer is kept: offices answering 0, 71 and 72 give 71. The
            // loop still writes to the remaining offices.
            if (last > 0 && delivered == 0)
                delivered = last;
        };
        for (int amt : EmpfaengerAmtID)
            write(amt);
        // The alternative office is tried only when no listed office gave a positive answer, which
        // includes an empty list, and only if its ID is above 0.
        if (delivered == 0 && AlternativEmpfaengerAmtID > 0)
            write(AlternativEmpfaengerAmtID);
    } catch (...) {
        // The caller's wish to close is honoured on an error too, before the exception travels on.
        if (closeAfter)
            CloseConnection(true);
        throw;
    }
    if (closeAfter)
        CloseConnection(true);
    // If nothing was delivered, the last answer is returned as the server gave it, or 0 when no
    // write took place.
    return delivered > 0 ? delivered : last;
}

bool TdmComm::GetDoublettenDlgErw2(const std::string& iName, const std::string& iVorname,
                                   const db::Date& iGeburtsdatum, bool iGeschlecht) {
    if (!InitConnection())
        return false;
    const std::string end = "ENDE Download temporäre Personen über GetDoublettenDlgErw2";
    CommLogEvent("Download temporäre Personen über GetDoublettenDlgErw2");
    auto found = server_->GetDoublettenDlgErw2(iName, iVorname, db::Timestamp{iGeburtsdatum, {}},
                                               iGeschlecht);
    if (!found) {
        CommLogEvent(end);
        return true;
    }
    if (found->rows.empty())
        return false;
    CommLogEvent("Es werden " + std::to_string(found->rows.size()) +
                 " temporäre Personen verarbeitet");
    db::Connection& c = dal_->connection();
    // Only columns the local table has; their names come from the local database,
    // never from the server's answer.
    db::Statement cols(c,
                       "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                       "WHERE RDB$RELATION_NAME = 'PERSONEN' ORDER BY RDB$FIELD_POSITION");
    cols.execute();
    std::vector<std::string> local;
    while (cols.fetch())
        local.push_back(cols.getString(0));
    cols.close();
    std::string names, values;
    std::vector<std::pair<std::string, size_t>> bind;  // parameter, received field
    for (const auto& name : local) {
        // The INSERT below adds IPCACHE itself with the value 1; taking it from the answer too
        // would name the column twice.
        if (name == "IPCACHE")
            continue;
        // Names must match exactly, including case. The query trims them because the system table
        // pads its names with blanks.
        for (size_t f = 0; f < found->fields.size(); ++f)
            if (found->fields[f].name == name) {
                names += name + ", ";
                // Parameters are numbered by the field's position in the answer, not by local
                // column order. With PERSONID as field 0 and NAME as field 1, the statement reads
                // (PERSONID, NAME, IPCACHE) VALUES (:P0, :P1, 1), given that local order.
                values += ":P" + std::to_string(f) + ", ";
                bind.push_back({"P" + std::to_string(f), f});
            }
    }
    int personId = -1;
    for (size_t f = 0; f < found->fields.size(); ++f)
        if (found->fields[f].name == "PERSONID")
            personId = static_cast<int>(f);
    // Without this column the check for persons already present could not be made, so the method
    // stops before anything is written.
    if (personId < 0)
        throw ServerError("Die Personen vom ComServer haben keine PERSONID.");
    db::inTransaction(c, [&] {
        db::Statement insert(
            c, "INSERT INTO PERSONEN (" + names + "IPCACHE) VALUES (" + values + "1)");
        for (const auto& row : found->rows) {
            // Looks up each row just before inserting it, so a person repeated within one answer
            // is also skipped the second time.
            if (!c.scalar("SELECT 1 FROM PERSONEN WHERE PERSONID = :ID", {{"ID", row[personId]}})
                     .isNull())
                continue;
            for (const auto& [param, f] : bind)
                insert.set(param, row[f]);
            insert.execute();
        }
    });
    CommLogEvent(end);
    return true;
}

// Run before a download, this pins its upper end. If the server stands at 500 now and reaches 512
// meanwhile, SyncTransferID still records 500, so 501 to 512 do not count as received.
bool TdmComm::FixTransferIdBound() {
    int id = 0;
    server().GetCurrentTransferID(id);
    if (id == 0) {
        CommLogEvent(
            "[FEHLER] Die aktuelle TransferID konnte nicht vom ComServer abgerufen werden!");
        return false;
    }
    transferBound_ = id;
    return true;
}

bool TdmComm::SyncTransferID() {
    if (!transferBound_ && !FixTransferIdBound())
        return false;
    int id = *transferBound_;
    transferBound_.reset();  // one bound serves one synchronisation
    // The server's record before the change, to put it back should the local step fail.
    int typ = 0, nr = 0, before = 0;
    std::string name, lizenz;
    // Of the values filled in here only `before` is used later; the others are there because the
    // call requires them.
    if (!server().GetLicenceInfos(lizenz_.LizenzID, typ, nr, name, lizenz, before)) {
        CommLogEvent("[FEHLER] SetLastTransfertID konnte nicht durchgeführt werden!");
        return false;
    }
    // The local row is changed first inside a transaction, the server is told, and
    // only then is the local change committed: a failure on either side leaves both
    // as they were.
    db::Connection& c = dal_->connection();
    db::Transaction t(c);
    try {
        // The server has not been told anything yet, so returning from the handler without a
        // commit is enough to undo this step.
        dal_->SetNewTransferID(id, OnCommLogEvent);
    } catch (const std::exception&) {
        CommLogEvent("[FEHLER] SetNewTransferID konnte nicht gesetzt werden!");
        return false;
    }
    if (!server().SetLastTransfertID(lizenz_.LizenzID, id)) {
        CommLogEvent("[FEHLER] SetLastTransfertID konnte nicht durchgeführt werden!");
        return false;  // the local change is rolled back
    }
    try {
        t.commit();
    } catch (const std::exception&) {
        // The server already holds the new ID when the commit fails, so it is set back: a record
        // that went from 480 to 500 returns to 480, matching the local row.
        server().SetLastTransfertID(lizenz_.LizenzID, before);
        CommLogEvent("[FEHLER] SetNewTransferID konnte nicht gesetzt werden!");
        return false;
    }
    return true;
}

}  // namespace ymo::exchange
