/*
 * Keeps a list of the passes waiting for production and turns them into active ones. oeffnen reads
 * the passes and their second-club entries, computes the card texts and loads everything into
 * liste_, on whose current row the other methods work. produzieren writes to the database only, in
 * one transaction per pass, so the list shows the new state after aktualisieren. alleProduzieren
 * walks the list and calls produzieren for each row.
 */
#include "client/passes/PassProduktion.h"

#include <map>
#include <stdexcept>

#include "platform/db/Statement.h"

namespace ymo::client::passprod {

namespace {

// The list and the entries of the listed passes share their condition.
constexpr const char* kBedingung =
    "P.PASSSTATUS IN (0, 4) AND (P.FREIGABEDATUM IS NULL OR P.FREIGABEDATUM <= :FREIGABEDATUM)";

// NULL gives an empty text, and a code outside the table is shown as its number: with five texts,
// 4 gives the last one and 5 gives "5".
std::string codeText(const db::Value& v, const std::vector<const char*>& texte) {
    if (v.isNull())
        return {};
    const std::int64_t i = v.asInt64();
    return i >= 0 && i < static_cast<std::int64_t>(texte.size()) ? texte[static_cast<size_t>(i)]
                                                                 : std::to_string(i);
}

std::string text(const db::Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

// Going through the day number lets month and year ends come out right.
db::Date tagVorher(const db::Date& d) {
    return db::Date::fromFirebirdDays(d.toFirebirdDays() - 1);
}

// This order is binding: kartenWerte returns its values in the same sequence, and both oeffnen and
// kartentexteAktualisieren match them by position.
const std::vector<std::string> kKartenFelder = {"ZVE1", "ZVE2", "ZVE3", "QRCODE", "QRCODEMODULES"};

}  // namespace

std::string AntragsTypText(const db::Value& v) {
    return codeText(v, {"Unbekannt", "Erstausstellung", "Erstversinswechsel", "Änderung",
                        "Änderung krit. Felder", "Verlust", "Beschädigt/unleserlich"});
}

std::string PassStatusText(const db::Value& v) {
    return codeText(v, {"beantragt", "aktiv", "ungültig", "abgelehnt", "akzeptiert"});
}

std::string KostenTypText(const db::Value& v) {
    return codeText(v, {"Ohne", "Voll", "Halb", "Indivieduell"});
}

PassProduktion::PassProduktion(db::Connection& conn, TLizenzTyp level,
                               exchange::PassNrHolen neuePassNr)
    : conn_(conn), level_(level), neuePassNr_(std::move(neuePassNr)) {}

// Keeps the release date for aktualisieren. Both queries must bind the same date, since they share
// kBedingung; it lets through the states 0 (beantragt) and 4 (akzeptiert), with a release date
// that is NULL or not later than the given one.
void PassProduktion::oeffnen(const db::Date& freigabe) {
    freigabe_ = freigabe;
    std::vector<db::FieldDef> defs;
    std::vector<std::vector<db::Value>> rows;
    {
        db::Statement q(conn_, std::string("SELECT P.*, V.VEREINNR, V.VEREINNAME FROM PASSDATEN P "
                                           "LEFT JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID "
                                           "WHERE ") +
                                   kBedingung + " ORDER BY P.PASSNUMMER, P.NAMEN, P.VORNAME");
        q.set("FREIGABEDATUM", freigabe);
        q.execute();
        defs = q.fields();
        while (q.fetch()) {
            std::vector<db::Value> r;
            r.reserve(defs.size() + kKartenFelder.size());
            for (size_t i = 0; i < defs.size(); ++i)
                r.push_back(q.value(i));
            rows.push_back(std::move(r));
        }
    }
    // The card fields exist only in memory and are appended behind the columns of the query.
    for (const auto& name : kKartenFelder) {
        db::FieldDef f;
        f.name = name;
        f.type = name == "QRCODEMODULES" ? db::FieldType::Integer : db::FieldType::VarChar;
        f.length = name == "QRCODE" ? 1024 : name == "QRCODEMODULES" ? 0 : 255;
        defs.push_back(f);
    }

    // The entries of every listed pass with one query.
    std::map<std::int64_t, std::vector<ZveZeile>> eintraege;
    {
        db::Statement z(conn_, std::string("SELECT Z.PASSDATENID, D.DISZIPLINNR, V.VEREINNR FROM "
                                           "PASSDATENZV Z JOIN PASSDATEN P ON P.PASSDATENID = "
                                           "Z.PASSDATENID JOIN DISZIPLINEN D ON D.DISZIPLINID = "
                                           "Z.DISZIPLINID JOIN VEREINE V ON V.VEREINID = "
                                           "Z.VEREINID WHERE ") +
                                   kBedingung +
                                   " ORDER BY Z.PASSDATENID, D.DISZIPLINNR, Z.PASSDATENZVID");
        z.set("FREIGABEDATUM", freigabe);
        z.execute();
        while (z.fetch())
            eintraege[z.value(0).asInt64()].push_back(text(z.value(1)) + " " + text(z.value(2)));
    }
    // Finds a column by name so that P.* may change its order; a missing column ends the load with
    // an exception.
    auto index = [&defs](const char* name) {
        for (size_t i = 0; i < defs.size(); ++i)
            if (defs[i].name == name)
                return i;
        throw std::logic_error(std::string("Feld fehlt: ") + name);
    };
    // A pass without entries gets an empty vector from the map and so empty blocks. The values are
    // computed before they are appended, because feld reads from the same row.
    for (auto& r : rows) {
        const auto werte = kartenWerte([&](const char* name) { return r[index(name)]; },
                                       eintraege[r[index("PASSDATENID")].asInt64()]);
        r.insert(r.end(), werte.begin(), werte.end());
    }
    liste_.load(std::move(defs), std::move(rows));
}

// The key is noted first because oeffnen replaces all rows. A pass just produced has state 1 and
// is no longer in the new list.
void PassProduktion::aktualisieren() {
    const db::Value id = liste_.isOpen() ? liste_.value("PASSDATENID") : db::Value();
    oeffnen(freigabe_);
    if (!id.isNull())
        liste_.locate({{"PASSDATENID", id}});
}

// Sorts like the query in oeffnen, so a recomputed card shows its entries in the same order.
std::vector<ZveZeile> PassProduktion::eintraegeVon(std::int64_t passdatenId) {
    std::vector<ZveZeile> e;
    db::Statement z(conn_,
                    "SELECT D.DISZIPLINNR, V.VEREINNR FROM PASSDATENZV Z JOIN DISZIPLINEN D ON "
                    "D.DISZIPLINID = Z.DISZIPLINID JOIN VEREINE V ON V.VEREINID = Z.VEREINID "
                    "WHERE Z.PASSDATENID = :ID ORDER BY D.DISZIPLINNR, Z.PASSDATENZVID");
    z.set("ID", static_cast<long long>(passdatenId));
    z.execute();
    while (z.fetch())
        e.push_back(text(z.value(0)) + " " + text(z.value(1)));
    return e;
}

// Reads its fields through a callback, which lets it serve both the raw rows in oeffnen and the
// current row of liste_. The symbol size is counted in characters, not UTF-8 bytes, because each
// character takes one byte in the symbol.
std::vector<db::Value> PassProduktion::kartenWerte(const Feld& feld,
                                                   const std::vector<ZveZeile>& eintraege) {
    const ZveBloecke b = ZveTexte(eintraege);
    QrDaten d;
    d.Vorname = text(feld("VORNAME"));
    d.Namen = text(feld("NAMEN"));
    d.Geburtsdatum = feld("GEBURTSDATUM");
    d.VereinNr = text(feld("VEREINNR"));
    d.Vereinname = text(feld("VEREINNAME"));
    d.Passnummer = text(feld("PASSNUMMER"));
    d.Produktionsdatum = feld("PRODUKTIONSDATUM");
    d.PersonID = feld("PERSONID").asInt64Or(0);
    d.Eintraege = eintraege;
    const std::string qr = QrCodeText(d);
    return {b.ZVE1, b.ZVE2, b.ZVE3, qr, QrCodeModules(Zeichenzahl(qr))};
}

// Reads only the entries afresh; name, club, pass number and dates still come from the loaded row,
// so changes to those need aktualisieren first.
void PassProduktion::kartentexteAktualisieren() {
    if (!liste_.isOpen() || liste_.isEmpty())
        return;
    const auto werte = kartenWerte([this](const char* name) { return liste_.value(name); },
                                   eintraegeVon(liste_.value("PASSDATENID").asInt64()));
    liste_.edit();
    for (size_t i = 0; i < kKartenFelder.size(); ++i)
        liste_.setValue(kKartenFelder[i], werte[i]);
    liste_.post();
}

std::vector<std::string> PassProduktion::feldnamen() const {
    std::vector<std::string> n;
    for (const auto& f : liste_.fields())
        n.push_back(f.name);
    return n;
}

// A copy of the whole row, card fields included, in the order of feldnamen; empty when there is no
// current row.
std::vector<db::Value> PassProduktion::aktuelleZeile() const {
    if (!liste_.isOpen() || liste_.isEmpty())
        return {};
    return liste_.rows()[static_cast<size_t>(liste_.recNo())];
}

// Each step runs in one transaction, so a pass is produced completely or not at all. A refusal
// puts its reason into grund_ and returns Abgelehnt; a missing number throws, and an empty list
// gives Nichts.
Produktion PassProduktion::produzieren(const db::Date& p) {
    grund_.clear();
    if (!liste_.isOpen() || liste_.isEmpty())
        return Produktion::Nichts;
    const std::int64_t passId = liste_.value("PASSDATENID").asInt64();
    const std::int64_t personId = liste_.value("PERSONID").asInt64();
    // Produced on the 10th, the old pass ends on the 9th. If it has been valid since the 9th it
    // keeps that one day; if it began on the 10th, production is refused.
    const db::Date bis = tagVorher(p);
    db::Transaction t(conn_);

    // The active pass ends the day before the new one begins: never before it began
    // itself (a second application of the person produced on the same day).
    {
        db::Statement q(conn_,
                        "SELECT FIRST 1 GUELTIGVON FROM PASSDATEN WHERE PERSONID = :PERSONID AND "
                        "PASSSTATUS = 1 AND GUELTIGVON > :GUELTIGBIS ORDER BY GUELTIGVON DESC");
        q.set("PERSONID", static_cast<long long>(personId));
        q.set("GUELTIGBIS", bis);
        q.execute();
        if (q.fetch()) {
            grund_ = "Der Pass von " + text(liste_.value("VORNAME")) + " " +
                     text(liste_.value("NAMEN")) +
                     " wurde nicht produziert: der aktive Pass der Person gilt seit dem " +
                     q.value(0).asDate().toGerman() + " und kann nicht am " + bis.toGerman() +
                     " enden.";
            q.close();
            t.rollback();
            return Produktion::Abgelehnt;
        }
    }
    // Has to run before the new pass gets state 1, or this statement would end the new pass as
    // well.
    conn_.execute(
        "UPDATE PASSDATEN SET PASSSTATUS = 2, GUELTIGBIS = :GUELTIGBIS, UEBERTRAGEN = 1 WHERE "
        "PERSONID = :PERSONID AND PASSSTATUS = 1",
        {{"GUELTIGBIS", bis}, {"PERSONID", static_cast<long long>(personId)}});
    // One row is enough to know whether the pass has second-club entries; the answer is stored
    // with the person as 1 or 0.
    bool zve = false;
    {
        db::Statement q(conn_,
                        "SELECT FIRST 1 PASSDATENZVID FROM PASSDATENZV WHERE PASSDATENID = :ID");
        q.set("ID", static_cast<long long>(passId));
        q.execute();
        zve = q.fetch();
    }
    conn_.execute(
        "UPDATE PERSONEN SET ERSTVEREINID = :ERSTVEREINID, ZVVORHANDEN = :ZVE, UEBERTRAGEN = 1 "
        "WHERE PERSONID = :PERSONID",
        {{"ERSTVEREINID", liste_.value("ERSTVEREINID")},
         {"ZVE", zve ? 1 : 0},
         {"PERSONID", static_cast<long long>(personId)}});

    // The one routine that gives pass numbers, here for this pass alone and inside
    // this transaction; the counter is drawn back with a failed production.
    std::string nrFehler;
    // The callback keeps the last line that starts with "[FEHLER] " and cuts off those nine
    // characters. The text is used only if the pass is left without a number.
    const int ohne = exchange::PassNummernVergeben(
        neuePassNr_, conn_, exchange::PassQuelle::Produktion, level_, 0,
        [&nrFehler](const std::string& line) {
            if (line.rfind("[FEHLER] ", 0) == 0)
                nrFehler = line.substr(9);
        },
        passId);
    // Leaving by exception skips the commit, so the ended old pass and the changed person are not
    // kept either.
    if (ohne > 0)
        throw std::runtime_error(nrFehler.empty() ? std::string(kKeineNummer)
                                                  : kKeineNummer + std::string("\r\n") + nrFehler);

    // Comes last, once the number is certain. GUELTIGBIS is cleared, so the new pass has no end
    // date until a later production sets one.
    conn_.execute(
        "UPDATE PASSDATEN SET PASSSTATUS = 1, PRODUKTIONSDATUM = :P, GUELTIGVON = :P, "
        "GUELTIGBIS = NULL, UEBERTRAGEN = 1 WHERE PASSDATENID = :ID",
        {{"P", p}, {"ID", static_cast<long long>(passId)}});
    t.commit();
    return Produktion::Produziert;
}

// produzieren works on the current row, hence the move before each call; since it leaves liste_
// unchanged, the row numbers stay valid throughout. A refused pass is noted and the run goes on.
AlleErgebnis PassProduktion::alleProduzieren(const db::Date& p) {
    AlleErgebnis e;
    if (!liste_.isOpen())
        return e;
    for (size_t i = 0; i < liste_.recordCount(); ++i) {
        liste_.moveTo(i);
        try {
            switch (produzieren(p)) {
                case Produktion::Produziert:
                    ++e.produziert;
                    break;
                case Produktion::Abgelehnt:
                    e.abgelehnt.push_back(grund_);
                    break;
                case Produktion::Nichts:
                    break;
            }
        } catch (const std::exception& ex) {
            // An exception ends the run, but passes committed before it stay produced and counted:
            // if the third of five fails after two successes, produziert is 2 and the last two are
            // not tried.
            e.fehler = ex.what();
            break;
        }
    }
    return e;
}

}  // namespace ymo::client::passprod
