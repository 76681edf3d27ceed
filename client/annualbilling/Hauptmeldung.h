#pragma once
// The yearly member billing upward ("Hauptmeldung"): a district bills its clubs, the
// federation office bills its districts. Selects the memberships of a year not yet
// billed, counts them per club by fee class, age, sex and first or second
// membership, works out the months of the per-club KVQ charge, adds the pending fee
// corrections (federation only), and then shows a preview or writes the invoices
// and marks everything it billed. No windows: the billing windows sit on top.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/documents/Mitgliederabrechnung.h"
#include "client/print/TdmFRPrint.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"
#include "platform/report/DataSources.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::hauptmeldung {

using belege::AbrechnungsFehler;

inline constexpr const char* kUngueltigesJahr =
    "Bitte geben Sie ein Abrechnungsjahr größer als 0 an. Es wurde nichts abgerechnet.";
inline constexpr const char* kKeineMitglieder =
    "Es sind keine Mitglieder für das angegebene Jahr noch zu berechnen.";

// One club (or, in the federation run, one fee correction).
struct TGauAbrechnungRec {
    int GauID = 0;
    int GauNr = 0;
    int VereinID = 0;
    int VereinNr = 0;
    std::string Vereinname;
    int S = 0, Jun = 0, J = 0, Sch = 0;
    int S_h = 0, Jun_h = 0, J_h = 0, Sch_h = 0;
    int SchJ = 0, D = 0, EM = 0, ZM = 0;
    // Months of the KVQ charge; the district preview turns them into the amount.
    db::Decimal KVQ;
    db::Decimal Beitraege;
    std::optional<db::Date> Datum;  // set for a fee correction
    std::vector<std::int64_t> Mitgl;
};

// The rates of the four fee classes by short name and the KVQ charge of a year.
struct TBeitragsKlassenRec {
    db::Decimal P_S, P_Jun, P_J, P_Sch;
    db::Decimal P_S_h, P_Jun_h, P_J_h, P_Sch_h;
    db::Decimal GAT_S, GAT_Jun, GAT_J, GAT_Sch;
    db::Decimal GAT_S_h, GAT_Jun_h, GAT_J_h, GAT_Sch_h;
    db::Decimal P_KVQ;
    double M_KVQ = 0;
};

// One row of BEITRAGSKLASSEN.
struct Beitragsklasse {
    int id = 0;
    int jahr = 0;
    std::string name, kurz;
    int alterVon = 0, alterBis = 0;
    db::Decimal voll, halb, gauVoll, gauHalb;
};

// ---- pure rules ------------------------------------------------------------------

// The age reached in the year; an unknown birth date counts as 1899.
int alterImJahr(const std::optional<db::Date>& geburt, int jahr);
// Joined in the billing year in July or later: billed at the half rate.
bool halberSatz(const db::Date& eintritt, int jahr);
// Months of the KVQ charge of a club in the year.
int kvqMonate(const db::Date& aufnahme, const std::optional<db::Date>& austritt,
              const std::optional<db::Date>& kvqMarke, int jahr);
// The class for an age among classes of years up to the billing year (ids above 0):
// the newest year first; nullptr when none covers the age.
const Beitragsklasse* klasseFuerAlter(const std::vector<Beitragsklasse>& klassen, int alter);
// Counts one membership into the club's entry.
void zaehlen(TGauAbrechnungRec& e, int alter, bool weiblich, bool erstverein,
             const Beitragsklasse* klasse, bool halb);

struct ZeilenSummen {
    db::Decimal beitraege, gauanteil, positionGesamt;
};
// The sums of a member-count line: counters times rates, the district's shares, and
// what the district owes (fees less its share plus the KVQ months' charge).
ZeilenSummen zeilenSummen(const TGauAbrechnungRec& e, const TBeitragsKlassenRec& bk, int kvqMonate);

// A comma-separated id list as whole numbers; refuses anything else.
std::vector<int> idListe(const std::string& liste);

// ---- the runs ------------------------------------------------------------------------

class TdmHauptmeldung1 {
  public:
    // `druck` shows the previews; without one a preview only counts.
    explicit TdmHauptmeldung1(Tdm1& dm, TdmFRPrint* druck = nullptr);
    ~TdmHauptmeldung1();

    // District run of the listed clubs (empty: all) of the installation's district.
    void HauptmeldungGau(const db::Date& AbrechnungsDatum, const std::string& Vereine,
                         bool RechnungErzeugen);
    // Federation run of the listed districts (empty: all).
    void HauptmeldungDORV(const db::Date& AbrechnungsDatum, const std::string& Gaue,
                          bool abrechnen);

    const std::vector<TGauAbrechnungRec>& gauArray() const { return fGauArray; }
    const TBeitragsKlassenRec& beitragsKlassen() const { return fBK; }
    // The package number of the last invoice run; 0 before one.
    int belegPaketNr() const { return paket_; }
    // The message the last invoice run ended with.
    const std::string& meldung() const { return meldung_; }
    // The report data the previews hand to their templates.
    TdmFRPrint::Datasets reportDaten();

    // Called before each writing step of an invoice run; tests make it throw.
    std::function<void(const char* schritt)> vorSchritt;

  private:
    struct Zeile;
    void mitgliederLesen(int jahr, const std::vector<int>& gaue, const std::vector<int>& vereine);
    void MitgliederGauArray(bool Abrechnen, int BelegPaketNr, const db::Date& AbrechnungsDatum);
    void BeitragskorrekturGauArray(int BelegPaketNr, const std::vector<int>& gaue);
    void RechnungenGau(int BelegPaketNr, const db::Date& AbrechnungsDatum);
    void RechnungenDORV(int BelegPaketNr, const db::Date& AbrechnungsDatum);
    void kvqMarken(int BelegPaketNr, const db::Date& AbrechnungsDatum);
    void sperren(const std::vector<int>& gaue);
    void schritt(const char* name) {
        if (vorSchritt)
            vorSchritt(name);
    }

    Tdm1& dm_;
    db::Connection& c_;
    TdmFRPrint* druck_;
    std::vector<TGauAbrechnungRec> fGauArray;
    TBeitragsKlassenRec fBK;
    std::vector<Beitragsklasse> klassen_;
    std::vector<Zeile> zeilen_;
    int paket_ = 0;
    std::string meldung_;
    std::unique_ptr<report::UserDataSource> vereineQuelle_;
    std::unique_ptr<report::UserDataSource> mitgliederQuelle_;
};

}  // namespace ymo::client::hauptmeldung
