#pragma once
// The federation's pass production without a window: the list of passes waiting
// (applied for or accepted, released up to the production date) with the texts the
// cards print, and the production of one pass or of all: the new pass becomes the
// person's active pass, the previous one ends the day before, and a pass without a
// final number draws one from its district's counter.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "client/exchange/TransferLauf.h"
#include "client/passes/PassKarte.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"

namespace ymo::client::passprod {

inline constexpr const char* kKeinDatum =
    "Es wurde nichts produziert: das Feld \"Produktionsdatum:\" ist leer. Bitte ein "
    "Produktionsdatum eingeben.";
inline constexpr const char* kNochNichtPaketiert =
    "Sie haben noch nicht paketiert. Trotzdem beenden ?";
inline constexpr const char* kKeineNummer = "Für den Pass konnte keine Passnummer vergeben werden.";

// The texts of the code columns.
std::string AntragsTypText(const db::Value& v);
std::string PassStatusText(const db::Value& v);
std::string KostenTypText(const db::Value& v);

// How the production of one pass ended.
enum class Produktion {
    Nichts,      // empty list
    Produziert,  // written and committed
    Abgelehnt,   // refused: it would end the active pass before that began (see `grund`)
};

struct AlleErgebnis {
    int produziert = 0;
    std::vector<std::string> abgelehnt;  // one text per refused pass
    std::optional<std::string> fehler;   // the error that stopped the run
};

class PassProduktion {
  public:
    // `neuePassNr` draws the next number of a district (the local procedure).
    PassProduktion(db::Connection& conn, TLizenzTyp level, exchange::PassNrHolen neuePassNr);

    // Reads the list for passes released up to `freigabe`, with the card texts.
    void oeffnen(const db::Date& freigabe);
    // Reads again for the same date, staying on the same pass where it is still listed.
    void aktualisieren();
    db::Dataset& liste() { return liste_; }
    const db::Date& freigabeDatum() const { return freigabe_; }

    // Produces the current row on `p` (nothing on an empty list) in one transaction:
    // rolled back and raised again on an error. A refusal leaves everything as it was.
    Produktion produzieren(const db::Date& p);
    // Why the last production was refused.
    const std::string& grund() const { return grund_; }
    // Every listed row from the first to the last; a refused pass is reported and the
    // run goes on, an error stops it (the passes produced before stay produced).
    AlleErgebnis alleProduzieren(const db::Date& p);

    // Reads the entries of the current row again and computes its card texts.
    void kartentexteAktualisieren();
    // The current row with all its columns, as the print templates read it.
    std::vector<std::string> feldnamen() const;
    std::vector<db::Value> aktuelleZeile() const;

  private:
    using Feld = std::function<db::Value(const char*)>;
    // ZVE1, ZVE2, ZVE3, QRCODE, QRCODEMODULES of a row.
    static std::vector<db::Value> kartenWerte(const Feld& feld,
                                              const std::vector<ZveZeile>& eintraege);
    std::vector<ZveZeile> eintraegeVon(std::int64_t passdatenId);

    db::Connection& conn_;
    TLizenzTyp level_;
    exchange::PassNrHolen neuePassNr_;
    db::Date freigabe_;
    db::Dataset liste_;
    std::string grund_;
};

}  // namespace ymo::client::passprod
