// The billing windows driven offscreen: the year field and the club list, the
// selection and its messages, the extra article stored before the run, the
// federation's date and districts, the fee classes by level and a new fee
// correction picked from the member list.

#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include "client/annualbilling/AuswahlWidgets.h"
#include "client/annualbilling/Hauptmeldung.h"
#include "client/annualbilling/Listen.h"
#include "client/annualbilling/TfrBeitragsListen.h"
#include "client/annualbilling/TfrHauptmeldung.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/print/VorschauText.h"
#include "platform/report/Report.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::hauptmeldung {
namespace {

using members::test::Installation;
using Vorschau = ymo::client::test::VorschauText;

// The tests share this setup: an installation at one licence level, its data module and the texts
// its dialogs would have shown. `dm` is declared after `inst`, so it is destroyed first. Declare
// the window under test after the Fenster, because its dialog callbacks keep a pointer to it.
struct Fenster {
    Installation inst;
    std::unique_ptr<Tdm1> dm;
    QStringList texte;
    explicit Fenster(TLizenzTyp level) : inst(level) {
        members::test::app();
        // The clock is set before start(), so a window takes 17.05.2025 as today; the year field's
        // 2025 and the federation date checked below both come from here.
        inst.clock = {{2025, 5, 17}, {10, 0, 0, 0}};
        dm = inst.start();
    }
    // A registered membership of the club; `eintritt` decides from which year it counts.
    std::int64_t mitglied(int verein, const char* eintritt) {
        // The person's first club is the same club, so the membership counts as a first one (EM),
        // not a second one (ZM). This matters for the extra article charged per EM.
        std::int64_t m = inst.mitgliedschaft(inst.person("N", "V", verein), verein, eintritt);
        // A membership without ERFASSUNGDORV is left out of the count, so the date is added here.
        // It lies well before any year the tests use, which leaves the joining date as the only
        // thing that decides.
        inst.exec(
            "UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGDORV = '2000-01-01' WHERE "
            "MITGLIEDSCHAFTID = :M",
            {{"M", m}});
        return m;
    }
    // Replaces the window's dialogs so that nothing waits for a user: questions are answered with
    // yes and the article picker returns `artikel`. Errors land in the same list as messages but
    // with the prefix "Fehler: ", so an exact comparison of `texte` also fails on an unexpected
    // error.
    void dialoge(Dialoge& d, int artikel = 0) {
        d.meldung = [this](const QString& t) { texte << t; };
        d.fehler = [this](const QString& t) { texte << "Fehler: " + t; };
        d.frage = [](const QString&) { return true; };
        d.artikelWaehlen = [artikel] { return artikel; };
    }
};

TEST(HauptmeldungFenster, ReferenceDates) {
    const db::Date heute{2025, 5, 17};
    // With 17.05.2025 as today, a past year is billed as of its last day, the current year as of
    // today and a coming year as of its first day.
    EXPECT_EQ(getAbrechnungsDatum(2024, heute).toGerman(), "31.12.2024");
    EXPECT_EQ(getAbrechnungsDatum(2025, heute).toGerman(), "17.05.2025");
    EXPECT_EQ(getAbrechnungsDatum(2026, heute).toGerman(), "01.01.2026");
}

TEST(HauptmeldungFenster, DistrictWindowYearSelectionAndExtraArticle) {
    Fenster f(ltGau);
    // A second club in district 2 gives the list two rows, so that a reload and a partial
    // selection can be told apart.
    f.inst.exec(
        "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (4, 2, 205009, 'SG Loisach', 1900, "
        "1950, '1950-01-01', 0)");
    f.mitglied(2, "2010-01-01");
    f.mitglied(4, "2016-03-01");  // counts from 2016 on
    f.inst.exec(
        "INSERT INTO ARTIKEL (ARTIKELID, ARTIKELGRUPPEID, MWSTSATZID, ARTIKELNR, BEZEICHNUNG, VK) "
        "VALUES (5, -2, 3, 'NADEL', 'Vereinsnadel', 1.50)");
    TfrGauMeldung w(*f.dm, nullptr);
    f.dialoge(w.dialoge, 5);
    w.show();
    EXPECT_EQ(w.teJahr()->text(), "2025");
    ASSERT_EQ(w.vereine()->zeilen().size(), 2u);

    // "2015" reloads (club 4 joined in 2016); "2013" and "2014" leave the list as it
    // is; "2016" reloads it with every club selected again.
    w.teJahr()->clear();
    // The keys arrive one at a time, so the field passes through "2", "20" and "201" first. The
    // same happens with "2013" below, where the list year must still be 2015 after every
    // keystroke.
    QTest::keyClicks(w.teJahr(), "2015");
    EXPECT_EQ(w.listenJahr(), 2015);
    ASSERT_EQ(w.vereine()->zeilen().size(), 1u);
    // Deselecting here makes a reload visible: loading selects every club again, so the selection
    // that is still empty after "2013" and "2014" proves that the list was not loaded anew.
    w.vereine()->acKeine()->trigger();
    w.teJahr()->clear();
    QTest::keyClicks(w.teJahr(), "2013");
    EXPECT_EQ(w.listenJahr(), 2015);
    w.teJahr()->clear();
    QTest::keyClicks(w.teJahr(), "2014");
    EXPECT_EQ(w.listenJahr(), 2015);
    EXPECT_EQ(w.vereine()->getAuswahlListe(), "");
    w.teJahr()->clear();
    QTest::keyClicks(w.teJahr(), "2016");
    EXPECT_EQ(w.listenJahr(), 2016);
    EXPECT_EQ(w.vereine()->getAuswahlListe(), "2,4");
    // Back to the current year for the billing run; setText replaces the whole text in one step.
    w.teJahr()->setText("2025");

    // Nothing selected: the message, nothing runs.
    w.vereine()->acKeine()->trigger();
    w.btRechnungen()->click();
    EXPECT_EQ(f.texte, QStringList{"Keine Vereine ausgewählt."});
    EXPECT_EQ(f.inst.count("BELEGE"), 0);
    // Inverting an empty selection selects every row, which gives both clubs again.
    w.vereine()->acUmkehren()->trigger();
    EXPECT_EQ(w.vereine()->getAuswahlListe(), "2,4");
    // A double click takes club 4 out.
    w.vereine()->tabelle()->cellDoubleClicked(1, 1);
    EXPECT_EQ(w.vereine()->getAuswahlListe(), "2");

    // An extra article whose "1x pro EM" is ticked but not stored takes part.
    w.artikel()->aktion("acEinfuegen")->trigger();
    ASSERT_EQ(w.artikel()->zeilen().size(), 1u);
    w.artikel()->aktion("acBearbeiten")->trigger();
    // Column 4 holds the "1x pro EM" box. Ticking it changes only the grid, as the count of 0
    // below shows; the click on the invoice button has to store it before billing.
    w.artikel()->tabelle()->item(0, 4)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.inst.count("ABRECHNUNGSZUSATZPOS", "PROEM = 1"), 0);
    f.texte.clear();
    w.btRechnungen()->click();
    ASSERT_EQ(f.texte.size(), 1);
    EXPECT_TRUE(f.texte[0].startsWith("Rechnungen mit PakteNr ")) << f.texte[0].toStdString();
    EXPECT_EQ(f.inst.count("ABRECHNUNGSZUSATZPOS", "PROEM = 1"), 1);
    // Club 2 has one first member, so the article is charged once at 1.50. Club 4 was deselected
    // and gets no document.
    EXPECT_EQ(f.inst.count("BELEGPOS", "ARTIKELID = 5 AND ANZAHL = 1 AND PREIS = 1.50"), 1);
    EXPECT_EQ(f.inst.count("BELEGE", "REFERENZID = 2"), 1);
    EXPECT_EQ(f.inst.count("BELEGE", "REFERENZID = 4"), 0);
}

TEST(HauptmeldungFenster, FederationWindowDateYearAndSelection) {
    Fenster f(ltDORV);
    f.mitglied(1, "2010-01-01");
    // Club 2's only member joins in 2025, so its district is missing from the list of 2024 and
    // returns when the date goes back to 2025.
    f.mitglied(2, "2025-02-01");
    TfrDORVBeitragsAbrechnung w(*f.dm, nullptr);
    f.dialoge(w.dialoge);
    w.show();
    EXPECT_EQ(w.deDatum()->date(), QDate(2025, 5, 17));
    ASSERT_EQ(w.gaue()->zeilen().size(), 2u);
    // Another year: the districts of that year.
    w.deDatum()->setDate(QDate(2024, 12, 31));
    EXPECT_EQ(w.listenJahr(), 2024);
    ASSERT_EQ(w.gaue()->zeilen().size(), 1u);
    EXPECT_EQ(w.gaue()->zeilen()[0].nr, 110);
    w.deDatum()->setDate(QDate(2025, 12, 31));
    ASSERT_EQ(w.gaue()->zeilen().size(), 2u);
    w.gaue()->acKeine()->trigger();
    // Preview and billing each check the selection themselves, hence the same message twice.
    w.btVorschau()->click();
    w.btUebernehmen()->click();
    EXPECT_EQ(f.texte, (QStringList{"Es wurden keine Gaue ausgewählt.",
                                    "Es wurden keine Gaue ausgewählt."}));
    w.gaue()->acAlle()->trigger();
    f.texte.clear();
    w.btUebernehmen()->click();
    ASSERT_EQ(f.texte.size(), 1);
    EXPECT_TRUE(f.texte[0].startsWith("Rechnungen mit PakteNr ")) << f.texte[0].toStdString();
    // One document head for each of the two districts.
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGTYP = 3"), 2);
}

TEST(HauptmeldungFenster, PreviewsThroughTheShippedTemplates) {
    for (TLizenzTyp level : {ltGau, ltDORV}) {
        Fenster f(level);
        f.inst.exec("INSERT INTO KVQ (KVQID, MWSTSATZID, PREIS, JAHR) VALUES (1, 1, 2.50, 2020)");
        f.inst.exec(
            "INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT) VALUES (1, 'DORV', "
            "'Hauptstr. 1', '80000', 'München')");
        f.mitglied(2, "2010-01-01");
        // The layouts come from the source tree, so the text checks run against the real
        // templates. They are copied for each level because every pass of the loop has its own
        // installation.
        std::filesystem::create_directories(f.inst.dir / "frReports");
        for (const char* t : {"rfAbrechnungGau2.xml", "rfDORVMitglAbrechnung.xml"})
            std::filesystem::copy_file(
                std::filesystem::path(YMO_SOURCE_DIR) / "client/frReports" / t,
                f.inst.dir / "frReports" / t);
        Vorschau ui;
        TdmFRPrint druck(*f.dm, ui, "PLATZ1");
        TdmHauptmeldung1 hm(*f.dm, &druck);
        if (level == ltGau) {
            // The last argument false asks for a preview. The list holds club ids here and
            // district ids in the federation call below, where an empty list means no restriction.
            hm.HauptmeldungGau(db::Date{2025, 12, 31}, "2", false);
            ASSERT_EQ(ui.jobs, std::vector<std::string>{"Vorschau Gau Mitgliederabrechnung"});
            // The KVQ amount (12 x 2.50) and the federation office as addressee.
            for (const char* t : {"205003", "SV Tell", "30,00", "Geschäftsstelle", "DORV"})
                EXPECT_NE(ui.text.find(t), std::string::npos) << t << "\n" << ui.text;
        } else {
            hm.HauptmeldungDORV(db::Date{2025, 12, 31}, "", false);
            ASSERT_EQ(ui.jobs, std::vector<std::string>{"Vorschau Mitgliederabrechnung"});
            // The federation's preview shows the KVQ months themselves, 12 for a full year, where
            // the district's shows the amount 30,00.
            for (const char* t : {"205003", "SV Tell", "KVQ Monate", "12"})
                EXPECT_NE(ui.text.find(t), std::string::npos) << t << "\n" << ui.text;
        }
        // Counts cannot be negative, so a sum of 0 proves that both tables are empty and the
        // preview wrote nothing.
        EXPECT_EQ(f.inst.count("MITABRECHNUNG") + f.inst.count("BELEGE"), 0);
    }
}

TEST(HauptmeldungFenster, FeeClassesByLevel) {
    {
        Fenster f(ltGau);
        f.inst.exec(
            "INSERT INTO BEITRAGSKLASSEN (BEITRAGSJAHR, BEITRAGSKLASSE, BEITRAGSKLASSEKURZ, "
            "ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, GAUANTEILVOLL, "
            "GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, DSBANTEILHALB, "
            "UEBERTRAGEN) VALUES (2024, 'Schützen', 'S', 15, 120, 30, 15, 5, 2.5, 0, 0, 0, 0, 0)");
        TfrDORVBeitragsKlassen w(*f.dm);
        w.show();
        QStringList sichtbar;
        for (QAction* a : w.leiste()->actions())
            if (a->isVisible())
                sichtbar << a->text();
        EXPECT_EQ(sichtbar, (QStringList{"Beenden", "Aktualisieren"}));
        // A row is made current first, otherwise the edit action could fail merely for lack of a
        // row. The action is reachable through aktion() although its button is hidden, so it must
        // not open the row either.
        w.tabelle()->setCurrentCell(0, 0);
        w.aktion("acBearbeiten")->trigger();
        EXPECT_FALSE(w.bearbeitet());
    }
    Fenster f(ltDORV);
    // UEBERTRAGEN starts at 0, so the 1 checked after saving can only come from the edit.
    f.inst.exec(
        "INSERT INTO BEITRAGSKLASSEN (BEITRAGSJAHR, BEITRAGSKLASSE, BEITRAGSKLASSEKURZ, "
        "ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, GAUANTEILVOLL, GAUANTEILHALB, "
        "BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, DSBANTEILHALB, UEBERTRAGEN) VALUES "
        "(2024, 'Schützen', 'S', 15, 120, 30, 15, 5, 2.5, 0, 0, 0, 0, 0)");
    TfrDORVBeitragsKlassen w(*f.dm);
    w.show();
    w.tabelle()->setCurrentCell(0, 0);
    w.aktion("acBearbeiten")->trigger();
    ASSERT_TRUE(w.bearbeitet());
    // Closing is refused while a row is in edit.
    EXPECT_FALSE(w.close());
    // Column 5 is the full rate. It is typed with a decimal comma and must reach the database as
    // 32.50.
    w.tabelle()->item(0, 5)->setText("32,50");
    w.aktion("acUebernehmen")->trigger();
    EXPECT_FALSE(w.bearbeitet());
    // The changed rate is stamped for upload, so the districts get it.
    EXPECT_EQ(f.inst.count("BEITRAGSKLASSEN", "BEITRAGSSATZVOLL = 32.50 AND UEBERTRAGEN = 1"), 1);
    // A new class of 2026 takes its place at the top.
    w.aktion("acEinfuegen")->trigger();
    // One value per grid column, in column order from the year to the DSB shares. The new row is
    // filled at index 0, and after saving 2026 still stands above 2024.
    const char* werte[] = {"2026", "Jugend", "J", "15", "20", "20,00", "10,00",
                           "2,00", "1,00",   "0", "0",  "0",  "0"};
    for (int c = 0; c < 13; ++c)
        w.tabelle()->item(0, c)->setText(werte[c]);
    w.aktion("acUebernehmen")->trigger();
    EXPECT_EQ(w.tabelle()->item(0, 1)->text(), "Jugend");
    EXPECT_EQ(w.tabelle()->rowCount(), 2);
    // "Nein" keeps the row.
    w.frage = [](const QString&) { return false; };
    w.tabelle()->setCurrentCell(0, 0);
    w.aktion("acLoeschen")->trigger();
    EXPECT_EQ(f.inst.count("BEITRAGSKLASSEN"), 2);
}

TEST(HauptmeldungFenster, CorrectionPickedFromTheMemberList) {
    Fenster f(ltDORV);
    f.inst.exec(
        "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (123, 1, 123, 'SV 123', 1900, 1950, "
        "'1950-01-01', 0)");
    std::int64_t m = f.mitglied(123, "2010-01-01");
    TfrBeitragsKorrektur w(*f.dm);
    // The member list hands back the picked membership.
    w.mitgliedWaehlen = [m](TfrBeitragsKorrektur& self) { self.setMitgliedschaftID(m); };
    w.show();
    EXPECT_TRUE(w.zeilen().empty());
    w.aktion("acNeueBeitragsKorrektur")->trigger();
    ASSERT_EQ(w.zeilen().size(), 1u);
    // The new row takes its club number from the picked membership and its date from the fixed
    // clock.
    EXPECT_EQ(w.zeilen()[0].vereinNr, 123);
    EXPECT_EQ(w.zeilen()[0].datum.toIso(), "2025-05-17");
    EXPECT_EQ(w.tabelle()->item(0, 0)->text(), "123");
    // Counts are edited in the grid and stored with "Übernehmen".
    w.tabelle()->item(0, 6)->setText("-2");
    w.aktion("acUebernehmen")->trigger();
    EXPECT_EQ(f.inst.count("BEITRAGSKORREKTUR", "A_S = -2"), 1);
    // Answers yes to this exact question only, so the deletion below also proves that the right
    // text was asked.
    w.frage = [](const QString& t) { return t == "Ausgewählte Beitragskorrektur löschen?"; };
    w.tabelle()->setCurrentCell(0, 0);
    w.aktion("acLoeschen")->trigger();
    EXPECT_EQ(f.inst.count("BEITRAGSKORREKTUR"), 0);
}

TEST(HauptmeldungFenster, PassWindowBillsTheSelection) {
    Fenster f(ltGau);
    std::int64_t p = f.inst.person("N", "V", 2);
    std::int64_t id = f.inst.pass(p, 2, "1", "N", "V");
    f.inst.exec("UPDATE PASSDATEN SET KOSTENTYP = 1 WHERE PASSDATENID = :ID", {{"ID", id}});
    TfrPassAbrechnung w(*f.dm);
    f.dialoge(w.dialoge);
    w.show();
    ASSERT_EQ(w.auswahl()->zeilen().size(), 1u);
    // The empty selection is tried first: it must give only the message, so that the pass is still
    // there to be billed afterwards.
    w.auswahl()->acKeine()->trigger();
    w.btUebernehmen()->click();
    EXPECT_EQ(f.texte, QStringList{"Es wurden keine Pässe zum abrechnen ausgewählt."});
    w.auswahl()->acAlle()->trigger();
    f.texte.clear();
    w.btUebernehmen()->click();
    ASSERT_EQ(f.texte.size(), 1);
    EXPECT_TRUE(f.texte[0].startsWith("Passabrechnung in Rechnungen exportiert. BelegPaketNr: "));
    // The filled BELEGID ties the billed pass to the document created for it.
    EXPECT_EQ(f.inst.count("PASSABRECHNUNG", "BELEGID IS NOT NULL"), 1);
}

}  // namespace
}  // namespace ymo::client::hauptmeldung
