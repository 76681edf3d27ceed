#pragma once
// The shared data module. Its creation holds the client's whole start-up: single
// instance, settings file, connection parameters, first start, login, schema update
// and the installation identity.

#include <filesystem>
#include <functional>
#include <map>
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
#include "platform/db/Dataset.h"
#include "platform/db/Value.h"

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
        // The clock of the change stamp, the archive folders and the office look-ups;
        // empty: the local date and time.
        std::function<db::Timestamp()> now;
        // Backup through the engine's service for a database on a server (the client
        // cannot see the server's folders); empty: the database layer's service backup.
        std::function<void(const db::ConnectionParams&, const std::string& serverFile)>
            backupService;
    };

    Tdm1(Application& app, Services services);
    ~Tdm1();
    Tdm1(const Tdm1&) = delete;
    Tdm1& operator=(const Tdm1&) = delete;

    // The creation handler: runs the start-up sequence. Reports nothing; every way
    // it ends is a message (or none) and, on failure, a termination request. Errors
    // that the user must see propagate after termination was requested.
    void DataModuleCreate();

    // Start-up state.
    const std::string& IniFileName() const { return fIniFileName; }
    const std::string& LayoutIni() const { return fLayoutIni; }
    bool ShowHintGroupBox() const { return fShowHintGroupbox; }
    // Writing a different value stores it at once in the settings file.
    void setShowHintGroupBox(bool value);
    TAbrechnungsMethode AbrechnungsMethode() const { return fAbrechnungsMethode; }
    void setAbrechnungsMethode(TAbrechnungsMethode value);
    bool ShowIDs() const { return fShowIDs; }
    bool AnonymisierteDB() const { return fAnonymisierteDB; }
    // The anonymiser calls it after setting the column: whatever the value, the
    // settings row is read again and the flag taken from it.
    void setAnonymisierteDB(bool value);
    const std::vector<std::string>& IgnoreFieldList() const { return fIgnoreFieldList; }
    const TLizenzRec& LizenzRec() const { return fLizenzRec; }
    TLizenzTyp LizenzTyp() const { return fLizenzTyp; }
    int LizenzID() const { return fLizenzRec.LizenzID; }
    int LizenzVereinID() const { return fLizenzRec.VereinID; }
    int LizenzGauID() const { return fLizenzRec.GauID; }
    int LizenzBezirkID() const { return fLizenzRec.BezirkID; }
    std::string Lizenz() const { return LizenzTypName(fLizenzTyp); }
    // Long name of the own organisation ("110001 SG Isartal", "DORV"); what the change
    // stamp writes into GEAENDERTVON. A missing row gives number -1 and no name.
    std::string LizenzLang();
    // Club number, district number or region id as text; "DORV" at federation level.
    std::string LizenzNr();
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
    // Full path of the running program.
    const std::filesystem::path& ExePath() const { return services_.exePath; }

    // The contact types of the contact grids, filled at start-up.
    struct KontaktTyp {
        int Typ;
        std::string TypText;
    };
    const std::vector<KontaktTyp>& KontaktTypLu() const { return mtblKontaktTypLu; }

    // ---- the settings row ---------------------------------------------------------
    // All columns of EINSTELLUNGEN, opened on first use and left open. The settings
    // dialog edits and posts through it, so the accessors below see its changes;
    // a change made elsewhere becomes visible after refreshEinstellungen().
    db::Dataset& qrEinstellungen();
    void refreshEinstellungen();
    std::string LogoText();
    std::string WerbeText();
    bool offeneRechnungVerwenden();
    int RechnungsNrMitgl();  // negative: member invoices are not used
    int RechnungsNrPass();   // negative: pass invoices are not used
    int DORVRechnungsNr();
    std::string getAbsender();

    // ---- look-ups -------------------------------------------------------------------
    // Every look-up asks the database on each call (the statements stay prepared), so
    // it never answers with a row as it was before a change. "Not found" sets every
    // output: the number or id to -1 and the name to the empty text; the result then
    // is false.
    bool getVereinInfoByID(int VereinID, int& VereinNr, std::string& Vereinname);
    bool getVereinInfoByNr(int VereinNr, int& VereinID, std::string& Vereinname);
    bool getGauInfoByID(int GauID, int& GauNr, std::string& Gauname);
    bool getBezirkInfo(int BezirkID, int& BezirkNr, std::string& Bezirkname);
    int getGauIdByVereinID(int VereinID);                 // -1 when not found
    int getGauIdByGauNr(int GauNr);                       // -1 when not found
    int getGauNrByGauID(int GauID);                       // 0 when not found
    int getBezirkIdByGauID(int GauID);                    // -1 when not found
    int getBezirkIdByVereinID(int VereinID);              // -1 when not found
    std::string getMitgliedsTypByID(int MitgliedsTypID);  // empty when not found
    // The number of the person's valid pass (PASSSTATUS 1); empty when there is none.
    std::string getPassnummerByPersonID(std::int64_t PersonID);
    std::int64_t getPassdatenIDByPersonID(std::int64_t PersonID);  // 0 when none
    std::int64_t getPersonIdByPassNr(const std::string& PassNr);   // 0 when none
    bool existsPersonID(std::int64_t PersonID);
    bool existsPersonIdentical(std::int64_t PersonID, const std::string& Vorname,
                               const std::string& Nachname, const db::Date& Geburtsdatum,
                               bool Geschlecht);
    // An active ordinary membership (type 0, neither cancelled nor left) in the club.
    bool existsMitgliedschaft(std::int64_t PersonID, int VereinID);

    // ---- counters and commands --------------------------------------------------------
    // A new pass number of the district; only the federation draws them, every other
    // level gets 0 and no number is used up.
    int GetNewPassNr(int GauID);
    int getNextBelegPaketNr();
    int getCurBelegPaketNr();
    // True when memberships, persons or passes wait for upload.
    bool DatenZumSenden();
    // Queues a message for the organisation with that number; sent with the next upload.
    void sendeNachricht(const std::string& msg, int EmpfaengerNr);
    // Windows that wrote to-do entries say so after their commit; the main window
    // listens to keep its badge right.
    void ToDoGeaendert() {
        for (const auto& listener : toDoListeners_)
            listener();
    }
    void onToDoGeaendert(std::function<void()> listener) {
        toDoListeners_.push_back(std::move(listener));
    }
    // A new membership; returns its MITGLIEDSCHAFTID.
    struct TNeueMitgliedschaft {
        int VereinID = 0;
        std::int64_t PersonID = 0;
        int MitgliedsTypID = 0;
        std::optional<db::Date> EintrittVerein;
        std::optional<db::Date> ErfassungGau;
        bool Neuanlage = false;
        int Interessen = 0;
    };
    std::int64_t cmInsMitgl(const TNeueMitgliedschaft& m);
    // Recomputes GESAMTBETRAG of every document from its positions, in one transaction.
    void calcBelege();

    // ---- folders, files, layouts, backup ------------------------------------------------
    // Program folder + "Archiv/" + subdir + "/" + "yyyy_mm" of today + "/", created
    // when missing. subdir is a fixed folder name of the program ("Protokolle").
    std::string getArchivDir(const std::string& subdir);
    // The letterhead logo: Media/LOGO<LizenzNr>.*, else Media/LOGO.*, else "".
    std::string GetLogoFileName();
    // Erases the stored layout of exactly this grid from the layout file, then tells
    // the user to reopen the form.
    void resetLayout(const std::string& gridname);
    // Embedded database: zip of the database file beside it, named after the
    // database with filesuffix and ".zip" ("(1)" etc. when taken); the connection is
    // closed for it. A database on a server is backed up by the server's engine into
    // its own folder (see BackupFileOnServer). False after a message when no backup
    // was made.
    bool BackupDatabase(const std::string& filesuffix);

    // ---- addresses and form fillers -------------------------------------------------------
    // One-line address of the person holding the office today ("Dr. Max Muster,
    // Weg 1, 80331 München"); the federation's address for ltDORV; empty for ltBezirk.
    void getAbsZeileFunkt(TLizenzTyp typ, int InstanzID, std::int64_t FunktID,
                          std::string& Absenderzeile);
    struct TFunktAdr {
        std::string Titel, Vorname, Namen, Strasse, PLZ, Ort;
    };
    void getFunktAdr(TLizenzTyp typ, int InstanzID, std::int64_t FunktID, TFunktAdr& adr);

    // What the form fillers need of a widget; the Qt forms adapt their list and combo
    // boxes to these (client/core/Tdm1Widgets.h).
    class CheckListTarget {
      public:
        virtual ~CheckListTarget() = default;
        virtual void addItem(const std::string& text, int bitmaske, bool enabled) = 0;
    };
    class PlzOrtTarget {
      public:
        virtual ~PlzOrtTarget() = default;
        virtual void clearItems() = 0;
        virtual void addItem(const std::string& ort, int plz) = 0;
        virtual void setText(const std::string& ort) = 0;
        virtual void focusAndDropDown() = 0;
    };
    // One item per interest type in the order of its bit; the list is not cleared.
    void fillCbCheckBoxItemList(CheckListTarget& list);
    // The towns of a postcode (at least 3 characters typed); one town is filled in,
    // several are offered in the dropped-down list.
    void fillPLZOrtComboBox(const std::string& PLZ, PlzOrtTarget& cbOrt);

    // ---- settings file: skin and credentials -------------------------------------------
    // Writes the skin the user chose into section "Skin" (empty: the plain style).
    void saveCurrentSkinNameToIni(const std::string& currentSkin);
    // The cipher of the stored credentials with the installation's key file.
    std::string EncryptString(const std::string& plain) const;
    std::string DecryptString(const std::string& stored) const;

    // ---- change stamp and login --------------------------------------------------------
    // Stamps the row being posted when a field other than the ignored ones changed:
    // GEAENDERTAM = now, GEAENDERTVON = LizenzLang, UEBERTRAGEN = 1. True when stamped.
    bool checkUebertragenBeforePost(db::Dataset& DataSet);
    // Wires the stamp into the dataset's before-post hook, after the editor's own
    // checks: a post they refuse (by throwing) is never stamped.
    void stampOnPost(db::Dataset& DataSet, db::Dataset::Hook ownChecks = {});
    // True when the pair is a user of this installation (the user store beside the
    // program, see UserStore).
    bool Login(const std::string& UserName, const std::string& Password);
    // Whether the installation has any user who could log in.
    bool HasUsers() const;
    // The file of the installation's users.
    std::filesystem::path UserStoreFile() const;

    // Messages.
    static constexpr const char* kLayoutReset =
        "Layout zurückgesetzt.\r\nBitte schließen und öffen sie diese Formular, damit die "
        "Änderungen aktiv werden.";

    // Start-up messages.
    static constexpr const char* kAlreadyRunning = "Die Anwendung ist bereits gestartet.";
    static constexpr const char* kSchemaUpdateFailed = "Fehler beim Update der Datenbankversion.";

    // The clock of the change stamp: the services' clock, else the local time.
    db::Timestamp now() const;

  private:
    std::vector<std::function<void()>> toDoListeners_;
    std::filesystem::path exeDir() const { return services_.exePath.parent_path(); }
    // A statement prepared once per text and kept for the next call.
    db::Statement& prepared(const std::string& sql);
    const db::Value& einstellung(const char* column);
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
    // Declared after the connection: they go before it.
    std::unique_ptr<db::Dataset> qrEinstellungen_;
    std::map<std::string, std::unique_ptr<db::Statement>> statements_;
};

// The data module of the running client (set by the main routine).
extern Tdm1* dm1;

// The text followed by one blank, or the empty text unchanged (titles in addresses).
std::string AddBlankIfNotEmpty(const std::string& text);
// The parts that hold more than blanks, joined by the separator: an address whose
// street or town is missing reads "Name, 80331 München", never "Name, , ".
std::string JoinNonEmpty(const std::vector<std::string>& parts, const std::string& separator);
// Path of the letterhead logo below the program folder: the first (by name) file
// Media/LOGO<lizenzNr>.*, else Media/LOGO.*, names compared without regard to case;
// empty when there is none.
std::string GetLogoFileName(const std::filesystem::path& exeDir, const std::string& lizenzNr);
// Age in whole years on `today`.
int GetAge(const db::Date& geburtsdatum, const db::Date& today);
int GetAge(const db::Date& geburtsdatum);  // today
// The file name of a server backup: the database path on the server without its
// extension, then filesuffix, the time and ".fbk". The server overwrites an existing
// file and the client cannot look into the server's folder, so the time keeps each
// backup apart. Windows and Unix paths alike.
std::string BackupFileOnServer(const std::string& databasePath, const std::string& filesuffix,
                               const db::Timestamp& when);
// The backup of `Tdm1.BackupDatabase` for any connection (the schema update and the
// anonymiser back up the same way): a zip beside an embedded database, the engine's
// backup service into the server's folder otherwise (`backupService` stands in for
// it in tests). Closes the connection. The backup's path, or nothing after
// `showMessage` has said why.
std::optional<std::string> BackupDatabaseOf(
    db::Connection& connection, const std::string& filesuffix, const db::Timestamp& now,
    const std::function<void(const std::string&)>& showMessage,
    const std::function<void(const db::ConnectionParams&, const std::string&)>& backupService = {});
// The local date and time to the second.
db::Timestamp LocalNow();
// Whether an ini section belongs to the grid: the grid's own section and the ones
// named "<grid>/<column>" (the grid kit's layout store), without regard to case.
bool IsGridLayoutSection(const std::string& section, const std::string& gridname);

}  // namespace ymo::client
