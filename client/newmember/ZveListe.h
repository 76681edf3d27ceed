#pragma once
// The second-club entries of one pass application, apart from the frame that shows
// them: the clubs and disciplines to choose from, the rule of the list (one club per
// discipline, never the first club) and the save of a new or an unsent application.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "client/core/YmoDefs.h"
#include "client/newmember/Neuanlage.h"

namespace ymo::client::neumitglied {

inline constexpr const char* kZveErstverein =
    "Für den Erstverein können keine Zweitvereinseinträge angelegt werden.";
inline constexpr const char* kZveDoppelt =
    "Die ausgewählte Disziplin kann nicht hinzugefügt werden, da diese bereits für einen "
    "Verein eingetragen ist.";

struct TZveVerein {
    int VereinID = 0;
    int VereinNr = 0;
    std::string Vereinname;
};
struct TZveDisziplin {
    int DisziplinID = 0;
    std::string DisziplinNr;
    std::string Disziplin;
};

class TZveListe {
  public:
    explicit TZveListe(Tdm1& dm);

    void setPassdaten(const std::string& vorname, const std::string& nachname,
                      const db::Date& geburtsdatum, const std::string& passnummer,
                      std::int64_t personID, int vereinID);
    // The district presets of the club's district (the wizard), kind 1.
    void loadmtblZVE_LV(int vereinID);
    // The entries of a pass as the start of a new application of `antragsTyp`; for a
    // change of first club the entries for the new first club are dropped.
    void fillmtblZVE(TAntragsTyp antragsTyp, std::int64_t passdatenID);
    // An unsent application edited in place.
    void fillmtblZVEeditMode(std::int64_t passdatenID);

    // Clubs and disciplines to choose from, filtered as the search fields say.
    std::vector<TZveVerein> Vereine(const std::string& filter);
    std::vector<TZveDisziplin> Disziplinen(const std::string& filter);

    // Adds the entry; the refusal text when the rule forbids it (list unchanged).
    std::optional<std::string> uebernehmen(const TZveVerein& v, const TZveDisziplin& d);
    void entfernen(size_t index);
    void alleEntfernen();
    // Changes are allowed while nothing is saved yet, or in edit mode.
    bool aenderbar() const { return fPassdatenID <= 0 || fEditMode; }

    // Writes the application in one transaction; a failure rolls back and rethrows,
    // the connection stays open. Returns the pass.
    std::int64_t speichern(const db::Date& heute);

    const std::vector<TZveZeile>& zeilen() const { return zeilen_; }
    std::int64_t PassdatenID() const { return fPassdatenID; }
    bool EditMode() const { return fEditMode; }
    TAntragsTyp AntragsTyp() const { return fAntragsTyp; }
    int VereinID() const { return fVereinID; }
    const std::string& Verein() const { return fVerein; }
    const std::string& Vorname() const { return fVorname; }
    const std::string& Nachname() const { return fNachname; }
    const std::string& Passnummer() const { return fPassnummer; }
    const db::Date& Geburtsdatum() const { return fGeburtsdatum; }

  private:
    void ladeZeilen(std::int64_t passdatenID, int ohneVerein);

    Tdm1& dm_;
    std::string fVorname, fNachname, fPassnummer, fVerein;
    db::Date fGeburtsdatum;
    std::int64_t fPersonID = 0;
    int fVereinID = -1;
    TAntragsTyp fAntragsTyp = atUnbekannt;
    std::int64_t fPassdatenID = 0;
    bool fEditMode = false;
    std::vector<TZveZeile> zeilen_;
};

}  // namespace ymo::client::neumitglied
