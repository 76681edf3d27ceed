#pragma once
// The import of received packages: what other installations sent lands in the pool
// tables (IP...); this module applies what needs no decision of the user, renames
// received persons to the local ones they match, and offers the single operations
// the import pool window runs for a decided process. It never opens a window.
//
// Transactions: autoImportAll and importDataAllPoolPakete open their own; every other
// operation runs inside the caller's transaction (or, without one, in the automatic
// transaction of each statement). Each package is applied behind a savepoint of its
// own, so one package that the database refuses stays whole in the pool while the
// others are applied.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "platform/db/Statement.h"
#include "platform/db/Value.h"

namespace ymo::client::importpool {

// Rows of one query held in memory, read by column name.
struct PoolRows {
    std::vector<std::string> names;
    std::vector<std::vector<db::Value>> rows;
    int index(const std::string& name) const;
    db::Value get(size_t row, const std::string& name) const;
};

// A package the import could not apply; it stays whole in the pool.
struct FehlerPaket {
    int PoolPaketID = 0;
    int PostfachPaketID = 0;
    std::string Absender;
    std::string Fehler;
};

class TdmImport1 {
  public:
    explicit TdmImport1(Tdm1& dm);
    ~TdmImport1();
    TdmImport1(const TdmImport1&) = delete;
    TdmImport1& operator=(const TdmImport1&) = delete;

    // ---- the automatic import ------------------------------------------------------
    // All packages, then the pass applications and the clean-up. Returns true; raises
    // when a transaction failed. Packages refused by the database are listed in
    // FehlerPakete() and told to the user through the application's message.
    bool autoImportAll();
    void importDataAllPoolPakete();
    void importPoolPaket(int PoolPaketID, int AbsenderTyp);
    void importPass();
    void insertPersonPass(int PaketID, std::int64_t IpPassdatenID, std::int64_t dblPersID,
                          int PassStatus);
    void cleanupPoolpakete();
    std::int64_t updateIpPersonID(int PoolPaketID, std::int64_t PersonIDalt,
                                  std::int64_t PersonIDneu);

    // ---- look-ups --------------------------------------------------------------------
    bool existsPersonErstvereinID(const std::string& Vorname, const std::string& Nachname,
                                  const db::Date& GebDatum, bool Geschlecht, int ErstVereinID,
                                  std::int64_t& PersonID);
    bool existsAktiveMitgliedschaft(int VereinID, std::int64_t PersonID);
    bool existsAktiveIpMitgliedschaft(int PoolPaketID, int VereinID, std::int64_t PersonID);
    bool getGeschlecht(int PaketID, std::int64_t PersonID);
    void PersonZumUebertragenMarkieren(std::int64_t PersonID);

    // ---- single processes, inside the caller's transaction ------------------------------
    void createPassZmPerson(int PaketID, int AbsenderTyp, int VereinID, std::int64_t PersonID,
                            std::int64_t MitgliedschaftID, int KostenTyp,
                            std::optional<db::Date> FreigabeDatum);
    void insertPersonZM(int PaketID, int AbsenderTyp, std::int64_t MitgliedschaftID,
                        std::int64_t PersIDneu);
    void insertMitgliedschaft(int PaketID, std::int64_t MitgliedschaftID, std::int64_t PersonID);
    void neuesEMausPerson(int PoolPaketID, std::int64_t PersonID, int VereinID);
    void weiterreichen(int PoolPaketID, std::int64_t PersonID);
    // Writes the package's pool person into PERSONEN with the reduced merge; the pool
    // row stays. False when the package holds no such person.
    bool poolPersonSchreiben(int PaketID, std::int64_t PersonID, int Uebertragen);
    // Deletes the pool person unless the package still holds a pass (other than
    // `ausserIpPass`) or a membership of it, which then still waits for a decision.
    void poolPersonLoeschenWennFertig(int PaketID, std::int64_t PersonID,
                                      std::int64_t ausserIpPass);

    // ---- import log --------------------------------------------------------------------
    void WriteImportLog(const std::string& Msg);
    // "<settings file without extension>.import.log"
    std::string ImportLogFileName() const;

    // Column names a received row never writes into the local tables.
    const std::vector<std::string>& IgnoreFieldList() const { return fIgnoreFieldList; }
    // Packages the last automatic import left whole because the database refused them.
    const std::vector<FehlerPaket>& FehlerPakete() const { return fFehlerPakete; }
    // The main window refreshes its pool badge when the pool lost packages.
    void onPoolGeaendert(std::function<void()> listener) {
        poolListeners_.push_back(std::move(listener));
    }

  private:
    struct Merge;
    enum class MergeArt { Reduziert, Voll };

    db::Connection& conn() { return dm_.FDConnection1(); }
    db::Date heute() const { return dm_.now().date; }
    bool gleicheEbene(int AbsenderTyp) const { return AbsenderTyp == dm_.LizenzTyp(); }
    db::Statement& prepared(const std::string& sql);
    PoolRows lesen(const std::string& sql, const std::vector<std::pair<std::string, db::Value>>& p);
    // The merge of a local table; `ignoriert` are the columns the reduced merge leaves
    // out (and a filled merge sets to NULL).
    Merge& merge(const std::string& table, MergeArt art, const std::vector<std::string>& ignoriert);
    // Fills the merge from one pool row and runs it with the given upload mark.
    void anwenden(Merge& m, const PoolRows& pool, size_t row, int uebertragen,
                  const std::vector<std::string>& ignoriert,
                  const std::map<std::string, db::Value>& setzen = {});
    void poolZeileLoeschen(const std::string& iptable, const std::string& keycol,
                           const db::Value& key);
    bool poolPersonVorhanden(int PaketID, std::int64_t PersonID);
    // A pool pass (other than `ausser`) or any pool membership of the person in the package.
    bool weitererVorgang(int PaketID, std::int64_t PersonID, std::int64_t ausserIpPass);
    std::vector<std::string> ignoreMit(const std::string& zusaetzlich) const;
    void importPassPaket(int PoolPaketID, int AbsenderTyp);
    // A new first-issue application of the person, without number, for its first club.
    void neuerPassAusPerson(const PoolRows& person, std::int64_t PersonID, int VereinID,
                            int KostenTyp, std::optional<db::Date> FreigabeDatum);
    void historieSchreiben(std::int64_t PersonID, const PoolRows& person, size_t row);
    std::string personZeile(const PoolRows& rows, size_t row, std::int64_t PersonID);

    Tdm1& dm_;
    std::vector<std::string> fIgnoreFieldList;
    std::vector<std::string> fIpTableList;
    std::vector<std::string> fIpTableListIntern;
    std::string fErfassungsSpalte;  // capture-date column of the own level, or empty
    std::unique_ptr<std::ofstream> fImportLogFile;
    std::map<std::string, std::unique_ptr<db::Statement>> statements_;
    std::map<std::string, std::unique_ptr<Merge>> merges_;
    std::vector<FehlerPaket> fFehlerPakete;
    std::vector<std::function<void()>> poolListeners_;
};

// The one instance of the running client, created right after Tdm1.
extern TdmImport1* dmImport1;

}  // namespace ymo::client::importpool
