#pragma once
// The rows of the organisation editors without windows: the club, district or region
// row, a club's ranges and stands, the bank rows of clubs and districts, a district's
// performance clubs with their discipline presets. Every stored change is stamped for
// upload, and every write asks the installation's scope first; a refused or failing
// post leaves the row as typed, in edit state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/orgs/OrgListe.h"
#include "platform/db/Dataset.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

using TFrage = std::function<bool(const std::string&)>;

// The row of one club (with its district), district (with its region) or region.
class OrgStammsatz {
  public:
    OrgStammsatz(Tdm1& dm, OrgArt art);
    ~OrgStammsatz();
    void laden(int id);
    db::Dataset& qr() { return *qr_; }
    OrgArt art() const { return art_; }
    int id() const { return id_; }
    bool vorhanden() const { return qr_->isOpen() && !qr_->isEmpty(); }
    // "<Nr> - <Name>" for the window title, "<Nr>  <Name>" for the toolbar label.
    std::string titel() const;
    std::string kopf() const;

  private:
    Tdm1& dm_;
    OrgArt art_;
    int id_ = 0;
    std::unique_ptr<db::Dataset> qr_;
};

// A club's shooting ranges and the stands of the current range.
class VereinStaende {
  public:
    VereinStaende(Tdm1& dm);
    ~VereinStaende();
    void laden(int vereinID);
    db::Dataset& qrSchiessstaetten() { return *qrStaetten_; }
    db::Dataset& qrStaende() { return *qrStaende_; }
    db::Dataset& qrStandtypen() { return *qrTypen_; }
    // Before a range or stand row goes into insert or edit state.
    void pruefeBearbeiten();
    // A stand is never deleted: its number goes to 0, it is stamped and leaves the list.
    void standLoeschen();
    // "Ausgewählte Schießstätte löschen?"; the database refuses a range with stands.
    bool schiessstaetteLoeschen(const TFrage& frage);

  private:
    Tdm1& dm_;
    int vereinID_ = 0;
    std::unique_ptr<db::Dataset> qrStaetten_, qrStaende_, qrTypen_;
};
inline constexpr const char* kSchiessstaetteLoeschenFrage = "Ausgewählte Schießstätte löschen?";
inline constexpr const char* kSchiessstaetteMitStaenden =
    "Die Schießstätte hat noch Stände und kann nicht gelöscht werden.";

// The bank rows of a club or district (not deleted: `GELOESCHT` marks them).
class OrgBankdaten {
  public:
    // How the BIC is found for an IBAN (the member editor's conversion); true with the
    // BIC when found, true with an empty BIC for a foreign IBAN.
    using BicSuche = std::function<bool(const std::string& iban, std::string& bic)>;

    OrgBankdaten(Tdm1& dm, OrgArt art, std::function<db::Date()> heute);
    ~OrgBankdaten();
    void laden(int orgID);
    db::Dataset& qr() { return *qr_; }

    void einfuegen();  // a new row, ERSTELLTAM today
    // Leaving the IBAN field while editing: the BIC follows the IBAN.
    void ibanVerlassen(const BicSuche& suche);
    // A copy of the current row with all its columns, stamped now by this installation;
    // the copy becomes current. Returns its key.
    std::int64_t kopieren();
    bool loeschen(const TFrage& frage);

  private:
    Tdm1& dm_;
    OrgArt art_;
    std::function<db::Date()> heute_;
    int orgID_ = 0;
    std::unique_ptr<db::Dataset> qr_;
};
inline constexpr const char* kKontodatenLoeschenFrage = "Ausgewählte Kontodaten löschen ?";
// "MandatSeq:" of the organisations' bank rows: the plain words, without the codes
// the member editor adds.
const std::vector<std::pair<int, std::string>>& MandatSeqTexte();

// The performance clubs of a district and the district's discipline presets.
class Leistungsvereine {
  public:
    explicit Leistungsvereine(Tdm1& dm);
    ~Leistungsvereine();
    void laden(int gauID);
    db::Dataset& qrVereine() { return *qrVereine_; }
    db::Dataset& qrVorgaben() { return *qrVorgaben_; }
    db::Dataset& qrDisziplinen() { return *qrDisziplinen_; }

    // The typed club number (text that is no number counts as -1).
    void hinzufuegen(const std::string& vereinsNr);
    bool entfernen(const TFrage& frage);
    // The current discipline for the current performance club.
    void vorgabeHinzufuegen();
    void vorgabeEntfernen();

  private:
    Tdm1& dm_;
    int gauID_ = 0;
    std::unique_ptr<db::Dataset> qrVereine_, qrVorgaben_, qrDisziplinen_;
};
inline constexpr const char* kVereinsNrUnbekannt = "VereinsNr unbekannt.";
inline constexpr const char* kVereinsNrNichtImGau = "VereinsNr gehört nicht zum Gau.";
inline constexpr const char* kDisziplinVorhanden = "Disziplin ist schon vorhanden.";
inline constexpr const char* kLeistungsvereinLoeschenFrage = "Leistungsverein wirklich löschen?";
// What the three lists of the performance-club page show when they are empty.
inline constexpr const char* kKeinLeistungsverein = "<kein Leistungsverein>";
inline constexpr const char* kKeineVorbelegung = "<keine Vorbelegung>";
inline constexpr const char* kKeineDisziplinen = "<kein Disziplinen>";

// The e-mail of an office, written within the scope and stamped when it changed.
void AmtEmailSpeichern(Tdm1& dm, TLizenzTyp ebene, int orgID, std::int64_t funktionaerID,
                       const std::string& email);

// The office types of one level ("Verein", "Gau", "Bezirk", "DORV"), stamped on post.
class FunktTypen {
  public:
    explicit FunktTypen(Tdm1& dm);
    ~FunktTypen();
    void oeffnen(TLizenzTyp ebene);
    db::Dataset& qr() { return *qr_; }
    TLizenzTyp ebene() const { return ebene_; }

  private:
    Tdm1& dm_;
    TLizenzTyp ebene_ = ltVerein;
    std::unique_ptr<db::Dataset> qr_;
};

}  // namespace ymo::client::orgs
