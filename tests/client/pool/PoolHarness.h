/*
 * Lets a test put a database into a known state with plain INSERT statements and then look at what
 * the import left there. The constructor starts the installation and builds the import module on
 * the Tdm1 it returns, so the helper rows and the module's work meet in one database. The ip
 * helpers write rows under a package id and mark them UEBERTRAGEN = 1, while the local helpers
 * write 0. Names and birth dates default to the same values on both sides but the addresses
 * differ, so an applied person row can be told from an untouched one.
 */
#pragma once
// An installation at one organisation level (the member tests' harness) with the
// import module on its shared connection, and the SQL that puts one received package
// into the pool. Received rows use keys far above the local generators.

#include <memory>
#include <string>

#include "client/pool/TdmImport1.h"
#include "platform/text/Text.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::importpool::test {

using ymo::client::members::test::Params;

struct Pool {
    // The declaration order matters: members are destroyed in reverse, so imp goes before the dm
    // it was built on, and dm before the installation that started it.
    ymo::client::members::test::Installation inst;
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<TdmImport1> imp;

    explicit Pool(TLizenzTyp level) : inst(level) {
        dm = inst.start();
        imp = std::make_unique<TdmImport1>(*dm);
    }

    void exec(const std::string& sql, const Params& p = {}) { inst.exec(sql, p); }
    // The condition is pasted into the SQL as it stands, with values bound through p; the default
    // 1 = 1 counts the whole table.
    std::int64_t count(const std::string& table, const std::string& where = "1 = 1",
                       const Params& p = {}) {
        return inst.count(table, where, p);
    }
    ymo::db::Value scalar(const std::string& sql, const Params& p = {}) {
        return inst.scalar(sql, p);
    }
    // Reads the file anew on each call, so the text holds everything logged up to that moment,
    // earlier runs of the same test included.
    std::string log() { return ymo::text::readFileBytes(imp->ImportLogFileName()); }
    // Pool rows of every kind that carry a package id.
    std::int64_t poolRows(int paket) {
        // POOLPAKETE itself is not in the list: a result of 0 says that the package is empty, not
        // that its own row is gone, which tests have to check separately.
        std::int64_t n = 0;
        for (const char* t : {"IPPERSONEN", "IPMITGLIEDSCHAFTEN", "IPPASSDATEN", "IPPASSDATENZV",
                              "IPKONTAKTE", "IPPERSONENHISTORY", "IPBANKDATEN", "IPMITGLIEDSTYPEN"})
            n += count(t, "POOLPAKETID = :K", {{"K", paket}});
        return n;
    }

    // ---- a received package, row by row -------------------------------------------------
    void paket(int id, int absendertyp, int absendernr = 110001) {
        // The mailbox id is derived as 5000 + id, so package 1 turns up as 5001 in error lists and
        // messages.
        exec(
            "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
            "ABSENDERNR, ABSENDERNAME) VALUES (:ID, :PF, '2024-05-16 12:00:00', :T, :NR, "
            "'SG Isartal')",
            {{"ID", id}, {"PF", 5000 + id}, {"T", absendertyp}, {"NR", absendernr}});
    }
    // The person's address is fixed to Bachweg 2 in Starnberg, which differs from the one person()
    // writes; finding it in PERSONEN proves that the received row was applied.
    void ipPerson(int paket, long long person, const std::string& vorname = "Anna",
                  const std::string& namen = "Huber", const std::string& geb = "1980-03-04",
                  int geschlecht = 0, int erstverein = 1) {
        exec(
            "INSERT INTO IPPERSONEN (POOLPAKETID, PERSONID, NAMEN, VORNAME, GESCHLECHT, "
            "GEBURTSDATUM, STRASSE, PLZ, ORT, ERSTVEREINID, ZVVORHANDEN, UEBERTRAGEN) VALUES "
            "(:K, :P, :N, :V, :G, :D, 'Bachweg 2', '82319', 'Starnberg', :E, 1, 1)",
            {{"K", paket},
             {"P", person},
             {"N", namen},
             {"V", vorname},
             {"G", geschlecht},
             {"D", ymo::db::Date::parseIso(geb)},
             {"E", erstverein}});
    }
    // An empty austritt or erfassungGau is stored as NULL, not as an empty string. INTERESSEN
    // defaults to 5 against the 1 of a local membership, so an update shows in that column.
    void ipMitgliedschaft(int paket, long long mitgliedschaft, long long person, int verein = 1,
                          const std::string& austritt = "", int interessen = 5,
                          const std::string& erfassungGau = "") {
        exec(
            "INSERT INTO IPMITGLIEDSCHAFTEN (POOLPAKETID, MITGLIEDSCHAFTID, VEREINID, PERSONID, "
            "MITGLIEDSTYPID, EINTRITTVEREIN, AUSTRITTVEREIN, ERFASSUNGGAU, INTERESSEN, "
            "ZAHLUNGSART, UEBERTRAGEN) VALUES (:K, :M, :V, :P, 0, '2010-01-01', :A, :EG, :I, 1, "
            "1)",
            {{"K", paket},
             {"M", mitgliedschaft},
             {"V", verein},
             {"P", person},
             {"A", austritt.empty() ? ymo::db::Value()
                                    : ymo::db::Value(ymo::db::Date::parseIso(austritt))},
             {"EG", erfassungGau.empty() ? ymo::db::Value()
                                         : ymo::db::Value(ymo::db::Date::parseIso(erfassungGau))},
             {"I", interessen}});
    }
    void ipKontakt(int paket, long long kontakt, long long person,
                   const std::string& text = "anna@example.org") {
        exec(
            "INSERT INTO IPKONTAKTE (POOLPAKETID, KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, "
            "UEBERTRAGEN) VALUES (:K, :ID, :P, 3, :T, 1)",
            {{"K", paket}, {"ID", kontakt}, {"P", person}, {"T", text}});
    }
    // The application has name and birth date columns of its own. A test that renames the pool
    // person has to pass the same name here as well, or the two rows disagree. PASSNUMMER is fixed
    // to 110, which reappears in expected message texts, and BEARBEITETGAU starts out filled, so a
    // test can see it being cleared.
    void ipPass(int paket, long long pass, long long person, int antragstyp = 1, int status = 0,
                const std::string& vorname = "Anna", const std::string& namen = "Huber",
                const std::string& geb = "1980-03-04") {
        exec(
            "INSERT INTO IPPASSDATEN (POOLPAKETID, PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, "
            "VORNAME, GEBURTSDATUM, PASSNUMMER, ANTRAGSTYP, PASSSTATUS, BEARBEITETVEREIN, "
            "BEARBEITETGAU, UEBERTRAGEN) VALUES (:K, :ID, :P, 1, :N, :V, :D, '110', :A, :S, "
            "'2024-05-01', '2024-05-02', 1)",
            {{"K", paket},
             {"ID", pass},
             {"P", person},
             {"N", namen},
             {"V", vorname},
             {"D", ymo::db::Date::parseIso(geb)},
             {"A", antragstyp},
             {"S", status}});
    }
    // The third argument is the key of the application, not of the person; the default club 2
    // differs from the first club 1 that ipPass writes.
    void ipPassZV(int paket, long long zv, long long pass, int verein = 2) {
        exec(
            "INSERT INTO IPPASSDATENZV (POOLPAKETID, PASSDATENZVID, PASSDATENID, VEREINID, "
            "DISZIPLINID, UEBERTRAGEN) VALUES (:K, :ID, :P, :V, 1, 1)",
            {{"K", paket}, {"ID", zv}, {"P", pass}, {"V", verein}});
    }
    // The history key is fixed at 70001, so a second call would write the same key again.
    void ipHistorie(int paket, long long person) {
        exec(
            "INSERT INTO IPPERSONENHISTORY (POOLPAKETID, PERSONHISTORYID, PERSONID, NAMENALT, "
            "NAMENNEU, GEAENDERTAM, NAMENAENDTYP, UEBERTRAGEN) VALUES (:K, 70001, :P, 'Maier', "
            "'Huber', '2024-05-01 10:00:00', 2, 1)",
            {{"K", paket}, {"P", person}});
    }

    // ---- local rows with fixed keys --------------------------------------------------------
    void person(long long id, const std::string& vorname = "Anna",
                const std::string& namen = "Huber", const std::string& geb = "1980-03-04",
                int erstverein = 1) {
        // UEBERTRAGEN = 0 and the street Alter Weg 1 are the marks of an untouched local person,
        // and tests query both.
        exec(
            "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, "
            "PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (:P, :N, :V, 0, :D, 'Alter Weg 1', "
            "'80331', 'München', :E, 0)",
            {{"P", id},
             {"N", namen},
             {"V", vorname},
             {"D", ymo::db::Date::parseIso(geb)},
             {"E", erstverein}});
    }
    // An empty erfassungGau leaves the district's capture date NULL, whereas the federation's is
    // set to 2019-01-01 in each row.
    void mitgliedschaft(long long id, long long person, int verein = 1,
                        const std::string& erfassungGau = "", int typ = 0) {
        exec(
            "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, MITGLIEDSTYPID, "
            "EINTRITTVEREIN, ERFASSUNGGAU, ERFASSUNGDORV, INTERESSEN, ZAHLUNGSART, UEBERTRAGEN) "
            "VALUES (:M, :V, :P, :T, '2010-01-01', :EG, '2019-01-01', 1, 1, 0)",
            {{"M", id},
             {"V", verein},
             {"P", person},
             {"T", typ},
             {"EG", erfassungGau.empty() ? ymo::db::Value()
                                         : ymo::db::Value(ymo::db::Date::parseIso(erfassungGau))}});
    }
};

}  // namespace ymo::client::importpool::test
