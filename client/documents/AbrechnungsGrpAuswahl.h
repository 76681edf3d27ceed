#pragma once
// What the dialog that starts a club billing run reads: the member types, the price
// lists they use and the members no price list covers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Value.h"

namespace ymo::client::belege {

class AbrechnungsGrpAuswahl {
  public:
    struct Typ {
        int id = 0;
        std::string name;
    };
    struct Mitglied {
        std::int64_t mitgliedschaftId = 0, personId = 0;
        std::string vorname, namen;
        std::optional<db::Date> geburtsdatum;
    };

    explicit AbrechnungsGrpAuswahl(db::Connection& c) : c_(c) {}

    std::vector<Typ> mitgliedsTypen();
    // Names of the price lists in use by these member types: not hidden, with at
    // least one membership assigned. None for no types.
    std::vector<std::string> preislisten(const std::vector<int>& typen);
    // Memberships of these types active in the year without a price list of a
    // ticked type; `vereinId` > 0 keeps only that club's.
    std::vector<Mitglied> ohneZuordnung(const std::vector<int>& typen, int jahr, int vereinId);

    // The year typed, or `aktuell` when the text is no whole number.
    static int jahr(const std::string& text, int aktuell);
    // "0,3": the ids in list order, without blanks.
    static std::string typListe(const std::vector<int>& typen);
    static std::string bezeichnung(const std::vector<std::string>& preislisten);

  private:
    db::Connection& c_;
};

}  // namespace ymo::client::belege
