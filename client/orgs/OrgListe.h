#pragma once
// The lists of clubs, districts and regions share one search rule: a box holding a
// positive whole number finds the organisations whose number contains those digits
// (38 finds 38, 138 and 380), any other text finds the names that contain it in any
// case. Typed text only ever travels as a bound parameter; the statement is put
// together from fixed pieces of this file. The list is read again only when the
// boxes ask for another filter than the one in force.

#include <memory>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "platform/db/Dataset.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

enum class OrgArt { Verein, Gau, Bezirk };

// One filter box: which level it searches and what was typed.
struct OrgSuchfeld {
    OrgArt art;
    std::string text;
};

// The condition of one box, as SQL piece and the value to bind; empty for an empty box.
struct OrgBedingung {
    std::string sql;  // fixed text of this file, with the parameter :name
    std::string param;
    db::Value wert;
};
OrgBedingung BedingungFuer(const OrgSuchfeld& feld, const std::string& param);

class OrgListe {
  public:
    OrgListe(Tdm1& dm, OrgArt art);
    ~OrgListe();

    OrgArt art() const { return art_; }
    db::Dataset& qrListe() { return *qr_; }

    // Puts the boxes' filter in force; true when the list was read (again), false when
    // the filter is the one already in force.
    bool filtern(const std::vector<OrgSuchfeld>& felder);
    // How many times the list was read; tests see that an unchanged filter reads nothing.
    int lesungen() const { return lesungen_; }

    // What the installation's list shows first: at club level the own district's number
    // in "Gau:", below the federation the own region's number in "Bezirk:" (for the
    // district list, too); the federation starts unfiltered.
    static std::vector<OrgSuchfeld> Vorbelegung(Tdm1& dm, OrgArt liste);

    // The text shown by an empty grid.
    static const char* LeerText(OrgArt art);

  private:
    Tdm1& dm_;
    OrgArt art_;
    std::unique_ptr<db::Dataset> qr_;
    std::string inKraft_;
    bool gelesen_ = false;
    int lesungen_ = 0;
};

}  // namespace ymo::client::orgs
