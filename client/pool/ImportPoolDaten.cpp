/*
 * Reads the import pool and the local tables for the window, and works out what a received process
 * means beside the local data. PoolPakete supplies the packages, PoolVorgaenge turns one package
 * into process rows, and such a row is then the key for the classification, the search for the
 * local person, the document status and the second-club comparison. Nothing is cached between
 * calls, so a change shows only after the data is read again. The two functions that write,
 * DokumentStatusSpeichern and ZVLoeschenUmschalten, start no transaction of their own.
 */
#include "client/pool/ImportPoolDaten.h"

#include <algorithm>

#include "platform/db/Statement.h"

namespace ymo::client::importpool {

namespace {

using Params = std::vector<std::pair<std::string, db::Value>>;

// On some platforms std::int64_t is long, a type distinct from long long; the cast gives bound ids
// the same type everywhere.
long long i64(std::int64_t v) {
    return static_cast<long long>(v);
}

// Runs a query and hands each row to `zeile`.
template <class F>
void jedeZeile(db::Connection& c, const std::string& sql, const Params& p, F&& zeile) {
    // With an empty result `zeile` is not called at all, so callers set up their "not found" value
    // before the call. The row belongs to the open statement and changes with the next fetch, so
    // callbacks copy out what they need.
    db::Statement st(c, sql);
    for (const auto& [n, v] : p)
        st.set(n, v);
    st.execute();
    while (st.fetch())
        zeile(st);
    st.close();
}

// NULL becomes an empty string, so a NULL column and an empty one count as equal when records are
// compared later.
std::string text(db::Statement& st, const char* name) {
    return st.value(name).asStringOr("");
}
// NULL becomes 0, which the callers treat as "no id". The value is narrowed to int; person, pass
// and membership ids are read as 64-bit values instead.
int zahl(db::Statement& st, const char* name) {
    return static_cast<int>(st.value(name).asInt64Or(0));
}
// NULL stays an empty optional, because a missing date carries meaning here: a membership without
// an exit date is still active.
std::optional<db::Date> datum(db::Statement& st, const char* name) {
    auto v = st.value(name);
    return v.isNull() ? std::nullopt : std::optional<db::Date>(v.asDate());
}

}  // namespace

// The counts are separate subqueries, not joins. Joining would multiply them: 2 persons and 3
// passes in one package would be counted as 6 each, and a package without rows in one of the
// tables could drop out of the list.
std::vector<PoolPaket> PoolPakete(db::Connection& c) {
    std::vector<PoolPaket> r;
    jedeZeile(c,
              "SELECT P.POOLPAKETID, P.POSTFACHPAKETID, P.ZEITPUNKT, P.ABSENDERTYP, "
              "P.ABSENDERNR, P.ABSENDERNAME, P.MITGLIEDSVERWALTERMITTEILUNG, "
              "(SELECT COUNT(*) FROM IPPERSONEN X WHERE X.POOLPAKETID = P.POOLPAKETID) AS PERS, "
              "(SELECT COUNT(*) FROM IPPASSDATEN X WHERE X.POOLPAKETID = P.POOLPAKETID) AS PASS, "
              "(SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN X WHERE X.POOLPAKETID = P.POOLPAKETID) "
              "AS MITGL, (SELECT COUNT(*) FROM IPKONTAKTE X WHERE X.POOLPAKETID = "
              "P.POOLPAKETID) AS KNTKT FROM POOLPAKETE P ORDER BY P.POOLPAKETID",
              {}, [&](db::Statement& st) {
                  PoolPaket p;
                  p.PoolPaketID = zahl(st, "POOLPAKETID");
                  p.PostfachPaketID = zahl(st, "POSTFACHPAKETID");
                  auto z = st.value("ZEITPUNKT");
                  // A package without a time stamp keeps the default of GesendetAm.
                  if (!z.isNull())
                      p.GesendetAm = z.asTimestamp().toGerman();
                  p.AbsenderTyp = zahl(st, "ABSENDERTYP");
                  p.AbsenderNr = zahl(st, "ABSENDERNR");
                  p.AbsenderName = text(st, "ABSENDERNAME");
                  p.Mitteilung = text(st, "MITGLIEDSVERWALTERMITTEILUNG");
                  p.Pers = zahl(st, "PERS");
                  p.Pass = zahl(st, "PASS");
                  p.Mitgl = zahl(st, "MITGL");
                  p.Kntkt = zahl(st, "KNTKT");
                  r.push_back(std::move(p));
              });
    return r;
}

// Returns the package's processes, one per row of the IMPORTPOOL procedure. A missing `stichtag`
// is bound as NULL. The three ids at the end of the sort order keep people with the same name and
// birth date in a fixed order.
std::vector<ImportPoolVorgang> PoolVorgaenge(db::Connection& c, const PoolPaket& paket,
                                             std::optional<db::Date> stichtag) {
    std::vector<ImportPoolVorgang> r;
    jedeZeile(c,
              "SELECT * FROM IMPORTPOOL(:K, :D) ORDER BY NAMEN, VORNAME, GEBURTSDATUM, IPPERSONID, "
              "IPPASSDATENID, IPMITGLIEDSCHAFTID",
              {{"K", paket.PoolPaketID}, {"D", stichtag ? db::Value(*stichtag) : db::Value()}},
              [&](db::Statement& st) {
                  ImportPoolVorgang v;
                  // Package number and sender come from the `paket` passed in, not from the query,
                  // so the later steps can use the process without the package.
                  v.PoolPaketID = paket.PoolPaketID;
                  v.AbsenderTyp = paket.AbsenderTyp;
                  v.AbsenderNr = paket.AbsenderNr;
                  v.IpPersonID = st.value("IPPERSONID").asInt64Or(0);
                  v.PersonID = st.value("PERSONID").asInt64Or(0);
                  v.ErstVereinID = zahl(st, "ERSTVEREINID");
                  v.IpPassdatenID = st.value("IPPASSDATENID").asInt64Or(0);
                  v.PassdatenID = st.value("PASSDATENID").asInt64Or(0);
                  // NULL becomes -1 and not 0, so a row without an application type stays distinct
                  // from any real type number.
                  v.AntragsTyp = static_cast<int>(st.value("ANTRAGSTYP").asInt64Or(-1));
                  v.ErstVereinID1 = zahl(st, "ERSTVEREINID_1");
                  v.IpMitgliedschaftID = st.value("IPMITGLIEDSCHAFTID").asInt64Or(0);
                  v.MitgliedschaftID = st.value("MITGLIEDSCHAFTID").asInt64Or(0);
                  v.VereinID = zahl(st, "VEREINID");
                  v.AustrittVerein = datum(st, "AUSTRITTVEREIN");
                  v.Namen = text(st, "NAMEN");
                  v.Titel = text(st, "TITEL");
                  v.Vorname = text(st, "VORNAME");
                  v.Strasse = text(st, "STRASSE");
                  v.PLZ = text(st, "PLZ");
                  v.Ort = text(st, "ORT");
                  v.Passnummer = text(st, "PASSNUMMER");
                  v.Geburtsdatum = datum(st, "GEBURTSDATUM");
                  v.Geschlecht = zahl(st, "GESCHLECHT");
                  r.push_back(std::move(v));
              });
    return r;
}

// Finds the row of `v` again by its three pool ids. PoolVorgaenge reads a NULL id as 0, and in SQL
// NULL = 0 is not true, hence the COALESCE: a process with person 12, no pass and membership 7 is
// looked up as 12, 0, 7. The dataset is returned open and belongs to the caller.
std::unique_ptr<db::Dataset> VorgangDatensatz(db::Connection& c, const ImportPoolVorgang& v) {
    auto d = std::make_unique<db::Dataset>(c);
    d->setSql(
        "SELECT * FROM IMPORTPOOL(:K, NULL) WHERE COALESCE(IPPERSONID, 0) = :I AND "
        "COALESCE(IPPASSDATENID, 0) = :P AND COALESCE(IPMITGLIEDSCHAFTID, 0) = :M");
    d->setParam("K", v.PoolPaketID);
    d->setParam("I", i64(v.IpPersonID));
    d->setParam("P", i64(v.IpPassdatenID));
    d->setParam("M", i64(v.IpMitgliedschaftID));
    d->open();
    return d;
}

// Decides the kind from three facts: whether there is a pass application, whether there is a
// membership, and whether that membership already exists locally.
TImportPoolTyp Klassifiziere(db::Connection& c, const ImportPoolVorgang& v) {
    // Three states must stay apart: no value means no local membership, a NULL value means a local
    // one without exit date, and a date means a local one that has ended.
    std::optional<db::Value> lokalAustritt;  // set when the membership exists locally
    if (v.hatMitgliedschaft())
        jedeZeile(c, "SELECT AUSTRITTVEREIN FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M",
                  {{"M", i64(v.MitgliedschaftID)}},
                  [&](db::Statement& st) { lokalAustritt = st.value(0); });
    if (!v.hatPass()) {
        if (!v.hatMitgliedschaft())
            return iptKritischeAenderung;
        // A membership that is unknown locally and comes without an application is a new second
        // membership.
        if (!lokalAustritt)
            return iptZweitmitglied;
        // Only the years are compared. A received exit on 31.12.2023 against a local one on
        // 30.06.2023 is no new exit and falls through to the critical change; against 2022 or no
        // local exit it is one. The NULL test must come first, since asDate needs a value.
        if (v.AustrittVerein &&
            (lokalAustritt->isNull() || lokalAustritt->asDate().year != v.AustrittVerein->year))
            return iptAustritt;
        return iptKritischeAenderung;
    }
    // A first issue decides alone, whatever the membership says. Type 2 counts as a first
    // membership only if it brings a membership that does not exist locally; every other
    // application is a plain pass application.
    if (v.AntragsTyp == atErstausstellung)
        return iptErstmitglied;
    if (v.AntragsTyp == 2 && v.hatMitgliedschaft() && !lokalAustritt)
        return iptErstmitglied;
    return iptPassantrag;
}

// Looks for the local person, first by the received id and then by name, birth date, sex and first
// club. The second way is tried only with a birth date and a first club present. 0 means no match
// was found.
std::int64_t EigenePersonSuchen(Tdm1& dm, TdmImport1& imp, const ImportPoolVorgang& v) {
    if (v.PersonID > 0 && dm.existsPersonID(v.PersonID))
        return v.PersonID;
    std::int64_t id = 0;
    if (v.Geburtsdatum && v.ErstVereinID > 0 &&
        imp.existsPersonErstvereinID(v.Vorname, v.Namen, *v.Geburtsdatum, v.Geschlecht == 1,
                                     v.ErstVereinID, id))
        return id;
    return 0;
}

// Returns nothing for an id of 0 or below, without a query, and also when the procedure yields no
// row. FIRST 1 limits the result to a single record.
std::optional<EigenerDatensatz> EigenerDatensatzLesen(db::Connection& c, std::int64_t PersonID,
                                                      bool ausPass) {
    std::optional<EigenerDatensatz> r;
    if (PersonID <= 0)
        return r;
    jedeZeile(c, "SELECT FIRST 1 * FROM PERSONAUSPASS(:P, :A)",
              {{"P", i64(PersonID)}, {"A", ausPass ? 1 : 0}}, [&](db::Statement& st) {
                  EigenerDatensatz e;
                  e.PersonID = st.value("PERSONID").asInt64Or(0);
                  e.ErstVereinID = zahl(st, "ERSTVEREINID");
                  e.ErstVereinID1 = zahl(st, "ERSTVEREINID_1");
                  e.Namen = text(st, "NAMEN");
                  e.Titel = text(st, "TITEL");
                  e.Vorname = text(st, "VORNAME");
                  e.Geburtsdatum = datum(st, "GEBURTSDATUM");
                  e.Geschlecht = zahl(st, "GESCHLECHT");
                  e.Strasse = text(st, "STRASSE");
                  e.PLZ = text(st, "PLZ");
                  e.Ort = text(st, "ORT");
                  e.VereinNr = zahl(st, "VEREINNR");
                  e.VereinName = text(st, "VEREINNAME");
                  e.Passnummer = text(st, "PASSNUMMER");
                  r = std::move(e);
              });
    return r;
}

// Each flag set means the received and the own value differ. Two missing birth dates count as
// equal, one missing date as a difference. The title shares the flag of the first name, and
// postcode and town share one flag.
Markierungen Vergleiche(const ImportPoolVorgang& g, const EigenerDatensatz& e,
                        bool personenErstverein) {
    Markierungen m;
    m.Vorname = g.Vorname != e.Vorname || g.Titel != e.Titel;
    m.Nachname = g.Namen != e.Namen;
    m.Geburtsdatum = g.Geburtsdatum != e.Geburtsdatum;
    m.Geschlecht = g.Geschlecht != e.Geschlecht;
    m.Strasse = g.Strasse != e.Strasse;
    m.PlzOrt = g.PLZ != e.PLZ || g.Ort != e.Ort;
    // An empty received pass number is no contradiction to the local one, so it is not marked.
    m.Passnummer = !g.Passnummer.empty() && g.Passnummer != e.Passnummer;
    // The caller chooses which pair of first clubs counts: that of the person records or that of
    // the pass data.
    m.Erstverein =
        personenErstverein ? g.ErstVereinID != e.ErstVereinID : g.ErstVereinID1 != e.ErstVereinID1;
    // Marks an own record found under another id. With received id 0 and own id 42 the flag is
    // set; without an own record it stays off.
    m.ID = e.PersonID > 0 && e.PersonID != g.PersonID;
    return m;
}

// Combines the stored bits with those that follow from the application type. The added bits are
// only in the result; the table changes only through DokumentStatusSpeichern. Without a pass
// application the status is 0.
int DokumentStatus(db::Connection& c, const ImportPoolVorgang& v) {
    if (!v.hatPass())
        return 0;
    int status = static_cast<int>(
        c.scalar("SELECT BEARBEITUNGSSTATUS FROM IPPASSDATEN WHERE IPPASSDATENID = :I",
                 {{"I", i64(v.IpPassdatenID)}})
            .asInt64Or(0));
    // A first issue has no old pass to send; without second-club entries it needs
    // no signed form either.
    if (v.AntragsTyp == atErstausstellung) {
        status |= dbPass;
        // Second-club entries hang on the package number together with PASSDATENID, not on
        // IPPASSDATENID, so both are needed to count them.
        if (c.scalar("SELECT COUNT(*) FROM IPPASSDATENZV WHERE POOLPAKETID = :K AND "
                     "PASSDATENID = :D",
                     {{"K", v.PoolPaketID}, {"D", i64(v.PassdatenID)}})
                .asInt64() == 0)
            status |= dbAntrag;
    } else if (v.AntragsTyp == 5) {
        // Type 5 gets the pass bit as well, but the form bit must still come from the stored
        // status.
        status |= dbPass;
    }
    return status;
}

// Flips one bit and keeps dbPass and dbVerlust exclusive. If dbVerlust is set and dbPass is
// switched on, dbPass remains and dbVerlust goes; the other bits are untouched. Nothing is stored
// here.
int DokumentUmschalten(int status, DokumentBit bit) {
    status ^= bit;
    if (bit == dbPass)
        status &= ~dbVerlust;
    else if (bit == dbVerlust)
        status &= ~dbPass;
    return status;
}

// Replaces the whole status, so `status` must hold all bits that are to remain. A process without
// a pass application is skipped silently.
void DokumentStatusSpeichern(db::Connection& c, const ImportPoolVorgang& v, int status) {
    if (v.hatPass())
        c.execute("UPDATE IPPASSDATEN SET BEARBEITUNGSSTATUS = :S WHERE IPPASSDATENID = :I",
                  {{"S", status}, {"I", i64(v.IpPassdatenID)}});
}

// The limit is 2 because the current process has a row of its own in IPPERSONEN. There is no
// filter on the package, so processes of the same person in other packages count too.
bool WeitereVorgaenge(db::Connection& c, std::int64_t PersonID) {
    return c.scalar("SELECT COUNT(*) FROM IPPERSONEN WHERE PERSONID = :P", {{"P", i64(PersonID)}})
               .asInt64() >= 2;
}

// Lists the person's other memberships of type 0 without an exit date, leaving out the one in the
// process. The condition on ERSTVEREINID gives rows only if the process's club is the person's
// first club. The LEFT JOIN keeps a membership whose club record is missing, with number 0 and an
// empty name.
std::vector<WeitereMitgliedschaft> WeitereAktiveMitgliedschaften(db::Connection& c,
                                                                 const ImportPoolVorgang& v) {
    std::vector<WeitereMitgliedschaft> r;
    jedeZeile(c,
              "SELECT V.VEREINNR, V.VEREINNAME, M.EINTRITTVEREIN FROM MITGLIEDSCHAFTEN M "
              "JOIN PERSONEN P ON P.PERSONID = M.PERSONID LEFT JOIN VEREINE V ON V.VEREINID = "
              "M.VEREINID WHERE M.PERSONID = :P AND M.MITGLIEDSCHAFTID <> :M AND "
              "M.MITGLIEDSTYPID = 0 AND M.AUSTRITTVEREIN IS NULL AND P.ERSTVEREINID = :V "
              "ORDER BY V.VEREINNR",
              {{"P", i64(v.PersonID)}, {"M", i64(v.MitgliedschaftID)}, {"V", v.VereinID}},
              [&](db::Statement& st) {
                  r.push_back(
                      {zahl(st, "VEREINNR"), text(st, "VEREINNAME"), datum(st, "EINTRITTVEREIN")});
              });
    return r;
}

// Sets the second-club entries of the application beside those of the active pass, paired by
// discipline. Status 1 means only in the application, -1 only on the pass, 0 both with the same
// club, 2 both with different clubs. For example, discipline 5 with club 10 requested and club 12
// on the pass gives 2, and discipline 7 found only on the pass gives -1.
std::vector<ZVVergleich> ZVVergleichen(Tdm1& dm, TdmImport1& imp, const ImportPoolVorgang& v,
                                       std::int64_t eigenePersonID,
                                       const std::vector<int>& ZVAnlegeListe) {
    std::vector<ZVVergleich> r;
    auto& c = dm.FDConnection1();
    // For an id of 0 the number and name stay at their defaults; the pairing below relies on
    // number 0 meaning "no pass club yet".
    auto verein = [&](int id, int& nr, std::string& name) {
        if (id > 0)
            dm.getVereinInfoByID(id, nr, name);
    };
    auto disziplin = [&](ZVVergleich& z) {
        jedeZeile(c, "SELECT DISZIPLINNR, DISZIPLIN FROM DISZIPLINEN WHERE DISZIPLINID = :D",
                  {{"D", z.DisziplinID}}, [&](db::Statement& st) {
                      z.DisziplinNr = text(st, "DISZIPLINNR");
                      z.Disziplin = text(st, "DISZIPLIN");
                  });
    };
    if (v.hatPass())
        jedeZeile(c,
                  "SELECT IPPASSDATENZVID, DISZIPLINID, VEREINID, GELOESCHT FROM IPPASSDATENZV "
                  "WHERE POOLPAKETID = :K AND PASSDATENID = :D ORDER BY IPPASSDATENZVID",
                  {{"K", v.PoolPaketID}, {"D", i64(v.PassdatenID)}}, [&](db::Statement& st) {
                      ZVVergleich z;
                      z.IpPassdatenZVID = st.value("IPPASSDATENZVID").asInt64();
                      z.DisziplinID = zahl(st, "DISZIPLINID");
                      z.VereinIDAntrag = zahl(st, "VEREINID");
                      z.Status = 1;
                      z.LoeschStatus = zahl(st, "GELOESCHT");  // the mark, decided below
                      r.push_back(std::move(z));
                  });
    // Without an own person or an active pass the second query is skipped, and every application
    // entry keeps status 1.
    const std::int64_t aktiverPass =
        eigenePersonID > 0 ? dm.getPassdatenIDByPersonID(eigenePersonID) : 0;
    if (aktiverPass > 0)
        jedeZeile(c, "SELECT DISZIPLINID, VEREINID FROM PASSDATENZV WHERE PASSDATENID = :P",
                  {{"P", i64(aktiverPass)}}, [&](db::Statement& st) {
                      const int d = zahl(st, "DISZIPLINID");
                      ZVVergleich* z = nullptr;
                      // VereinNrPass == 0 passes over entries already paired, so two pass entries
                      // of one discipline do not land on the same row. If several free rows fit,
                      // the last one is taken.
                      for (auto& e : r)
                          if (e.DisziplinID == d && e.VereinNrPass == 0)
                              z = &e;
                      if (!z) {
                          r.push_back({});
                          // The pointer is taken after push_back, because growing the vector can
                          // move its elements.
                          z = &r.back();
                          z->DisziplinID = d;
                          z->Status = -1;
                      }
                      std::string name;
                      verein(zahl(st, "VEREINID"), z->VereinNrPass, name);
                      z->VereinnamePass = name;
                      // Club ids are compared here, while the row shows club numbers. A row that
                      // exists only on the pass keeps -1.
                      if (z->Status != -1)
                          z->Status = zahl(st, "VEREINID") == z->VereinIDAntrag ? 0 : 2;
                  });
    const bool dorv = dm.LizenzTyp() == ltDORV;
    for (auto& z : r) {
        disziplin(z);
        verein(z.VereinIDAntrag, z.VereinNrAntrag, z.VereinnameAntrag);
        // Rows without an id of their own come from the pass alone. There is no application entry
        // to delete, so they are left out of the decision.
        if (z.IpPassdatenZVID == 0) {
            z.LoeschStatus = 0;
            continue;
        }
        // LoeschStatus holds the stored mark up to here and the result from here on: 0 nothing to
        // delete, 1 can be marked for deletion, 2 is marked. The mark must therefore be saved
        // before the field is reset.
        const bool geloescht = z.LoeschStatus != 0;
        z.LoeschStatus = 0;
        const bool gelistet = std::find(ZVAnlegeListe.begin(), ZVAnlegeListe.end(),
                                        z.VereinIDAntrag) != ZVAnlegeListe.end();
        // Deletion is not offered if the person is already an active member of the club or the
        // club is on the list for a new second membership. An existing mark then shows as 0 too,
        // though it stays in the table.
        if (gelistet || imp.existsAktiveMitgliedschaft(z.VereinIDAntrag, v.PersonID))
            continue;
        if (geloescht)
            z.LoeschStatus = 2;
        else if (dorv || dm.getGauIdByVereinID(z.VereinIDAntrag) == dm.LizenzGauID())
            z.LoeschStatus = 1;
    }
    // The sort comes last because `disziplin` fills in the numbers only in the loop above. Being
    // stable, it keeps application entries ahead of pass-only ones with the same number.
    std::stable_sort(r.begin(), r.end(), [](const ZVVergleich& a, const ZVVergleich& b) {
        return a.DisziplinNr < b.DisziplinNr;
    });
    return r;
}

// The database flips the mark in one statement, so no earlier read is needed. Any value other than
// 1, NULL included, becomes 1.
void ZVLoeschenUmschalten(db::Connection& c, std::int64_t IpPassdatenZVID) {
    c.execute(
        "UPDATE IPPASSDATENZV SET GELOESCHT = CASE WHEN GELOESCHT = 1 THEN 0 ELSE 1 END WHERE "
        "IPPASSDATENZVID = :I",
        {{"I", i64(IpPassdatenZVID)}});
}

// Returns the changes recorded for this person in this package, newest first. A row without a
// change time keeps the default of GeaendertAm.
std::vector<HistorieZeile> PoolHistorie(db::Connection& c, const ImportPoolVorgang& v) {
    std::vector<HistorieZeile> r;
    jedeZeile(c,
              "SELECT * FROM IPPERSONENHISTORY WHERE POOLPAKETID = :K AND PERSONID = :P ORDER "
              "BY GEAENDERTAM DESC",
              {{"K", v.PoolPaketID}, {"P", i64(v.PersonID)}}, [&](db::Statement& st) {
                  HistorieZeile h;
                  h.NamenAlt = text(st, "NAMENALT");
                  h.NamenNeu = text(st, "NAMENNEU");
                  h.VornameAlt = text(st, "VORNAMEALT");
                  h.VornameNeu = text(st, "VORNAMENEU");
                  h.Bemerkung = text(st, "BEMERKUNG");
                  auto am = st.value("GEAENDERTAM");
                  if (!am.isNull())
                      h.GeaendertAm = am.asTimestamp().toGerman();
                  h.GeburtsdatumAlt = datum(st, "GEBURTSDATUMALT");
                  h.GeburtsdatumNeu = datum(st, "GEBURTSDATUMNEU");
                  h.GeschlechtAlt = zahl(st, "GESCHLECHTALT");
                  h.GeschlechtNeu = zahl(st, "GESCHLECHTNEU");
                  h.VornameAendTyp = zahl(st, "VORNAMEAENDTYP");
                  h.NamenAendTyp = zahl(st, "NAMENAENDTYP");
                  h.GeburtsdatumAendTyp = zahl(st, "GEBURTSDATUMAENDTYP");
                  r.push_back(std::move(h));
              });
    return r;
}

namespace {
// Index 0 stands for "no reason". Numbers outside the list also give an empty text: with four
// entries, 3 gives the last one and 4 gives "".
std::string grund(int t, std::initializer_list<const char*> namen) {
    if (t <= 0 || t >= static_cast<int>(namen.size()))
        return "";
    return *(namen.begin() + t);
}
}  // namespace

std::string VornameGrund(int t) {
    return grund(t, {"", "Tippfehler", "Vertauscht", "Sonstiges"});
}
// The same number means different things in the three lists: "Sonstiges" is 3 for first names, 4
// for surnames and 2 in the general list. A stored number must be read with the list of its own
// field.
std::string NachnameGrund(int t) {
    return grund(t, {"", "Tippfehler", "Vertauscht", "Heirat", "Sonstiges"});
}
std::string AllgemeinGrund(int t) {
    return grund(t, {"", "Tippfehler", "Sonstiges"});
}

}  // namespace ymo::client::importpool
