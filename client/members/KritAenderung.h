#pragma once
// What the reason dialog for critical person fields shows and accepts, apart from
// its window: which groups and check boxes appear, and whether "Übernehmen" may end
// it. The member editor asks the dialog through TKritAenderungsFrage, so its rules
// run in tests without a window.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"

namespace ymo::client::members {

// The old and new texts of the three critical fields (dates as "dd.mm.yyyy") and
// whether a pass application may go with the change.
struct TKritAenderungsAnfrage {
    std::string VornameAlt, VornameNeu;
    std::string NachnameAlt, NachnameNeu;
    std::string GebDatumAlt, GebDatumNeu;
    bool Erstverein = false;
};

// The dialog's answer after "Übernehmen": the reason per field (0 = unchanged) and
// the two decisions.
struct TKritAenderungsAntwort {
    int VornameAenderung = vnatUnveraendert;
    int NachnameAenderung = nnatUnveraendert;
    int GebDatumAenderung = aatUnveraendert;
    bool Passantrag = false;
    bool benachrichtigen = false;
};

// Shows the dialog; nothing when the user cancelled it.
using TKritAenderungsFrage =
    std::function<std::optional<TKritAenderungsAntwort>(const TKritAenderungsAnfrage&)>;

// What the dialog shows for a request at an installation level.
struct TKritAenderungsAnsicht {
    bool VornameSichtbar = false;
    bool NachnameSichtbar = false;
    bool GebDatumSichtbar = false;
    bool PassantragSichtbar = false;
    bool PassantragAngehakt = false;
    bool BenachrichtigenSichtbar = false;
    bool BenachrichtigenAngehakt = false;
};
TKritAenderungsAnsicht KritAenderungsAnsicht(const TKritAenderungsAnfrage& a, TLizenzTyp level);

// The choices of the three groups, in the order offered; the stored reason is the
// position plus 1.
const std::vector<std::string>& VornameGruende();
const std::vector<std::string>& NachnameGruende();
const std::vector<std::string>& GebDatumGruende();

// The user's choices: the chosen position per group (-1 = none) and the boxes.
struct TKritAenderungsWahl {
    int Vorname = -1, Nachname = -1, GebDatum = -1;
    bool Passantrag = false;
    bool Benachrichtigen = false;
};
// The answer for "Übernehmen"; nothing when a shown group has no reason chosen
// (the dialog then says "Bitte Grund für die Änderung auswählen." and stays open).
std::optional<TKritAenderungsAntwort> KritAenderungUebernehmen(const TKritAenderungsAnsicht& v,
                                                               const TKritAenderungsWahl& w);

inline constexpr const char* kGrundFehlt = "Bitte Grund für die Änderung auswählen.";

}  // namespace ymo::client::members
