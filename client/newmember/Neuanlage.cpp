#include "client/newmember/Neuanlage.h"

#include <cctype>
#include <stdexcept>

#include "client/core/Utf8CodePoints.h"
#include "client/newmember/TdmValVer1.h"
#include "platform/db/Statement.h"

namespace ymo::client::neumitglied {

namespace {

using Params = std::vector<std::pair<std::string, db::Value>>;

db::Value textOderNull(const std::string& s) {
    return s.empty() ? db::Value() : db::Value(s);
}

TPruefFehler fehler(int seite, std::string text, bool box = false) {
    return TPruefFehler{std::move(text), box, seite};
}

// The first-club number as typed: six digits at most count; anything else is -1.
int erstvereinsNummer(const std::string& t) {
    if (t.empty() || t.size() > 9)
        return -1;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
    return std::stoi(t);
}

std::int64_t einfuegen(db::Connection& c, const std::string& sql, const Params& p) {
    db::Statement st(c, sql);
    for (const auto& [k, v] : p)
        st.set(k, v);
    st.execute();
    if (!st.fetch())
        throw std::runtime_error("Der neue Datensatz hat keinen Schlüssel geliefert.");
    const std::int64_t id = st.value(0).asInt64();
    st.close();
    return id;
}

struct TGespeichertePerson {
    std::string Vorname, Namen;
    db::Date Geburtsdatum;
};

// An existing person keeps its stored names, birth date and sex: the save takes them
// from the row, whatever page 1 shows.
TGespeichertePerson gespeichertePerson(db::Connection& c, std::int64_t personID) {
    db::Statement st(c, "SELECT VORNAME, NAMEN, GEBURTSDATUM FROM PERSONEN WHERE PERSONID = :P");
    st.set("P", personID);
    st.execute();
    if (!st.fetch())
        throw std::runtime_error("Die ausgewählte Person ist nicht mehr vorhanden.");
    TGespeichertePerson p{st.value(0).asString(), st.value(1).asString(), st.value(2).asDate()};
    st.close();
    return p;
}

void kontakteSchreiben(Tdm1& dm, db::Connection& c, std::int64_t personID, bool bestehend,
                       const std::vector<TKontaktZeile>& kontakte) {
    for (const auto& k : kontakte)
        if (decodeUtf8(k.Hinweis).size() > 30)
            throw std::runtime_error(kHinweisZuLang);
    const std::string wer = dm.LizenzLang();
    const db::Timestamp jetzt = dm.now();
    if (bestehend) {
        // Stored contacts stay the same rows: changed ones are updated and stamped,
        // removed ones marked deleted, so the upload carries the change under the
        // keys the other levels already know.
        db::Statement q(c,
                        "SELECT KONTAKTID, KONTAKTTYP, KONTAKT, HINWEIS FROM KONTAKTE WHERE "
                        "PERSONID = :P AND GELOESCHT = 0");
        q.set("P", personID);
        q.execute();
        struct Alt {
            std::int64_t id;
            int typ;
            std::string kontakt, hinweis;
        };
        std::vector<Alt> alt;
        while (q.fetch())
            alt.push_back({q.value(0).asInt64(), static_cast<int>(q.value(1).asInt64()),
                           q.value(2).asStringOr(""), q.value(3).asStringOr("")});
        q.close();
        for (const auto& a : alt) {
            const TKontaktZeile* neu = nullptr;
            for (const auto& k : kontakte)
                if (k.KontaktID == a.id)
                    neu = &k;
            if (!neu) {
                c.execute(
                    "UPDATE KONTAKTE SET GELOESCHT = 1, UEBERTRAGEN = 1, GEAENDERTAM = :T, "
                    "GEAENDERTVON = :W WHERE KONTAKTID = :ID",
                    {{"T", jetzt}, {"W", wer}, {"ID", a.id}});
            } else if (neu->KontaktTyp != a.typ || neu->Kontakt != a.kontakt ||
                       neu->Hinweis != a.hinweis) {
                c.execute(
                    "UPDATE KONTAKTE SET KONTAKTTYP = :TYP, KONTAKT = :K, HINWEIS = :H, "
                    "UEBERTRAGEN = 1, GEAENDERTAM = :T, GEAENDERTVON = :W WHERE KONTAKTID = :ID",
                    {{"TYP", neu->KontaktTyp},
                     {"K", neu->Kontakt},
                     {"H", textOderNull(neu->Hinweis)},
                     {"T", jetzt},
                     {"W", wer},
                     {"ID", a.id}});
            }
        }
    }
    for (const auto& k : kontakte) {
        if (bestehend && k.KontaktID > 0)
            continue;
        c.execute(
            "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, HINWEIS) VALUES (:P, :TYP, :K, "
            ":H)",
            {{"P", personID},
             {"TYP", k.KontaktTyp},
             {"K", k.Kontakt},
             {"H", textOderNull(k.Hinweis)}});
    }
}

}  // namespace

std::optional<TPruefFehler> PruefeSeite1(const TNeuanlage& n) {
    const bool datumFehlt = !n.Geburtsdatum || !(*n.Geburtsdatum > db::Date{1900, 1, 1});
    if (n.Vorname.empty())
        return fehler(1, "Vorname muss angegeben werden!");
    if (n.Namen.empty())
        return fehler(1, "Nachname muss angegeben werden!");
    if (datumFehlt)
        return fehler(1, "Ein Geburtsdatum muss eingegeben werden!");
    if (!n.Maennlich)
        return fehler(1, "Ein Geschlecht muss ausgewählt sein!");
    if (n.Strasse.empty())
        return fehler(1, "Es muss eine Strasse eingegeben werden!");
    if (n.PLZ.empty())
        return fehler(1, "Es muss eine PLZ eingegeben werden!");
    if (n.Ort.empty())
        return fehler(1, "Es muss ein Ort eingegeben werden!");
    if (n.SchwarzesMitglied && n.MitgliedsTypID <= 0)
        return fehler(1, "Es muss eine Mitgliedschaft ausgewählt werden!");
    return std::nullopt;
}

std::optional<TPruefFehler> PruefeSeite2(const TNeuanlage& n) {
    if (!n.SchwarzesMitglied && n.Interessen == 0)
        return fehler(2, kAktivitaetFehlt);
    return std::nullopt;
}

bool HatAktiveMitgliedschaft(db::Connection& c, std::int64_t personID) {
    if (personID <= 0)
        return false;
    return !c.scalar(
                 "SELECT FIRST 1 MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P "
                 "AND AUSTRITTVEREIN IS NULL",
                 {{"P", personID}})
                .isNull();
}

std::optional<TPruefFehler> PruefeSeite4(Tdm1& dm, TdmValVer1& val, TNeuanlage& n) {
    const bool bestehend = n.PersonID > 0;
    switch (n.Art) {
        case TNeuanlageArt::Keine:
            return fehler(4, kArtWaehlen);
        case TNeuanlageArt::Erstmitglied:
            if (bestehend && val.MitgliedImVerein(n.VereinID, n.PersonID))
                return fehler(4, kMitgliedImVerein, true);
            // The option is offered only to a person without any running membership.
            if (HatAktiveMitgliedschaft(dm.FDConnection1(), n.PersonID))
                return fehler(4, kArtWaehlen);
            if (!n.ZveVorgegeben && n.ZveErstmitglied == TZveWahl::Offen)
                return fehler(4, kZveWaehlen);
            break;
        case TNeuanlageArt::Erstvereinswechsel:
            if (bestehend && val.getStammvereinID(n.PersonID) == n.VereinID)
                return fehler(4, kBereitsErstmitglied, true);
            if (n.ZveWechsel == TZveWahl::Offen)
                return fehler(4, kZveWaehlen);
            break;
        case TNeuanlageArt::Zweitmitglied: {
            const int nr = erstvereinsNummer(n.ErstvereinsNr);
            int id = -1;
            std::string name;
            dm.getVereinInfoByNr(nr, id, name);
            if (nr > 0 && id == n.VereinID)
                return fehler(4, kZweitImErstverein, true);
            if (id <= 0)
                return fehler(4, kErstvereinUngueltig);
            n.ErstvereinID = id;
            if (bestehend && val.MitgliedImVerein(n.VereinID, n.PersonID))
                return fehler(4, kMitgliedImVerein, true);
            break;
        }
    }
    if (dm.LizenzTyp() != ltVerein && n.Art == TNeuanlageArt::Erstmitglied && bestehend) {
        const int erst = val.getStammvereinID(n.PersonID);
        if (erst > 0) {
            int nr = -1;
            std::string name;
            dm.getVereinInfoByID(erst, nr, name);
            return fehler(4, kErstmitgliedAnderswo + std::to_string(nr) + " " + name, true);
        }
    }
    return std::nullopt;
}

std::optional<TPruefFehler> PruefeAlles(Tdm1& dm, TdmValVer1& val, TNeuanlage& n) {
    if (auto f = PruefeSeite1(n))
        return f;
    if (n.PersonID <= 0 && !n.DoublettenGeklaert)
        return fehler(1, kDoublettenAbgebrochen);
    if (auto f = PruefeSeite2(n))
        return f;
    if (!n.SchwarzesMitglied)
        if (auto f = PruefeSeite4(dm, val, n))
            return f;
    return std::nullopt;
}

TNeuanlageErgebnis MitgliedAnlegen(Tdm1& dm, const TNeuanlage& n, const db::Date& heute) {
    db::Connection& c = dm.FDConnection1();
    const bool bestehend = n.PersonID > 0;
    const bool erstArt =
        n.Art == TNeuanlageArt::Erstmitglied || n.Art == TNeuanlageArt::Erstvereinswechsel;
    const bool mitZve = !n.SchwarzesMitglied && n.mitZve() && n.Zve.has_value();
    const TLizenzTyp ebene = dm.LizenzTyp();
    TNeuanlageErgebnis r;

    db::Transaction tr(c);
    // 1. Person.
    std::string vorname = n.Vorname, namen = n.Namen;
    db::Date geburtsdatum = n.Geburtsdatum.value_or(db::Date{});
    std::string altePassnummer;
    if (bestehend) {
        const auto p = gespeichertePerson(c, n.PersonID);
        vorname = p.Vorname;
        namen = p.Namen;
        geburtsdatum = p.Geburtsdatum;
        altePassnummer = dm.getPassnummerByPersonID(n.PersonID);
        if (altePassnummer.substr(0, 3) != std::to_string(n.GauNr))
            altePassnummer.clear();
        c.execute(
            "UPDATE PERSONEN SET STRASSE = :STRASSE, LANDESKENNZEICHEN = :LAND, PLZ = :PLZ, ORT "
            "= :ORT WHERE PERSONID = :P",
            {{"STRASSE", n.Strasse},
             {"LAND", textOderNull(n.Land)},
             {"PLZ", n.PLZ},
             {"ORT", n.Ort},
             {"P", n.PersonID}});
        r.PersonID = n.PersonID;
    } else {
        db::Value erstverein;
        if (!n.SchwarzesMitglied)
            erstverein = n.Art == TNeuanlageArt::Zweitmitglied ? n.ErstvereinID : n.VereinID;
        const bool zv = mitZve && !n.Zve->empty();
        r.PersonID = einfuegen(
            c,
            "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, PLZ, ORT, "
            "LANDESKENNZEICHEN, ERSTVEREINID, ZVVORHANDEN, TITEL) VALUES (:NAMEN, :VORNAME, :G, "
            ":GEB, :STRASSE, :PLZ, :ORT, :LAND, :ERST, :ZV, :TITEL) RETURNING PERSONID",
            {{"NAMEN", n.Namen},
             {"VORNAME", n.Vorname},
             {"G", n.Maennlich.value_or(false) ? 1 : 0},
             {"GEB", geburtsdatum},
             {"STRASSE", n.Strasse},
             {"PLZ", n.PLZ},
             {"ORT", n.Ort},
             {"LAND", textOderNull(n.Land)},
             {"ERST", erstverein},
             {"ZV", zv ? 1 : 0},
             {"TITEL", textOderNull(n.Titel)}});
    }

    // 2. Membership.
    // A membership outside the federation gets no federation numbers at all.
    db::Value vereinIdent, gauIdent;
    if (!n.SchwarzesMitglied)
        vereinIdent = c.genId("GEN_VEREINIDENTNR");
    if (ebene != ltVerein && !n.SchwarzesMitglied)
        gauIdent = c.genId("GEN_GAUIDENTNR");
    r.MitgliedschaftID = einfuegen(
        c,
        "INSERT INTO MITGLIEDSCHAFTEN (PERSONID, VEREINID, EINTRITTVEREIN, AUSTRITTVEREIN, "
        "ERFASSUNGVEREIN, VEREINIDENTNR, GAUIDENTNR, INTERESSEN, MITGLIEDSTYPID, NEUANLAGE) "
        "VALUES (:P, :V, :E, NULL, NULL, :VI, :GI, :I, :T, 1) RETURNING MITGLIEDSCHAFTID",
        {{"P", r.PersonID},
         {"V", n.VereinID},
         {"E", n.Eintritt},
         {"VI", vereinIdent},
         {"GI", gauIdent},
         {"I", n.Interessen},
         {"T", n.SchwarzesMitglied ? n.MitgliedsTypID : 0}});

    // 3. Pass application.
    if (!n.SchwarzesMitglied && erstArt) {
        std::string nummer = altePassnummer.empty() ? std::to_string(n.GauNr) : altePassnummer;
        if (ebene == ltDORV)
            nummer = std::to_string(dm.GetNewPassNr(dm.getGauIdByVereinID(n.VereinID)));
        const db::Value heuteWert(heute);
        r.PassdatenID = einfuegen(
            c,
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSNUMMER, GUELTIGVON, GUELTIGBIS, ANTRAGSTYP, PASSSTATUS, BEARBEITETVEREIN, "
            "BEARBEITETGAU, BEARBEITETDORV) VALUES (:P, :E, :N, :V, :G, :NR, NULL, NULL, :TYP, "
            ":S, :BV, :BG, :BD) RETURNING PASSDATENID",
            {{"P", r.PersonID},
             {"E", n.VereinID},
             {"N", namen},
             {"V", vorname},
             {"G", geburtsdatum},
             {"NR", nummer},
             {"TYP", n.Art == TNeuanlageArt::Erstmitglied ? 1 : 2},
             {"S", ebene == ltDORV ? 4 : 0},
             {"BV", ebene == ltVerein ? heuteWert : db::Value()},
             {"BG", ebene == ltGau ? heuteWert : db::Value()},
             {"BD", ebene == ltDORV ? heuteWert : db::Value()}});
        r.Passnummer = nummer;
        if (mitZve)
            for (const auto& z : *n.Zve)
                c.execute(
                    "INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, :V, "
                    ":D)",
                    {{"P", r.PassdatenID}, {"V", z.VereinID}, {"D", z.DisziplinID}});
    }

    // 4. Contacts.
    kontakteSchreiben(dm, c, r.PersonID, bestehend, n.Kontakte);

    // 5. Bank data.
    if (!n.IBAN.empty() || !n.BIC.empty() || !n.Kontoinhaber.empty())
        c.execute(
            "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, KONTOINHABER, IBAN, BIC, ERSTELLTAM) VALUES "
            "(:M, :K, :IBAN, :BIC, :HEUTE)",
            {{"M", r.MitgliedschaftID},
             {"K", textOderNull(n.Kontoinhaber)},
             {"IBAN", n.IBAN},
             {"BIC", n.BIC},
             {"HEUTE", heute}});

    // 6. Price lists.
    for (int grp : n.Preislisten)
        c.execute(
            "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MITGLIEDSCHAFTID, MABRECHNUNGSGRPID) VALUES "
            "(:M, :G)",
            {{"M", r.MitgliedschaftID}, {"G", grp}});

    // 7. Reminder.
    if (!n.SchwarzesMitglied && r.PassdatenID > 0) {
        int typ = 0;
        std::string text;
        if (n.Art == TNeuanlageArt::Erstmitglied && n.mitZve()) {
            typ = 1;
            text = vorname + " " + namen + ": Passantrag nicht vergessen";
        } else if (n.Art == TNeuanlageArt::Erstvereinswechsel) {
            typ = 2;
            text = vorname + " " + namen + ": Passantag und Pass nicht vergessen";
        }
        if (typ > 0)
            c.execute(
                "INSERT INTO TODO (TODOTYP, TODOTEXT, ERSTELLTAM, WIEDERVORLAGEAM, REFERENZTYP, "
                "REFERENZID) VALUES (:TYP, :TEXT, :HEUTE, NULL, 2, :REF)",
                {{"TYP", typ}, {"TEXT", text}, {"HEUTE", heute}, {"REF", r.PassdatenID}});
    }

    // 8. Commit.
    tr.commit();
    dm.ToDoGeaendert();
    return r;
}

bool MitgliedschaftVorhanden(db::Connection& c, std::int64_t mitgliedschaftID) {
    return !c.scalar("SELECT MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M",
                     {{"M", mitgliedschaftID}})
                .isNull();
}

}  // namespace ymo::client::neumitglied
