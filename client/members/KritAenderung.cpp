#include "client/members/KritAenderung.h"

namespace ymo::client::members {

TKritAenderungsAnsicht KritAenderungsAnsicht(const TKritAenderungsAnfrage& a, TLizenzTyp level) {
    TKritAenderungsAnsicht v;
    v.VornameSichtbar = a.VornameAlt != a.VornameNeu;
    v.NachnameSichtbar = a.NachnameAlt != a.NachnameNeu;
    v.GebDatumSichtbar = a.GebDatumAlt != a.GebDatumNeu;
    v.PassantragSichtbar = v.PassantragAngehakt = a.Erstverein;
    // Only a district tells a first club that is not its own to apply.
    v.BenachrichtigenSichtbar = v.BenachrichtigenAngehakt = level == ltGau && !a.Erstverein;
    return v;
}

const std::vector<std::string>& VornameGruende() {
    static const std::vector<std::string> g{"Tippfehler", "Vertauscht", "Sonstiges"};
    return g;
}
const std::vector<std::string>& NachnameGruende() {
    static const std::vector<std::string> g{"Tippfehler", "Vertauscht",
                                            "Heirat/Scheidung/Adoption/etc.", "Sonstiges"};
    return g;
}
const std::vector<std::string>& GebDatumGruende() {
    static const std::vector<std::string> g{"Tippfehler", "Sonstiges"};
    return g;
}

std::optional<TKritAenderungsAntwort> KritAenderungUebernehmen(const TKritAenderungsAnsicht& v,
                                                               const TKritAenderungsWahl& w) {
    if ((v.VornameSichtbar && w.Vorname < 0) || (v.NachnameSichtbar && w.Nachname < 0) ||
        (v.GebDatumSichtbar && w.GebDatum < 0))
        return std::nullopt;
    TKritAenderungsAntwort a;
    a.Passantrag = v.PassantragSichtbar && w.Passantrag;
    if (v.VornameSichtbar)
        a.VornameAenderung = w.Vorname + 1;
    if (v.NachnameSichtbar)
        a.NachnameAenderung = w.Nachname + 1;
    if (v.GebDatumSichtbar)
        a.GebDatumAenderung = w.GebDatum + 1;
    a.benachrichtigen = v.BenachrichtigenSichtbar && w.Benachrichtigen;
    return a;
}

}  // namespace ymo::client::members
