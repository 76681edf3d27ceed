#pragma once
// The communication server as the client sees it: one method per server method the
// client calls, grouped by the server's four classes. Out parameters are references
// and follow the inputs in declaration order, as on the wire.
//
// A row set is a table text's rows (std::nullopt = the server sent no row set, which
// callers treat differently from an empty one). Every failure - no connection, a
// time-out, a refusal or an error raised on the server - throws ServerError with the
// server's own text.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/JsonRows.h"
#include "platform/db/Value.h"

namespace ymo::exchange {

class ServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using RowSet = std::optional<ymo::db::JsonRows>;

// The server classes as the wire names them.
inline constexpr const char* kClassYMO = "TdmServerMethodsYMO";
inline constexpr const char* kClassLicence = "TdmServerMethodsLicence";
inline constexpr const char* kClassPostfach = "TdmServerMethodsPostfach";

class ServerMethods {
  public:
    virtual ~ServerMethods() = default;

    // ---- TdmServerMethodsYMO --------------------------------------------------------
    virtual RowSet StammdatenDownloadTable(int StammdatenTablesEnum, int AbTransferID,
                                           int& RecordCount) = 0;
    virtual RowSet NurErstausstattungDownloadTable(int NurErstausstattungTablesEnum,
                                                   int AbTransferID, int& RecordCount) = 0;
    virtual RowSet GetVereinPERSONEN(int VereinID, int GauID, int BezirkID, int TransferID,
                                     int& RecordCount) = 0;
    virtual RowSet GetVereinKONTAKTE(int VereinID, int GauID, int BezirkID, int TransferID,
                                     int& RecordCount) = 0;
    virtual RowSet GetVereinPASSDATEN(int VereinID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetVereinPASSDATENZV(int VereinID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetVereinMITGLIEDSCHAFTEN(int VereinID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetVereinBANKDATENVEREIN(int VereinID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauPERSONEN(int GauID, int BezirkID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauKONTAKTE(int GauID, int BezirkID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauPASSDATEN(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauPASSDATENZV(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauMITGLIEDSCHAFTEN(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauBANKDATENVEREIN(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauBANKDATENGAU(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetDORVFUNKTIONAERE(int TransferID, int& RecordCount) = 0;
    // The office holders of the federation office, the regions and the districts; only
    // the federation office may ask.
    virtual RowSet GetDORVPERSONEN(int TransferID, int& RecordCount) = 0;
    virtual RowSet GetBEZIRKFUNKTIONAERE(int BezirkID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetVereinGAUFUNKTIONAERE(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetGauGAUFUNKTIONAERE(int BezirkID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetVEREINFUNKTIONAERE(int GauID, int TransferID, int& RecordCount) = 0;
    virtual RowSet GetPERSONBILD(std::int64_t PersonID) = 0;
    virtual bool GetNewGauPassNr(int GauID, int& PassNr) = 0;
    virtual bool GetCurrentTransferID(int& TransferID) = 0;
    virtual RowSet GetDoublettenDlgErw2(const std::string& iName, const std::string& iVorname,
                                        const ymo::db::Timestamp& iGeburtsdatum,
                                        bool iGeschlecht) = 0;
    virtual bool GetDBVersion(int& DBVersion) = 0;

    // ---- TdmServerMethodsLicence ----------------------------------------------------
    virtual bool GetLicenceInfos(int LicenceID, int& LizenzNehmerTyp, int& LizenzNehmerNr,
                                 std::string& LizenzNehmerName, std::string& Lizenz,
                                 int& LastTransferID) = 0;
    virtual bool SetLastTransfertID(int LizenzID, int LastTransferID) = 0;

    // ---- TdmServerMethodsPostfach ---------------------------------------------------
    virtual bool LoginErlauben() = 0;
    virtual int CreateNewPostfachPaketInDB(int LizenzID, int PostfachPaketTypen,
                                           const std::string& MVMitteilung) = 0;
    virtual std::string SaveTableInPostfachPaketTabellen(int PostfachPaketID,
                                                         const std::string& TblName,
                                                         const std::string& content) = 0;
    virtual void SetPaketEmpfaenger(int PostfachPaketID, int SenderLizenzID,
                                    int PostfachPaketTypen) = 0;
    // Carries the package number (the server refuses any other than the YMO package
    // the caller just completed), so a reconnect cannot import the wrong package.
    virtual bool DirectImportIntoYMO(int PostfachPaketID, int& TransferID) = 0;
    virtual RowSet GetPostfachPaketeIdsForDownload(int LizenzID) = 0;
    virtual bool SendPostfachHeaderToClient(int PostfachPaketID, std::string& TabellenListe,
                                            int& AbsenderTyp, int& AbsenderID,
                                            std::string& AbsenderName, std::string& Mitteilung,
                                            ymo::db::Timestamp& Zeitpunkt) = 0;
    virtual std::string SendPostfachTabelleToClient(int PostfachPaketID,
                                                    const std::string& PostfachPaketTabelle,
                                                    std::string& Tabelle) = 0;
    virtual void SetPostfachPaketeAbgeholt(int PostfachPaketID, int SenderLizenzID) = 0;
    virtual int WriteNachricht(int AbsenderID, int AbsenderTyp, int AbsenderAmtID, int EmpfaengerID,
                               int EmpfaengerTyp, int EmpfaengerAmtID, const std::string& BCC,
                               const std::string& Betreff, const std::string& Nachricht) = 0;
};

}  // namespace ymo::exchange
