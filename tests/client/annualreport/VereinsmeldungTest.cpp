// The club's annual report and billing preview on a real database of club 1511
// (the installation's clock stands on 17.05.2024): fee classes and fees of the
// first members, the counts, the QR text, the district office's address, and the
// printed form read back from its PDF (pdftotext) and its QR code decoded from the
// rendered page (zbarimg).

#include "client/annualreport/Vereinsmeldung.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/client/annualreport/Vorschauen.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::jahresmeldung {
namespace {

namespace fs = std::filesystem;
using members::test::Installation;
using test::Vorschauen;

std::string laufe(const std::string& prog, const std::vector<std::string>& args,
                  const fs::path& dir) {
    ymo::test::ChildProcess p(prog, args, dir, dir);
    EXPECT_EQ(p.wait(std::chrono::seconds(180)), 0) << prog << ": " << p.stderrText();
    return p.stdoutText();
}

std::string pdfText(const fs::path& pdf) {
    return laufe("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, pdf.parent_path());
}

// The QR code of the first page as a scanner reads it from a 300 dpi image.
std::string qrVonSeite(const fs::path& pdf) {
    const fs::path bild = pdf.parent_path() / (pdf.stem().string() + "-seite");
    laufe("/usr/bin/pdftoppm",
          {"-r", "300", "-f", "1", "-l", "1", "-singlefile", "-png", pdf.string(), bild.string()},
          pdf.parent_path());
    return laufe("/usr/bin/zbarimg", {"--raw", "-q", bild.string() + ".png"}, pdf.parent_path());
}

bool enthaelt(const std::string& text, const std::string& teil) {
    return text.find(teil) != std::string::npos;
}

class VereinsmeldungTest : public ::testing::Test {
  protected:
    void SetUp() override {
        members::test::app();
        in = std::make_unique<Installation>(ltVerein);
        in->exec(
            "UPDATE VEREINE SET VEREINNR = 1511, VEREINNAME = 'SG Edelweiß Moosach', STRASSE = "
            "'Schützenweg 3', PLZ = '85368', ORT = 'Moosburg' WHERE VEREINID = 1");
        fs::copy(fs::path(std::getenv("YMO_BUILD_DIR")) / "installation" / "frReports",
                 in->dir / "frReports", fs::copy_options::recursive);
        druckUi.ordner = in->dir.path();
    }
    void start() {
        dm = in->start();
        druck = std::make_unique<TdmFRPrint>(*dm, druckUi, "PLATZ1");
        meldung = std::make_unique<Vereinsmeldung>(*dm, *druck);
    }

    void klasse(int id, int jahr, const char* name, const char* kurz, int von, int bis,
                const char* voll, const char* halb) {
        in->exec(
            "INSERT INTO BEITRAGSKLASSEN (BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, "
            "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
            "GAUANTEILVOLL, GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, "
            "DSBANTEILHALB) VALUES (:ID, :J, :N, :K, :V, :B, :SV, :SH, 0, 0, 0, 0, 0, 0)",
            {{"ID", id},
             {"J", jahr},
             {"N", name},
             {"K", kurz},
             {"V", von},
             {"B", bis},
             {"SV", db::Decimal::parse(voll)},
             {"SH", db::Decimal::parse(halb)}});
    }
    // The district's classes of 2024 (and an older table that must not be used).
    void klassen2024() {
        klasse(11, 2023, "Alt Erwachsene", "AE", 18, 89, "35.00", "17.50");
        klasse(1, 2024, "Jugend", "J", 0, 17, "10.00", "5.00");
        klasse(2, 2024, "Erwachsene", "E", 18, 79, "40.00", "20.00");
    }
    // A first member of club 1 with its valid pass.
    std::int64_t erst(const char* namen, const char* vorname, const char* geburt,
                      const char* eintritt, const char* austritt = "", int geschlecht = 1) {
        const std::int64_t p = in->person(namen, vorname, 1, geburt, geschlecht);
        in->pass(p, 1, std::string("P-") + namen, namen, vorname);
        return in->mitgliedschaft(p, 1, eintritt, austritt);
    }
    void abgerechnet(std::int64_t mitgliedschaft, const char* am) {
        in->exec("INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM) VALUES (:M, :A)",
                 {{"M", mitgliedschaft}, {"A", db::Date::parseIso(am)}});
    }
    void neu(std::int64_t mitgliedschaft) {
        in->exec(
            "UPDATE MITGLIEDSCHAFTEN SET NEUANLAGE = 1, UEBERTRAGEN = 1 WHERE MITGLIEDSCHAFTID = "
            ":M",
            {{"M", mitgliedschaft}});
    }
    // The members of the club-1511 case.
    void mitglieder1511() {
        erst("Alt", "Anton", "1970-02-01", "2010-01-01");
        abgerechnet(erst("Bezahlt", "Berta", "1980-03-01", "2000-01-01", "", 0), "2024-02-01");
        abgerechnet(erst("Frueher", "Fritz", "1975-04-01", "2005-01-01"), "2023-02-01");
        erst("Jung", "Julia", "2010-03-01", "2024-07-01", "", 0);
        erst("Juni", "Jan", "2012-08-01", "2024-06-30");
        erst("Uralt", "Otto", "1930-01-01", "1960-01-01");
        erst("Weg", "Waltraud", "1996-01-01", "1990-01-01", "2023-10-31", 0);
        // A second member: first club 205003, member here too.
        const std::int64_t z = in->person("Zweit", "Zenzi", 2, "1999-09-09", 0);
        in->pass(z, 2, "P-Zweit", "Zweit", "Zenzi");
        in->mitgliedschaft(z, 1, "2015-01-01");
        // A member of another club only.
        in->mitgliedschaft(in->person("Fremd", "Franz", 3), 3, "2000-01-01");
    }

    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    Vorschauen druckUi;
    std::unique_ptr<TdmFRPrint> druck;
    std::unique_ptr<Vereinsmeldung> meldung;
};

struct Erwartet {
    const char* namen;
    int klasseId;
    const char* klasse;
    const char* beitrag;
    bool voll;
};

TEST_F(VereinsmeldungTest, AnnualReportOfClub1511WithItsQrCodeAndPdf) {
    klassen2024();
    mitglieder1511();
    start();
    meldung->Jahresmeldung(2024);

    EXPECT_EQ(meldung->QRCode(),
              "VereinNr: 1511\r\nEM: 6\r\nZM: 1\r\nJ: 1;1\r\nE: 0;1\r\nbez: 0;1\r\nfrei: 0;2\r\n");
    EXPECT_EQ(meldung->Meldung(), "Hauptmeldung Verein 17.05.2024");
    const Erwartet erwartet[] = {
        {"Alt", 2, "Erwachsene", "40.00", true},
        {"Bezahlt", kKlasseBezahlt, "bezahlt", "0.00", true},
        {"Frueher", kKlasseFrei, "beitragsfrei", "0.00", true},
        {"Jung", 1, "Jugend", "5.00", false},  // joined 1 July: the half fee
        {"Juni", 1, "Jugend", "10.00", true},  // joined 30 June: the full fee
        // 94 fits no class: ID 0 without names, counted with "frei".
        {"Uralt", kKlasseFrei, "", "0.00", true},
    };
    const auto& erst = meldung->Erstmitglieder();
    ASSERT_EQ(erst.size(), std::size(erwartet));
    for (std::size_t i = 0; i < erst.size(); ++i) {
        SCOPED_TRACE(erwartet[i].namen);
        EXPECT_EQ(erst[i].Namen, erwartet[i].namen);
        EXPECT_EQ(erst[i].BeitragsKlasseID, erwartet[i].klasseId);
        EXPECT_EQ(erst[i].BeitragsKlasse, erwartet[i].klasse);
        EXPECT_EQ(erst[i].Beitrag, db::Decimal::parse(erwartet[i].beitrag));
        EXPECT_EQ(erst[i].BeitragVoll, erwartet[i].voll);
        EXPECT_EQ(erst[i].Passnummer, std::string("P-") + erwartet[i].namen);
    }
    // Women and up to 27 of the year 2024: Berta, Julia, Zenzi; Julia, Jan, Zenzi
    // (Waltraud left in 2023).
    EXPECT_EQ(meldung->VereinInfo("ANZAHLWEIBLICH"), db::Value(3));
    EXPECT_EQ(meldung->VereinInfo("ANZAHLBIS27"), db::Value(3));
    EXPECT_EQ(meldung->VereinInfo("ANZAHLEINTRITTE"), db::Value(2));
    EXPECT_EQ(meldung->VereinInfo("ANZAHLAUSTRITTE"), db::Value(1));
    EXPECT_EQ(meldung->VereinInfo("ANZAHLZWEITMITGLIEDER"), db::Value(1));
    EXPECT_TRUE(meldung->VereinInfo("GAUNR").isNull());
    EXPECT_EQ(meldung->Absenderzeile, "SG Edelweiß Moosach, Schützenweg 3, 85368 Moosburg");

    ASSERT_EQ(druckUi.auftraege, std::vector<std::string>{"Vorschau Sendevorgang"});
    EXPECT_TRUE(druckUi.meldungen.empty());
    const std::string t = pdfText(druckUi.dateien.at(0));
    for (const char* teil : {"Hauptmeldung Verein 17.05.2024",
                             "Verein 1511 SG Edelweiß Moosach",
                             "SG Edelweiß Moosach, Schützenweg 3, 85368 Moosburg",
                             "Erstmitglieder: 6",
                             "Zweitmitglieder: 1",
                             "Eintritte: 2",
                             "Austritte im Vorjahr: 1",
                             "davon weiblich: 3",
                             "bis 27 Jahre: 3",
                             "Jugend",
                             "10,00 €",
                             "5,00 €",
                             "40,00 €",
                             "Alt, Anton",
                             "01.02.1970",
                             "P-Alt",
                             "Uralt, Otto",
                             "Zweit, Zenzi",
                             "205003 SV Tell",
                             "Weg, Waltraud",
                             "31.10.2023",
                             "Juni, Jan",
                             "30.06.2024"})
        EXPECT_TRUE(enthaelt(t, teil)) << teil << "\n" << t;
    EXPECT_FALSE(enthaelt(t, "Fremd")) << t;
    EXPECT_FALSE(enthaelt(t, "Alt Erwachsene")) << t;

    EXPECT_EQ(qrVonSeite(druckUi.dateien.at(0)), meldung->QRCode() + "\n");

    // The same report as a PDF file without a preview.
    const fs::path pdf = in->dir / "Hauptmeldung.pdf";
    meldung->Jahresmeldung(2024, rsPDF, pdf.string());
    ASSERT_TRUE(fs::is_regular_file(pdf));
    EXPECT_TRUE(enthaelt(pdfText(pdf), "Hauptmeldung Verein 17.05.2024"));
    EXPECT_EQ(druckUi.auftraege.size(), 1u);
}

// The year the user chose decides the members, the fee classes and the up-to-27
// count; an earlier year is made out for its last day.
TEST_F(VereinsmeldungTest, TheChosenYearDecidesMembersClassesAndCounts) {
    klassen2024();
    mitglieder1511();
    start();
    meldung->Jahresmeldung(2023, rsPDF, (in->dir / "2023.pdf").string());
    EXPECT_EQ(meldung->Meldung(), "Hauptmeldung Verein 31.12.2023");
    // Julia and Jan joined in 2024, Waltraud was still a member in 2023; Berta billed
    // in 2024 is free in 2023's report, Fritz billed in 2023 has paid. Anton (53) and
    // Waltraud (27) fall in the 2023 class for 18 to 89, Otto (93) in none.
    std::vector<std::string> namen;
    for (const auto& r : meldung->Erstmitglieder())
        namen.push_back(r.Namen + ":" + r.BeitragsKlasseKurz);
    EXPECT_EQ(namen, (std::vector<std::string>{"Alt:AE", "Bezahlt:frei", "Frueher:bez",
                                               "Uralt:", "Weg:AE"}));
    EXPECT_EQ(meldung->QRCode(),
              "VereinNr: 1511\r\nEM: 5\r\nZM: 1\r\nAE: 0;2\r\nbez: 0;1\r\nfrei: 0;2\r\n");
    // Up to 27 in 2023: Waltraud (born 1996) and Zenzi; in 2024 Waltraud would be 28.
    EXPECT_EQ(meldung->VereinInfo("ANZAHLBIS27"), db::Value(2));
    EXPECT_EQ(meldung->VereinInfo("ANZAHLEINTRITTE"), db::Value(0));
    EXPECT_EQ(meldung->VereinInfo("ANZAHLAUSTRITTE"), db::Value(0));
    EXPECT_TRUE(fs::is_regular_file(in->dir / "2023.pdf"));
}

// Which table of fee classes the report shows: the report year's, else the newest
// earlier one, never one before 2001; the members' own classes always come from the
// newest year up to the report year.
TEST_F(VereinsmeldungTest, FeeClassTableFallsBackToTheNewestEarlierYear) {
    struct Fall {
        int jahr;
        const char* kurz;  // Anton's class
        const char* qr;
    } faelle[] = {
        // 2026 has no classes: the 2024 table; Anton is 56 -> E.
        {2026, "E",
         "VereinNr: 1511\r\nEM: 1\r\nZM: 0\r\nJ: 0;0\r\nE: 0;1\r\nbez: 0;0\r\nfrei: 0;0\r\n"},
        // 2023: its own table.
        {2023, "AE", "VereinNr: 1511\r\nEM: 1\r\nZM: 0\r\nAE: 0;1\r\nbez: 0;0\r\nfrei: 0;0\r\n"},
        // 2002: only the year 2000 has classes, which is before the first table year
        // looked at: the three headings and the two added classes; Anton's own class
        // still comes from 2000 and is counted nowhere.
        {2002, "U", "VereinNr: 1511\r\nEM: 1\r\nZM: 0\r\nbez: 0;0\r\nfrei: 0;0\r\n"},
    };
    klassen2024();
    klasse(21, 2000, "Uralt", "U", 0, 120, "1.00", "0.50");
    erst("Alt", "Anton", "1970-02-01", "2001-01-01");
    start();
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.jahr);
        meldung->Jahresmeldung(f.jahr, rsPDF, (in->dir / "f.pdf").string());
        EXPECT_EQ(meldung->QRCode(), f.qr);
        ASSERT_EQ(meldung->Erstmitglieder().size(), 1u);
        EXPECT_EQ(meldung->Erstmitglieder()[0].BeitragsKlasseKurz, f.kurz);
    }
}

// The billing preview: only new memberships not yet sent, today's classes, an open
// application for a change of first club free of charge, no joins, leavers or
// counts; the district office holding type 16 today is the addressee.
TEST_F(VereinsmeldungTest, BillingPreviewOfTheNewMembers) {
    klassen2024();
    in->exec(
        "INSERT INTO GAUFUNKTTYPEN (GAUFUNKTTYPID, GAUFUNKTNAME, GAUFUNKTNAMEW) VALUES (16, "
        "'Mitgliederverwalter', 'Mitgliederverwalterin')");
    const std::int64_t alt = in->person("Vorgaenger", "Volker", 0);
    const std::int64_t neuer = in->person("Meier", "Maria", 0);
    in->exec(
        "UPDATE PERSONEN SET STRASSE = 'Gauweg 5', PLZ = '85354', ORT = 'Freising' "
        "WHERE PERSONID = :P",
        {{"P", neuer}});
    const char* amt =
        "INSERT INTO GAUFUNKTIONAERE (GAUID, GAUFUNKTTYPID, PERSONID, VON, BIS) VALUES (1, 16, "
        ":P, :VON, :BIS)";
    in->exec(amt, {{"P", alt}, {"VON", db::Date{2010, 1, 1}}, {"BIS", db::Date{2023, 12, 31}}});
    in->exec(amt, {{"P", neuer}, {"VON", db::Date{2024, 1, 1}}, {"BIS", db::Value()}});

    erst("Alt", "Anton", "1970-02-01", "2010-01-01");  // sent long ago
    neu(erst("Neu", "Nina", "2000-01-01", "2024-03-01", "", 0));
    neu(erst("Spaet", "Sepp", "2011-01-01", "2024-09-01"));
    const std::int64_t wechsel = in->person("Wechsel", "Willi", 1, "1980-01-01");
    in->pass(wechsel, 1, "", "Wechsel", "Willi", 0, 2);
    neu(in->mitgliedschaft(wechsel, 1, "2024-04-01"));
    const std::int64_t ohneErst = in->person("Ohne", "Olga", 0, "1990-01-01", 0);
    neu(in->mitgliedschaft(ohneErst, 1, "2024-04-01"));
    start();

    meldung->acAbrechnungsVorschauVereinExecute();
    EXPECT_EQ(meldung->Meldung(), "Nachmeldung Verein 17.05.2024");
    std::vector<std::string> namen;
    for (const auto& r : meldung->Erstmitglieder())
        namen.push_back(r.Namen + ":" + r.BeitragsKlasseKurz + ":" + r.Beitrag.toString());
    EXPECT_EQ(namen,
              (std::vector<std::string>{"Neu:E:40.00", "Spaet:J:5.00", "Wechsel:frei:0.00"}));
    EXPECT_EQ(meldung->QRCode(),
              "VereinNr: 1511\r\nEM: 3\r\nZM: 1\r\nJ: 1;0\r\nE: 0;1\r\nbez: 0;0\r\nfrei: 0;1\r\n");
    for (const char* f : {"ANZAHLEINTRITTE", "ANZAHLAUSTRITTE", "ANZAHLWEIBLICH", "ANZAHLBIS27"})
        EXPECT_TRUE(meldung->VereinInfo(f).isNull()) << f;
    EXPECT_EQ(meldung->AnschriftName, "110 Isargau");
    EXPECT_EQ(meldung->AnschriftZusatz, "Maria Meier");
    EXPECT_EQ(meldung->AnschriftStr, "Gauweg 5");
    EXPECT_EQ(meldung->AnschriftPLZOrt, "85354 Freising");

    ASSERT_EQ(druckUi.dateien.size(), 1u);
    const std::string t = pdfText(druckUi.dateien.at(0));
    for (const char* teil : {"Nachmeldung Verein 17.05.2024", "110 Isargau", "Maria Meier",
                             "Gauweg 5", "85354 Freising", "Ohne, Olga", "Spaet, Sepp", "Nein"})
        EXPECT_TRUE(enthaelt(t, teil)) << teil << "\n" << t;
    for (const char* teil : {"Eintritte:", "davon weiblich", "Volker", "Alt, Anton"})
        EXPECT_FALSE(enthaelt(t, teil)) << teil << "\n" << t;
    EXPECT_EQ(qrVonSeite(druckUi.dateien.at(0)), meldung->QRCode() + "\n");
}

// Without an office holder of the district the address stays empty.
TEST_F(VereinsmeldungTest, NoDistrictOfficeLeavesTheAddressEmpty) {
    start();
    meldung->Jahresmeldung(2024, rsPDF, (in->dir / "leer.pdf").string());
    EXPECT_EQ(meldung->AnschriftName, "");
    EXPECT_EQ(meldung->AnschriftZusatz, "");
    EXPECT_EQ(meldung->AnschriftStr, "");
    EXPECT_EQ(meldung->AnschriftPLZOrt, "");
    EXPECT_EQ(meldung->QRCode(), "VereinNr: 1511\r\nEM: 0\r\nZM: 0\r\nbez: 0;0\r\nfrei: 0;0\r\n");
}

}  // namespace
}  // namespace ymo::client::jahresmeldung
