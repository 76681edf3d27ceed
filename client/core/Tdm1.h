#pragma once
// The shared data module. Its creation holds the client's whole start-up: single
// instance, settings file, connection parameters, first start, login, schema update
// and the installation identity.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/Application.h"
#include "client/core/ClientSettings.h"
#include "client/core/YmoDefs.h"
#include "platform/db/Connection.h"

namespace ymo::client {

// Raised when start-up reaches a step whose module this build does not contain.
class StepNotAvailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Tdm1 {
public:
    // The collaborators start-up calls. An empty function means that this build has
    // no such module: start-up then ends with a message, it never skips the step.
    struct Services {
        std::filesystem::path exePath;  // full path of the running program
        std::string clientName;         // workstation name (CLIENTNAME / COMPUTERNAME)
        std::function<bool(const std::string&)> isAlreadyRunning;
        std::function<std::string(const std::string&)> decrypt;  // stored credential -> plain
        std::function<void(const std::string& skin)> applySkin;
        std::function<ModalResult(Tdm1&)> firstStart;  // first-start dialog, modal
        std::function<ModalResult(Tdm1&)> login;       // login dialog, modal
        std::function<bool(Tdm1&)> updateDBToActualVersion;
    };

    Tdm1(Application& app, Services services);

    // The creation handler: runs the start-up sequence. Reports nothing; every way
    // it ends is a message (or none) and, on failure, a termination request. Errors
    // that the user must see propagate after termination was requested.
    void DataModuleCreate();

    // Start-up state.
    const std::string& IniFileName() const { return fIniFileName; }
    const std::string& LayoutIni() const { return fLayoutIni; }
    bool ShowHintGroupBox() const { return fShowHintGroupbox; }
    TAbrechnungsMethode AbrechnungsMethode() const { return fAbrechnungsMethode; }
    bool ShowIDs() const { return fShowIDs; }
    bool AnonymisierteDB() const { return fAnonymisierteDB; }
    const std::vector<std::string>& IgnoreFieldList() const { return fIgnoreFieldList; }
    const TLizenzRec& LizenzRec() const { return fLizenzRec; }
    TLizenzTyp LizenzTyp() const { return fLizenzTyp; }
    int LizenzID() const { return fLizenzRec.LizenzID; }
    int LizenzVereinID() const { return fLizenzRec.VereinID; }
    int LizenzGauID() const { return fLizenzRec.GauID; }
    int LizenzBezirkID() const { return fLizenzRec.BezirkID; }
    std::string Lizenz() const { return LizenzTypName(fLizenzTyp); }
    bool UpdateGereratorS() const { return fUpdateGereratorS; }
    void setUpdateGereratorS(bool v) { fUpdateGereratorS = v; }
    const std::string& Skin() const { return fSkin; }
    // True once the connection parameters have been read: modules created after
    // Tdm1 may touch the database only then.
    bool ConnectionParamsRead() const { return fParamsRead; }

    const ConnectionSection& ConnectionParams() const { return fConnectionParams; }
    // The one connection to the local database every module of the client uses.
    db::Connection& FDConnection1() { return *FDConnection1_; }
    Application& App() const { return app_; }

    // The contact types of the contact grids, filled at start-up.
    struct KontaktTyp {
        int Typ;
        std::string TypText;
    };
    const std::vector<KontaktTyp>& KontaktTypLu() const { return mtblKontaktTypLu; }

    // Start-up messages.
    static constexpr const char* kAlreadyRunning = "Die Anwendung ist bereits gestartet.";
    static constexpr const char* kSchemaUpdateFailed = "Fehler beim Update der Datenbankversion.";

private:
    void readConnectionSection();
    void decipherCredentials();
    void readIdentity();
    void updateGeneratorS();
    void closeConnection();

    Application& app_;
    Services services_;
    std::unique_ptr<db::Connection> FDConnection1_ = std::make_unique<db::Connection>();

    std::string fIniFileName;
    std::string fLayoutIni;
    bool fShowHintGroupbox = true;
    TAbrechnungsMethode fAbrechnungsMethode = amNurVorschau;
    bool fShowIDs = false;
    std::vector<std::string> fIgnoreFieldList;
    bool fAnonymisierteDB = false;
    TLizenzRec fLizenzRec;
    TLizenzTyp fLizenzTyp = ltVerein;
    bool fUpdateGereratorS = false;
    std::string fSkin;
    bool fParamsRead = false;
    ConnectionSection fConnectionParams;
    std::vector<KontaktTyp> mtblKontaktTypLu;
};

}  // namespace ymo::client
