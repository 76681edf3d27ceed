#include "client/core/TdmAnonymisieren.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "client/core/TdmDbUpdate.h"
#include "platform/db/Statement.h"

namespace ymo::client {

namespace {

using Clock = std::chrono::steady_clock;

std::string hhnnss(Clock::time_point since) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

std::optional<std::string> optText(const db::Value& v) {
    if (v.isNull())
        return std::nullopt;
    return v.asString();
}

db::Value toValue(const std::optional<std::string>& s) {
    return s ? db::Value(*s) : db::Value();
}

std::string fullName(const std::string& vorname, const std::string& namen) {
    return vorname.empty() ? namen : vorname + " " + namen;
}

bool isEmailType(std::int64_t typ) {
    return typ == 4 || typ == 8;
}

}  // namespace

TdmAnonymisieren::TdmAnonymisieren(db::Connection& FDConnection1, Services services,
                                   std::optional<std::uint64_t> seed)
    : conn_(FDConnection1), s_(std::move(services)) {
    rng_.seed(seed ? *seed
                   : static_cast<std::uint64_t>(
                         std::chrono::system_clock::now().time_since_epoch().count()));
    if (!s_.backupDatabase) {
        s_.backupDatabase = [this](const std::string& suffix) {
            return BackupDatabase(conn_, suffix, s_.showMessage);
        };
    }
}

void TdmAnonymisieren::line(const std::string& text) {
    if (memo_)
        memo_(text);
}

void TdmAnonymisieren::pump() {
    if (s_.processMessages)
        s_.processMessages();
}

std::size_t TdmAnonymisieren::draw(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
}

void TdmAnonymisieren::DbAnonymisieren() {
    {
        db::Statement qrEinstellungen(
            conn_, "SELECT FIRST 1 EINSTELLUNGID, ANONYMISIERTEDB FROM EINSTELLUNGEN");
        qrEinstellungen.execute();
        const bool done = qrEinstellungen.fetch() && !qrEinstellungen.isNull(1) &&
                          qrEinstellungen.getInt64(1) == 1;
        qrEinstellungen.close();
        if (done) {
            s_.showMessage(kAlreadyDone);
            return;
        }
    }

    line("Datenbank sichern ...");
    auto start = Clock::now();
    const std::optional<std::filesystem::path> backup = s_.backupDatabase(kBackupSuffix);
    if (!backup)
        return;  // the backup has said why
    line("Datenbank erfolgreich gesichert.  " + hhnnss(start));

    conn_.open();
    db::Transaction transaction(conn_);

    start = Clock::now();
    std::vector<PersonRec> persons;
    {
        db::Statement qrPersonen(conn_,
                                 "SELECT PERSONID, TITEL, VORNAME, NAMEN, GEBURTSDATUM, "
                                 "GESCHLECHT, STRASSE, PLZ, ORT FROM PERSONEN ORDER BY PERSONID");
        qrPersonen.execute();
        while (qrPersonen.fetch()) {
            PersonRec p;
            p.id = qrPersonen.getInt64(0);
            p.titel = optText(qrPersonen.value(1));
            p.vorname = qrPersonen.getString(2);
            p.namen = qrPersonen.getString(3);
            p.geburtsdatum = qrPersonen.value(4);
            p.geschlecht = qrPersonen.getInt64(5);
            p.strasse = optText(qrPersonen.value(6));
            p.plz = optText(qrPersonen.value(7));
            p.ort = optText(qrPersonen.value(8));
            persons.push_back(std::move(p));
        }
    }
    line(std::to_string(persons.size()) + " Datensätze in " + hhnnss(start) + " geladen.");
    line("");
    line("Starte Anonymisierung ...");
    anonymisePersons(persons);
    line("");
    line("Personen fertig in  " + hhnnss(start));
    line("");

    anonymisePassNumbers();
    anonymiseContacts();
    anonymiseTheRest(persons);

    conn_.execute("UPDATE EINSTELLUNGEN SET ANONYMISIERTEDB = 1");
    transaction.commit();
    line("");
    line("Datenbank komplett anonymisiert");
    line("");
    if (s_.setAnonymisierteDB)
        s_.setAnonymisierteDB();

    // The backup is the user's database as it was, real data and all: it stays, and
    // the user is told where, to keep it or delete it knowingly.
    const std::string where =
        "Die Sicherung mit den echten Daten liegt unter \"" + backup->string() + "\".";
    line(where);
    s_.showMessage("Die Datenbank wurde anonymisiert.\r\n" + where);
}

void TdmAnonymisieren::anonymisePersons(std::vector<PersonRec>& persons) {
    const std::size_t n = persons.size();
    // Name and address combinations of real persons must not come back together.
    std::set<std::pair<std::string, std::string>> realNames;
    std::set<std::tuple<std::string, std::string, std::string>> realAddresses;
    for (const auto& p : persons) {
        realNames.insert({p.vorname, p.namen});
        if (p.strasse)
            realAddresses.insert({*p.strasse, p.plz.value_or(""), p.ort.value_or("")});
    }
    const std::vector<PersonRec> loaded = persons;
    constexpr int kTries = 100;

    db::Statement spUpdatePersonPass(
        conn_,
        "EXECUTE PROCEDURE UPDATEPERSONPASS(:PERSONID, :TITEL, :VORNAME, :NAMEN, "
        ":GEBURTSDATUM, :GESCHLECHT, :STRASSE, :PLZ, :ORT)");
    for (std::size_t i = 0; i < n; ++i) {
        const PersonRec& a = loaded[draw(n)];
        const PersonRec& b = loaded[draw(n)];
        const PersonRec* c = &loaded[draw(n)];
        for (int t = 0; t < kTries && realNames.count({b.vorname, c->namen}); ++t)
            c = &loaded[draw(n)];
        const PersonRec& d = loaded[draw(n)];
        const PersonRec* e = &loaded[draw(n)];
        const PersonRec& f = loaded[draw(n)];
        for (int t = 0; t < kTries && e->strasse &&
                        realAddresses.count({*e->strasse, f.plz.value_or(""), f.ort.value_or("")});
             ++t)
            e = &loaded[draw(n)];

        PersonRec& p = persons[i];
        p.titel = a.titel;
        p.vorname = b.vorname;
        p.geschlecht = b.geschlecht;
        p.namen = c->namen;
        p.geburtsdatum = d.geburtsdatum;
        p.strasse = e->strasse;
        p.plz = f.plz;
        p.ort = f.ort;

        spUpdatePersonPass.set("PERSONID", p.id);
        spUpdatePersonPass.set("TITEL", toValue(p.titel));
        spUpdatePersonPass.set("VORNAME", p.vorname);
        spUpdatePersonPass.set("NAMEN", p.namen);
        spUpdatePersonPass.set("GEBURTSDATUM", p.geburtsdatum);
        spUpdatePersonPass.set("GESCHLECHT", p.geschlecht);
        spUpdatePersonPass.set("STRASSE", toValue(p.strasse));
        spUpdatePersonPass.set("PLZ", toValue(p.plz));
        spUpdatePersonPass.set("ORT", toValue(p.ort));
        spUpdatePersonPass.execute();

        if ((i + 1) % 10000 == 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%10d", static_cast<int>(i + 1));
            line(buf);
            pump();
        }
    }
}

void TdmAnonymisieren::anonymisePassNumbers() {
    const auto start = Clock::now();
    std::vector<PassNrRec> pairs;
    db::Statement cmUpdPassNr(conn_,
                              "UPDATE PASSDATEN SET PASSNUMMER = :PASSNUMMER_NEU "
                              "WHERE PASSNUMMER = :PASSNUMMER_ALT");
    auto rename = [&](const std::string& from, const std::string& to) {
        cmUpdPassNr.set("PASSNUMMER_NEU", to);
        cmUpdPassNr.set("PASSNUMMER_ALT", from);
        cmUpdPassNr.execute();
    };

    std::vector<std::pair<std::int64_t, std::int64_t>> gaue;
    {
        db::Statement qrGaue(conn_, "SELECT GAUID, GAUNR FROM GAUE WHERE GAUID > 0 ORDER BY GAUID");
        qrGaue.execute();
        while (qrGaue.fetch())
            gaue.emplace_back(qrGaue.getInt64(0), qrGaue.getInt64(1));
    }
    db::Statement qrPassnummer(conn_,
                               "SELECT DISTINCT PASSNUMMER FROM PASSDATEN "
                               "WHERE PASSNUMMER STARTING WITH :GAUNR "
                               "AND CHAR_LENGTH(PASSNUMMER) > 3 ORDER BY PASSNUMMER");
    for (const auto& [gauId, gauNr] : gaue) {
        std::vector<std::string> L;
        qrPassnummer.set("GAUNR", std::to_string(gauNr));
        qrPassnummer.execute();
        while (qrPassnummer.fetch())
            L.push_back(qrPassnummer.getString(0));
        qrPassnummer.close();
        std::vector<std::string> pool = L;
        for (const std::string& number : L) {
            // The pool's first entry only when it is the last one left: with two
            // numbers they always change places.
            std::size_t k = draw(pool.size());
            while (k == 0 && pool.size() > 1)
                k = draw(pool.size());
            PassNrRec rec{"a" + std::to_string(pairs.size()), pool[k]};
            rename(number, rec.tmp);
            pairs.push_back(std::move(rec));
            pool[k] = pool.back();
            pool.pop_back();
        }
        line("  Gau  " + std::to_string(gauNr));
        pump();
    }

    line("  Passnummern setzen " + std::to_string(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        rename(pairs[i].tmp, pairs[i].neu);
        if (i % 10000 == 0)
            line("  " + std::to_string(i));
    }
    line("");
    line("Passnummern fertig in  " + hhnnss(start));
    line("");
}

std::string TdmAnonymisieren::randomDigitsAfterPrefix(const std::string& phone) {
    // The area prefix (the first three digits) keeps the number plausible; every
    // digit after it is new.
    std::string out = phone;
    int digits = 0;
    for (char& ch : out) {
        if (ch < '0' || ch > '9')
            continue;
        if (++digits > 3)
            ch = static_cast<char>('0' + draw(10));
    }
    return out;
}

std::string TdmAnonymisieren::randomIban() {
    // A German IBAN with correct check digits over a random bank code and account.
    std::string bban;
    for (int i = 0; i < 18; ++i)
        bban.push_back(static_cast<char>('0' + draw(10)));
    const std::string numeric = bban + "131400";  // "DE00" with D=13, E=14
    int rest = 0;
    for (char ch : numeric)
        rest = (rest * 10 + (ch - '0')) % 97;
    const int check = 98 - rest;
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", check);
    return "DE" + std::string(buf) + bban;
}

void TdmAnonymisieren::anonymiseContacts() {
    const auto start = Clock::now();
    std::vector<KontaktRec> list;
    {
        db::Statement qrKontakte(conn_,
                                 "SELECT KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, HINWEIS "
                                 "FROM KONTAKTE ORDER BY PERSONID, KONTAKTID");
        qrKontakte.execute();
        while (qrKontakte.fetch()) {
            KontaktRec k;
            k.kontaktId = qrKontakte.getInt64(0);
            k.personId = qrKontakte.getInt64(1);
            k.typ = qrKontakte.getInt64(2);
            k.kontakt = qrKontakte.getString(3);
            k.hinweis = optText(qrKontakte.value(4));
            list.push_back(std::move(k));
        }
    }
    for (KontaktRec& k : list) {
        const size_t at = k.kontakt.find('@');
        if (isEmailType(k.typ) && at != std::string::npos)
            k.kontakt = "an" + std::to_string(draw(1000000)) + k.kontakt.substr(at);
        else if (!isEmailType(k.typ))
            k.kontakt = randomDigitsAfterPrefix(k.kontakt);
    }

    db::Statement cmUpdateKontakt(conn_,
                                  "UPDATE KONTAKTE SET KONTAKTTYP = :KONTAKTTYP, "
                                  "KONTAKT = :KONTAKT, HINWEIS = :HINWEIS "
                                  "WHERE KONTAKTID = :KONTAKTID");
    const std::size_t n = list.size();
    std::size_t source = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool firstOfPerson = i == 0 || list[i].personId != list[i - 1].personId;
        if (firstOfPerson)
            source = draw(n);
        else if (source + 1 < n && list[source + 1].personId == list[source].personId)
            ++source;
        else
            source = draw(n);
        const KontaktRec& from = list[source];
        cmUpdateKontakt.set("KONTAKTTYP", from.typ);
        cmUpdateKontakt.set("KONTAKT", from.kontakt);
        cmUpdateKontakt.set("HINWEIS", from.hinweis && !from.hinweis->empty()
                                           ? db::Value(*from.hinweis)
                                           : db::Value());
        cmUpdateKontakt.set("KONTAKTID", list[i].kontaktId);
        cmUpdateKontakt.execute();
        if (i % 10000 == 0) {
            line("  Kontakte  " + std::to_string(i));
            pump();
        }
    }
    line("");
    line(std::to_string(n) + " Kontakte fertig in  " + hhnnss(start));
}

void TdmAnonymisieren::anonymiseTheRest(const std::vector<PersonRec>& persons) {
    if (persons.empty())
        return;
    std::map<std::int64_t, std::size_t> byId;
    for (std::size_t i = 0; i < persons.size(); ++i)
        byId[persons[i].id] = i;
    auto randomPerson = [&]() -> const PersonRec& { return persons[draw(persons.size())]; };

    // Photos show the real person.
    conn_.execute("UPDATE PERSONEN SET BILD = NULL WHERE BILD IS NOT NULL");

    // The change history: the new values are the person's, the old ones another
    // (already anonymised) person's.
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;
        db::Statement q(conn_, "SELECT PERSONHISTORYID, PERSONID FROM PERSONENHISTORY");
        q.execute();
        while (q.fetch())
            rows.emplace_back(q.getInt64(0), q.getInt64(1));
        db::Statement upd(conn_,
                          "UPDATE PERSONENHISTORY SET NAMENNEU = :NN, VORNAMENEU = :VN, "
                          "GESCHLECHTNEU = :GN, GEBURTSDATUMNEU = :DN, NAMENALT = :NA, "
                          "VORNAMEALT = :VA, GESCHLECHTALT = :GA, GEBURTSDATUMALT = :DA, "
                          "BEMERKUNG = NULL WHERE PERSONHISTORYID = :ID");
        for (const auto& [id, personId] : rows) {
            auto it = byId.find(personId);
            const PersonRec& neu = it != byId.end() ? persons[it->second] : randomPerson();
            const PersonRec& alt = randomPerson();
            upd.set("NN", neu.namen);
            upd.set("VN", neu.vorname);
            upd.set("GN", neu.geschlecht);
            upd.set("DN", neu.geburtsdatum);
            upd.set("NA", alt.namen);
            upd.set("VA", alt.vorname);
            upd.set("GA", alt.geschlecht);
            upd.set("DA", alt.geburtsdatum);
            upd.set("ID", id);
            upd.execute();
        }
    }

    // Bank data of memberships: the holder is the member as anonymised, the account
    // a made-up one.
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;
        db::Statement q(conn_,
                        "SELECT B.BANKDATENID, M.PERSONID FROM BANKDATEN B "
                        "JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = B.MITGLIEDSCHAFTID");
        q.execute();
        while (q.fetch())
            rows.emplace_back(q.getInt64(0), q.getInt64(1));
        db::Statement upd(conn_,
                          "UPDATE BANKDATEN SET KONTOINHABER = :K, MANDATNAME = "
                          "IIF(MANDATNAME IS NULL, NULL, CAST(:K AS VARCHAR(100))), IBAN = :I "
                          "WHERE BANKDATENID = :ID");
        for (const auto& [id, personId] : rows) {
            auto it = byId.find(personId);
            const PersonRec& p = it != byId.end() ? persons[it->second] : randomPerson();
            upd.set("K", fullName(p.vorname, p.namen));
            upd.set("I", randomIban());
            upd.set("ID", id);
            upd.execute();
        }
    }

    // Addressees of documents and of the address book.
    {
        struct Beleg {
            std::int64_t id;
            std::optional<std::int64_t> personId;
            bool iban, inhaber;
        };
        std::vector<Beleg> rows;
        db::Statement q(conn_,
                        "SELECT BELEGID, REFERENZTYP, REFERENZID, IBAN, KONTOINHABER FROM BELEGE");
        q.execute();
        while (q.fetch()) {
            Beleg b{q.getInt64(0), std::nullopt, !q.isNull(3), !q.isNull(4)};
            if (!q.isNull(1) && q.getInt64(1) == 1 && !q.isNull(2))
                b.personId = q.getInt64(2);
            rows.push_back(b);
        }
        db::Statement upd(conn_,
                          "UPDATE BELEGE SET TITEL = :T, VORNAME = :V, NAMEN = :N, ZUSATZ = NULL, "
                          "STRASSE = :S, PLZ = :P, ORT = :O, IBAN = :I, KONTOINHABER = :K "
                          "WHERE BELEGID = :ID");
        for (const Beleg& b : rows) {
            auto it = b.personId ? byId.find(*b.personId) : byId.end();
            const PersonRec& p = it != byId.end() ? persons[it->second] : randomPerson();
            upd.set("T", toValue(p.titel));
            upd.set("V", p.vorname);
            upd.set("N", p.namen);
            upd.set("S", p.strasse.value_or(""));
            upd.set("P", p.plz.value_or(""));
            upd.set("O", p.ort.value_or(""));
            upd.set("I", b.iban ? db::Value(randomIban()) : db::Value());
            upd.set("K", b.inhaber ? db::Value(fullName(p.vorname, p.namen)) : db::Value());
            upd.set("ID", b.id);
            upd.execute();
        }

        std::vector<std::int64_t> ids;
        db::Statement qa(conn_, "SELECT ADRESSEID FROM ADRESSEN");
        qa.execute();
        while (qa.fetch())
            ids.push_back(qa.getInt64(0));
        db::Statement upda(conn_,
                           "UPDATE ADRESSEN SET EMPFAENGER = :E, ZUSATZ = NULL, STRASSE = :S, "
                           "PLZ = :P, ORT = :O WHERE ADRESSEID = :ID");
        for (std::int64_t id : ids) {
            const PersonRec& p = randomPerson();
            upda.set("E", fullName(p.vorname, p.namen));
            upda.set("S", p.strasse.value_or(""));
            upda.set("P", p.plz.value_or(""));
            upda.set("O", p.ort.value_or(""));
            upda.set("ID", id);
            upda.execute();
        }
    }

}

}  // namespace ymo::client
