// The import pool window offscreen: packages put into the pool by SQL, the window
// built on the installation's connection and driven with clicks.

#include "client/pool/TfrImportPool.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "tests/client/pool/PoolHarness.h"

namespace ymo::client::importpool::test {
namespace {

struct Fenster {
    QApplication& qapp = ymo::client::members::test::app();
    Pool p;
    std::unique_ptr<TfrImportPool> w;
    std::vector<std::string> meldungen, fehler;
    int tage = 5;

    explicit Fenster(TLizenzTyp level) : p(level) {}
    TfrImportPool& oeffnen() {
        w = std::make_unique<TfrImportPool>(*p.dm, *p.imp, nullptr, ui::FormStyle::Normal);
        w->fehler = [this](const std::string& t) { fehler.push_back(t); };
        w->aktionen().meldung = [this](const std::string& t) { meldungen.push_back(t); };
        w->aktionen().frage = [](const std::string&) { return true; };
        w->aktionen().wiedervorlageTage = [this] { return tage; };
        w->show();
        return *w;
    }
    void klick(const char* text) {
        QPushButton* b = w->knopf(QString::fromUtf8(text));
        ASSERT_NE(nullptr, b) << text;
        ASSERT_TRUE(b->isEnabled()) << text;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    bool sichtbar(const char* text) { return w->knopf(QString::fromUtf8(text)) != nullptr; }
};

TEST(TfrImportPool, JedeArtZeigtIhrenReiterUndIhreAktionen) {
    struct Fall {
        const char* name;
        std::function<void(Pool&)> fuellen;
        const char* reiter;
        std::vector<const char*> aktionen;
    };
    const Fall faelle[] = {
        {"kritische Änderung",
         [](Pool& p) { p.ipPerson(1, 4711, "Anne"); },
         "kritische Felder",
         {"Datensatz übernehmen", "DORV soll entscheiden", "Als neues Erstmitglied übernehmen",
          "Aktuellen Vorgang verwerfen"}},
        {"Passantrag",
         [](Pool& p) {
             p.ipPerson(1, 4711);
             p.ipPass(1, 600001, 4711, 5);
         },
         " Passantrag ",
         {"Passantrag übernehmen", "Vorgang zurückstellen", "Passantrag ablehnen"}},
        {"Austritt",
         [](Pool& p) {
             p.mitgliedschaft(800001, 4711, 1);
             p.mitgliedschaft(800002, 4711, 2);
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 1, "2024-12-31");
         },
         " Austritt ",
         {"Verein über Austritt informieren", "Austritt übernehmen"}},
        {"Erstmitglied",
         [](Pool& p) {
             p.ipPerson(1, 900001, "Berta", "Brandl");
             p.ipPass(1, 600001, 900001, 1, 0, "Berta", "Brandl");
         },
         "Erstmitgliedschaft",
         {}},
        {"Zweitmitglied",
         [](Pool& p) {
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 2);
         },
         "Zweitmitgliedschaft",
         {}},
    };
    for (const auto& f : faelle) {
        Fenster t(ltGau);
        t.p.person(4711);
        t.p.paket(1, ltVerein);
        f.fuellen(t.p);
        auto& w = t.oeffnen();
        ASSERT_EQ(1, w.vorgangAnzahl()) << f.name;
        EXPECT_EQ(QString::fromUtf8(f.reiter), w.detailTab()) << f.name;
        for (const char* r : {"kritische Felder", " Passantrag ", "Erstmitgliedschaft",
                              "Zweitmitgliedschaft", " Austritt "})
            EXPECT_EQ(QString::fromUtf8(r) == w.detailTab(),
                      w.detailTabSichtbar(QString::fromUtf8(r)))
                << f.name << " / " << r;
        for (const char* a : f.aktionen)
            EXPECT_TRUE(t.sichtbar(a)) << f.name << " / " << a;
        // Documents and second-club entries of an application go with the application's
        // tab: a first member's form has to be marked present on its own tab.
        const bool antrag = std::string(f.reiter) == " Passantrag " ||
                            std::string(f.reiter) == "Erstmitgliedschaft";
        QWidget* seite = nullptr;
        for (auto* tw : w.findChildren<QTabWidget*>())
            if (tw->tabText(tw->currentIndex()) == QString::fromUtf8(f.reiter))
                seite = tw->currentWidget();
        ASSERT_NE(seite, nullptr) << f.name;
        EXPECT_EQ(antrag, seite->isAncestorOf(w.zvGrid())) << f.name;
        // The membership kinds offer nothing until a record is chosen.
        if (f.aktionen.empty()) {
            EXPECT_FALSE(t.sichtbar("Vorgang zurückstellen")) << f.name;
            w.auswaehlen(1);
            EXPECT_TRUE(t.sichtbar("Vorgang zurückstellen")) << f.name;
            EXPECT_TRUE(t.sichtbar("Als Erstmitglied übernehmen")) << f.name;
        }
    }
}

TEST(TfrImportPool, ZurueckgestellterVorgangIstVerborgenBisZumHaken) {
    Fenster t(ltGau);
    t.p.person(4711);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711);
    t.p.ipPass(1, 600001, 4711, 3);
    auto& w = t.oeffnen();
    ASSERT_EQ(1, w.vorgangAnzahl());

    t.klick("Vorgang zurückstellen");

    EXPECT_EQ(1, t.p.count("IPPASSDATEN", "WIEDERVORLAGEAM = '2024-05-22'"));
    EXPECT_EQ(0, w.vorgangAnzahl());
    w.verborgeneAnzeigen()->setChecked(true);
    EXPECT_EQ(1, w.vorgangAnzahl());
    w.verborgeneAnzeigen()->setChecked(false);
    EXPECT_EQ(0, w.vorgangAnzahl());
    EXPECT_TRUE(t.fehler.empty());
}

TEST(TfrImportPool, MarkerUnterscheidenGrossUndKleinschreibung) {
    for (const char* lokal : {"anna", "Anna"}) {
        Fenster t(ltGau);
        t.p.person(4711, lokal);
        t.p.paket(1, ltVerein);
        t.p.ipPerson(1, 4711, "Anna");
        auto& w = t.oeffnen();
        ASSERT_EQ(4711, w.eigenePersonID());
        EXPECT_EQ(std::string(lokal) == "anna", w.markerSichtbar("Vorname")) << lokal;
        EXPECT_FALSE(w.markerSichtbar("Nachname")) << lokal;
        EXPECT_FALSE(w.markerSichtbar("Geburtsdatum")) << lokal;
        // The received address differs from the local one in the fixtures.
        EXPECT_TRUE(w.markerSichtbar("Strasse")) << lokal;
        EXPECT_TRUE(w.markerSichtbar("PLZ/Ort")) << lokal;
        EXPECT_FALSE(w.markerSichtbar("ID")) << lokal;
    }
}

TEST(TfrImportPool, ErstausstellungZeigtNurDenAntragsknopf) {
    Fenster t(ltGau);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 900001, "Berta", "Brandl");
    t.p.ipPass(1, 600001, 900001, 1, 0, "Berta", "Brandl");
    t.p.ipPassZV(1, 610001, 600001, 2);  // with a second club the form must be there
    auto& w = t.oeffnen();
    ASSERT_EQ(iptErstmitglied, w.importPoolTyp());
    EXPECT_EQ(dbPass, w.BearbeitungsStatus());
    EXPECT_TRUE(t.sichtbar("Antrag vorhanden"));
    EXPECT_FALSE(t.sichtbar("Pass vorhanden"));
    EXPECT_FALSE(t.sichtbar("Verlusterkl. vorhanden"));
    EXPECT_FALSE(t.sichtbar("Pass alt gegen neu"));
    w.auswaehlen(1);
    ASSERT_TRUE(t.sichtbar("Als Erstmitglied übernehmen"));
    EXPECT_FALSE(w.knopf(QStringLiteral("Als Erstmitglied übernehmen"))->isEnabled());

    t.klick("Antrag vorhanden");

    EXPECT_EQ(dbAntrag | dbPass, w.BearbeitungsStatus());
    EXPECT_TRUE(w.knopf(QStringLiteral("Antrag vorhanden"))->isChecked());
    EXPECT_EQ(1, t.p.count("IPPASSDATEN", "BEARBEITUNGSSTATUS = 3"));
    EXPECT_TRUE(w.knopf(QStringLiteral("Als Erstmitglied übernehmen"))->isEnabled());
    // The second-club entry is compared: received only, no active membership there.
    ASSERT_EQ(1, w.zvGrid()->rowCount());
    EXPECT_EQ(QStringLiteral("1"), w.zvGrid()->item(0, 3)->text());
}

TEST(TfrImportPool, PassVorhandenUndVerlustSchliessenSichAus) {
    Fenster t(ltGau);
    t.p.person(4711);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711);
    t.p.ipPass(1, 600001, 4711, 6);
    auto& w = t.oeffnen();
    EXPECT_TRUE(t.sichtbar("Pass vorhanden"));
    EXPECT_TRUE(t.sichtbar("Verlusterkl. vorhanden"));
    t.klick("Verlusterkl. vorhanden");
    EXPECT_EQ(dbVerlust, w.BearbeitungsStatus());
    t.klick("Pass vorhanden");
    EXPECT_EQ(dbPass, w.BearbeitungsStatus());
    EXPECT_EQ(1, t.p.count("IPPASSDATEN", "BEARBEITUNGSSTATUS = 2"));
}

TEST(TfrImportPool, DatensatzUebernehmenMitBearbeitetemFeldLeertDasPaket) {
    Fenster t(ltGau);
    t.p.person(4711);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711, "Anne");
    auto& w = t.oeffnen();
    ASSERT_EQ(1, w.paketAnzahl());
    QTest::mouseClick(w.gemeldetBearbeiten(), Qt::LeftButton);
    QLineEdit* vorname = w.gemeldetFeld(QStringLiteral("Vorname"));
    ASSERT_NE(nullptr, vorname);
    ASSERT_FALSE(vorname->isReadOnly());
    vorname->setText(QStringLiteral("Annemarie"));

    t.klick("Datensatz übernehmen");

    EXPECT_TRUE(t.fehler.empty()) << (t.fehler.empty() ? "" : t.fehler[0]);
    EXPECT_EQ(1, t.p.count("PERSONEN", "PERSONID = 4711 AND VORNAME = 'Annemarie'"));
    EXPECT_EQ(1, t.p.count("PERSONENHISTORY", "VORNAMENEU = 'Annemarie'"));
    EXPECT_EQ(0, w.paketAnzahl());
    EXPECT_EQ(0, w.vorgangAnzahl());
}

TEST(TfrImportPool, KurzwahlReihtEineNachrichtFuerDenAbsenderEin) {
    Fenster t(ltGau);
    t.p.person(4711);
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711, "Anne");
    t.p.exec(
        "INSERT INTO NACHRICHTENVORLAGEN (NACHRICHTENVORLAGEID, KURZWAHL, TEXT) VALUES (1, 7, "
        "'Bitte Antrag nachreichen')");
    auto& w = t.oeffnen();
    EXPECT_EQ(QStringLiteral("Nachrichten: 0"), w.nachrichtenZaehler()->text());
    for (const char* eingabe : {"abc", "0", "8", "7"}) {
        w.kurzwahl()->setText(QString::fromUtf8(eingabe));
        QTest::keyClick(w.kurzwahl(), Qt::Key_Return);
        EXPECT_TRUE(w.kurzwahl()->text().isEmpty()) << eingabe;
    }
    EXPECT_EQ(1, t.p.count("NACHRICHTEN", "EMPFAENGERNR = 110001 AND NACHRICHT = :T",
                           {{"T", "Huber, Anne 04.03.1980 W \r\n\r\nBitte Antrag nachreichen"}}));
    EXPECT_EQ(QStringLiteral("Nachrichten: 1"), w.nachrichtenZaehler()->text());
}

}  // namespace
}  // namespace ymo::client::importpool::test
