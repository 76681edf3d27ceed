// The anonymiser on a database of 50 invented persons: afterwards no real name,
// address, account, e-mail or phone number is found in any text column, the values
// that remain are drawn from the old ones, pass numbers stay within their district,
// and a second run is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "client/core/TdmAnonymisieren.h"
#include "platform/db/Statement.h"
#include "tests/client/core/dbupdate/DbUpdateTestSupport.h"

namespace ymo::client::test {
namespace {

namespace fs = std::filesystem;

const char* const kNamen[] = {
    "Achleitner", "Bauer",    "Christl",    "Dengler",   "Eberl",    "Fischbacher", "Gruber",
    "Huber",      "Irlbeck",  "Jocher",     "Kainz",     "Lechner",  "Moosbauer",   "Niedermaier",
    "Obermeier",  "Pichler",  "Quirin",     "Reiter",    "Stangl",   "Thaler",      "Unterholzner",
    "Vogl",       "Wimmer",   "Xaver",      "Zehetmair", "Ambros",   "Brandl",      "Danner",
    "Eder",       "Forstner", "Gassner",    "Hofbauer",  "Inninger", "Kastl",       "Lindner",
    "Mayrhofer",  "Nagl",     "Ostermaier", "Penzkofer", "Rottmair", "Schwaiger",   "Tremmel",
    "Uhl",        "Wagner",   "Zollner",    "Aigner",    "Biller",   "Dorfner",     "Englmaier",
    "Fuchsberger"};
const char* const kVornamen[] = {"Anton",     "Barbara", "Christoph", "Dorothea", "Emil",
                                 "Franziska", "Georg",   "Helene",    "Ignaz",    "Johanna"};
const int kPersonen = 50;

struct Original {
    std::string vorname, namen, strasse, plz, ort, email, telefon, iban;
};

class AnonymisierenTest : public SchemaDb {
  protected:
    void SetUp() override {
        SchemaDb::SetUp();
        auto& c = conn();
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (1, 1, 'Oberbayern', 1900, 1950)");
        for (int g : {110, 120, 130})
            c.execute(
                "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR) VALUES (" +
                std::to_string(g) + ", 1, " + std::to_string(g) + ", 'Gau " + std::to_string(g) +
                "', 1900, 1950)");
        c.execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (1, 110, 110001, 'SG Isartal', 1900, 1950, "
            "'1950-01-01')");
        c.execute("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, 'M')");

        db::Statement person(c,
                             "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, TITEL, GESCHLECHT, "
                             "GEBURTSDATUM, STRASSE, PLZ, ORT, ERSTVEREINID) VALUES (:ID, :N, "
                             ":V, :T, :G, :D, :S, :P, :O, 1)");
        db::Statement member(c,
                             "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                             "INTERESSEN) VALUES (:ID, 1, :ID, 0)");
        db::Statement pass(c,
                           "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
                           "GEBURTSDATUM, PASSNUMMER, PASSSTATUS) VALUES (:ID, 1, :N, :V, :D, "
                           ":NR, 1)");
        db::Statement kontakt(c,
                              "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) "
                              "VALUES (:ID, :T, :K)");
        db::Statement bank(c,
                           "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, KONTOINHABER, IBAN, BIC, "
                           "MANDATNAME, ERSTELLTAM) VALUES (:ID, :K, :I, 'GENODEF1M01', :K, "
                           "'2020-01-01')");
        for (int i = 0; i < kPersonen; ++i) {
            Original o;
            o.namen = kNamen[i];
            o.vorname = kVornamen[i % 10];
            o.strasse = std::string(kNamen[(i + 7) % kPersonen]) + "weg " + std::to_string(i + 1);
            o.plz = std::to_string(80000 + 37 * i);
            o.ort = "Ort" + std::string(kNamen[(i + 13) % kPersonen]);
            o.email = "fam." + o.namen + "@" + "mail" + std::to_string(i) + ".de";
            o.telefon = "089 " + std::to_string(5550000 + 13 * i);
            o.iban = "DE" + std::to_string(10 + i) + "7016" + std::to_string(1000000000000LL + i);
            const int id = i + 1;
            person.set("ID", id);
            person.set("N", o.namen);
            person.set("V", o.vorname);
            person.set("T", i % 7 == 0 ? db::Value("Dr.") : db::Value());
            person.set("G", (i % 10) % 2 == 0 ? 1 : 0);
            person.set("D", db::Value(db::Date::parseIso("19" + std::to_string(50 + i) + "-03-0" +
                                                         std::to_string(1 + i % 9))));
            person.set("S", o.strasse);
            person.set("P", o.plz);
            person.set("O", o.ort);
            person.execute();
            member.set("ID", id);
            member.execute();
            // District 110 holds most numbers, 120 two, 130 one.
            std::string nr = i < 47   ? "110" + std::to_string(10000 + i)
                             : i < 49 ? "120" + std::to_string(10000 + i)
                                      : "13010000";
            pass.set("ID", id);
            pass.set("N", o.namen);
            pass.set("V", o.vorname);
            pass.set("D", person.param(5));
            pass.set("NR", nr);
            pass.execute();
            passNr_[id] = nr;
            kontakt.set("ID", id);
            kontakt.set("T", 4);
            kontakt.set("K", o.email);
            kontakt.execute();
            if (i % 3 != 0) {
                kontakt.set("T", i % 2 ? 1 : 2);
                kontakt.set("K", o.telefon);
                kontakt.execute();
            }
            bank.set("ID", id);
            bank.set("K", o.vorname + " " + o.namen);
            bank.set("I", o.iban);
            bank.execute();
            orig_.push_back(o);
        }
        c.execute(
            "INSERT INTO PERSONENHISTORY (PERSONID, NAMENNEU, VORNAMENEU, NAMENALT, VORNAMEALT, "
            "GEAENDERTAM, BEMERKUNG) VALUES (2, 'Bauer', 'Barbara', 'Christl', 'Barbara', "
            "'2020-01-01 00:00:00', 'Heirat Barbara Christl')");
        c.execute(
            "INSERT INTO BELEGE (BELEGTYP, BELEGDATUM, VORNAME, NAMEN, STRASSE, PLZ, ORT, IBAN, "
            "KONTOINHABER, REFERENZTYP, REFERENZID, ZUSATZ) VALUES (1, '2021-01-01', 'Anton', "
            "'Achleitner', '" +
            orig_[0].strasse + "', '" + orig_[0].plz + "', '" + orig_[0].ort + "', '" +
            orig_[0].iban + "', 'Anton Achleitner', 1, 1, 'z. Hd. Anton Achleitner')");
        c.execute(
            "INSERT INTO ADRESSEN (EMPFAENGER, STRASSE, PLZ, ORT) VALUES ('Christoph "
            "Christl', '" +
            orig_[2].strasse + "', '" + orig_[2].plz + "', '" + orig_[2].ort + "')");
        c.execute("UPDATE PERSONEN SET BILD = 'Bild' WHERE PERSONID = 4");
        c.execute(
            "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
            "ABSENDERNR, ABSENDERNAME) VALUES (1, 1, '2021-01-01 00:00:00', 1, 110, 'Gau')");
        c.execute(
            "INSERT INTO IPPERSONEN (POOLPAKETID, PERSONID, NAMEN, VORNAME, GESCHLECHT, "
            "GEBURTSDATUM, STRASSE) VALUES (1, 3, 'Christl', 'Christoph', 1, '1952-03-03', '" +
            orig_[2].strasse + "')");
        c.close();
        before_ = column("SELECT NAMEN FROM PERSONEN");
        beforePlzOrt_ = column("SELECT PLZ || '|' || ORT FROM PERSONEN");
        beforeDates_ = column("SELECT GEBURTSDATUM FROM PERSONEN");
    }

    std::multiset<std::string> column(const std::string& sql) {
        std::multiset<std::string> out;
        db::Statement st(conn(), sql);
        st.execute();
        while (st.fetch())
            out.insert(st.value(0).asStringOr("<null>"));
        conn().close();
        return out;
    }

    // Every text value of every column of every table, with the column's name.
    std::vector<std::pair<std::string, std::string>> allTexts() {
        std::vector<std::pair<std::string, std::string>> cols;
        {
            db::Statement st(conn(),
                             "SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME) "
                             "FROM RDB$RELATION_FIELDS RF JOIN RDB$RELATIONS R "
                             "ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
                             "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                             "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND "
                             "(F.RDB$FIELD_TYPE IN (14, 37) OR "
                             "(F.RDB$FIELD_TYPE = 261 AND F.RDB$FIELD_SUB_TYPE = 1))");
            st.execute();
            while (st.fetch())
                cols.emplace_back(st.value(0).asString(), st.value(1).asString());
        }
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [t, col] : cols) {
            // Received import-pool packages are kept as they came.
            if (t == "POOLPAKETE" || t.starts_with("IP"))
                continue;
            db::Statement st(conn(), "SELECT \"" + col + "\" FROM \"" + t + "\" WHERE \"" + col +
                                         "\" IS NOT NULL");
            st.execute();
            while (st.fetch())
                out.emplace_back(t + "." + col, st.value(0).asString());
        }
        conn().close();
        return out;
    }

    std::vector<std::pair<std::string, std::string>> queryPairs(const std::string& sql) {
        std::vector<std::pair<std::string, std::string>> out;
        db::Statement st(conn(), sql);
        st.execute();
        while (st.fetch())
            out.emplace_back(st.value(0).asStringOr(""), st.value(1).asStringOr(""));
        conn().close();
        return out;
    }

    std::vector<Original> orig_;
    std::map<int, std::string> passNr_;
    std::multiset<std::string> before_, beforePlzOrt_, beforeDates_;
};

struct Recorded {
    std::vector<std::string> memo, messages;
    int told = 0;
    TdmAnonymisieren::Services services() {
        TdmAnonymisieren::Services s;
        s.showMessage = [this](const std::string& m) { messages.push_back(m); };
        s.setAnonymisierteDB = [this] { ++told; };
        return s;
    }
};

TEST_F(AnonymisierenTest, NoPersonalDataOfTheFixtureIsLeftAnywhere) {
    Recorded run;
    TdmAnonymisieren anon(conn(), run.services(), 4711);
    anon.setMemo([&](const std::string& l) { run.memo.push_back(l); });
    anon.DbAnonymisieren();
    EXPECT_EQ(run.told, 1);

    for (const auto& [where, text] : allTexts()) {
        for (const Original& o : orig_) {
            EXPECT_EQ(text.find(o.iban), std::string::npos) << where << ": " << text;
            EXPECT_EQ(text.find(o.email), std::string::npos) << where << ": " << text;
            EXPECT_EQ(text.find(o.telefon), std::string::npos) << where << ": " << text;
            EXPECT_EQ(text.find(o.vorname + " " + o.namen), std::string::npos)
                << where << ": " << text;
        }
    }
    // No real name pair and no real address in the columns that hold them together.
    std::set<std::pair<std::string, std::string>> realNames;
    std::set<std::pair<std::string, std::string>> realAddresses;
    for (const Original& o : orig_) {
        realNames.insert({o.vorname, o.namen});
        realAddresses.insert({o.strasse, o.plz});
    }
    for (const char* sql :
         {"SELECT VORNAME, NAMEN FROM PERSONEN", "SELECT VORNAME, NAMEN FROM PASSDATEN",
          "SELECT VORNAME, NAMEN FROM BELEGE", "SELECT VORNAMENEU, NAMENNEU FROM PERSONENHISTORY",
          "SELECT VORNAMEALT, NAMENALT FROM PERSONENHISTORY"}) {
        for (auto& r : queryPairs(sql))
            EXPECT_FALSE(realNames.count(r)) << sql << ": " << r.first << " " << r.second;
    }
    for (const char* sql : {"SELECT STRASSE, PLZ FROM PERSONEN", "SELECT STRASSE, PLZ FROM BELEGE",
                            "SELECT STRASSE, PLZ FROM ADRESSEN"}) {
        for (auto& r : queryPairs(sql))
            EXPECT_FALSE(realAddresses.count(r)) << sql << ": " << r.first << " " << r.second;
    }
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM PERSONEN WHERE BILD IS NOT NULL").asInt64(), 0);
    // The received package and its person are still there to be worked off.
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM POOLPAKETE").asInt64(), 1);
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM IPPERSONEN").asInt64(), 1);
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM BANKDATEN").asInt64(), kPersonen);
    EXPECT_EQ(conn().scalar("SELECT ANONYMISIERTEDB FROM EINSTELLUNGEN").asInt64(), 1);
    // Account numbers are made up but well-formed.
    for (auto& r : queryPairs("SELECT IBAN, BIC FROM BANKDATEN")) {
        EXPECT_EQ(r.first.size(), 22u);
        EXPECT_EQ(r.first.substr(0, 2), "DE");
    }
    conn().close();
    // The backup is the user's database as it was: it stays, and the user is told
    // where it lies.
    const fs::path zip =
        database().folder() / (database().path().stem().string() + "_vor_Anonymisierung.zip");
    EXPECT_TRUE(fs::exists(zip));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0],
              "Die Datenbank wurde anonymisiert.\r\nDie Sicherung mit den "
              "echten Daten liegt unter \"" +
                  zip.string() + "\".");
    EXPECT_EQ(run.memo.back(),
              "Die Sicherung mit den echten Daten liegt unter \"" + zip.string() + "\".");
}

TEST_F(AnonymisierenTest, ValuesAreDrawnFromTheOldOnesAndPassNumbersStayInTheirDistrict) {
    Recorded run;
    TdmAnonymisieren anon(conn(), run.services(), 1);
    anon.setMemo([&](const std::string& l) { run.memo.push_back(l); });
    anon.DbAnonymisieren();

    auto subset = [](const std::multiset<std::string>& after,
                     const std::multiset<std::string>& before) {
        for (const auto& v : after)
            if (!before.count(v))
                return false;
        return true;
    };
    EXPECT_TRUE(subset(column("SELECT NAMEN FROM PERSONEN"), before_));
    EXPECT_TRUE(subset(column("SELECT PLZ || '|' || ORT FROM PERSONEN"), beforePlzOrt_));
    EXPECT_TRUE(subset(column("SELECT GEBURTSDATUM FROM PERSONEN"), beforeDates_));
    EXPECT_NE(column("SELECT NAMEN FROM PERSONEN"), before_) << "nothing was shuffled";

    // Each person keeps its key, membership and pass; the pass shows the new names.
    EXPECT_EQ(conn()
                  .scalar("SELECT COUNT(*) FROM PERSONEN P JOIN PASSDATEN D ON D.PERSONID = "
                          "P.PERSONID AND D.NAMEN = P.NAMEN AND D.VORNAME = P.VORNAME "
                          "JOIN MITGLIEDSCHAFTEN M ON M.PERSONID = P.PERSONID")
                  .asInt64(),
              kPersonen);
    conn().close();

    // Pass numbers: permuted within the district; two numbers change places, one stays.
    std::multiset<std::string> wantAll;
    for (const auto& [id, nr] : passNr_)
        wantAll.insert(nr);
    EXPECT_EQ(column("SELECT PASSNUMMER FROM PASSDATEN"), wantAll);
    std::map<int, std::string> now;
    {
        db::Statement st(conn(), "SELECT PERSONID, PASSNUMMER FROM PASSDATEN");
        st.execute();
        while (st.fetch())
            now[static_cast<int>(st.getInt64(0))] = st.getString(1);
        conn().close();
    }
    for (const auto& [id, nr] : now)
        EXPECT_EQ(nr.substr(0, 3), passNr_[id].substr(0, 3)) << id;
    EXPECT_EQ(now[48], passNr_[49]);
    EXPECT_EQ(now[49], passNr_[48]);
    EXPECT_EQ(now[50], "13010000");

    // E-mail addresses keep their domain behind a new name.
    for (const auto& m : column("SELECT KONTAKT FROM KONTAKTE WHERE KONTAKTTYP = 4")) {
        EXPECT_EQ(m.rfind("an", 0), 0u) << m;
        EXPECT_NE(m.find("@mail"), std::string::npos) << m;
    }

    // The progress lines, in order.
    const std::vector<std::string> want{"Datenbank sichern ...",
                                        "Datenbank erfolgreich gesichert.  ",
                                        "50 Datensätze in ",
                                        "",
                                        "Starte Anonymisierung ...",
                                        "",
                                        "Personen fertig in  ",
                                        "",
                                        "  Gau  110",
                                        "  Gau  120",
                                        "  Gau  130",
                                        "  Passnummern setzen 50",
                                        "  0",
                                        "",
                                        "Passnummern fertig in  ",
                                        "",
                                        "  Kontakte  0",
                                        "",
                                        "83 Kontakte fertig in  ",
                                        "",
                                        "Datenbank komplett anonymisiert",
                                        "",
                                        "Die Sicherung mit den echten Daten liegt unter"};
    ASSERT_EQ(run.memo.size(), want.size()) << ::testing::PrintToString(run.memo);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(run.memo[i].substr(0, want[i].size()), want[i]) << i;
    EXPECT_EQ(run.memo[2].substr(run.memo[2].size() - 9), " geladen.");

    // A second run only says that it is done.
    const std::string zip = database().path().stem().string() + "_vor_Anonymisierung.zip";
    EXPECT_TRUE(fs::exists(database().folder() / zip));
    Recorded second;
    TdmAnonymisieren again(conn(), second.services(), 2);
    again.DbAnonymisieren();
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(second.messages[0], TdmAnonymisieren::kAlreadyDone);
    EXPECT_EQ(second.told, 0);
}

TEST_F(AnonymisierenTest, AnErrorRollsEverythingBackAndAFailedBackupChangesNothing) {
    {
        Recorded run;
        TdmAnonymisieren anon(conn(), run.services(), 3);
        anon.setMemo([](const std::string& l) {
            if (l == "  Passnummern setzen 50")
                throw std::runtime_error("abgebrochen");
        });
        EXPECT_THROW(anon.DbAnonymisieren(), std::runtime_error);
        conn().close();
        EXPECT_EQ(column("SELECT NAMEN FROM PERSONEN"), before_);
        EXPECT_EQ(conn().scalar("SELECT ANONYMISIERTEDB FROM EINSTELLUNGEN").asInt64(), 0);
        conn().close();
    }
    {
        Recorded run;
        auto s = run.services();
        s.backupDatabase = [](const std::string& suffix) -> std::optional<fs::path> {
            EXPECT_EQ(suffix, "_vor_Anonymisierung");
            return std::nullopt;
        };
        TdmAnonymisieren anon(conn(), s, 3);
        anon.DbAnonymisieren();
        EXPECT_EQ(column("SELECT NAMEN FROM PERSONEN"), before_);
        EXPECT_EQ(run.told, 0);
    }
}

}  // namespace
}  // namespace ymo::client::test
