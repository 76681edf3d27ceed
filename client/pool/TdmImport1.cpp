/*
 * Moves received rows from the pool tables into the local tables and deletes each pool row once it
 * is dealt with; what stays in the pool waits for a decision. lesen copies a result into memory,
 * merge builds and caches the writing statements, and anwenden binds one row to such a statement.
 * importPoolPaket takes in what needs no decision, and insertPersonPass takes in one pass
 * application. The methods for single processes carry out a decision, and some then call
 * importPoolPaket so that dependent rows follow. autoImportAll runs the packages first, then the
 * passes, then the cleanup.
 */
#include "client/pool/TdmImport1.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "client/exchange/LocalCatalogue.h"
#include "platform/db/DbError.h"

namespace ymo::client::importpool {

TdmImport1* dmImport1 = nullptr;

using Params = std::vector<std::pair<std::string, db::Value>>;

namespace {

// The lambda takes unsigned char because std::toupper is undefined for negative values, which the
// bytes of an umlaut can be in a plain char.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool enthalten(const std::vector<std::string>& liste, const std::string& name) {
    const std::string u = upper(name);
    return std::any_of(liste.begin(), liste.end(),
                       [&](const std::string& e) { return upper(e) == u; });
}

std::string zweistellig(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// std::int64_t is long on some platforms and long long on others; the cast hands db::Value the
// same type everywhere.
long long i64(std::int64_t v) {
    return static_cast<long long>(v);
}

// The pool table of a local table and its own key column.
std::string ipTabelle(const std::string& table) {
    return "IP" + table;
}
// The regular key is IP, the table name and ID. The listed tables deviate by using the singular,
// so KONTAKTE gives IPKONTAKTID. The result goes into ORDER BY and DELETE texts, so another table
// with an irregular key needs its own entry here.
std::string ipSchluessel(const std::string& table) {
    if (table == "PERSONENHISTORY")
        return "IPPERSONHISTORYID";
    if (table == "KONTAKTE")
        return "IPKONTAKTID";
    if (table == "PERSONEN")
        return "IPPERSONID";
    if (table == "MITGLIEDSCHAFTEN")
        return "IPMITGLIEDSCHAFTID";
    if (table == "MITGLIEDSTYPEN")
        return "IPMITGLIEDSTYPID";
    return "IP" + table + "ID";  // IPPASSDATENID, IPPASSDATENZVID, IPBANKDATENID
}

}  // namespace

// ---- rows in memory ------------------------------------------------------------------------

int PoolRows::index(const std::string& name) const {
    // Only the wanted name is folded, because lesen has already stored the column names in upper
    // case. The result is -1 for a column the query did not return.
    const std::string u = upper(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == u)
            return static_cast<int>(i);
    return -1;
}

// A column that is missing from the result reads as a null value, just like a NULL in the row, so
// callers cannot tell the two apart here; those who must, ask index. A row number beyond the end
// throws.
db::Value PoolRows::get(size_t row, const std::string& name) const {
    int i = index(name);
    return i < 0 ? db::Value() : rows.at(row)[static_cast<size_t>(i)];
}

// ---- merge statements ----------------------------------------------------------------------

struct TdmImport1::Merge {
    std::string table;
    std::string key;  // the local key column, named in the log
    std::unique_ptr<db::Statement> st;
    // The columns in the order of the placeholders: entry i is the name of parameter i in st.
    // anwenden binds by this position, so list and SQL text must be built together.
    std::vector<std::string> params;
};

// The ignore list names the columns that a reduced merge leaves out, so the local value survives.
// The capture column of the own level belongs to it: a received stamp must not pass for a local
// one, and step 6 of importPoolPaket finds rows to stamp by their NULL. At other licence types
// fErfassungsSpalte stays empty and that step is skipped.
TdmImport1::TdmImport1(Tdm1& dm) : dm_(dm) {
    fIgnoreFieldList = {"ERSTVEREINID", "IPCACHE", "ZVVORHANDEN", "AUSTRITTSGRUND"};
    if (dm_.LizenzTyp() == ltGau) {
        fIgnoreFieldList.push_back("ERFASSUNGGAU");
        fErfassungsSpalte = "ERFASSUNGGAU";
    } else if (dm_.LizenzTyp() == ltDORV) {
        fIgnoreFieldList.push_back("ERFASSUNGDORV");
        fIgnoreFieldList.push_back("NEUANLAGE");
        fErfassungsSpalte = "ERFASSUNGDORV";
    }
    fIpTableList = {"MITGLIEDSCHAFTEN"};
    fIpTableListIntern = {"MITGLIEDSCHAFTEN", "MITGLIEDSTYPEN", "MITGLIEDSCHAFTEN", "BANKDATEN",
                          "PERSONENHISTORY"};
}

// The global is cleared only when it points to this object, so the end of a second instance does
// not take away the registered one.
TdmImport1::~TdmImport1() {
    if (dmImport1 == this)
        dmImport1 = nullptr;
}

// Statements are cached by their SQL text and come back closed and without parameters. The same
// text gives the same object, so a caller must be done with the returned statement before anything
// else asks for that text. Values belong in parameters; written into the text, they would add a
// cache entry for each value.
db::Statement& TdmImport1::prepared(const std::string& sql) {
    auto& st = statements_[sql];
    if (!st)
        st = std::make_unique<db::Statement>(conn(), sql);
    st->close();
    st->clearParams();
    return *st;
}

// The whole result is copied into memory before it is returned. Callers can therefore delete the
// rows they walk over, or run the same query again inside their loop, without disturbing an open
// cursor. The column names are filled even when no row comes back, which importPoolPaket uses to
// ask whether a table has a certain column.
PoolRows TdmImport1::lesen(const std::string& sql, const Params& p) {
    auto& st = prepared(sql);
    for (const auto& [n, v] : p)
        st.set(n, v);
    st.execute();
    PoolRows r;
    for (const auto& f : st.fields())
        r.names.push_back(upper(f.name));
    while (st.fetch()) {
        std::vector<db::Value> row;
        row.reserve(r.names.size());
        for (size_t i = 0; i < r.names.size(); ++i)
            row.push_back(st.value(i));
        r.rows.push_back(std::move(row));
    }
    return r;
}

std::vector<std::string> TdmImport1::ignoreMit(const std::string& zusaetzlich) const {
    std::vector<std::string> l{zusaetzlich};
    l.insert(l.end(), fIgnoreFieldList.begin(), fIgnoreFieldList.end());
    return l;
}

// Returns the cached statement that writes a table. Voll takes nearly all local columns and
// disregards the list; Reduziert leaves the listed columns out of the SQL. The list is part of the
// cache key, so MITGLIEDSCHAFTEN with and without PERSONID in it are two statements. The reference
// stays valid when more merges are added, because the map holds pointers; importPoolPaket keeps
// two of them at once.
TdmImport1::Merge& TdmImport1::merge(const std::string& table, MergeArt art,
                                     const std::vector<std::string>& ignoriert) {
    std::string schluessel = table + (art == MergeArt::Voll ? "|V|" : "|R|");
    if (art == MergeArt::Reduziert)
        for (const auto& i : ignoriert)
            schluessel += upper(i) + ",";
    // This reference is filled only at the end. If the table is missing and the code throws, an
    // empty entry stays behind and the next call simply builds the statement again.
    auto& m = merges_[schluessel];
    if (m)
        return *m;
    // The statement is built from the local catalogue only: names received from
    // outside never reach the SQL text.
    auto spalten = exchange::LocalColumns(conn(), table);
    if (spalten.empty())
        throw std::runtime_error("Die Tabelle " + table + " ist in der Datenbank nicht vorhanden.");
    auto merge = std::make_unique<Merge>();
    merge->table = table;
    auto key = exchange::LocalPrimaryKey(conn(), table);
    merge->key = key.empty() ? spalten.front() : key.front();
    for (const auto& s : spalten) {
        if (s == "IPCACHE")
            continue;
        // The pass merge leaves the title alone; the folded name is the trigger's.
        if (table == "PASSDATEN" && (s == "TITEL" || s == "NAMENEX"))
            continue;
        if (art == MergeArt::Reduziert && enthalten(ignoriert, s))
            continue;
        merge->params.push_back(s);
    }
    std::string cols, vals;
    for (const auto& s : merge->params) {
        cols += (cols.empty() ? "" : ",") + s;
        vals += (vals.empty() ? ":" : ",:") + s;
    }
    // Without a MATCHING clause Firebird looks for the existing row by primary key, so the table
    // needs one and the key must be among the columns. A column left out of the text keeps its
    // local value on an update. On an insert it gets its default, which is why the choice between
    // full and reduced merge matters for new rows.
    merge->st = std::make_unique<db::Statement>(
        conn(), "update or insert into\n" + table + " ( " + cols + ")\nVALUES ( " + vals + ")");
    m = std::move(merge);
    return *m;
}

// Binds one pool row and executes the merge. A column named in ignoriert, or absent from the pool
// table, is bound as NULL and so overwrites the local value; to keep a local value, the column has
// to be left out when the merge is built. The pool row itself stays, and the caller deletes it
// afterwards.
void TdmImport1::anwenden(Merge& m, const PoolRows& pool, size_t row, int uebertragen,
                          const std::vector<std::string>& ignoriert,
                          const std::map<std::string, db::Value>& setzen) {
    for (size_t i = 0; i < m.params.size(); ++i) {
        const auto& name = m.params[i];
        int quelle = pool.index(name);
        if (enthalten(ignoriert, name) || quelle < 0)
            m.st->set(i, db::Value());
        else
            m.st->set(i, pool.rows[row][static_cast<size_t>(quelle)]);
    }
    // These values come after the row and win over what was received. A name without a parameter
    // in this merge is passed over silently, so setting ERSTVEREINID has an effect with a full
    // merge but none with a reduced one that ignores it. UEBERTRAGEN is bound last and wins over
    // both.
    for (const auto& [name, v] : setzen)
        if (m.st->paramIndex(name) >= 0)
            m.st->set(name, v);
    if (m.st->paramIndex("UEBERTRAGEN") >= 0)
        m.st->set("UEBERTRAGEN", uebertragen);
    m.st->execute();
}

// Table and column names go straight into the SQL text, so they must come from this code and not
// from received data. Callers pass the pool's own key rather than the local id: if a package holds
// the same local id twice, only the row just handled disappears.
void TdmImport1::poolZeileLoeschen(const std::string& iptable, const std::string& keycol,
                                   const db::Value& key) {
    auto& st = prepared("DELETE FROM " + iptable + " WHERE " + keycol + " = :K");
    st.set("K", key);
    st.execute();
}

// ---- import log ----------------------------------------------------------------------------

std::string TdmImport1::ImportLogFileName() const {
    // The log lies beside the ini file and takes its name: client.ini gives client.import.log.
    std::filesystem::path p(dm_.IniFileName());
    p.replace_extension(".import.log");
    return p.string();
}

// The file is opened for appending at the first message and then stays open for the life of the
// object. The start line therefore marks the first message of this object, and later runs of the
// same object continue below it without a new one.
void TdmImport1::WriteImportLog(const std::string& Msg) {
    if (!fImportLogFile) {
        fImportLogFile =
            std::make_unique<std::ofstream>(ImportLogFileName(), std::ios::app | std::ios::binary);
        const auto n = dm_.now();
        *fImportLogFile << "+++ Start Import: " << zweistellig(n.date.day) << "."
                        << zweistellig(n.date.month) << "." << n.date.year << " "
                        << zweistellig(n.time.hour) << ":" << zweistellig(n.time.minute) << ":"
                        << zweistellig(n.time.second) << "\n";
    }
    // Each line goes to the file at once: a run that dies leaves its last line.
    *fImportLogFile << Msg << "\n";
    fImportLogFile->flush();
}

// The id is passed separately because the row in memory can still hold the one from before a
// replacement by updateIpPersonID.
std::string TdmImport1::personZeile(const PoolRows& rows, size_t row, std::int64_t PersonID) {
    return "Person: #" + std::to_string(PersonID) + ": " + rows.get(row, "NAMEN").asString() + " " +
           rows.get(row, "VORNAME").asString();
}

// ---- look-ups ------------------------------------------------------------------------------

std::int64_t TdmImport1::updateIpPersonID(int PoolPaketID, std::int64_t PersonIDalt,
                                          std::int64_t PersonIDneu) {
    // Returns the id to go on with. With old id 500, a new id of 0 or 500 changes nothing and
    // gives 500, while 812 runs the procedure for this package and gives 812. Rows read earlier
    // keep the old id in memory, so callers read them again or patch them before they write
    // PERSONID.
    if (PersonIDneu <= 0 || PersonIDneu == PersonIDalt)
        return PersonIDalt;
    WriteImportLog("P1: ersetze PersonID :#" + std::to_string(PersonIDalt) + " durch: #" +
                   std::to_string(PersonIDneu));
    auto& st = prepared("EXECUTE PROCEDURE UPDATEPERSONID(:PAKETID, :PERSONIDALT, :PERSONIDNEU)");
    st.set("PAKETID", PoolPaketID);
    st.set("PERSONIDALT", i64(PersonIDalt));
    st.set("PERSONIDNEU", i64(PersonIDneu));
    st.execute();
    st.close();
    return PersonIDneu;
}

// Every one of the five values must be equal for a match. PersonID is also written on failure,
// where it becomes 0.
bool TdmImport1::existsPersonErstvereinID(const std::string& Vorname, const std::string& Nachname,
                                          const db::Date& GebDatum, bool Geschlecht,
                                          int ErstVereinID, std::int64_t& PersonID) {
    auto r = lesen(
        "SELECT FIRST 1 PERSONID FROM PERSONEN WHERE VORNAME = :V AND NAMEN = :N AND "
        "GEBURTSDATUM = :G AND GESCHLECHT = :S AND ERSTVEREINID = :E",
        {{"V", Vorname},
         {"N", Nachname},
         {"G", GebDatum},
         {"S", Geschlecht ? 1 : 0},
         {"E", ErstVereinID}});
    PersonID = r.rows.empty() ? 0 : r.rows[0][0].asInt64();
    return !r.rows.empty();
}

// Both ends of the period count: an entry or an exit dated today still makes the membership
// active. An open exit is active too, while a row without an entry date never matches, since a
// comparison with NULL is not true.
bool TdmImport1::existsAktiveMitgliedschaft(int VereinID, std::int64_t PersonID) {
    return !lesen(
                "SELECT FIRST 1 1 FROM MITGLIEDSCHAFTEN WHERE VEREINID = :V AND PERSONID = :P "
                "AND EINTRITTVEREIN <= :H AND (AUSTRITTVEREIN IS NULL OR AUSTRITTVEREIN >= :H)",
                {{"V", VereinID}, {"P", i64(PersonID)}, {"H", heute()}})
                .rows.empty();
}

bool TdmImport1::existsAktiveIpMitgliedschaft(int PoolPaketID, int VereinID,
                                              std::int64_t PersonID) {
    return !lesen(
                "SELECT FIRST 1 1 FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :K AND "
                "VEREINID = :V AND PERSONID = :P AND EINTRITTVEREIN <= :H AND "
                "(AUSTRITTVEREIN IS NULL OR AUSTRITTVEREIN >= :H)",
                {{"K", PoolPaketID}, {"V", VereinID}, {"P", i64(PersonID)}, {"H", heute()}})
                .rows.empty();
}

// A missing pool person or an empty sex counts as true, so the duplicate search in importPassPaket
// always has a value to search with.
bool TdmImport1::getGeschlecht(int PaketID, std::int64_t PersonID) {
    auto r = lesen(
        "SELECT FIRST 1 GESCHLECHT FROM IPPERSONEN WHERE POOLPAKETID = :K AND "
        "PERSONID = :P",
        {{"K", PaketID}, {"P", i64(PersonID)}});
    if (r.rows.empty() || r.rows[0][0].isNull())
        return true;
    return r.rows[0][0].asInt64() != 0;
}

void TdmImport1::PersonZumUebertragenMarkieren(std::int64_t PersonID) {
    auto& st = prepared("UPDATE PERSONEN SET UEBERTRAGEN = 1 WHERE PERSONID = :P");
    st.set("P", i64(PersonID));
    st.execute();
}

bool TdmImport1::poolPersonVorhanden(int PaketID, std::int64_t PersonID) {
    return !lesen("SELECT FIRST 1 1 FROM IPPERSONEN WHERE POOLPAKETID = :K AND PERSONID = :P",
                  {{"K", PaketID}, {"P", i64(PersonID)}})
                .rows.empty();
}

// RDB$DATABASE has exactly one row, so the query returns one row if either EXISTS holds and none
// otherwise. The excluded pass is the one being handled, which is still in the pool at that
// moment. Callers that handle a membership pass 0 and delete their membership row beforehand,
// because memberships have no such exclusion.
bool TdmImport1::weitererVorgang(int PaketID, std::int64_t PersonID, std::int64_t ausserIpPass) {
    return !lesen(
                "SELECT FIRST 1 1 FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM IPPASSDATEN "
                "WHERE POOLPAKETID = :K AND PERSONID = :P AND IPPASSDATENID <> :X) OR EXISTS "
                "(SELECT 1 FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :K AND PERSONID = :P)",
                {{"K", PaketID}, {"P", i64(PersonID)}, {"X", i64(ausserIpPass)}})
                .rows.empty();
}

void TdmImport1::poolPersonLoeschenWennFertig(int PaketID, std::int64_t PersonID,
                                              std::int64_t ausserIpPass) {
    // The pool person goes only with its last process: another pass or membership of
    // the same person in the package still waits for a decision and needs it.
    if (weitererVorgang(PaketID, PersonID, ausserIpPass)) {
        WriteImportLog("Person: #" + std::to_string(PersonID) +
                       ": weiterer Pass oder weitere Mitgliedschaft existiert.");
        return;
    }
    auto& st = prepared("DELETE FROM IPPERSONEN WHERE POOLPAKETID = :K AND PERSONID = :P");
    st.set("K", PaketID);
    st.set("P", i64(PersonID));
    st.execute();
}

// ---- one package ---------------------------------------------------------------------------

void TdmImport1::importPoolPaket(int PoolPaketID, int AbsenderTyp) {
    // Rows from the own level are written with UEBERTRAGEN 0, rows from another level with 1. The
    // same flag decides below whether rows may have to wait: at the own level persons, contacts
    // and further tables go in without these checks.
    const bool S = gleicheEbene(AbsenderTyp);
    const int U = S ? 0 : 1;
    const Params paket{{"K", PoolPaketID}};

    // 1. Memberships that exist locally. A received membership never moves an existing
    // one to another person, hence PERSONID is left out of this merge.
    {
        const auto ignoriert = ignoreMit("PERSONID");
        auto& m = merge("MITGLIEDSCHAFTEN", MergeArt::Reduziert, ignoriert);
        auto pool = lesen(
            "SELECT * FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :K ORDER BY "
            "IPMITGLIEDSCHAFTID",
            paket);
        for (size_t r = 0; r < pool.rows.size(); ++r) {
            const auto ipKey = pool.get(r, "IPMITGLIEDSCHAFTID");
            auto lokal = lesen(
                "SELECT M.PERSONID, M.AUSTRITTVEREIN, P.ERSTVEREINID FROM MITGLIEDSCHAFTEN M "
                "LEFT JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE M.MITGLIEDSCHAFTID = :M",
                {{"M", pool.get(r, "MITGLIEDSCHAFTID")}});
            // A membership unknown here is only marked and stays in the pool. Step 3 can insert
            // it, after step 2 has had its turn at the person. It must not go through this merge,
            // which has no PERSONID and would create a membership without a person.
            if (lokal.rows.empty()) {
                auto& st = prepared(
                    "UPDATE IPMITGLIEDSCHAFTEN SET NEUANLAGE = 1 WHERE IPMITGLIEDSCHAFTID = :K");
                st.set("K", ipKey);
                st.execute();
                continue;
            }
            const std::int64_t person = lokal.rows[0][0].asInt64();
            // The local owner of the membership decides who the person is: if the pool calls the
            // person 500 and the membership belongs to 812 here, the package is changed to 812.
            // This comes before the exit check, so the ids agree even when the row is passed over.
            updateIpPersonID(PoolPaketID, pool.get(r, "PERSONID").asInt64(), person);
            const auto austritt = pool.get(r, "AUSTRITTVEREIN");
            // An exit is passed over here only if three things hold: its year differs from the
            // local exit or there is no local exit, the club is the person's first club, and
            // another membership with MITGLIEDSTYPID 0 has no exit. With a local exit in the same
            // year, or with no such other membership, it is applied at once.
            if (!austritt.isNull()) {
                const auto lokalAustritt = lokal.rows[0][1];
                const bool andereJahr =
                    lokalAustritt.isNull() || lokalAustritt.asDate().year != austritt.asDate().year;
                const auto erstverein = lokal.rows[0][2];
                const bool imErstverein =
                    !erstverein.isNull() && erstverein == pool.get(r, "VEREINID");
                if (andereJahr && imErstverein &&
                    !lesen("SELECT FIRST 1 1 FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P AND "
                           "MITGLIEDSCHAFTID <> :M AND MITGLIEDSTYPID = 0 AND AUSTRITTVEREIN IS "
                           "NULL",
                           {{"P", i64(person)}, {"M", pool.get(r, "MITGLIEDSCHAFTID")}})
                         .rows.empty())
                    continue;  // an exit from the first club: the window decides
            }
            WriteImportLog("P1: importiere #" + pool.get(r, m.key).asString());
            // The row in memory may still hold a replaced PERSONID; that has no effect here,
            // because this merge does not write the column.
            anwenden(m, pool, r, U, {});
            poolZeileLoeschen("IPMITGLIEDSCHAFTEN", "IPMITGLIEDSCHAFTID", ipKey);
        }
    }

    // 2. Persons.
    {
        auto pool =
            lesen("SELECT * FROM IPPERSONEN WHERE POOLPAKETID = :K ORDER BY IPPERSONID", paket);
        // First the ids are settled. A person unknown here who names a former membership is
        // matched through it: if that membership belongs to a different local person, the package
        // takes over that person's id. A person whose id already exists locally is left as is.
        for (size_t r = 0; r < pool.rows.size(); ++r) {
            const std::int64_t p = pool.get(r, "PERSONID").asInt64();
            const auto alt = pool.get(r, "MITGLIEDSCHAFTID_ALT");
            if (alt.isNull() || dm_.existsPersonID(p))
                continue;
            auto lokal = lesen(
                "SELECT PERSONID FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M "
                "AND PERSONID <> :P",
                {{"M", alt}, {"P", i64(p)}});
            if (!lokal.rows.empty())
                updateIpPersonID(PoolPaketID, p, lokal.rows[0][0].asInt64());
        }
        // The rows are read again because the loop above may have changed ids in the table, and
        // the merges below write PERSONID from memory.
        pool = lesen("SELECT * FROM IPPERSONEN WHERE POOLPAKETID = :K ORDER BY IPPERSONID", paket);
        auto& voll = merge("PERSONEN", MergeArt::Voll, {});
        auto& reduziert = merge("PERSONEN", MergeArt::Reduziert, fIgnoreFieldList);
        for (size_t r = 0; r < pool.rows.size(); ++r) {
            std::int64_t p = pool.get(r, "PERSONID").asInt64();
            Merge* m = &voll;
            if (!S) {
                // At another level a person waits while the package still holds a pass of theirs
                // or a membership that does not exist locally. Leaving the person in the pool also
                // holds back the memberships and contacts, since steps 3 and 4 check for exactly
                // this row.
                const bool wartet =
                    !lesen(
                         "SELECT FIRST 1 1 FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM "
                         "IPPASSDATEN WHERE POOLPAKETID = :K AND PERSONID = :P) OR EXISTS "
                         "(SELECT 1 FROM IPMITGLIEDSCHAFTEN I WHERE I.POOLPAKETID = :K AND "
                         "I.PERSONID = :P AND NOT EXISTS (SELECT 1 FROM MITGLIEDSCHAFTEN M "
                         "WHERE M.MITGLIEDSCHAFTID = I.MITGLIEDSCHAFTID))",
                         {{"K", PoolPaketID}, {"P", i64(p)}})
                         .rows.empty();
                if (wartet)
                    continue;
                const auto vorname = pool.get(r, "VORNAME").asString();
                const auto namen = pool.get(r, "NAMEN").asString();
                const auto geb = pool.get(r, "GEBURTSDATUM").asDate();
                const bool geschlecht = pool.get(r, "GESCHLECHT").asInt64Or(0) != 0;
                // A known id is not enough: name, first name, birth date and sex must agree as
                // well, otherwise the person stays in the pool. When they agree, the reduced merge
                // updates the rest and keeps the local first club and the other ignored columns.
                if (dm_.existsPersonID(p)) {
                    if (!dm_.existsPersonIdentical(p, vorname, namen, geb, geschlecht))
                        continue;
                    m = &reduziert;
                } else {
                    // An unknown id can still be a person held here under another one. They are
                    // looked up by the personal data and first club; without a first club or a
                    // match the row stays in the pool.
                    std::int64_t lokal = 0;
                    const auto ev = pool.get(r, "ERSTVEREINID");
                    if (ev.isNull() ||
                        !existsPersonErstvereinID(vorname, namen, geb, geschlecht,
                                                  static_cast<int>(ev.asInt64()), lokal))
                        continue;
                    p = updateIpPersonID(PoolPaketID, p, lokal);
                    // The row in memory is patched too. The merge binds PERSONID from it and would
                    // otherwise write the person under the old id.
                    pool.rows[r][static_cast<size_t>(pool.index("PERSONID"))] =
                        db::Value(static_cast<long long>(p));
                }
            }
            WriteImportLog("P1: " + personZeile(pool, r, p));
            anwenden(*m, pool, r, U, {});
            poolZeileLoeschen("IPPERSONEN", "IPPERSONID", pool.get(r, "IPPERSONID"));
        }
    }

    // 3. The further tables; at another level a row waits while its person waits.
    for (const auto& table : S ? fIpTableListIntern : fIpTableList) {
        WriteImportLog("+P1: Tabelle: " + table);
        auto& m = merge(table, MergeArt::Reduziert, fIgnoreFieldList);
        const auto ipKey = ipSchluessel(table);
        auto pool =
            lesen("SELECT * FROM " + ipTabelle(table) + " WHERE POOLPAKETID = :K ORDER BY " + ipKey,
                  paket);
        // A table without PERSONID finds its person through the received membership with the same
        // MITGLIEDSCHAFTID. The check looks at the column and not at the value, so a NULL in an
        // existing column is not looked up this way.
        const bool hatPerson = pool.index("PERSONID") >= 0;
        for (size_t r = 0; r < pool.rows.size(); ++r) {
            if (!S) {
                db::Value person = pool.get(r, "PERSONID");
                if (!hatPerson) {
                    auto mg = lesen(
                        "SELECT FIRST 1 PERSONID FROM IPMITGLIEDSCHAFTEN WHERE "
                        "POOLPAKETID = :K AND MITGLIEDSCHAFTID = :M",
                        {{"K", PoolPaketID}, {"M", pool.get(r, "MITGLIEDSCHAFTID")}});
                    person = mg.rows.empty() ? db::Value() : mg.rows[0][0];
                }
                // Step 2 has deleted the persons it took in, so a pool person that is still there
                // is one that waits, and the row waits with them. A row for which no person can be
                // found does not wait.
                if (!person.isNull() && poolPersonVorhanden(PoolPaketID, person.asInt64()))
                    continue;
            }
            WriteImportLog("P1: importiere #" + pool.get(r, m.key).asString());
            anwenden(m, pool, r, U, {});
            poolZeileLoeschen(ipTabelle(table), ipKey, pool.get(r, ipKey));
        }
    }

    // 4. Contacts: the received contacts of a type replace the local ones of that type.
    {
        WriteImportLog("+P1: Tabelle: Kontakte");
        auto& m = merge("KONTAKTE", MergeArt::Reduziert, fIgnoreFieldList);
        auto pool = lesen(
            "SELECT * FROM IPKONTAKTE WHERE POOLPAKETID = :K ORDER BY PERSONID, "
            "KONTAKTTYP, IPKONTAKTID",
            paket);
        // Remembers the pairs of person and contact type already cleared in this run. With two
        // received contacts of type 1 for person 7, the first deletes the local ones of type 1 and
        // both are written. Without the set, the second would delete the first again. Local
        // contacts of types that were not received stay.
        std::set<std::pair<std::int64_t, std::int64_t>> ersetzt;
        for (size_t r = 0; r < pool.rows.size(); ++r) {
            const std::int64_t p = pool.get(r, "PERSONID").asInt64();
            if (!S && poolPersonVorhanden(PoolPaketID, p))
                continue;
            const std::int64_t typ = pool.get(r, "KONTAKTTYP").asInt64();
            if (ersetzt.insert({p, typ}).second) {
                auto& del =
                    prepared("DELETE FROM KONTAKTE WHERE PERSONID = :P AND KONTAKTTYP = :T");
                del.set("P", i64(p));
                del.set("T", i64(typ));
                del.execute();
            }
            WriteImportLog("P1: importiere #" + pool.get(r, m.key).asString());
            anwenden(m, pool, r, U, {});
            poolZeileLoeschen("IPKONTAKTE", "IPKONTAKTID", pool.get(r, "IPKONTAKTID"));
        }
    }

    // 5. Passes and second-club entries come in whole only from the own level.
    if (S) {
        WriteImportLog("+P1: Passdaten");
        // The passes are written before their second-club entries. UEBERTRAGEN is 0 directly,
        // because this branch runs only for the own level. Passes from another level stay in the
        // pool until insertPersonPass handles them one by one.
        auto& pm = merge("PASSDATEN", MergeArt::Voll, {});
        auto passe =
            lesen("SELECT * FROM IPPASSDATEN WHERE POOLPAKETID = :K ORDER BY IPPASSDATENID", paket);
        for (size_t r = 0; r < passe.rows.size(); ++r) {
            WriteImportLog("P1: importiere #" + passe.get(r, "PASSDATENID").asString());
            anwenden(pm, passe, r, 0, {});
            poolZeileLoeschen("IPPASSDATEN", "IPPASSDATENID", passe.get(r, "IPPASSDATENID"));
        }
        WriteImportLog("+P1: PassdatenZV");
        auto& zm = merge("PASSDATENZV", MergeArt::Voll, {});
        auto zv = lesen(
            "SELECT * FROM IPPASSDATENZV WHERE POOLPAKETID = :K ORDER BY IPPASSDATENZVID", paket);
        for (size_t r = 0; r < zv.rows.size(); ++r) {
            WriteImportLog("P1: importiere #" + zv.get(r, "PASSDATENZVID").asString());
            anwenden(zm, zv, r, 0, {});
            poolZeileLoeschen("IPPASSDATENZV", "IPPASSDATENZVID", zv.get(r, "IPPASSDATENZVID"));
        }
    }

    // 6. Capture stamp of the own level.
    if (!fErfassungsSpalte.empty()) {
        // This covers the whole table and not just the package: every membership without a stamp
        // gets today's date and is set to UEBERTRAGEN 1, even if it was just written with 0. A
        // repeated call finds only rows that have become NULL or new since then. The column name
        // comes from the constructor, not from data.
        auto& st = prepared("UPDATE MITGLIEDSCHAFTEN SET " + fErfassungsSpalte +
                            " = :H, UEBERTRAGEN = 1 WHERE " + fErfassungsSpalte + " IS NULL");
        st.set("H", heute());
        st.execute();
    }
}

// ---- all packages --------------------------------------------------------------------------

void TdmImport1::importDataAllPoolPakete() {
    // The error list is cleared only here. importPass adds to it and skips the packages already in
    // it, so this method has to run first in an import.
    fFehlerPakete.clear();
    auto pakete = lesen(
        "SELECT POOLPAKETID, ABSENDERTYP, POSTFACHPAKETID, ABSENDERNR, ABSENDERNAME FROM "
        "POOLPAKETE ORDER BY POOLPAKETID",
        {});
    try {
        // One transaction spans all packages, with a savepoint for each. An error inside a package
        // undoes just that package and is recorded, while an error outside, such as a failing
        // commit, is logged and thrown on to the caller.
        db::Transaction t(conn());
        for (size_t r = 0; r < pakete.rows.size(); ++r) {
            const int id = static_cast<int>(pakete.rows[r][0].asInt64());
            // One package the database refuses stays whole; the others go on.
            db::Savepoint sp(conn(), "IMPORTPAKET");
            try {
                importPoolPaket(id, static_cast<int>(pakete.rows[r][1].asInt64()));
                sp.release();
            } catch (const std::exception& e) {
                // Only the database goes back to the savepoint. The log is a file, so the lines
                // about rows of this package remain although those rows are in the pool again; the
                // exception line after them tells that they were not kept.
                sp.rollback();
                WriteImportLog(std::string("Exception: ") + e.what());
                fFehlerPakete.push_back(
                    {id, static_cast<int>(pakete.rows[r][2].asInt64()),
                     pakete.rows[r][3].asString() + " " + pakete.rows[r][4].asString(), e.what()});
            }
        }
        t.commit();
    } catch (const std::exception& e) {
        WriteImportLog(std::string("Exception: ") + e.what());
        throw;
    }
}

void TdmImport1::importPass() {
    auto pakete = lesen("SELECT POOLPAKETID, ABSENDERTYP FROM POOLPAKETE ORDER BY POOLPAKETID", {});
    for (const auto& p : pakete.rows) {
        const int id = static_cast<int>(p[0].asInt64());
        if (std::any_of(fFehlerPakete.begin(), fFehlerPakete.end(),
                        [&](const FehlerPaket& f) { return f.PoolPaketID == id; }))
            continue;  // refused once in this run; it stays whole for the next one
        // A savepoint exists only within a transaction, and this method opens none; autoImportAll
        // provides it.
        db::Savepoint sp(conn(), "IMPORTPASS");
        try {
            importPassPaket(id, static_cast<int>(p[1].asInt64()));
            sp.release();
        } catch (const std::exception& e) {
            sp.rollback();
            WriteImportLog(std::string("Exception: ") + e.what());
            fFehlerPakete.push_back({id, 0, "", e.what()});
        }
    }
}

void TdmImport1::importPassPaket(int PoolPaketID, int AbsenderTyp) {
    // Holds the pool passes already looked at, whether applied or left. With passes 1, 2 and 3,
    // where 1 is left and 2 is applied, the second reading gives 1 and 3, skips 1 and goes on with
    // 3. Reading again is needed because applying a pass can delete pool rows and change ids that
    // the list in memory still shows.
    std::set<std::int64_t> erledigt;
    bool weiter = true;
    while (weiter) {
        // After an applied row the list is read anew; rows seen once are not visited
        // again, which keeps the loop finite whatever a row leaves behind.
        weiter = false;
        auto passe = lesen(
            "SELECT IPPASSDATENID, PASSDATENID, PERSONID, NAMEN, VORNAME, GEBURTSDATUM, "
            "ANTRAGSTYP, PASSSTATUS FROM IPPASSDATEN WHERE POOLPAKETID = :K ORDER BY "
            "IPPASSDATENID",
            {{"K", PoolPaketID}});
        for (size_t r = 0; r < passe.rows.size() && !weiter; ++r) {
            const std::int64_t ip = passe.get(r, "IPPASSDATENID").asInt64();
            if (!erledigt.insert(ip).second)
                continue;
            // A pass received with status 3 goes in without the duplicate search. The last
            // argument is 0, so insertPersonPass takes the status from the row and it stays 3.
            if (passe.get(r, "PASSSTATUS").asInt64Or(0) == 3) {
                insertPersonPass(PoolPaketID, ip, 0, 0);
                weiter = true;
                continue;
            }
            // Of the remaining passes only those with ANTRAGSTYP 1 can go in automatically; an
            // empty type reads as -1 and is left. The checks that follow also leave a pass that
            // has second-club entries in the package or whose person could be a duplicate.
            if (passe.get(r, "ANTRAGSTYP").asInt64Or(-1) != 1)
                continue;
            if (!lesen("SELECT FIRST 1 1 FROM IPPASSDATENZV WHERE POOLPAKETID = :K AND "
                       "PASSDATENID = :D",
                       {{"K", PoolPaketID}, {"D", passe.get(r, "PASSDATENID")}})
                     .rows.empty())
                continue;
            const std::int64_t person = passe.get(r, "PERSONID").asInt64();
            auto plz = lesen(
                "SELECT FIRST 1 PLZ FROM IPPERSONEN WHERE POOLPAKETID = :K AND "
                "PERSONID = :P",
                {{"K", PoolPaketID}, {"P", i64(person)}});
            // A single hit is enough to leave the pass in the pool, so which candidate comes first
            // does not matter. Name and birth date are taken from the pass, while sex and postcode
            // come from the pool person, with true and an empty text where these are missing.
            auto kandidaten = lesen(
                "SELECT FIRST 1 PERSONID FROM DOUBLETTEN_DLG_ERW2(:N, :V, :G, :S, :PLZ)",
                {{"N", passe.get(r, "NAMEN")},
                 {"V", passe.get(r, "VORNAME")},
                 {"G", passe.get(r, "GEBURTSDATUM")},
                 {"S", getGeschlecht(PoolPaketID, person) ? 1 : 0},
                 {"PLZ", plz.rows.empty() || plz.rows[0][0].isNull() ? std::string()
                                                                     : plz.rows[0][0].asString()}});
            if (!kandidaten.rows.empty())
                continue;
            // A local person of the same id whose critical fields differ is applied too;
            // insertPersonPass keeps the old values in the person's history.
            insertPersonPass(PoolPaketID, ip, 0, 0);
            weiter = true;
        }
    }
    // Persons, memberships and contacts waited for the passes just applied, so the package is gone
    // through once more. This happens within the savepoint of importPass: if it fails, the passes
    // of this package are undone too.
    importPoolPaket(PoolPaketID, AbsenderTyp);
}

// Must run before the person is merged, because the old values are read from PERSONEN itself. For
// a person not yet held here there is nothing to keep and no row is written. If only the surname
// differs, NAMENAENDTYP gets a reason while those of first name and birth date stay NULL; a
// changed sex is stored with both values but has no reason column.
void TdmImport1::historieSchreiben(std::int64_t PersonID, const PoolRows& person, size_t row) {
    auto lokal = lesen(
        "SELECT NAMEN, VORNAME, GEBURTSDATUM, GESCHLECHT FROM PERSONEN WHERE "
        "PERSONID = :P",
        {{"P", i64(PersonID)}});
    if (lokal.rows.empty())
        return;
    const auto& l = lokal.rows[0];
    auto& st = prepared(
        "INSERT INTO PERSONENHISTORY (PERSONID, NAMENNEU, VORNAMENEU, GEBURTSDATUMNEU, "
        "GESCHLECHTNEU, NAMENALT, VORNAMEALT, GEBURTSDATUMALT, GESCHLECHTALT, VORNAMEAENDTYP, "
        "NAMENAENDTYP, GEBURTSDATUMAENDTYP, GEAENDERTAM, UEBERTRAGEN) VALUES (:P, :NN, :VN, :GN, "
        ":SN, :NA, :VA, :GA, :SA, :VT, :NT, :GT, :AM, 1)");
    const auto nn = person.get(row, "NAMEN"), vn = person.get(row, "VORNAME"),
               gn = person.get(row, "GEBURTSDATUM"), sn = person.get(row, "GESCHLECHT");
    st.set("P", i64(PersonID));
    st.set("NN", nn);
    st.set("VN", vn);
    st.set("GN", gn);
    st.set("SN", sn);
    st.set("NA", l[0]);
    st.set("VA", l[1]);
    st.set("GA", l[2]);
    st.set("SA", l[3]);
    // The reason "Sonstiges" of each field that differs.
    st.set("VT", vn == l[1] ? db::Value() : db::Value(static_cast<int>(vnatSonstiges)));
    st.set("NT", nn == l[0] ? db::Value() : db::Value(static_cast<int>(nnatSonstiges)));
    st.set("GT", gn == l[2] ? db::Value() : db::Value(static_cast<int>(aatSonstiges)));
    st.set("AM", dm_.now());
    st.execute();
}

// Takes one pass application into the local tables, in the order person, pass, second-club
// entries, and removes each from the pool. A dblPersID above 0 is the local person chosen for the
// applicant and replaces the received id; 0 keeps the received one. PassStatus 3 forces that
// status and handles the person differently; other values leave the received status in charge.
// Fails with an exception if the pool pass is gone, before anything has been written.
void TdmImport1::insertPersonPass(int PaketID, std::int64_t IpPassdatenID, std::int64_t dblPersID,
                                  int PassStatus) {
    // Nested in the caller's transaction as a savepoint; alone, a transaction of its own.
    std::unique_ptr<db::Transaction> eigene;
    std::unique_ptr<db::Savepoint> sp;
    if (conn().inTransaction())
        sp = std::make_unique<db::Savepoint>(conn(), "PERSONPASS");
    else
        eigene = std::make_unique<db::Transaction>(conn());

    const Params passParam{{"I", i64(IpPassdatenID)}};
    const std::string passSql = "SELECT * FROM IPPASSDATEN WHERE IPPASSDATENID = :I";
    auto pass = lesen(passSql, passParam);
    if (pass.rows.empty())
        throw std::runtime_error("Der Passantrag ist nicht mehr im Importpool.");
    std::int64_t P = pass.get(0, "PERSONID").asInt64();
    if (dblPersID > 0 && dblPersID != P) {
        P = updateIpPersonID(PaketID, P, dblPersID);
        // The first copy still holds the old PERSONID, which the merge further down would write
        // into PASSDATEN.
        pass = lesen(passSql, passParam);
    }

    auto person = lesen(
        "SELECT * FROM IPPERSONEN WHERE POOLPAKETID = :K AND PERSONID = :P ORDER BY "
        "IPPERSONID",
        {{"K", PaketID}, {"P", i64(P)}});
    // The pool person can be missing when it was already taken in; the pass is then applied alone,
    // under the id from its own row.
    if (!person.rows.empty()) {
        const bool lokal = dm_.existsPersonID(P);
        const bool identisch =
            lokal && dm_.existsPersonIdentical(P, person.get(0, "VORNAME").asString(),
                                               person.get(0, "NAMEN").asString(),
                                               person.get(0, "GEBURTSDATUM").asDate(),
                                               person.get(0, "GESCHLECHT").asInt64Or(0) != 0);
        auto& reduziert = merge("PERSONEN", MergeArt::Reduziert, fIgnoreFieldList);
        auto& voll = merge("PERSONEN", MergeArt::Voll, {});
        if (PassStatus == 3) {
            // With status 3 and no chosen person, a local person whose data differ keeps them: the
            // record is only marked for transfer and the received values are dropped. If they
            // agree, or a local person was chosen, the reduced merge applies the received values.
            // No history is written in this branch.
            if (dblPersID <= 0 && lokal && !identisch) {
                PersonZumUebertragenMarkieren(P);
            } else {
                WriteImportLog(personZeile(person, 0, P));
                anwenden(reduziert, person, 0, 1, {});
            }
        } else {
            // The received values win here, so the old ones go into the history first. Afterwards
            // a known person gets the reduced merge, which keeps the local first club, and a new
            // one the full merge, which brings it along.
            if (lokal && !identisch)
                historieSchreiben(P, person, 0);
            WriteImportLog(personZeile(person, 0, P));
            anwenden(lokal ? reduziert : voll, person, 0, 1, {});
        }
        // The pool pass is deleted only at the end of the method, so its id is passed for
        // exclusion; otherwise it would count as a further process and keep the pool person
        // forever.
        poolPersonLoeschenWennFertig(PaketID, P, IpPassdatenID);
    }

    WriteImportLog("Pass: #" + pass.get(0, "PASSDATENID").asString() + ": " +
                   pass.get(0, "NAMEN").asString() + " " + pass.get(0, "VORNAME").asString());
    std::map<std::string, db::Value> setzen;
    // PassStatus 3 comes first. Otherwise a received 0 becomes 4 at the ltDORV level and stays 0
    // elsewhere, and any other received status, such as 3, is kept.
    std::int64_t status = pass.get(0, "PASSSTATUS").asInt64Or(0);
    if (PassStatus == 3)
        status = 3;
    else if (dm_.LizenzTyp() == ltDORV && status == 0)
        status = 4;
    setzen["PASSSTATUS"] = db::Value(static_cast<long long>(status));
    // Both processing dates are emptied and then only that of the own level gets today. Received
    // dates are thus not taken over, whatever the sender had entered.
    setzen["BEARBEITETGAU"] = db::Value();
    setzen["BEARBEITETDORV"] = db::Value();
    if (dm_.LizenzTyp() == ltGau)
        setzen["BEARBEITETGAU"] = heute();
    else if (dm_.LizenzTyp() == ltDORV)
        setzen["BEARBEITETDORV"] = heute();
    anwenden(merge("PASSDATEN", MergeArt::Voll, {}), pass, 0, 1, {}, setzen);

    auto zv = lesen(
        "SELECT * FROM IPPASSDATENZV WHERE POOLPAKETID = :K AND PASSDATENID = :D "
        "ORDER BY IPPASSDATENZVID",
        {{"K", PaketID}, {"D", pass.get(0, "PASSDATENID")}});
    auto& zm = merge("PASSDATENZV", MergeArt::Voll, {});
    for (size_t r = 0; r < zv.rows.size(); ++r) {
        // An entry marked deleted is written, with its mark, only if the person has an active
        // local membership in that club. Without one it is dropped, but it leaves the pool in
        // either case. P is the id after a replacement, so the check concerns the chosen person.
        const bool geloescht = zv.get(r, "GELOESCHT").asInt64Or(0) != 0;
        if (!(geloescht &&
              !existsAktiveMitgliedschaft(static_cast<int>(zv.get(r, "VEREINID").asInt64()), P)))
            anwenden(zm, zv, r, 1, {});
        poolZeileLoeschen("IPPASSDATENZV", "IPPASSDATENZVID", zv.get(r, "IPPASSDATENZVID"));
    }
    poolZeileLoeschen("IPPASSDATEN", "IPPASSDATENID", db::Value(i64(IpPassdatenID)));

    if (sp)
        sp->release();
    else
        eigene->commit();
}

void TdmImport1::cleanupPoolpakete() {
    // The listeners are told after the procedure, but in autoImportAll still before the commit:
    // they see the result only on this connection, and an exception from one of them ends that
    // transaction without a commit.
    auto& st = prepared("EXECUTE PROCEDURE CLEANUPPOOLPAKETE");
    st.execute();
    st.close();
    for (const auto& l : poolListeners_)
        l();
}

// The packages are committed in a transaction of their own before the passes begin, so a failure
// in the second part does not take back the first. Refused packages are no failure in this sense:
// they are collected from both parts and shown in one message at the end. The result is true
// whenever the method returns; other errors leave it as exceptions.
bool TdmImport1::autoImportAll() {
    importDataAllPoolPakete();
    try {
        db::Transaction t(conn());
        importPass();
        cleanupPoolpakete();
        t.commit();
    } catch (const std::exception& e) {
        WriteImportLog(std::string("Exception: ") + e.what());
        throw;
    }
    if (!fFehlerPakete.empty()) {
        std::string text =
            "Folgende Pakete konnten nicht eingelesen werden und bleiben im "
            "Importpool:";
        for (const auto& f : fFehlerPakete)
            text += "\r\nPaket " + std::to_string(f.PostfachPaketID) +
                    (f.Absender.empty() ? "" : " (" + f.Absender + ")") + ": " + f.Fehler;
        dm_.App().showMessage(text);
    }
    return true;
}

// ---- single processes ----------------------------------------------------------------------

namespace {
// The callers use row 0, so the order by pool key settles which row counts if a package holds an
// id more than once.
const char* const kPoolMitgliedschaft =
    "SELECT * FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :K AND MITGLIEDSCHAFTID = :M ORDER BY "
    "IPMITGLIEDSCHAFTID";
const char* const kPoolPerson =
    "SELECT * FROM IPPERSONEN WHERE POOLPAKETID = :K AND PERSONID = :P ORDER BY IPPERSONID";
}  // namespace

// Takes in a received membership as that of a first member: person, pass, then membership. It
// returns without any change if the membership or the person is no longer in the pool. Unlike
// insertPersonPass it opens neither a transaction nor a savepoint, so a caller who wants all or
// nothing has to provide one.
void TdmImport1::createPassZmPerson(int PaketID, int AbsenderTyp, int VereinID,
                                    std::int64_t PersonID, std::int64_t MitgliedschaftID,
                                    int KostenTyp, std::optional<db::Date> FreigabeDatum) {
    auto mg = lesen(kPoolMitgliedschaft, {{"K", PaketID}, {"M", i64(MitgliedschaftID)}});
    if (mg.rows.empty())
        return;
    auto person = lesen(kPoolPerson, {{"K", PaketID}, {"P", i64(PersonID)}});
    if (person.rows.empty())
        return;
    const std::string zeile = personZeile(person, 0, PersonID);
    WriteImportLog(zeile);
    // The full merge is needed here, because the reduced one has no parameters for ERSTVEREINID
    // and ZVVORHANDEN and would pass over both values.
    anwenden(merge("PERSONEN", MergeArt::Voll, {}), person, 0, 1, {},
             {{"ERSTVEREINID", VereinID}, {"ZVVORHANDEN", 0}});

    // One person, one open application: a first member whose received application was
    // applied already (the automatic import does so for a first issue without
    // duplicates) keeps that one; a second one beside it would produce two passes.
    const bool kosten = KostenTyp > 0;
    auto offen = lesen(
        "SELECT FIRST 1 PASSDATENID FROM PASSDATEN WHERE PERSONID = :P AND PASSSTATUS IN (0, 4) "
        "ORDER BY PASSDATENID",
        {{"P", i64(PersonID)}});
    // Status 0 or 4 counts as an open application, matching the two starting values that
    // neuerPassAusPerson gives. The existing one is changed only when a cost type was chosen; a
    // KostenTyp of 0 leaves its costs and release date as they are.
    if (!offen.rows.empty()) {
        const std::int64_t vorhanden = offen.rows[0][0].asInt64();
        WriteImportLog("Person: #" + std::to_string(PersonID) + ": Passantrag #" +
                       std::to_string(vorhanden) + " ist schon vorhanden, kein neuer Pass.");
        if (kosten)
            conn().execute(
                "UPDATE PASSDATEN SET KOSTENTYP = :KT, FREIGABEDATUM = :FD, UEBERTRAGEN = 1 "
                "WHERE PASSDATENID = :D",
                {{"KT", KostenTyp},
                 {"FD", FreigabeDatum ? db::Value(*FreigabeDatum) : db::Value()},
                 {"D", i64(vorhanden)}});
    } else {
        neuerPassAusPerson(person, PersonID, VereinID, KostenTyp, FreigabeDatum);
    }

    WriteImportLog(zeile + " Mitgliedschaft: " + std::to_string(MitgliedschaftID));
    anwenden(merge("MITGLIEDSCHAFTEN", MergeArt::Reduziert, fIgnoreFieldList), mg, 0, 1, {});
    // The membership has to leave the pool before the next call, which counts every membership row
    // still there as a further process. The closing package run then takes in what had waited for
    // this person.
    poolZeileLoeschen("IPMITGLIEDSCHAFTEN", "IPMITGLIEDSCHAFTID", mg.get(0, "IPMITGLIEDSCHAFTID"));
    poolPersonLoeschenWennFertig(PaketID, PersonID, 0);
    importPoolPaket(PaketID, AbsenderTyp);
}

// Creates a pass application from the pool person, with a new id from the generator, an empty pass
// number and ANTRAGSTYP 1. The status starts at 4 for ltDORV and at 0 elsewhere, the same rule as
// in insertPersonPass. Of the three processing dates only that of the own level is filled. The
// caller has to make sure that no open application exists; it is not checked here.
void TdmImport1::neuerPassAusPerson(const PoolRows& person, std::int64_t PersonID, int VereinID,
                                    int KostenTyp, std::optional<db::Date> FreigabeDatum) {
    WriteImportLog("Person: (erzeuge Pass aus Person/ZM)#" + std::to_string(PersonID) + ": " +
                   person.get(0, "NAMEN").asString() + " " + person.get(0, "VORNAME").asString());
    auto& st = prepared(
        "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
        "GEBURTSDATUM, PASSNUMMER, ANTRAGSTYP, PASSSTATUS, GEAENDERTAM, GEAENDERTVON, "
        "BEARBEITETVEREIN, BEARBEITETGAU, BEARBEITETDORV, KOSTENTYP, FREIGABEDATUM, UEBERTRAGEN) "
        "VALUES (GEN_ID(GEN_PASSDATEN_ID, 1), :P, :E, :N, :V, :G, '', 1, :S, :AM, :VON, :BV, :BG, "
        ":BD, :KT, :FD, 1)");
    const auto level = dm_.LizenzTyp();
    st.set("P", i64(PersonID));
    st.set("E", VereinID);
    st.set("N", person.get(0, "NAMEN"));
    st.set("V", person.get(0, "VORNAME"));
    st.set("G", person.get(0, "GEBURTSDATUM"));
    st.set("S", level == ltDORV ? 4 : 0);
    st.set("AM", dm_.now());
    st.set("VON", dm_.LizenzLang());
    st.set("BV", level == ltVerein ? db::Value(heute()) : db::Value());
    st.set("BG", level == ltGau ? db::Value(heute()) : db::Value());
    st.set("BD", level == ltDORV ? db::Value(heute()) : db::Value());
    // The release date counts only together with a cost type: with KostenTyp 0 and a date given,
    // both columns are NULL.
    const bool kosten = KostenTyp > 0;
    st.set("KT", kosten ? db::Value(KostenTyp) : db::Value());
    st.set("FD", kosten && FreigabeDatum ? db::Value(*FreigabeDatum) : db::Value());
    st.execute();
}

// Takes in a received membership with its person but without creating a pass. PersIDneu above 0 is
// the local person chosen for it. As in createPassZmPerson, missing pool rows end the call
// quietly, and a package run follows at the end. If only the person is missing, an id replacement
// has already been made by then.
void TdmImport1::insertPersonZM(int PaketID, int AbsenderTyp, std::int64_t MitgliedschaftID,
                                std::int64_t PersIDneu) {
    const Params mp{{"K", PaketID}, {"M", i64(MitgliedschaftID)}};
    auto mg = lesen(kPoolMitgliedschaft, mp);
    if (mg.rows.empty())
        return;
    std::int64_t P = mg.get(0, "PERSONID").asInt64();
    if (PersIDneu > 0 && PersIDneu != P) {
        P = updateIpPersonID(PaketID, P, PersIDneu);
        // Read again because this merge writes PERSONID, unlike the one in step 1 of
        // importPoolPaket, and the first copy holds the old id.
        mg = lesen(kPoolMitgliedschaft, mp);
    }
    auto person = lesen(kPoolPerson, {{"K", PaketID}, {"P", i64(P)}});
    if (person.rows.empty())
        return;
    const std::string zeile = personZeile(person, 0, P);
    WriteImportLog(zeile);
    const int U = gleicheEbene(AbsenderTyp) ? 0 : 1;
    // A known person keeps the local first club and the other ignored columns; a new one needs the
    // full merge to get them at all.
    anwenden(dm_.existsPersonID(P) ? merge("PERSONEN", MergeArt::Reduziert, fIgnoreFieldList)
                                   : merge("PERSONEN", MergeArt::Voll, {}),
             person, 0, U, {});
    WriteImportLog(zeile + " Mitgliedschaft: " + std::to_string(MitgliedschaftID));
    anwenden(merge("MITGLIEDSCHAFTEN", MergeArt::Reduziert, fIgnoreFieldList), mg, 0, U, {});
    poolZeileLoeschen("IPMITGLIEDSCHAFTEN", "IPMITGLIEDSCHAFTID", mg.get(0, "IPMITGLIEDSCHAFTID"));
    poolPersonLoeschenWennFertig(PaketID, P, 0);
    importPoolPaket(PaketID, AbsenderTyp);
}

// Writes one membership and, before it, the person if they are not held here yet; an existing
// person is left untouched. The pool person stays in the pool and no package run follows, so this
// does less than insertPersonZM.
void TdmImport1::insertMitgliedschaft(int PaketID, std::int64_t MitgliedschaftID,
                                      std::int64_t PersonID) {
    if (MitgliedschaftID <= 0)
        return;
    if (PersonID > 0 && !dm_.existsPersonID(PersonID)) {
        auto person = lesen(kPoolPerson, {{"K", PaketID}, {"P", i64(PersonID)}});
        if (!person.rows.empty())
            anwenden(merge("PERSONEN", MergeArt::Reduziert, fIgnoreFieldList), person, 0, 1, {});
    }
    auto mg = lesen(kPoolMitgliedschaft, {{"K", PaketID}, {"M", i64(MitgliedschaftID)}});
    if (mg.rows.empty())
        return;
    anwenden(merge("MITGLIEDSCHAFTEN", MergeArt::Reduziert, fIgnoreFieldList), mg, 0, 1, {});
    poolZeileLoeschen("IPMITGLIEDSCHAFTEN", "IPMITGLIEDSCHAFTID", mg.get(0, "IPMITGLIEDSCHAFTID"));
}

// Writes the person and leaves the pool row where it is, so a later step can still use it. The
// result false means that the package has no such person and nothing was written.
bool TdmImport1::poolPersonSchreiben(int PaketID, std::int64_t PersonID, int Uebertragen) {
    auto person = lesen(kPoolPerson, {{"K", PaketID}, {"P", i64(PersonID)}});
    if (person.rows.empty())
        return false;
    anwenden(merge("PERSONEN", MergeArt::Reduziert, fIgnoreFieldList), person, 0, Uebertragen, {});
    return true;
}

// Separates a received person from the local one with the same id: the package gets a new person
// id, and membership and pass are prepared as those of a new first member. Apart from the mark on
// the old local person, only pool tables change, so the person arrives in the local tables only
// with a later import step. Without an open transaction around it, a failure between the
// statements could leave the package half changed.
void TdmImport1::neuesEMausPerson(int PoolPaketID, std::int64_t PersonID, int VereinID) {
    const std::int64_t neu = conn().genId("GEN_PERSONEN_ID");
    updateIpPersonID(PoolPaketID, PersonID, neu);
    const Params np{{"K", PoolPaketID}, {"P", i64(neu)}};
    auto mg = lesen(
        "SELECT IPMITGLIEDSCHAFTID FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :K AND "
        "PERSONID = :P",
        np);
    // Without a received membership one is made up, with entry today and NEUANLAGE 1, so that the
    // new person has a process that can be taken in.
    if (mg.rows.empty()) {
        auto& st = prepared(
            "INSERT INTO IPMITGLIEDSCHAFTEN (POOLPAKETID, MITGLIEDSCHAFTID, VEREINID, PERSONID, "
            "MITGLIEDSTYPID, EINTRITTVEREIN, INTERESSEN, NEUANLAGE) VALUES (:K, :M, :V, :P, 0, "
            ":H, 0, 1)");
        st.set("K", PoolPaketID);
        st.set("M", i64(conn().genId("GEN_MITGLIEDSCHAFTEN_ID")));
        st.set("V", VereinID);
        st.set("P", i64(neu));
        st.set("H", heute());
        st.execute();
    } else {
        // Each membership gets a new id as well. With the old one, step 1 of importPoolPaket could
        // find the membership locally and give the package back the id of its old owner.
        for (const auto& r : mg.rows) {
            auto& st = prepared(
                "UPDATE IPMITGLIEDSCHAFTEN SET MITGLIEDSCHAFTID = :M WHERE "
                "IPMITGLIEDSCHAFTID = :I");
            st.set("M", i64(conn().genId("GEN_MITGLIEDSCHAFTEN_ID")));
            st.set("I", r[0]);
            st.execute();
        }
    }
    auto passe =
        lesen("SELECT FIRST 1 1 FROM IPPASSDATEN WHERE POOLPAKETID = :K AND PERSONID = :P", np);
    // A missing pass application is copied from the pool person with a new id and status 0. An
    // existing one keeps its id and data and only becomes ANTRAGSTYP 1.
    if (passe.rows.empty()) {
        auto& st = prepared(
            "INSERT INTO IPPASSDATEN (POOLPAKETID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
            "GEBURTSDATUM, ANTRAGSTYP, PASSSTATUS, PASSDATENID) SELECT FIRST 1 POOLPAKETID, "
            "PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, 1, 0, :D FROM IPPERSONEN "
            "WHERE POOLPAKETID = :K AND PERSONID = :P");
        st.set("D", i64(conn().genId("GEN_PASSDATEN_ID")));
        st.set("K", PoolPaketID);
        st.set("P", i64(neu));
        st.execute();
    } else {
        auto& st = prepared(
            "UPDATE IPPASSDATEN SET ANTRAGSTYP = 1 WHERE POOLPAKETID = :K AND PERSONID = :P");
        st.set("K", PoolPaketID);
        st.set("P", i64(neu));
        st.execute();
    }
    // PersonID is still the old id, so this marks the local person from whom the received one was
    // separated.
    PersonZumUebertragenMarkieren(PersonID);
}

// Marks everything the package holds for a person as to be passed on; nothing is deleted or
// written locally. Each statement touches only rows whose mark is still 0, so a second call
// changes nothing.
void TdmImport1::weiterreichen(int PoolPaketID, std::int64_t PersonID) {
    const Params p{{"K", PoolPaketID}, {"P", i64(PersonID)}};
    // The second-club entries first: they belong to a pass that is marked right after.
    for (const char* sql : {
             "UPDATE IPPASSDATENZV Z SET WEITERREICHEN = 1 WHERE Z.POOLPAKETID = :K AND "
             "Z.WEITERREICHEN = 0 AND EXISTS (SELECT 1 FROM IPPASSDATEN D WHERE D.POOLPAKETID = "
             ":K AND D.PERSONID = :P AND D.PASSDATENID = Z.PASSDATENID)",
             "UPDATE IPPERSONEN SET WEITERREICHEN = 1 WHERE POOLPAKETID = :K AND PERSONID = :P "
             "AND WEITERREICHEN = 0",
             "UPDATE IPKONTAKTE SET WEITERREICHEN = 1 WHERE POOLPAKETID = :K AND PERSONID = :P "
             "AND WEITERREICHEN = 0",
             "UPDATE IPPERSONENHISTORY SET WEITERREICHEN = 1 WHERE POOLPAKETID = :K AND "
             "PERSONID = :P AND WEITERREICHEN = 0",
         }) {
        auto& st = prepared(sql);
        for (const auto& [n, v] : p)
            st.set(n, v);
        st.execute();
    }
    // Memberships and passes run separately because they alone have a resubmission date to set,
    // and :W does not occur in the statements above.
    for (const char* sql : {
             "UPDATE IPMITGLIEDSCHAFTEN SET WEITERREICHEN = 1, WIEDERVORLAGEAM = :W WHERE "
             "POOLPAKETID = :K AND PERSONID = :P AND WEITERREICHEN = 0",
             "UPDATE IPPASSDATEN SET WEITERREICHEN = 1, WIEDERVORLAGEAM = :W WHERE POOLPAKETID = "
             ":K AND PERSONID = :P AND WEITERREICHEN = 0",
         }) {
        auto& st = prepared(sql);
        for (const auto& [n, v] : p)
            st.set(n, v);
        // The date is counted in days, so 30 days ahead is right across the end of a month or
        // year. A repeated call does not push it back, since the rows are already marked.
        st.set("W", db::Date::fromFirebirdDays(heute().toFirebirdDays() + 30));
        st.execute();
    }
}

}  // namespace ymo::client::importpool
