// The documents window offscreen, used as a treasurer would: opened per kind from
// the main window, a new invoice with postage, printing, the only-open filter,
// copying an invoice into a credit note and typed article numbers.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/documents/BelegSchreiber.h"
#include "client/documents/BelegeWindows.h"
#include "client/documents/TfrBeleg.h"
#include "client/print/TdmFRPrint.h"
#include "tests/client/documents/WidgetApp.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;
namespace fs = std::filesystem;

struct StillerDruck : PrintUi {
    int vorschauen = 0;
    std::size_t seiten = 0;  // of the last preview
    void message(const std::string&) override {}
    bool ctrlDown() override { return false; }
    void setBusy(bool) override {}
    bool printWithDialog(const report::Document&, const std::string&) override { return false; }
    bool print(const report::Document&, const std::string&) override { return false; }
    void preview(const report::Document& d, const std::string&) override {
        ++vorschauen;
        seiten = d.pages.size();
    }
    void design(report::Report&, const fs::path&) override {}
    void openFile(const fs::path&) override {}
};

struct Fenster {
    Installation inst;
    std::unique_ptr<Tdm1> dm;
    explicit Fenster(TLizenzTyp ebene = ltVerein) : inst(ebene) {
        widgetApp();
        fs::create_directories(inst.dir / "frReports");
        for (const char* t : {"rfBeleg.xml", "rfRechnungMitglDORV.xml"})
            fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports" / t,
                          inst.dir / "frReports" / t);
        dm = inst.start();
    }
};

std::string pdfText(const fs::path& pdf, const fs::path& dir) {
    ymo::test::ChildProcess p("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, dir, dir);
    p.wait(std::chrono::seconds(120));
    return p.stdoutText();
}

// The action of a button's drop-down menu (or of a submenu in it) by its caption.
QAction* menuAktion(QPushButton* knopf, const QString& text, const QString& unter = {}) {
    QMenu* m = knopf ? knopf->menu() : nullptr;
    if (m && !unter.isEmpty()) {
        QMenu* sub = nullptr;
        for (QAction* a : m->actions())
            if (a->menu() && a->text() == unter)
                sub = a->menu();
        m = sub;
    }
    if (m)
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    static QAction leer(nullptr);
    return &leer;
}

// A document of the kind addressed to `name`, with one position of 12,00 €.
std::int64_t beleg(BelegSchreiber& s, int typ, const std::string& name) {
    BelegKopf k;
    k.belegTyp = typ;
    k.belegDatum = {2024, 5, 2};
    k.vorname = "Anna";
    k.namen = name;
    k.strasse = "Weg 1";
    k.plz = "80331";
    k.ort = "München";
    const std::int64_t b = s.kopf(k);
    s.position(s.gruppe(b, "Beitrag"), {1, db::Decimal::parse("12.00"), 0, "B", "Beitrag"});
    return b;
}

// What the "Funktionen" menu offers depends on the kind: the package undo for the
// invoice kinds, "Import aus" from a delivery note for every kind but the credit
// note, from an invoice for every kind but the delivery note, from a credit note only
// into a credit note. "E-Mail -> Alle Belege" prints every listed document.
TEST(BelegFenster, FunctionsByKindAndEMailPrintsAll) {
    Fenster f;
    TfrBeleg w(*f.dm);
    struct Fall {
        int typ;
        bool undo, lieferschein, rechnung, gutschrift;
    } faelle[] = {
        {btLieferschein, false, true, false, false}, {btRechnung, true, true, true, false},
        {btGutschrift, false, false, true, true},    {btDORVRechnungMitgl, true, true, true, false},
        {btRechnungMitgl, true, true, true, false},  {btRechnungPass, true, true, true, false},
        {btRechnungSport, true, true, true, false},
    };
    QPushButton* fk = w.knopf("Funktionen");
    for (const Fall& c : faelle) {
        w.setBelegTyp(c.typ);
        SCOPED_TRACE(c.typ);
        EXPECT_EQ(menuAktion(fk, "BelegPaket rückgängig machen")->isVisible(), c.undo);
        EXPECT_EQ(menuAktion(fk, "Lieferschein", "Import aus")->isVisible(), c.lieferschein);
        EXPECT_EQ(menuAktion(fk, "Rechnung", "Import aus")->isVisible(), c.rechnung);
        EXPECT_EQ(menuAktion(fk, "Gutschrift", "Import aus")->isVisible(), c.gutschrift);
        EXPECT_TRUE(menuAktion(fk, "Alle Belege löschen")->isVisible());
    }

    w.setBelegTyp(btRechnung);
    BelegSchreiber s(f.inst.side());
    for (const char* name : {"Pfisterer", "Fischer"}) {
        w.acNeu();
        const std::int64_t b = *w.aktuellerBeleg();
        f.inst.exec(
            "UPDATE BELEGE SET VORNAME = 'Anna', NAMEN = :N, STRASSE = 'Weg 1', PLZ = '80331', "
            "ORT = 'München' WHERE BELEGID = :B",
            {{"N", std::string(name)}, {"B", b}});
        s.position(s.gruppeEinfuegen(b, "Beitrag"),
                   {1, db::Decimal::parse("12.00"), 0, "B", "Beitrag"});
    }
    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    dmFRPrint = &druck;
    menuAktion(w.knopf("E-Mail"), "Alle Belege")->trigger();
    dmFRPrint = nullptr;
    EXPECT_EQ(ui.vorschauen, 1);
    EXPECT_EQ(w.liste()->rowCount(), 0);
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGSTATUS = 2"), 2);
    // The archive is searchable by name: no ligature hides "fi" in "Pfisterer".
    std::string texte;
    for (const char* nr : {"400001", "400002"}) {
        const fs::path pdf =
            f.inst.dir / ("Archiv/Rechnungen/2024_05/Rechnung_110001_" + std::string(nr) + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << pdf;
        texte += pdfText(pdf, f.inst.dir.path());
    }
    EXPECT_NE(texte.find("Pfisterer"), std::string::npos) << texte;
    EXPECT_NE(texte.find("Fischer"), std::string::npos) << texte;
}

TEST(BelegFenster, NewInvoiceWithPostagePrintedAndFiltered) {
    Fenster f;
    TfrMain main(*f.dm);
    RegisterBelegeWindows(main, *f.dm);
    main.show();
    ASSERT_TRUE(main.execute(MainAction::acRechnung));
    ASSERT_TRUE(main.execute(MainAction::acRechnung));
    ASSERT_TRUE(main.execute(MainAction::acGutschrift));
    QApplication::processEvents();
    ASSERT_EQ(main.findChildren<TfrBeleg*>().size(), 2u);
    TfrBeleg* w = nullptr;
    for (auto* b : main.findChildren<TfrBeleg*>())
        if (b->BelegTyp() == btRechnung)
            w = b;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Rechnung");
    ASSERT_TRUE(w->knopf("E-Mail"));  // prints as "Drucken" does; no mail is sent

    QTest::mouseClick(w->knopf("Neu"), Qt::LeftButton);
    ASSERT_EQ(w->liste()->rowCount(), 1);
    for (auto [feld, wert] : {std::pair{"VORNAME", "Anna"},
                              {"NAMEN", "Müller"},
                              {"STRASSE", "Weg 1"},
                              {"PLZ", "80331"},
                              {"ORT", "München"}}) {
        QLineEdit* e = w->kopfFeld(feld);
        e->setText(QString::fromUtf8(wert));
        emit e->editingFinished();
    }
    EXPECT_EQ(f.inst.scalar("SELECT NAMEN FROM BELEGE").asString(), "Müller");
    w->acPorto(-4);
    EXPECT_EQ(f.inst.count("BELEGGRP", "GRUPPE = 'Porto'"), 1);
    EXPECT_EQ(f.inst.scalar("SELECT PREIS FROM BELEGPOS").asDecimal(), db::Decimal::parse("0.70"));

    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    dmFRPrint = &druck;
    menuAktion(w->knopf("E-Mail"), "Aktueller Beleg")->trigger();
    dmFRPrint = nullptr;
    EXPECT_EQ(ui.vorschauen, 1);
    EXPECT_TRUE(fs::exists(f.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_110001_400001.pdf"));
    // Printed: gone from the open list; shown again as "Abgeschlossen", and read-only.
    EXPECT_EQ(w->liste()->rowCount(), 0);
    w->setNurOffene(false);
    ASSERT_EQ(w->liste()->rowCount(), 1);
    EXPECT_EQ(w->liste()->item(0, 0)->text(), "400001");
    EXPECT_EQ(w->liste()->item(0, 2)->text(), "Abgeschlossen");
    w->acPorto(-4);
    EXPECT_EQ(w->letzteMeldung(), kNurOffene);
    EXPECT_EQ(f.inst.count("BELEGPOS"), 1);
    EXPECT_TRUE(w->kopfFeld("NAMEN")->isReadOnly());
}

TEST(BelegFenster, CopyIntoACreditNoteAndTypedArticleNumbers) {
    Fenster f;
    BelegSchreiber s(f.inst.side());
    BelegKopf k;
    k.belegTyp = btRechnung;
    k.belegDatum = {2024, 2, 1};
    k.vorname = "Anna";
    k.namen = "Müller";
    k.strasse = "Weg 1";
    k.plz = "80331";
    k.ort = "München";
    std::int64_t rechnung = s.kopf(k);
    s.position(s.gruppe(rechnung, "Stand"), {1, db::Decimal::parse("12.00"), 19, "S", "Stand"});
    belegAbschliessen(f.inst.side(), rechnung, {2024, 5, 17});

    TfrBeleg w(*f.dm, nullptr);
    w.setBelegTyp(btGutschrift);
    w.show();
    w.acNeu();
    w.setBelegAuswahl([&](int typ) -> std::optional<std::int64_t> {
        EXPECT_EQ(typ, btRechnung);
        return rechnung;
    });
    w.acImportAus(btRechnung);
    EXPECT_EQ(f.inst
                  .scalar("SELECT VBELEG FROM BELEGGRP G JOIN BELEGE B ON B.BELEGID = "
                          "G.BELEGID WHERE B.BELEGTYP = 2")
                  .asString(),
              "aus Rechnung 400001 - 01.02.2024 ");
    ASSERT_EQ(w.gruppen()->rowCount(), 1);
    ASSERT_EQ(w.positionen()->rowCount(), 1);

    // A typed number with one match fills the position; with two the picker opens and
    // the typed row stays out.
    int picker = 0;
    TfrBeleg::Auswahlen a;
    a.artikel = [&]() -> std::optional<int> {
        ++picker;
        return std::nullopt;
    };
    w.setAuswahlen(a);
    w.positionen()->item(0, 0)->setText("Porto2");
    EXPECT_EQ(picker, 0);
    ASSERT_EQ(w.positionen()->rowCount(), 1);
    EXPECT_EQ(w.positionen()->item(0, 0)->text(), "Porto2");
    EXPECT_EQ(w.positionen()->item(0, 3)->text(), "0,85");
    w.positionen()->item(0, 0)->setText("Porto");
    EXPECT_EQ(picker, 1);
    EXPECT_EQ(w.positionen()->item(0, 0)->text(), "Porto2");

    // Without the window of another issue: the message, nothing changed.
    w.setAuswahlen({});
    w.acAnschriftAdresse();
    EXPECT_EQ(w.letzteMeldung(),
              "„Adresspool“ ist in dieser Programmversion noch nicht enthalten.");
}

// The federation's member invoice to a district: its page lists the member-count
// lines instead of groups and positions, and it prints with its own form.
TEST(BelegFenster, MemberInvoiceShowsAndPrintsItsCountLines) {
    Fenster f(ltDORV);
    f.inst.exec("UPDATE EINSTELLUNGEN SET DORVRECHNUNGSNR = 700000");
    BelegSchreiber s(f.inst.side());
    BelegKopf k;
    k.belegTyp = btDORVRechnungMitgl;
    k.belegDatum = {2024, 3, 1};
    k.vorname = "";
    k.namen = "Isargau";
    k.strasse = "Gauweg 3";
    k.plz = "80331";
    k.ort = "München";
    k.referenzTyp = brGau;
    k.referenzId = 1;
    const std::int64_t ohneZeilen = s.kopf(k);
    const std::int64_t rechnung = s.kopf(k);
    auto zeile = [&](int verein, const char* name, int s_, int jun, const char* beitraege,
                     const char* gauanteil, const char* gesamt) {
        f.inst.exec(
            "INSERT INTO BELEGPOSMITGL (BELEGID, GAUID, VEREINID, BEZEICHNUNG, A_S, A_JUN, A_J, "
            "A_SCH, A_S_HALB, A_JUN_HALB, A_J_HALB, A_SCH_HALB, A_EM, A_ZM, A_D, A_SCHJ27, "
            "A_KVQ, P_S, P_JUN, P_J, P_SCH, P_S_HALB, P_JUN_HALB, P_J_HALB, P_SCH_HALB, P_KVQ, "
            "M_MITGLBEI, M_KVQ, GAT_S, GAT_JUN, GAT_J, GAT_SCH, GAT_S_HALB, GAT_JUN_HALB, "
            "GAT_J_HALB, GAT_SCH_HALB, BEITRAEGE, GAUANTEIL, POSITIONGESAMT, KORREKTUR, "
            "BELEGPAKETNR) VALUES (:B, 1, :V, :N, :S, :JUN, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 20, "
            "10, 0, 0, 0, 0, 0, 0, '1.50', 0, 19, 5, 2, 0, 0, 0, 0, 0, 0, :BEI, :GAT, :GES, 0, 7)",
            {{"B", rechnung},
             {"V", verein},
             {"N", name},
             {"S", s_},
             {"JUN", jun},
             {"BEI", db::Decimal::parse(beitraege)},
             {"GAT", db::Decimal::parse(gauanteil)},
             {"GES", db::Decimal::parse(gesamt)}});
    };
    zeile(1, "110001 SG Isartal", 12, 3, "270.00", "66.00", "273.00");
    zeile(2, "110002 Tell Grünwald", 4, 0, "80.00", "20.00", "83.00");

    TfrBeleg w(*f.dm, nullptr);
    w.setBelegTyp(btDORVRechnungMitgl);
    w.show();
    EXPECT_EQ(w.windowTitle(), "DORV: Rechnung Mitgliedschaften");
    EXPECT_TRUE(w.zeigtMitgliedZeilen());
    ASSERT_EQ(w.liste()->rowCount(), 2);
    w.belegWaehlen(rechnung);
    QTableWidget* z = w.mitgliedZeilen();
    ASSERT_EQ(z->rowCount(), 2);
    EXPECT_EQ(z->horizontalHeaderItem(16)->text(), "PositionGesamt");
    EXPECT_EQ(z->item(0, 0)->text(), "110001 SG Isartal");
    EXPECT_EQ(z->item(0, 1)->text(), "12");  // seniors
    EXPECT_EQ(z->item(0, 2)->text(), "3");   // juniors
    EXPECT_EQ(z->item(0, 13)->text(), "2");  // KVQ count
    EXPECT_EQ(z->item(0, 14)->text(), "270,00");
    EXPECT_EQ(z->item(0, 15)->text(), "66,00");
    EXPECT_EQ(z->item(1, 16)->text(), "83,00");
    EXPECT_FALSE(w.mitgliedZeilen()->leerHinweisSichtbar());

    // A document without lines has nothing to print: told so, and it stays open
    // without a number.
    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    dmFRPrint = &druck;
    w.belegWaehlen(ohneZeilen);
    EXPECT_TRUE(w.mitgliedZeilen()->leerHinweisSichtbar());
    EXPECT_EQ(w.mitgliedZeilen()->leerText(), "<keine Positionen vorhanden>");
    w.acDrucken(false);
    EXPECT_EQ(w.letzteMeldung(), "Keine offenen Rechnungen.");
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGNR IS NOT NULL"), 0);

    w.belegWaehlen(rechnung);
    w.acDrucken(false);
    dmFRPrint = nullptr;
    const fs::path pdf = f.inst.dir / "Archiv/Rechnungen/2024_05/Rechnung_DORV_700001.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = pdfText(pdf, f.inst.dir.path());
    for (const char* t :
         {"Rechnung Mitgliedsbeiträge Nr. 700001", "Isargau", "Gauweg 3", "01.03.2024",
          "110001 SG Isartal", "110002 Tell Grünwald", "270,00 €", "66,00 €", "273,00 €", "80,00 €",
          "350,00 €", "86,00 €", "356,00 €", "3,00 €"})
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    // The total of the document: fees plus the KVQ charge of both lines.
    EXPECT_NE(text.find("356,00 €"), std::string::npos);

    // Printed: read-only, so a line cannot be deleted any more.
    w.setNurOffene(false);
    w.belegWaehlen(rechnung);
    w.setFrage([](const QString&) { return true; });
    w.acMitgliedZeileLoeschen();
    EXPECT_EQ(w.letzteMeldung(), kNurOffene);
    EXPECT_EQ(f.inst.count("BELEGPOSMITGL"), 2);
}

// The grids say when they are empty; their tool bars move, insert and delete, and a
// deletion asks first. A picker only moves.
TEST(BelegFenster, EmptyGridsToolBarsAndGroupDelete) {
    Fenster f;
    TfrBeleg w(*f.dm, nullptr);
    w.setBelegTyp(btRechnung);
    w.show();
    EXPECT_FALSE(w.zeigtMitgliedZeilen());
    for (auto [name, text] : {std::pair{"grBelege", "<keine Belege>"},
                              {"grGruppen", "<keine Beleggruppen definiert>"},
                              {"grPositionen", "<keine Positionen vorhanden>"}}) {
        ASSERT_NE(w.tabelle(name), nullptr) << name;
        EXPECT_EQ(w.tabelle(name)->leerText(), QString::fromUtf8(text));
        EXPECT_TRUE(w.tabelle(name)->leerHinweisSichtbar()) << name;
    }

    TabellenLeiste* liste = w.leiste("tbBelege");
    ASSERT_NE(liste, nullptr);
    liste->aktion(QStringLiteral("Einfügen"))->trigger();
    liste->aktion(QStringLiteral("Einfügen"))->trigger();
    ASSERT_EQ(w.liste()->rowCount(), 2);
    EXPECT_FALSE(w.tabelle("grBelege")->leerHinweisSichtbar());
    const std::int64_t neuester = *w.aktuellerBeleg();
    liste->aktion(QStringLiteral("Letzter"))->trigger();
    EXPECT_EQ(w.liste()->currentRow(), 1);
    EXPECT_NE(*w.aktuellerBeleg(), neuester);
    liste->aktion(QStringLiteral("Erster"))->trigger();
    EXPECT_EQ(*w.aktuellerBeleg(), neuester);

    TabellenLeiste* gruppen = w.leiste("tbGruppen");
    TabellenLeiste* positionen = w.leiste("tbPositionen");
    gruppen->aktion(QStringLiteral("Einfügen"))->trigger();
    ASSERT_EQ(w.gruppen()->rowCount(), 1);
    EXPECT_FALSE(w.tabelle("grGruppen")->leerHinweisSichtbar());
    positionen->aktion(QStringLiteral("Einfügen"))->trigger();
    ASSERT_EQ(w.positionen()->rowCount(), 1);

    // Editing a cell through the bar: "Abbrechen" drops it, "Speichern" stores it.
    w.positionen()->setCurrentCell(0, 1);
    positionen->aktion(QStringLiteral("Bearbeiten"))->trigger();
    EXPECT_TRUE(w.tabelle("grPositionen")->bearbeitet());
    EXPECT_FALSE(w.close());  // not while a cell is being edited
    auto tippe = [&](const char* text) {
        QLineEdit* e = nullptr;  // the open editor; a closed one may linger until deleted
        for (auto* l : w.positionen()->viewport()->findChildren<QLineEdit*>())
            if (!l->isHidden())
                e = l;
        ASSERT_NE(e, nullptr);
        e->setText(QString::fromUtf8(text));
    };
    tippe("verworfen");
    positionen->aktion(QStringLiteral("Abbrechen"))->trigger();
    EXPECT_FALSE(w.tabelle("grPositionen")->bearbeitet());
    EXPECT_EQ(f.inst.count("BELEGPOS", "BEZEICHNUNG = 'verworfen'"), 0);
    positionen->aktion(QStringLiteral("Bearbeiten"))->trigger();
    tippe("Startgeld");
    positionen->aktion(QStringLiteral("Speichern"))->trigger();
    EXPECT_FALSE(w.tabelle("grPositionen")->bearbeitet());
    EXPECT_EQ(f.inst.count("BELEGPOS", "BEZEICHNUNG = 'Startgeld'"), 1);

    // A group with a position stays, with the reason; "Nein" keeps everything.
    int fragen = 0;
    bool antwort = false;
    w.setFrage([&](const QString& t) {
        ++fragen;
        EXPECT_EQ(t, "Wollen Sie wirklich löschen?");
        return antwort;
    });
    gruppen->aktion(QStringLiteral("Löschen"))->trigger();
    EXPECT_EQ(fragen, 1);
    EXPECT_EQ(f.inst.count("BELEGGRP"), 1);
    antwort = true;
    gruppen->aktion(QStringLiteral("Löschen"))->trigger();
    EXPECT_EQ(w.letzteMeldung(),
              "Die Gruppe enthält noch Positionen. Bitte löschen Sie zuerst die Positionen.");
    EXPECT_EQ(f.inst.count("BELEGGRP"), 1);
    positionen->aktion(QStringLiteral("Löschen"))->trigger();
    gruppen->aktion(QStringLiteral("Löschen"))->trigger();
    EXPECT_EQ(f.inst.count("BELEGGRP"), 0);
    EXPECT_EQ(f.inst.count("BELEGPOS"), 0);
    EXPECT_TRUE(w.tabelle("grGruppen")->leerHinweisSichtbar());

    // The head goes without a question once nothing hangs on it.
    liste->aktion(QStringLiteral("Löschen"))->trigger();
    EXPECT_EQ(f.inst.count("BELEGE"), 1);
    EXPECT_EQ(w.liste()->rowCount(), 1);

    TfrBeleg picker(*f.dm, nullptr, true);
    picker.setBelegTyp(btRechnung);
    for (const char* a : {"Einfügen", "Löschen", "Bearbeiten", "Speichern", "Abbrechen"})
        EXPECT_FALSE(picker.leiste("tbBelege")->aktion(QString::fromUtf8(a))->isVisible()) << a;
    EXPECT_TRUE(picker.leiste("tbBelege")->aktion(QStringLiteral("Nächster"))->isVisible());
    EXPECT_TRUE(picker.leiste("tbGruppen")->isHidden());
    EXPECT_TRUE(picker.leiste("tbPositionen")->isHidden());
}

// "Belege" on the main window opens a new window each time, over the documents of
// every kind; what is inserted there is a delivery note. The kind windows stay one
// per kind.
TEST(BelegFenster, DocumentsOfEveryKindInANewWindowEachTime) {
    Fenster f;
    BelegSchreiber s(f.inst.side());
    beleg(s, btLieferschein, "Lieferung");
    beleg(s, btRechnung, "Rechnung");
    beleg(s, btGutschrift, "Gutschrift");
    TfrMain main(*f.dm);
    RegisterBelegeWindows(main, *f.dm);
    main.show();
    ASSERT_TRUE(main.execute(MainAction::acBelege));
    ASSERT_TRUE(main.execute(MainAction::acBelege));
    ASSERT_TRUE(main.execute(MainAction::acRechnung));
    ASSERT_TRUE(main.execute(MainAction::acRechnung));
    QApplication::processEvents();
    std::vector<TfrBeleg*> alle;
    for (auto* b : main.findChildren<TfrBeleg*>())
        if (b->windowTitle() == "Belege")
            alle.push_back(b);
    ASSERT_EQ(alle.size(), 2u);
    EXPECT_EQ(main.findChildren<TfrBeleg*>().size(), 3u);
    TfrBeleg* w = alle.front();
    ASSERT_EQ(w->liste()->rowCount(), 3);
    QStringList namen;
    for (int r = 0; r < 3; ++r)
        namen << w->liste()->item(r, 4)->text();
    EXPECT_EQ(namen, QStringList({"Gutschrift", "Rechnung", "Lieferung"}));
    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    dmFRPrint = &druck;
    w->acVorschau(true);
    dmFRPrint = nullptr;
    EXPECT_EQ(ui.seiten, 3u);
    w->acNeu();
    EXPECT_EQ(w->liste()->rowCount(), 4);
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGTYP = 0"), 2);
}

// "Vorschau" itself previews the current document; its menu previews the current one
// or every listed one.
TEST(BelegFenster, PreviewButtonShowsTheCurrentDocument) {
    Fenster f;
    BelegSchreiber s(f.inst.side());
    for (const char* n : {"Pfisterer", "Fischer", "Maurer"})
        beleg(s, btRechnung, n);
    TfrBeleg w(*f.dm);
    w.setBelegTyp(btRechnung);
    w.show();
    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    dmFRPrint = &druck;
    QToolButton* k = w.vorschauKnopf();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->popupMode(), QToolButton::MenuButtonPopup);
    QTest::mouseClick(k, Qt::LeftButton);
    EXPECT_EQ(ui.vorschauen, 1);
    EXPECT_EQ(ui.seiten, 1u);
    QStringList menue;
    for (QAction* a : k->menu()->actions())
        menue << a->text();
    EXPECT_EQ(menue, QStringList({"Aktueller Beleg", "Alle Belege"}));
    k->menu()->actions().at(1)->trigger();
    EXPECT_EQ(ui.vorschauen, 2);
    EXPECT_EQ(ui.seiten, 3u);
    dmFRPrint = nullptr;
    // A preview stores nothing.
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGSTATUS = 0 AND BELEGNR IS NULL"), 3);
}

// The picker of "Import aus" lists the open documents only, as every documents window
// does at its start; its check box shows the others on demand.
TEST(BelegFenster, CopyPickerListsOpenDocuments) {
    Fenster f;
    BelegSchreiber s(f.inst.side());
    const std::int64_t offen = beleg(s, btRechnung, "Offen");
    const std::int64_t gedruckt = beleg(s, btRechnung, "Gedruckt");
    belegAbschliessen(f.inst.side(), gedruckt, {2024, 5, 17});
    TfrBeleg w(*f.dm);
    w.setBelegTyp(btGutschrift);
    w.show();
    w.acNeu();
    int gelistet = -1;
    QTimer::singleShot(0, [&] {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfrBeleg*>(t); p && p != &w && p->isVisible()) {
                gelistet = p->liste()->rowCount();
                p->belegWaehlen(offen);
                p->acAuswahlUebernehmen();
            }
    });
    w.acImportAus(btRechnung);
    EXPECT_EQ(gelistet, 1);
    EXPECT_EQ(f.inst.count("BELEGGRP G JOIN BELEGE B ON B.BELEGID = G.BELEGID",
                           "B.BELEGTYP = 2 AND G.VBELEG STARTING WITH 'aus Rechnung'"),
              1);
}

// "Alle Belege löschen" deletes the new documents of the kind and says how many
// closed ones it kept, and why.
TEST(BelegFenster, DeleteAllTellsWhatItKept) {
    Fenster f;
    BelegSchreiber s(f.inst.side());
    beleg(s, btRechnung, "Neu1");
    beleg(s, btRechnung, "Neu2");
    belegAbschliessen(f.inst.side(), beleg(s, btRechnung, "Zu1"), {2024, 5, 17});
    belegAbschliessen(f.inst.side(), beleg(s, btRechnung, "Zu2"), {2024, 5, 17});
    beleg(s, btGutschrift, "Andere Art");
    TfrBeleg w(*f.dm);
    w.setBelegTyp(btRechnung);
    w.setFrage([](const QString& t) {
        EXPECT_EQ(t, "Wollen Sie wirklich alle Belege löschen ?");
        return true;
    });
    w.acAlleBelegeLoeschen();
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGTYP = 1"), 2);
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGTYP = 1 AND BELEGSTATUS = 2"), 2);
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGTYP = 2"), 1);
    EXPECT_EQ(w.letzteMeldung(),
              "2 abgeschlossene Belege wurden nicht gelöscht: Gedruckte Belege sind nummeriert "
              "und als PDF archiviert. Gelöscht werden nur neue Belege.");
}

// The longest time the event loop of the window went without turning, measured by a
// timer that beats every 20 ms while an action runs; and whether a progress was up.
struct Herzschlag {
    QTimer takt;
    QElapsedTimer seit;
    qint64 laengste = 0;
    QString fortschritt;
    QString nach;  // the progress when the longest pause ended
    Herzschlag() {
        takt.setInterval(20);
        QObject::connect(&takt, &QTimer::timeout, [this] {
            const qint64 pause = seit.restart();
            if (pause > laengste) {
                laengste = pause;
                nach = fortschritt;
            }
            if (auto* p = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                p && p->isVisible())
                fortschritt = p->labelText();
        });
    }
    void run(const std::function<void()>& aktion) {
        laengste = 0;
        fortschritt.clear();
        seit.start();
        takt.start();
        aktion();
        if (seit.elapsed() > laengste) {
            laengste = seit.elapsed();
            nach = QStringLiteral("(Ende)");
        }
        takt.stop();
    }
};

// "Drucken -> Alle Belege" of more invoices than the database takes ids in one list:
// the progress is shown, the window answers throughout, no message; every invoice is
// closed with its own number of a gapless run and its PDF in the archive, and the
// preview of all printed ones follows. The full list of closed invoices previews too.
TEST(BelegFenster, PrintingThousandsKeepsTheWindowAnswering) {
    constexpr int kAnzahl = 3049;
    Fenster f;
    {
        BelegSchreiber s(f.inst.side());
        db::inTransaction(f.inst.side(), [&] {
            for (int i = 0; i < kAnzahl; ++i)
                beleg(s, btRechnung, "Mitglied " + std::to_string(i + 1));
        });
    }
    TfrBeleg w(*f.dm);
    w.setBelegTyp(btRechnung);
    w.show();
    ASSERT_EQ(w.liste()->rowCount(), kAnzahl);
    StillerDruck ui;
    TdmFRPrint druck(*f.dm, ui, "PLATZ1");
    dmFRPrint = &druck;
    Herzschlag herz;
    herz.run([&] { menuAktion(w.knopf("Drucken"), "Alle Belege")->trigger(); });
    EXPECT_LT(herz.laengste, 500) << herz.nach.toStdString();
    EXPECT_TRUE(herz.fortschritt.startsWith("Belege werden gedruckt: "))
        << herz.fortschritt.toStdString();
    EXPECT_EQ(w.letzteMeldung(), "");
    EXPECT_EQ(ui.vorschauen, 1);
    EXPECT_EQ(ui.seiten, static_cast<std::size_t>(kAnzahl));
    EXPECT_EQ(w.liste()->rowCount(), 0);

    // Numbers 400001 up without a gap, each invoice one, each with its archived PDF.
    EXPECT_EQ(f.inst.count("BELEGE", "BELEGSTATUS = 2"), kAnzahl);
    EXPECT_EQ(f.inst.scalar("SELECT COUNT(DISTINCT BELEGNR) FROM BELEGE").asInt64(), kAnzahl);
    EXPECT_EQ(f.inst.scalar("SELECT MIN(BELEGNR) FROM BELEGE").asInt64(), 400001);
    EXPECT_EQ(f.inst.scalar("SELECT MAX(BELEGNR) FROM BELEGE").asInt64(), 400000 + kAnzahl);
    const fs::path archiv = f.inst.dir / "Archiv/Rechnungen/2024_05";
    int pdfs = 0;
    for (const auto& e : fs::directory_iterator(archiv))
        pdfs += e.path().extension() == ".pdf" && fs::file_size(e.path()) > 0;
    EXPECT_EQ(pdfs, kAnzahl);
    for (int nr : {400001, 400002, 401500, 401501, 402500, 400000 + kAnzahl}) {
        const fs::path pdf = archiv / ("Rechnung_110001_" + std::to_string(nr) + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << pdf;
        const std::string name =
            f.inst.scalar("SELECT NAMEN FROM BELEGE WHERE BELEGNR = :N", {{"N", nr}}).asString();
        const std::string text = pdfText(pdf, f.inst.dir.path());
        EXPECT_NE(text.find("Nr. " + std::to_string(nr)), std::string::npos) << text;
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    }

    // Listed again with the closed ones: the preview of every one of them.
    w.setNurOffene(false);
    ASSERT_EQ(w.liste()->rowCount(), kAnzahl);
    herz.run([&] { w.acVorschau(true); });
    dmFRPrint = nullptr;
    EXPECT_LT(herz.laengste, 500) << herz.nach.toStdString();
    EXPECT_TRUE(herz.fortschritt.startsWith("Vorschau wird erstellt: "));
    EXPECT_EQ(w.letzteMeldung(), "");
    EXPECT_EQ(ui.vorschauen, 2);
    EXPECT_EQ(ui.seiten, static_cast<std::size_t>(kAnzahl));
}

}  // namespace
}  // namespace ymo::client::belege
