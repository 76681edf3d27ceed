#pragma once
// Which organisations an installation may change: a club installation its own club;
// a district installation its district and the district's clubs; a region
// installation its region with its districts and clubs; the federation everything.
// The windows hide their changing actions by this rule, and every write of this
// folder asks it again, so no way around a hidden toolbar changes a foreign row.

#include <stdexcept>
#include <string>

#include "client/core/YmoDefs.h"
#include "client/orgs/OrgListe.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

// Where an organisation hangs in the tree: the club, its district and region (ids of
// the levels above the kind are filled in, those below stay 0).
struct OrgPfad {
    int vereinID = 0;
    int gauID = 0;
    int bezirkID = 0;
};

// The rule itself, on plain ids: what tests put in a table.
bool ImBereich(TLizenzTyp level, const TLizenzRec& eigene, OrgArt art, const OrgPfad& ziel);

// The path of a club, district or region as the database knows it.
OrgPfad PfadVon(Tdm1& dm, OrgArt art, int id);

// The rule for the running installation.
bool Bearbeitbar(Tdm1& dm, OrgArt art, int id);

// The refusal when a write lies outside the scope.
class KeineBerechtigung : public std::runtime_error {
  public:
    explicit KeineBerechtigung(OrgArt art);
};
inline constexpr const char* kKeineBerechtigungVerein =
    "Keine Berechtigung zum Bearbeiten dieses Vereins.";
inline constexpr const char* kKeineBerechtigungGau =
    "Keine Berechtigung zum Bearbeiten dieses Gaues.";
inline constexpr const char* kKeineBerechtigungBezirk =
    "Keine Berechtigung zum Bearbeiten dieses Bezirks.";
inline constexpr const char* kKeineBerechtigungDORV =
    "Die Funktionäre des DORV werden nur in der Geschäftsstelle des DORV bearbeitet.";

// Throws KeineBerechtigung unless the installation may change the organisation.
void PruefeBereich(Tdm1& dm, OrgArt art, int id);

}  // namespace ymo::client::orgs
