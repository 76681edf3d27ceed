#pragma once
// Pass billing upward: the federation office bills each district for the active
// passes of its clubs, a district bills each of its clubs. One invoice per selected
// district or club with a position per cost type, every billed pass marked. No
// windows: the pass billing window sits on top.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/documents/Mitgliederabrechnung.h"
#include "platform/db/Connection.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::hauptmeldung {

inline constexpr const char* kKeinePaesseAusgewaehlt =
    "Es wurden keine Pässe zum abrechnen ausgewählt.";
inline constexpr const char* kKeineNeuenPaesse = "Keine neuen Pässe abzurechnen.";
inline constexpr const char* kPasskostenFehlen = "Passkosten nicht in den Artikeln gefunden.";

// One row of the selection list: a district (federation) or a club of the own
// district with the number of its passes still to bill.
struct AuswahlZeile {
    int id = 0;
    int nr = 0;
    std::string namen;
    int anzahl = 0;
};

class PassAbrechnung {
  public:
    explicit PassAbrechnung(Tdm1& dm);

    // True at federation level: districts are billed, else the own district's clubs.
    bool dorv() const;
    std::vector<AuswahlZeile> auswahl();
    // Bills the passes of the listed districts or clubs; the package number. Refused
    // (AbrechnungsFehler, nothing written) without a selection and, for a district,
    // without a pass to bill. A missing cost article is told through `meldung`.
    int abrechnen(const std::vector<int>& liste);

    // Notices that do not stop the run.
    std::function<void(const std::string&)> meldung;

    // Called before each writing step; tests make it throw.
    std::function<void(const char* schritt)> vorSchritt;

  private:
    Tdm1& dm_;
    db::Connection& c_;
};

}  // namespace ymo::client::hauptmeldung
