#pragma once
// Families without windows: the family list, the members of the current family, the
// search over all persons, and adding, removing and the post recipient. A removed
// member stays in the table, marked deleted, so the removal travels with the upload.

#include <cstdint>
#include <memory>
#include <string>

#include "client/core/Tdm1.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

inline constexpr const char* kAndereFamilie =
    "Die ausgewählte Person ist bereits einer anderen Familie zugeordnet und kann daher nicht "
    "hinzugefügt werden.";

// The search text of a surname: up to, not including, the first "-" or blank.
std::string FamilienSuchtext(const std::string& namen);

class TFamilieDaten {
  public:
    explicit TFamilieDaten(Tdm1& dm);
    ~TFamilieDaten();

    db::Dataset& qrAlleFamilien() { return *qrAlleFamilien_; }
    db::Dataset& qrFamilie() { return *qrFamilie_; }
    db::Dataset& qrSuche() { return *qrSuche_; }

    std::int64_t FamilienGrp() const { return fFamilienGrp; }
    // Makes `grp` current: located in the family list when open, members loaded,
    // the search set from the first member's surname.
    void setFamilienGrp(std::int64_t grp);
    bool EinFamilienAnzeige() const { return fEinfamilienAnzeige; }
    void setEinFamilienAnzeige(bool on);
    const std::string& Namen() const { return fSuchtext; }
    void setNamen(const std::string& namen);  // runs the search
    void setSuchtext(const std::string& text);

    // Opening in all-families mode: the family list is read.
    void oeffnen();
    // The family list moved to another row.
    void familieGewaehlt();

    // "Hinzufügen" of the current search row. Throws TAblehnung in single-family
    // mode for a person of another family.
    void hinzufuegen();
    // "Entfernen" of the current member.
    void entfernen();
    // "neue Familie".
    void neueFamilie();
    // "Postempfänger" of the current member.
    void postempfaengerUmschalten();

  private:
    void mitgliederLesen();
    void listeLesen();

    Tdm1& dm_;
    db::Connection& conn_;
    std::int64_t fFamilienGrp = 0;
    bool fEinfamilienAnzeige = false;
    std::string fSuchtext;
    std::unique_ptr<db::Dataset> qrAlleFamilien_, qrFamilie_, qrSuche_;
};

}  // namespace ymo::client::members
