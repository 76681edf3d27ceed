#pragma once
// The lists the billing windows show and edit: clubs and districts with memberships
// still to bill, the extra articles of a billing kind, the federation's fee classes
// and the pending fee corrections. No windows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/annualbilling/Abrechnungshilfen.h"
#include "client/annualbilling/PassAbrechnung.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Statement.h"
#include "platform/db/Value.h"

namespace ymo::client::hauptmeldung {

// The reference date of a billing year: today in the current year, 31 December of
// an earlier one, 1 January of a later one.
db::Date getAbrechnungsDatum(int jahr, const db::Date& heute);

// The rows of a selection-list query (id, number, name, count).
std::vector<AuswahlZeile> auswahlZeilen(db::Statement& s);
// Clubs of the district with memberships still to bill in the year.
std::vector<AuswahlZeile> vereineNeueMitgl(db::Connection& c, int gauId, int jahr);
// Districts with memberships still to bill in the year.
std::vector<AuswahlZeile> gaueNeueMitgl(db::Connection& c, int jahr);

int zusatzAnlegen(db::Connection& c, int abrechnungsTyp, int artikelId);
void zusatzSpeichern(db::Connection& c, const ZusatzArtikel& z);
void zusatzLoeschen(db::Connection& c, int id);

// BEITRAGSKLASSEN rows, newest year first.
struct KlassenZeile {
    int id = 0;  // 0 for a new row
    int jahr = 0;
    std::string klasse, kurz;
    int alterVon = 0, alterBis = 0;
    // voll, halb, gau voll/halb, bezirk voll/halb, dsb voll/halb
    db::Decimal betrag[8];
};
std::vector<KlassenZeile> beitragsklassen(db::Connection& c);
// Inserts (id 0) or updates the row; a changed row is marked for upload so the
// districts receive the new rates. The row's id.
int klasseSpeichern(db::Connection& c, const KlassenZeile& k);
void klasseLoeschen(db::Connection& c, int id);

// A pending fee correction with what the list shows of its membership.
struct KorrekturZeile {
    int id = 0;
    std::int64_t mitgliedschaftId = 0;
    int vereinNr = 0;
    std::string vorname, namen;
    std::optional<db::Date> geburtsdatum;
    std::string passNr;
    db::Date datum;
    // A_S, A_JUN, A_J, A_SCH, A_S_HALB, A_JUN_HALB, A_J_HALB, A_SCH_HALB, A_EM, A_ZM,
    // A_D, A_SCHJ27
    int anzahl[12] = {};
};
extern const char* const kKorrekturSpalten[12];
std::vector<KorrekturZeile> offeneKorrekturen(db::Connection& c);
// A correction of the membership dated `heute` with all counts 0; its id.
int korrekturAnlegen(db::Connection& c, std::int64_t mitgliedschaftId, const db::Date& heute);
void korrekturSpeichern(db::Connection& c, const KorrekturZeile& k);
void korrekturLoeschen(db::Connection& c, int id);

}  // namespace ymo::client::hauptmeldung
