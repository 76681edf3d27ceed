/*
 * Turns calls on the ServerMethods interface into named server calls with JSON values, over
 * whichever ServerTransport it was built with, be it HTTP or the in-process fake. The methods
 * share that one transport, and the class holds no other state. A call runs from a typed method
 * through a private helper to the transport, and the answer comes back through a length check
 * before its values are read by position.
 */
#pragma once
// The server interface over a transport: each method packs its inputs in declaration
// order, calls the server and unpacks out parameters and result from the answer.

#include <memory>

#include "client/exchange/ServerMethods.h"
#include "client/exchange/ServerTransport.h"

namespace ymo::exchange {

class RemoteServerMethods : public ServerMethods {
  public:
    // Stores a reference and does not open the connection, so the creator of the transport opens
    // it, closes it and keeps it alive longer than this object.
    explicit RemoteServerMethods(ServerTransport& transport) : t_(transport) {}

    RowSet StammdatenDownloadTable(int StammdatenTablesEnum, int AbTransferID,
                                   int& RecordCount) override;
    RowSet NurErstausstattungDownloadTable(int NurErstausstattungTablesEnum, int AbTransferID,
                                           int& RecordCount) override;
    // All the inputs are plain ints, so swapped IDs still compile; the order club, Gau, Bezirk,
    // transfer must match the server's.
    RowSet GetVereinPERSONEN(int VereinID, int GauID, int BezirkID, int TransferID,
                             int& RecordCount) override;
    RowSet GetVereinKONTAKTE(int VereinID, int GauID, int BezirkID, int TransferID,
                             int& RecordCount) override;
    RowSet GetVereinPASSDATEN(int VereinID, int TransferID, int& RecordCount) override;
    RowSet GetVereinPASSDATENZV(int VereinID, int TransferID, int& RecordCount) override;
    RowSet GetVereinMITGLIEDSCHAFTEN(int VereinID, int TransferID, int& RecordCount) override;
    RowSet GetVereinBANKDATENVEREIN(int VereinID, int TransferID, int& RecordCount) override;
    RowSet GetGauPERSONEN(int GauID, int BezirkID, int TransferID, int& RecordCount) override;
    RowSet GetGauKONTAKTE(int GauID, int BezirkID, int TransferID, int& RecordCount) override;
    RowSet GetGauPASSDATEN(int GauID, int TransferID, int& RecordCount) override;
    RowSet GetGauPASSDATENZV(int GauID, int TransferID, int& RecordCount) override;
    RowSet GetGauMITGLIEDSCHAFTEN(int GauID, int TransferID, int& RecordCount) override;
    RowSet GetGauBANKDATENVEREIN(int GauID, int TransferID, int& RecordCount) override;
    RowSet GetGauBANKDATENGAU(int GauID, int TransferID, int& RecordCount) override;
    RowSet GetDORVFUNKTIONAERE(int TransferID, int& RecordCount) override;
    RowSet GetDORVPERSONEN(int TransferID, int& RecordCount) override;
    RowSet GetBEZIRKFUNKTIONAERE(int BezirkID, int TransferID, int& RecordCount) override;
    RowSet GetVereinGAUFUNKTIONAERE(int GauID, int TransferID, int& RecordCount) override;
    // Takes the BezirkID, whereas GetVereinGAUFUNKTIONAERE takes the GauID for a similarly named
    // row set.
    RowSet GetGauGAUFUNKTIONAERE(int BezirkID, int TransferID, int& RecordCount) override;
    RowSet GetVEREINFUNKTIONAERE(int GauID, int TransferID, int& RecordCount) override;
    RowSet GetPERSONBILD(std::int64_t PersonID) override;
    bool GetNewGauPassNr(int GauID, int& PassNr) override;
    bool GetCurrentTransferID(int& TransferID) override;
    RowSet GetDoublettenDlgErw2(const std::string& iName, const std::string& iVorname,
                                const ymo::db::Timestamp& iGeburtsdatum, bool iGeschlecht) override;
    bool GetDBVersion(int& DBVersion) override;
    // One input and five out parameters: with the return value last, the answer holds six values.
    bool GetLicenceInfos(int LicenceID, int& LizenzNehmerTyp, int& LizenzNehmerNr,
                         std::string& LizenzNehmerName, std::string& Lizenz,
                         int& LastTransferID) override;
    // Here LastTransferID is an input passed by value, while in GetLicenceInfos it is an out
    // parameter.
    bool SetLastTransfertID(int LizenzID, int LastTransferID) override;
    bool LoginErlauben() override;
    int CreateNewPostfachPaketInDB(int LizenzID, int PostfachPaketTypen,
                                   const std::string& MVMitteilung) override;
    // HttpTransport builds its waiting message from the first two inputs, package number and table
    // name, so their order matters beyond the server call.
    std::string SaveTableInPostfachPaketTabellen(int PostfachPaketID, const std::string& TblName,
                                                 const std::string& content) override;
    void SetPaketEmpfaenger(int PostfachPaketID, int SenderLizenzID,
                            int PostfachPaketTypen) override;
    // HttpTransport recognises this call by its method name and allows it ten times the usual
    // answer time.
    bool DirectImportIntoYMO(int PostfachPaketID, int& TransferID) override;
    RowSet GetPostfachPaketeIdsForDownload(int LizenzID) override;
    bool SendPostfachHeaderToClient(int PostfachPaketID, std::string& TabellenListe,
                                    int& AbsenderTyp, int& AbsenderID, std::string& AbsenderName,
                                    std::string& Mitteilung,
                                    ymo::db::Timestamp& Zeitpunkt) override;
    // Two strings come back: Tabelle as out parameter first, then the return value.
    std::string SendPostfachTabelleToClient(int PostfachPaketID,
                                            const std::string& PostfachPaketTabelle,
                                            std::string& Tabelle) override;
    void SetPostfachPaketeAbgeholt(int PostfachPaketID, int SenderLizenzID) override;
    int WriteNachricht(int AbsenderID, int AbsenderTyp, int AbsenderAmtID, int EmpfaengerID,
                       int EmpfaengerTyp, int EmpfaengerAmtID, const std::string& BCC,
                       const std::string& Betreff, const std::string& Nachricht) override;

  private:
    ServerTransport& t_;
    // Calls the method and checks that the answer has `count` values.
    nlohmann::json call(const char* cls, const char* method, nlohmann::json params, size_t count);
    // A text argument is held as a std::string_view, so the string behind it must stay alive until
    // the call returns.
    nlohmann::json callWithTexts(const char* cls, const char* method,
                                 const std::vector<CallArgument>& arguments, size_t count);
    static nlohmann::json counted(nlohmann::json answer, const char* method, size_t count);
    // Serves answers of the form [RecordCount, rows]. It takes no server class because the methods
    // with a RecordCount all belong to kClassYMO.
    RowSet countedRowSet(const char* method, nlohmann::json params, int& recordCount);
};

}  // namespace ymo::exchange
