#pragma once
// Installation identity, organisation level and the enumerations whose ordinals
// are stored in the database and in the settings file. The ordinals are part of
// the stored data: never reorder members.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ymo::client {

enum TLizenzTyp { ltVerein = 0, ltGau = 1, ltBezirk = 2, ltDORV = 3 };

enum TAntragsTyp {
    atUnbekannt = 0,
    atErstausstellung,
    atErstvereinswechsel,
    atAenderung,
    atAenderungKritFelder,
    atVerlust,
    atErsatzUnlesBesch
};

enum TVornameAenderTyp { vnatUnveraendert = 0, vnatTippfehler, vnatVertauscht, vnatSonstiges };

enum TNachnameAenderTyp {
    nnatUnveraendert = 0,
    nnatTippfehler,
    nnatVertauscht,
    nnatHeirat,
    nnatSonstiges
};

enum TAllgemeinAenderTyp { aatUnveraendert = 0, aatTippfehler, aatSonstiges };

enum TBelegTyp {
    btLieferschein = 0,
    btRechnung,
    btGutschrift,
    btDORVRechnungMitgl,
    btRechnungMitgl,
    btRechnungPass,
    btRechnungSport
};

enum TAbrechnungsMethode {
    amOhne = 0,
    amNurVorschau,
    amVorschauMitMenge,
    amKomplettMitSepa,
    amNurSepaExport
};

// "mtSonmstiges" is the name the stored data and every caller use.
enum TSepaMandatsTyp { mtNurMitgliedsbeitraege = 0, mtSonmstiges, mtAlles };

struct TLizenzRec {
    std::int32_t LizenzID = 0;
    std::int32_t VereinID = 0;
    std::int32_t GauID = 0;
    std::int32_t BezirkID = 0;
    std::string Lizenz;  // the identity text as stored in EINSTELLUNGEN.LIZENZ
};

// The organisation level: each later test overrides the earlier one, so a missing
// region makes the installation the federation's whatever the other ids say.
TLizenzTyp LevelOf(const TLizenzRec& rec);

// The member name of the level without its "lt" prefix: "Verein", "Gau", "Bezirk", "DORV".
std::string LizenzTypName(TLizenzTyp typ);

std::string GetAntragsTypText(int ordinal);

// The identity text carries the four numbers as
//   "<LizenzID>;<VereinID>;<GauID>;<BezirkID>"
// (decimal, blanks around the numbers allowed). The communication server hands the
// text out at provisioning; the client only reads back what was stored there.
// Returns nothing when the text holds no readable identity (a new database holds "?").
std::optional<TLizenzRec> ParseLizenz(std::string_view text);
std::string FormatLizenz(const TLizenzRec& rec);

// A value of the settings key "AbrechnungsMethode" outside 0..4 falls back to the default.
TAbrechnungsMethode AbrechnungsMethodeFromInt(long long value);

}  // namespace ymo::client
