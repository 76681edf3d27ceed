#pragma once
// The member search of the member list: what the user typed into the filter fields
// becomes the where-clauses of the two halves of the member query (persons found
// through their memberships, persons found through their active pass). Every
// fragment is fixed text of this file; what the user typed only ever travels as a
// bound parameter.
//
// Also here: the calculated columns of the member rows and the reading of a typed
// organisation unit ("110001  SG Isartal" -> 110001).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/YmoDefs.h"
#include "platform/db/Value.h"

namespace ymo::client::members {

using Params = std::vector<std::pair<std::string, db::Value>>;

// The search options in the order the window offers them.
enum class TSuchOption { BeginntMit, Phonetisch, Exakt, Enthaelt };
// "alle Mitglieder", "nur aktive", "nur ausgetretene".
enum class TStatusFilter { Alle, NurAktive, NurAusgetretene };

struct TMitgliederFilter {
    int VereinID = -1;  // -1: none; 0: the placeholder that stands for all clubs
    int GauID = -1;
    int BezirkID = -1;
    std::string Namen;
    std::string Vorname;
    std::string Passnummer;
    std::optional<db::Date> Geburtsdatum;
    TSuchOption Option = TSuchOption::BeginntMit;
    TStatusFilter Status = TStatusFilter::Alle;
    // Applied at club level only (the type filter exists only there).
    std::optional<int> MitgliedsTypID;
};

// Which table a half starts from. The engine's optimizer would start a name search
// from the memberships (it cannot see through the chain of inner joins that the
// person's name index is the narrow way in), so a half whose filter names the person
// or the pass is written to start from that table.
enum class TEinstieg { Frei, Person, Pass };

// The two where-clauses ("" = that half has no filter), where each half starts, and
// the parameter values.
struct TMitgliederAbfrage {
    std::string dwhere;
    std::string dwhere2;
    TEinstieg einstieg = TEinstieg::Frei;
    TEinstieg einstieg2 = TEinstieg::Frei;
    bool nurPass = false;  // a pass number: persons only through their active pass
    Params params;
    friend bool operator==(const TMitgliederAbfrage&, const TMitgliederAbfrage&) = default;
};

// False when no unit is chosen and neither a name, a pass number nor a birth date
// is given: such a search would list the whole database, so it does not run.
bool SucheErlaubt(const TMitgliederFilter& f);

// The clauses for the filter. `level` is the installation's level (the member type
// counts only at club level); `jahr` the current year (active = no exit before it).
TMitgliederAbfrage BaueMitgliederAbfrage(const TMitgliederFilter& f, TLizenzTyp level, int jahr);

// The member query with both clauses filled in; ordered by club number, surname,
// first name.
std::string MitgliederSql(const TMitgliederAbfrage& a);

// The search form of a typed name: ä/ö/ü/ß folded like the stored NAMENEX.
std::string SuchText(const std::string& typed);

// ---- typed organisation units --------------------------------------------------------
// The number in a typed unit text: when it starts with a digit, the whole text as a
// number, else the part before the first blank; -1 when neither is a number; nothing
// when the text does not start with a digit (then it is a name part).
std::optional<std::int64_t> ZahlAusEingabe(const std::string& text);

// The club list for a typed club text within the chosen district and region
// (each when > 0): number containing the typed number, or name containing the text.
struct TAuswahlAbfrage {
    std::string sql;
    Params params;
};
TAuswahlAbfrage VereinSuche(const std::string& text, int gauID, int bezirkID);
TAuswahlAbfrage GauSuche(const std::string& text, int bezirkID);
TAuswahlAbfrage BezirkSuche(const std::string& text);
// The lists a drop-down shows when it opens.
TAuswahlAbfrage VereinListe(int gauID, int bezirkID);
TAuswahlAbfrage GauListe(int bezirkID);
TAuswahlAbfrage BezirkListe();

// ---- calculated columns ----------------------------------------------------------------
// The values of one member row the calculated columns read.
struct TMitgliedZeile {
    db::Value ERSTVEREINID, VEREINID, ERSTVEREINNR, ZVVORHANDEN;
    db::Value PASSNUMMER, NAMEN, VORNAME, PASSNAMEN, PASSVORNAME;
    db::Value ABGERECHNETAM, EINTRITTVEREIN;
};

// "Erstverein": the first club's number when it is set and not the row's club.
db::Value Erstmitgliedschaft(const TMitgliedZeile& z);
// "ZVE" when the person has second-club entries on the pass.
std::string Zve(const TMitgliedZeile& z);
// The active pass's number, else what `zukunft` answers (latest accepted, else
// latest applied pass); empty when there is none.
std::string Passnummer2(const TMitgliedZeile& z, const std::string& zukunft);
// The pass surname when it is set and differs from the person's surname.
std::string Passname(const TMitgliedZeile& z);
// The pass first name when the pass surname differs (as above) and the pass first
// name is set and differs from the person's first name.
std::string Passvorname2(const TMitgliedZeile& z);
// Not billed for this year yet: billing used, last billed before this year (never
// billed counts as 1899) and the entry not in a later year.
bool MitglAbgerechnet(const TMitgliedZeile& z, TAbrechnungsMethode methode, int jahr);
// The entry date when it is a real date.
db::Value EintrittVerein1(const TMitgliedZeile& z);

// "Kontaktdaten" type texts 1..8; empty for any other value.
std::string KontaktTypText(std::int64_t typ);

}  // namespace ymo::client::members
