#pragma once
// The duplicate search behind the duplicate dialog: the local database's duplicate
// procedure chosen by the installation's level (a club sees only persons that have
// or had a membership in it), the hits' memberships in the club, and which of the
// entered fields differ from a hit.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace ymo::client::neumitglied {

struct TDoublettenRec {
    std::string Vorname;
    std::string Namen;
    db::Date Geburtsdatum;
    bool Geschlecht = false;  // true = male
    std::string Strasse;
    std::string Land;
    std::string PLZ;
    std::string Ort;
};

struct TDoublette {
    std::int64_t PersonID = 0;
    std::string Namen, Vorname;
    db::Date Geburtsdatum;
    bool Geschlecht = false;
    std::string Strasse, PLZ, Ort;
    int VereinNr = 0;  // the first club; 0 when the person has none
    std::string Vereinname;
};

struct TMitgliedschaftImVerein {
    std::int64_t MitgliedschaftID = 0;
    db::Date Eintritt;
    std::optional<db::Date> Austritt;
};

// The fields in which a hit differs from the entered data (the dialog's markers).
struct TAbweichungen {
    bool Vorname = false, Namen = false, Geburtsdatum = false, Geschlecht = false, Strasse = false,
         PLZOrt = false;
};
TAbweichungen Vergleiche(const TDoublettenRec& eingabe, const TDoublette& treffer);

class TDoublettenSuche {
  public:
    TDoublettenSuche(db::Connection& conn, TLizenzTyp ebene) : conn_(conn), ebene_(ebene) {}
    void setVereinID(int vereinID) { vereinID_ = vereinID; }
    int VereinID() const { return vereinID_; }

    // Each person once, whatever memberships it has in the club.
    std::vector<TDoublette> suche(const TDoublettenRec& rec);
    // Ordinary memberships of the person in the club, newest entry first.
    std::vector<TMitgliedschaftImVerein> MitgliedschaftenImVerein(std::int64_t personID);
    // All memberships of the person have ended (the dialog offers "Reaktivieren").
    bool NurBeendeteMitgliedschaften(std::int64_t personID);

  private:
    db::Connection& conn_;
    TLizenzTyp ebene_;
    int vereinID_ = -1;
    // Prepared at the first search and kept: the engine keeps a prepared statement over
    // commits (only its cursor ends with the transaction) and the connection prepares it
    // again after a reconnect, so the dialog's searches skip the engine's planning.
    std::unique_ptr<db::Statement> suche_;
};

}  // namespace ymo::client::neumitglied
