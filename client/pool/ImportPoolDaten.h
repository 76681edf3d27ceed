#pragma once
// What the import pool window reads and decides without a window: the packages and
// their processes, the kind of a process, the own record it is compared with, the
// markers of the comparison and the document status of a pass application.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/pool/ImportPoolAktionen.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"

namespace ymo::client::importpool {

struct PoolPaket {
    int PoolPaketID = 0;
    int PostfachPaketID = 0;
    std::string GesendetAm;  // dd.MM.yyyy hh:mm
    int AbsenderTyp = 0;
    int AbsenderNr = 0;
    std::string AbsenderName;
    std::string Mitteilung;  // the sender's note to the receivers
    int Pers = 0, Pass = 0, Mitgl = 0, Kntkt = 0;
};

// Every package, by POOLPAKETID, with its row counts.
std::vector<PoolPaket> PoolPakete(db::Connection& c);
// The processes of a package ordered by surname, first name, birth date; with a date,
// those put aside beyond it are left out.
std::vector<ImportPoolVorgang> PoolVorgaenge(db::Connection& c, const PoolPaket& paket,
                                             std::optional<db::Date> datum);

// The process's row of the process list (all its columns), open on that row: what the
// placeholders of a message template are filled from.
std::unique_ptr<db::Dataset> VorgangDatensatz(db::Connection& c, const ImportPoolVorgang& v);

// The kind of a process.
TImportPoolTyp Klassifiziere(db::Connection& c, const ImportPoolVorgang& v);

// The local record a process is compared with: its person when known locally, else
// the local person with the same first name, surname, birth date, sex and first club.
std::int64_t EigenePersonSuchen(Tdm1& dm, TdmImport1& imp, const ImportPoolVorgang& v);

struct EigenerDatensatz {
    std::int64_t PersonID = 0;
    int ErstVereinID = 0;
    int ErstVereinID1 = 0;  // first club of the active pass
    std::string Namen, Titel, Vorname, Strasse, PLZ, Ort, VereinName, Passnummer;
    std::optional<db::Date> Geburtsdatum;
    int Geschlecht = 0;
    int VereinNr = 0;
};
std::optional<EigenerDatensatz> EigenerDatensatzLesen(db::Connection& c, std::int64_t PersonID,
                                                      bool ausPass);

// Which fields of the received record differ from the own one. Texts compare exactly.
struct Markierungen {
    bool Vorname = false, Nachname = false, Geburtsdatum = false, Geschlecht = false,
         Strasse = false, PlzOrt = false, Passnummer = false, Erstverein = false, ID = false;
    bool irgendeine() const {
        return Vorname || Nachname || Geburtsdatum || Geschlecht || Strasse || PlzOrt ||
               Passnummer || Erstverein || ID;
    }
};
// `personenErstverein`: compare the persons' first clubs (tabs "kritische Felder" and
// "Zweitmitgliedschaft"), else those of the applications.
Markierungen Vergleiche(const ImportPoolVorgang& gemeldet, const EigenerDatensatz& eigen,
                        bool personenErstverein);

// The document bits of a pass application: 1 form, 2 old pass, 4 loss declaration.
enum DokumentBit { dbAntrag = 1, dbPass = 2, dbVerlust = 4 };
int DokumentStatus(db::Connection& c, const ImportPoolVorgang& v);
// One button pressed: toggles its bit ("Pass" and "Verlust" exclude each other).
int DokumentUmschalten(int status, DokumentBit bit);
void DokumentStatusSpeichern(db::Connection& c, const ImportPoolVorgang& v, int status);
inline bool DokumenteVollstaendig(int status) {
    return (status & dbAntrag) != 0 && (status & (dbPass | dbVerlust)) != 0;
}

// A local person occurs in at least two pool person rows (all packages).
bool WeitereVorgaenge(db::Connection& c, std::int64_t PersonID);

// The active clubs of a leaving person besides the first one ("weitere aktive
// Zweitvereinsmitgliedschaften"): club number, name and entry date.
struct WeitereMitgliedschaft {
    int VereinNr = 0;
    std::string VereinName;
    std::optional<db::Date> Eintritt;
};
std::vector<WeitereMitgliedschaft> WeitereAktiveMitgliedschaften(db::Connection& c,
                                                                 const ImportPoolVorgang& v);

// One line of the second-club comparison: a received entry of the application and
// the own person's entry of the same discipline on its active pass.
struct ZVVergleich {
    std::int64_t IpPassdatenZVID = 0;  // 0: only a local entry
    int DisziplinID = 0;
    std::string DisziplinNr, Disziplin;
    int VereinNrAntrag = 0, VereinNrPass = 0, VereinIDAntrag = 0;
    std::string VereinnameAntrag, VereinnamePass;
    int Status = 0;        // -1 only local, 1 only received, 0 same club, 2 other club
    int LoeschStatus = 0;  // 1 may be deleted, 2 marked deleted
};
std::vector<ZVVergleich> ZVVergleichen(Tdm1& dm, TdmImport1& imp, const ImportPoolVorgang& v,
                                       std::int64_t eigenePersonID,
                                       const std::vector<int>& ZVAnlegeListe);
// "ZVE löschen": toggles the deletion mark of a received entry.
void ZVLoeschenUmschalten(db::Connection& c, std::int64_t IpPassdatenZVID);

// The received history of the process's person, latest first.
struct HistorieZeile {
    std::string NamenAlt, NamenNeu, VornameAlt, VornameNeu, Bemerkung, GeaendertAm;
    std::optional<db::Date> GeburtsdatumAlt, GeburtsdatumNeu;
    int GeschlechtAlt = 0, GeschlechtNeu = 0;
    int VornameAendTyp = 0, NamenAendTyp = 0, GeburtsdatumAendTyp = 0;
};
std::vector<HistorieZeile> PoolHistorie(db::Connection& c, const ImportPoolVorgang& v);
// The reason names without their prefixes ("Tippfehler", "Heirat"); empty for 0.
std::string VornameGrund(int t);
std::string NachnameGrund(int t);
std::string AllgemeinGrund(int t);

}  // namespace ymo::client::importpool
