#pragma once
// The person's contacts, the family as the member editor shows it, the membership's
// additional fields and its remark, without windows. Every post is stamped for the
// upload; deleting a contact or a family row only marks it, so the deletion travels
// up with the next upload.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/core/Tdm1.h"
#include "client/members/Austritt.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

inline constexpr const char* kWirklichLoeschen = "Wollen Sie wirklich löschen?";
inline constexpr const char* kFamilienmitgliedLoeschen = "Ausgewähltes Familienmitglied löschen ?";
inline constexpr const char* kKontaktFehlt =
    "Bitte geben Sie im Feld „Kontakt“ eine Telefonnummer oder E-Mail-Adresse ein.";
inline constexpr const char* kKontaktTypFehlt = "Bitte wählen Sie im Feld „Kontakttyp“ einen Typ.";
inline constexpr const char* kZusatzfeldFehlt =
    "Bitte geben Sie im Feld „Zusatzfeld“ einen Text ein.";
inline constexpr const char* kZusatzfeldTypFehlt =
    "Bitte wählen Sie im Feld „Zusatzfeldname“ ein Zusatzfeld.";
inline constexpr const char* kBemerkungFehlt =
    "Bitte geben Sie im Feld „Bemerkung(Mitglied)“ einen Text ein.";

class TMitgliedKontaktDaten {
  public:
    using Post = std::function<void()>;

    explicit TMitgliedKontaktDaten(Tdm1& dm);
    ~TMitgliedKontaktDaten();

    // Opens every dataset for the person and the membership.
    void setIDs(std::int64_t personID, std::int64_t mitgliedschaftID);
    // Re-reads the contacts when they are browsing (window activation).
    void aktualisieren();

    db::Dataset& qrKontakte() { return *qrKontakte_; }
    db::Dataset& qrFamilie() { return *qrFamilie_; }
    db::Dataset& qrZusatzFelder() { return *qrZusatzFelder_; }
    db::Dataset& qrZusatzFeldBemerkung() { return *qrBemerkung_; }
    db::Dataset& qrZusatzFeldTypen() { return *qrZusatzFeldTypen_; }

    // Contacts: a new one of type 1; the post marks the person's other contacts of
    // that type for upload too; "&Löschen" marks the contact deleted.
    void kontaktEinfuegen();
    void postKontakt(const Post& post = {});
    bool kontaktLoeschen(const TFrage& frage);

    // Family page.
    std::int64_t FamilienGrp() const;  // 0 when the person has no family
    bool familienmitgliedEntfernen(const TFrage& frage);
    void postempfaengerUmschalten();
    void familieNeuLesen();

    // Additional fields: a new one belongs to the membership; deleting removes it.
    void zusatzfeldEinfuegen();
    void postZusatzfeld(const Post& post = {});
    bool zusatzfeldLoeschen(const TFrage& frage);

    // The remark: editing a membership without one starts the row of type -1.
    void bemerkungBearbeiten();
    void postBemerkung(const Post& post = {});

    // The first dataset with unsaved changes ("Kontakte", "Zusatzfelder",
    // "Bemerkung"), empty when none.
    std::string OffeneAenderung() const;

  private:
    Tdm1& dm_;
    db::Connection& conn_;
    std::int64_t fPersonID = -1, fMitgliedschaftID = -1;
    std::unique_ptr<db::Dataset> qrKontakte_, qrFamilie_, qrZusatzFelder_, qrBemerkung_,
        qrZusatzFeldTypen_;
};

}  // namespace ymo::client::members
