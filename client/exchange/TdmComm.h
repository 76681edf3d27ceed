#pragma once
// The exchange controller: opens and closes the connection to the communication
// server (with the maintenance switch), owns its own second connection to the local
// database, reports every step to a log sink, writes CommError.log, synchronises the
// transfer ID and sends messages. It never opens a window: notices go through the
// injected `notice` function, so every flow runs headless in tests.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/PostfachDownload.h"
#include "client/exchange/RemoteServerMethods.h"
#include "client/exchange/ServerTransport.h"
#include "platform/db/Connection.h"
#include "platform/db/Value.h"

namespace ymo::exchange {

using TCommLogEvent = std::function<void(const std::string& MsgText)>;
using TDBStructurUpdateFunc = std::function<bool()>;

// The local side of the exchange: its own connection to the local database, built
// from the settings file's connection section.
class TdmDALClientYMO {
  public:
    TdmDALClientYMO(const std::filesystem::path& exePath,
                    std::function<std::string(const std::string&)> decrypt, bool provisioning);
    // (Re)builds the connection from the settings file; opens it unless provisioning.
    void ReadIni();
    ymo::db::Connection& connection() { return *conn_; }
    // Number and name of the installation's own club (VereinID > 0) or district
    // (GauID > 0); false with an empty name otherwise.
    bool GetCurrentLoginInfo(const ymo::client::TLizenzRec& lizenz, int& aNr, std::string& aName);
    // EINSTELLUNGEN.LASTTRANSFERID of row 1; in the connection's explicit transaction
    // when one is running, so the caller decides when it becomes final.
    bool SetNewTransferID(int NewTransferID, const TCommLogEvent& log);

    // Merges one received row set into the local table of that name by its key, in one
    // transaction that is rolled back whole when a row fails (the error is raised
    // again). Only the columns the rows carry are written; inserted rows are not
    // waiting for upload, updated rows keep their mark unless provisioning. Contacts
    // of a person and type replace the local ones, except those still waiting for
    // upload. `beforeMerge` runs first in the same transaction; `bild` gives the
    // server's picture of a person.
    bool ImportTableObenNachUnten(const ymo::db::JsonRows& LDataSet, const std::string& TableName,
                                  const std::string& PKFieldName, bool IsErstausstattung,
                                  const std::function<RowSet(std::int64_t)>& bild,
                                  const std::function<void()>& beforeMerge,
                                  const TCommLogEvent& log);

    // ---- provisioning -------------------------------------------------------------
    // While set, the connection is not opened by ReadIni (there may be no database yet).
    void setProvisioning(bool on) { provisioning_ = on; }
    // Points the connection at a database the settings file does not name (yet).
    void UseConnection(const ymo::db::ConnectionParams& params);
    void Close();
    // The installation whose key range the generators are placed into.
    void setLizenzID(int LizenzID) { lizenzId_ = LizenzID; }
    // Stores the identity text in the settings row.
    bool WriteDBEinstellungen(const std::string& Lizenz);
    // The key generators of the installation's own tables: person tables, officials,
    // all others (Erstausstattung.cpp has the catalogue).
    bool SetPersonenGeneratorMaxValue();
    bool SetFunktionaereGeneratorMaxValue();
    bool SetSonstigeGeneratorMaxValues();
    // Range rule for one table of the catalogue: the highest key inside the
    // installation's range, else the range's lower bound. A key column that is not
    // BIGINT cannot hold a range and takes the plain rule. A table outside the
    // catalogue is refused.
    void SetTheGeneratorValue(const std::string& TableName, const std::string& PKFieldName);
    // Plain rule: the highest key of the whole table, else 0.
    void SetPlainGeneratorValue(const std::string& TableName, const std::string& PKFieldName);

  private:
    std::filesystem::path exePath_;
    std::function<std::string(const std::string&)> decrypt_;
    bool provisioning_;
    std::unique_ptr<ymo::db::Connection> conn_;
    int lizenzId_ = 0;
};

struct UploadRun;  // PostfachUpload.cpp

// The log line of an upload that found nothing marked (SendAllData then gives false).
inline constexpr const char* kNichtsZumExportieren = "Es gibt nichts zum exportieren";

class TdmComm {
  public:
    struct Services {
        std::filesystem::path exePath;  // settings file = exePath + ".ini"; CommError.log beside it
        std::function<std::string(const std::string&)> decrypt;  // stored credential -> plain
        std::function<void(const std::string&)> notice;          // message box with beep
        // The transport to the server; default: HttpTransport.
        std::function<std::unique_ptr<ServerTransport>(const HttpTransportOptions&)> makeTransport;
        std::function<ymo::db::Timestamp()> now;  // default: local time
        // The design mode of a protocol template (Ctrl and Alt held, the user said
        // yes): shows the template on the report; true when it did, and no PDF is then
        // written. Unset: always the PDF.
        ProtokollEntwurf protokollEntwurf;
        bool provisioning = false;
    };

    explicit TdmComm(Services services);
    ~TdmComm();

    // ---- properties ---------------------------------------------------------------
    const ymo::client::TLizenzRec& LizenzRec() const { return lizenz_; }
    void setLizenzRec(const ymo::client::TLizenzRec& r) { lizenz_ = r; }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    TCommLogEvent OnCommLogEvent;
    TdmDALClientYMO& DALClientYMO() { return *dal_; }
    // The server's methods; valid between InitConnection and CloseConnection.
    ServerMethods& server();
    bool isStarted() const { return started_; }
    // The task's cancel and wait (a window keeps answering while a call waits) and the
    // call the server left unanswered; set before the first call. None: calls wait
    // right here.
    void setWache(std::shared_ptr<ServerWache> wache) { wache_ = std::move(wache); }
    // The German text of a call that timed out or was cancelled in this task; empty
    // while none.
    std::string ServerAusfall() const { return wache_ ? wache_->ausfall : std::string(); }

    // ---- operations ---------------------------------------------------------------
    bool InitConnection();
    void CloseConnection(bool WithMsg);
    void CommLogEvent(const std::string& aMsg);
    void WriteErrorProtokoll(const std::string& msg);

    bool GetNewGauPassNr(int GauID, int& PassNr);
    int GetCurrentTransferID();
    bool GetDBVersion(int& DBVersion);
    int SendNachricht(int AbsenderID, int AbsenderTyp, int AbsenderAmtID, int EmpfaengerID,
                      int EmpfaengerTyp, const std::vector<int>& EmpfaengerAmtID,
                      int AlternativEmpfaengerAmtID, const std::string& BCC,
                      const std::string& Betreff, const std::string& Nachricht,
                      bool CloseConnection);

    // Caches the server's duplicate candidates in the local PERSONEN (IPCACHE = 1);
    // persons already there are left alone.
    bool GetDoublettenDlgErw2(const std::string& iName, const std::string& iVorname,
                              const ymo::db::Date& iGeburtsdatum, bool iGeschlecht);

    // Transfer-ID synchronisation. FixTransferIdBound runs before a download and
    // remembers the server's current transfer ID as the bound that the download
    // reaches; SyncTransferID records that bound on the server and in the local
    // settings row, both or neither (it asks the server for the bound itself when
    // none was fixed).
    bool FixTransferIdBound();
    bool SyncTransferID();

    // ---- top-down download --------------------------------------------------------
    // Brings master and scope tables up to date from the server. The transfer ID moves
    // on only when every table was merged; a failed table is rolled back whole.
    bool DownloadAllDataVonObenNachUnten(int SenderLastTransferID);
    bool ImportStammDaten(int TransferID, bool IsErstausstattung);
    bool ImportPersonenDaten(int TransferID, bool IsErstausstattung);
    bool ImportStammDatenFunktionaere(int TransferID, bool IsErstausstattung);
    bool ImportStammDatenSonder(int TransferID, bool IsErstausstattung);
    bool ImportNurErstausstattungTables();
    // Tables that failed in the flows since the last top-down download began.
    int FailedTables() const { return failedTables_; }

    // ---- postbox download into the import pool -------------------------------------
    // Fetches every package waiting in the installation's postbox into the import
    // pool (POOLPAKETE and the IP tables), prints its receive protocol and marks it
    // fetched on the server. True when every waiting package was fetched (or none
    // was waiting); PaketCount is the number of waiting packages.
    bool DownloadAllData(int& PaketCount, bool DisconnectAfterFinish);
    // The numbers of the packages waiting for LizenzID, in the server's order.
    bool GetPostfachPaketeIdsForDownload(int LizenzID, std::vector<int>& PostfachPaketIDs);
    // One package into the pool, header and tables in one local transaction; true only
    // when it was stored completely (and committed).
    bool SendPaketFromServerToClient(int PostfachPaketID);
    // The receive protocol of a pool package as PDF in Archiv/Import/Protokolle/yyyy_mm.
    void WriteEmpfangPaketProtokoll(int PoolPaketID);

    // ---- provisioning -------------------------------------------------------------
    // Provisions the installation LizenzID: a new database at "Datenbank/YMO_Client"
    // + organisation number + ".FDB", filled from the server, with the transfer
    // position recorded on both sides and the key generators in the installation's
    // range. The database is built under a temporary name beside it; only a complete
    // one takes the final name (an earlier file there moves to "(001)", "(002)" ...)
    // and only then does the settings file name it, the earlier settings file being
    // kept as "YmoClient.ini.vorher". A failure leaves the settings file and the
    // earlier database as they were. DBStructurUpdateFunc may work on
    // NewDBConnection(), which holds the new database's parameters at that time.
    bool CreateErstausstattung(int LizenzID, const std::string& FBServer, int FBPort,
                               const TDBStructurUpdateFunc& DBStructurUpdateFunc);
    ymo::db::Connection& NewDBConnection() { return newDbConnection_; }

    // ---- postbox upload (PostfachUpload.cpp) ----------------------------------------
    // Sends the marked changes up as postbox packages of the four kinds. True only when
    // every package that had data was completed with all its tables confirmed (and, for
    // kind 2, imported). A mark is reset only for a row that was sent in a confirmed
    // table of a completed package and has not changed since it was read; rows marked
    // meanwhile keep their mark. An error raised on the way is logged and gives false.
    bool SendAllData(int& Paket0ID, int& Paket1ID, int& Paket2ID);
    bool SendAllData(int& Paket0ID, int& Paket1ID, int& Paket2ID,
                     std::vector<int>& PaketIDHoeherIPArray);
    // One package of the kind (OldPoolIPPaketID: the pool package passed on, kind 3
    // only); its postbox number, 0 when it failed.
    int ExportAndTransferAllData(TPostfachPaketTypen PostfachPaketTypen, int OldPoolIPPaketID);
    // The program folder and the clock of this controller (archives and protocols).
    std::filesystem::path ExeDir() const { return services_.exePath.parent_path(); }
    // Packages of the last upload whose archive could not be written.
    int ArchiveFailures() const { return archiveFailures_; }
    ymo::db::Timestamp Now() const { return services_.now(); }
    // The design mode of a protocol template; false (write the PDF) when none is set.
    bool ProtokollEntwerfen(ymo::report::Report& report, const std::string& formular) const {
        return services_.protokollEntwurf && services_.protokollEntwurf(report, formular);
    }

  private:
    Services services_;
    std::unique_ptr<TdmDALClientYMO> dal_;
    std::unique_ptr<ServerTransport> transport_;
    std::unique_ptr<RemoteServerMethods> server_;
    ymo::client::TLizenzRec lizenz_;
    std::string host_;
    int port_ = 211;
    std::string user_, password_, caFile_;
    // How long a connection and an answer may take (settings "Verbindungstimeout",
    // "Antworttimeout" in seconds).
    std::chrono::milliseconds connectTimeout_{10000}, answerTimeout_{30000};
    std::shared_ptr<ServerWache> wache_;
    bool started_ = false;
    std::optional<int> transferBound_;
    int failedTables_ = 0;
    ymo::db::Connection newDbConnection_;  // the connection TdmDALNewDB creates on

    // State of the upload in hand (PostfachUpload.cpp).
    std::shared_ptr<UploadRun> upload_;
    int archiveFailures_ = 0;
    // The zip password of the export archive: the server account's password.
    std::string archivePassword() const;

    // One table of a flow: fetch, log, optional to-do hook, merge; a failure is logged,
    // counted and does not stop the flow.
    void downloadTable(const std::string& title, const std::string& errorName,
                       const std::string& table, const std::string& pk, bool provisioning,
                       const std::function<RowSet()>& fetch, bool logDownload, bool logImport,
                       const std::function<void(const ymo::db::JsonRows&)>& toDo);
};

// The current controller: set by every controller when it is created.
TdmComm* CurrentComm();

}  // namespace ymo::exchange
