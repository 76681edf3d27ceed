// The import pool window offscreen: packages put into the pool by SQL, the window
// built on the installation's connection and driven with clicks.

#include "client/pool/TfrImportPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "client/exchange/TfrPassFreigabe.h"
#include "client/pool/ImportPoolDaten.h"
#include "client/pool/ImportPoolWindows.h"
#include "tests/client/pool/PoolHarness.h"

namespace ymo::client::importpool::test {
namespace {

struct Fenster {
    // Comes first because Qt needs an application object before a widget can be created.
    QApplication& qapp = ymo::client::members::test::app();
    Pool p;
    // Declared after p, so the window is destroyed while the connection and the import module it
    // refers to still exist.
    std::unique_ptr<TfrImportPool> w;
    std::vector<std::string> meldungen, fehler;
    // Days until a postponed process comes back; with the test date 2024-05-17 the value 5 gives
    // 2024-05-22.
    int tage = 5;

    explicit Fenster(TLizenzTyp level) : p(level) {}
    // The window is built here and not in the constructor, so that a test can fill the pool first;
    // the tests read its lists right after this call. The callbacks replace dialogs that would
    // block an unattended run: errors and messages are collected, and every question is answered
    // with yes.
    TfrImportPool& oeffnen() {
        w = std::make_unique<TfrImportPool>(*p.dm, *p.imp, nullptr, ui::FormStyle::Normal);
        w->fehler = [this](const std::string& t) { fehler.push_back(t); };
        w->aktionen().meldung = [this](const std::string& t) { meldungen.push_back(t); };
        w->aktionen().frage = [](const std::string&) { return true; };
        // Reads the member at the time of the call, so a test may change tage after the window is
        // open.
        w->aktionen().wiedervorlageTage = [this] { return tage; };
        w->show();
        return *w;
    }
    // A failed assertion leaves only this function, not the calling test, which goes on with the
    // failure recorded.
    void klick(const char* text) {
        QPushButton* b = w->knopf(QString::fromUtf8(text));
        ASSERT_NE(nullptr, b) << text;
        ASSERT_TRUE(b->isEnabled()) << text;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // knopf yields null for an action that the current process does not offer; a button that is
    // offered but disabled still counts as visible here.
    bool sichtbar(const char* text) { return w->knopf(QString::fromUtf8(text)) != nullptr; }
};

// Each case builds the smallest pool content that leads to one kind of process, then checks the
// tab, the buttons and the place of the second-club grid. Local person 4711 and package 1 from a
// club are common to all of them.
TEST(TfrImportPool, JedeArtZeigtIhrenReiterUndIhreAktionen) {
    struct Fall {
        const char* name;
        // Runs after the common rows exist and before the window opens.
        std::function<void(Pool&)> fuellen;
        // Compared with the caption character by character, so the blanks around some of the names
        // are part of the value.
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
             // The received person equals the local one in name and birth date, so no critical
             // change gets in front of the application.
             p.ipPerson(1, 4711);
             p.ipPass(1, 600001, 4711, 5);
         },
         " Passantrag ",
         {"Passantrag übernehmen", "Vorgang zurückstellen", "Passantrag ablehnen"}},
        {"Austritt",
         [](Pool& p) {
             // The person belongs to clubs 1 and 2 locally, and the received row ends the
             // membership in club 1 on 2024-12-31.
             p.mitgliedschaft(800001, 4711, 1);
             p.mitgliedschaft(800002, 4711, 2);
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 1, "2024-12-31");
         },
         " Austritt ",
         {"Verein über Austritt informieren", "Austritt übernehmen"}},
        {"Erstmitglied",
         [](Pool& p) {
             // Neither the key nor the name is known locally, which makes this a first member.
             p.ipPerson(1, 900001, "Berta", "Brandl");
             p.ipPass(1, 600001, 900001, 1, 0, "Berta", "Brandl");
         },
         "Erstmitgliedschaft",
         {}},
        {"Zweitmitglied",
         [](Pool& p) {
             // The person is known and the received membership is for club 2, with no local
             // membership behind it, so it counts as a second one.
             p.ipPerson(1, 4711);
             p.ipMitgliedschaft(1, 800001, 4711, 2);
         },
         "Zweitmitgliedschaft",
         {}},
    };
    for (const auto& f : faelle) {
        // A new installation for each case, so no rows carry over from the one before.
        Fenster t(ltGau);
        t.p.person(4711);
        t.p.paket(1, ltVerein);
        f.fuellen(t.p);
        auto& w = t.oeffnen();
        ASSERT_EQ(1, w.vorgangAnzahl()) << f.name;
        EXPECT_EQ(QString::fromUtf8(f.reiter), w.detailTab()) << f.name;
        // Exactly the tab that is open may be visible: the comparison demands true for that
        // caption and false for the other four.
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
        // Looks for the page that is open under the expected caption. The assertion after the loop
        // catches the case that no tab widget shows it, which would make the next check
        // dereference null.
        QWidget* seite = nullptr;
        for (auto* tw : w.findChildren<QTabWidget*>())
            if (tw->tabText(tw->currentIndex()) == QString::fromUtf8(f.reiter))
                seite = tw->currentWidget();
        ASSERT_NE(seite, nullptr) << f.name;
        // The grid has to sit on this page for the two application kinds and must not sit there
        // for the others.
        EXPECT_EQ(antrag, seite->isAncestorOf(w.zvGrid())) << f.name;
        // The membership kinds offer nothing until a record is chosen.
        if (f.aktionen.empty()) {
            EXPECT_FALSE(t.sichtbar("Vorgang zurückstellen")) << f.name;
            // Choosing a record is what brings the buttons up, so their absence is checked first.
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

    // The date is the test day 2024-05-17 plus the five days from the fixture.
    EXPECT_EQ(1, t.p.count("IPPASSDATEN", "WIEDERVORLAGEAM = '2024-05-22'"));
    EXPECT_EQ(0, w.vorgangAnzahl());
    // The list follows the check box at once in both directions, without reopening the window.
    w.verborgeneAnzeigen()->setChecked(true);
    EXPECT_EQ(1, w.vorgangAnzahl());
    w.verborgeneAnzeigen()->setChecked(false);
    EXPECT_EQ(0, w.vorgangAnzahl());
    EXPECT_TRUE(t.fehler.empty());
}

// The same key links both records in both rounds, so only the case of the first letter decides
// whether the first name is marked: anna against Anna is a difference, Anna against Anna is none.
TEST(TfrImportPool, MarkerUnterscheidenGrossUndKleinschreibung) {
    for (const char* lokal : {"anna", "Anna"}) {
        Fenster t(ltGau);
        t.p.person(4711, lokal);
        t.p.paket(1, ltVerein);
        t.p.ipPerson(1, 4711, "Anna");
        auto& w = t.oeffnen();
        // Without a local counterpart there would be nothing to compare, and the marker checks
        // would say little.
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
    // For a first issue the pass bit is set from the start, which fits the missing button for it:
    // there is no old pass to send in.
    EXPECT_EQ(dbPass, w.BearbeitungsStatus());
    EXPECT_TRUE(t.sichtbar("Antrag vorhanden"));
    EXPECT_FALSE(t.sichtbar("Pass vorhanden"));
    EXPECT_FALSE(t.sichtbar("Verlusterkl. vorhanden"));
    EXPECT_FALSE(t.sichtbar("Pass alt gegen neu"));
    w.auswaehlen(1);
    ASSERT_TRUE(t.sichtbar("Als Erstmitglied übernehmen"));
    // The button is offered but locked: the record is chosen, yet the form is not marked as
    // present.
    EXPECT_FALSE(w.knopf(QStringLiteral("Als Erstmitglied übernehmen"))->isEnabled());

    t.klick("Antrag vorhanden");

    // The click adds its bit and keeps the one already set. dbPass alone is stored as 2, so the 3
    // checked in the table is the form's 1 plus the pass's 2.
    EXPECT_EQ(dbAntrag | dbPass, w.BearbeitungsStatus());
    EXPECT_TRUE(w.knopf(QStringLiteral("Antrag vorhanden"))->isChecked());
    EXPECT_EQ(1, t.p.count("IPPASSDATEN", "BEARBEITUNGSSTATUS = 3"));
    EXPECT_TRUE(w.knopf(QStringLiteral("Als Erstmitglied übernehmen"))->isEnabled());
    // The second-club entry is compared: received only, no active membership there.
    ASSERT_EQ(1, w.zvGrid()->rowCount());
    EXPECT_EQ(QStringLiteral("1"), w.zvGrid()->item(0, 3)->text());
}

// A passport cannot be both handed in and declared lost, so setting one of the two bits clears the
// other. The status goes from dbVerlust to dbPass and never holds both.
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
    // The value in the table follows each click, with no separate saving step.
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
    // setText would work on a read-only field too, so this is what proves that the edit button has
    // unlocked it.
    ASSERT_FALSE(vorname->isReadOnly());
    vorname->setText(QStringLiteral("Annemarie"));

    // Three values are in play: Anna locally, Anne received and Annemarie typed in. The typed one
    // has to reach both the person and the history.
    t.klick("Datensatz übernehmen");

    EXPECT_TRUE(t.fehler.empty()) << (t.fehler.empty() ? "" : t.fehler[0]);
    EXPECT_EQ(1, t.p.count("PERSONEN", "PERSONID = 4711 AND VORNAME = 'Annemarie'"));
    EXPECT_EQ(1, t.p.count("PERSONENHISTORY", "VORNAMENEU = 'Annemarie'"));
    // The process was the last one in its package, so the package leaves the list along with it.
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
        "'Bitte Antrag von [VORNAME] [NACHNAME] nachreichen')");
    auto& w = t.oeffnen();
    EXPECT_EQ(QStringLiteral("Nachrichten: 0"), w.nachrichtenZaehler()->text());
    // Letters, zero and a number without a template must not send anything, and only 7 matches the
    // inserted one. The field is emptied after each attempt, so the next input starts clean.
    for (const char* eingabe : {"abc", "0", "8", "7"}) {
        w.kurzwahl()->setText(QString::fromUtf8(eingabe));
        QTest::keyClick(w.kurzwahl(), Qt::Key_Return);
        EXPECT_TRUE(w.kurzwahl()->text().isEmpty()) << eingabe;
    }
    // A total of one after four inputs shows that the first three were ignored. The recipient is
    // the package's sender, and the text is the record line, an empty line and the template with
    // its placeholders left unfilled.
    EXPECT_EQ(1, t.p.count("NACHRICHTEN", "EMPFAENGERNR = 110001 AND NACHRICHT = :T",
                           {{"T",
                             "Huber, Anne 04.03.1980 W \r\n\r\nBitte Antrag von [VORNAME] "
                             "[NACHNAME] nachreichen"}}));
    EXPECT_EQ(QStringLiteral("Nachrichten: 1"), w.nachrichtenZaehler()->text());
}

// ---- what the window draws -----------------------------------------------------------------

// The states come from style sheets, which neither the palette nor the font of a widget
// report for ":checked": they are read from the drawn pixels.
bool farbeIst(const QColor& c, const QColor& soll) {
    // Allows 8 steps per channel for rounding in the style's drawing: for a red value of 127
    // anything from 119 to 135 passes.
    return std::abs(c.red() - soll.red()) <= 8 && std::abs(c.green() - soll.green()) <= 8 &&
           std::abs(c.blue() - soll.blue()) <= 8;
}
struct Schrift {
    int dunkel = 0, weiss = 0;         // dark (text) pixels and white ones
    // The start values lie outside any image, so the first dark pixel replaces both, and an area
    // without dark pixels keeps rechts below links.
    int links = 1 << 20, rechts = -1;  // horizontal extent of the dark pixels
    // Both ends are inclusive: dark pixels from column 10 to 14 give a width of 5. Without any the
    // result is 0, not a negative number.
    int breite() const { return rechts < links ? 0 : rechts - links + 1; }
};
Schrift schrift(const QImage& bild, const QRect& bereich) {
    Schrift s;
    // Clips the area to the image, because pixelColor is not defined outside it.
    const QRect r = bereich.intersected(bild.rect());
    // QRect's bottom and right are the last row and column inside the rectangle, hence the
    // inclusive comparison.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = bild.pixelColor(x, y);
            // Smoothed edges of letters have grey values in between and count neither as dark nor
            // as white.
            if (qGray(c.rgb()) < 80) {
                ++s.dunkel;
                s.links = std::min(s.links, x);
                s.rechts = std::max(s.rechts, x);
            }
            // All three channels have to be high, so the yellow note (blue 0) and the light green
            // panel (red and blue 127) are not taken for white.
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                ++s.weiss;
        }
    return s;
}
QImage gezeichnet(QWidget* w) {
    // The widget is rendered into an image without a screen, and the fixed format gives opaque
    // pixels whatever the platform delivers.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
// A dark colour scheme: light text wherever the window does not say otherwise.
QPalette dunklesSchema() {
    QPalette p;
    // The grey of 45 is below the limit of 80 in schrift, so these backgrounds themselves would
    // count as dark text.
    for (auto rolle : {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::AlternateBase})
        p.setColor(rolle, QColor(45, 45, 45));
    for (auto rolle : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(rolle, Qt::white);
    return p;
}

// Present documents green and bold, absent ones as plain buttons; the selected record
// panel light green or light red and the sender's note yellow only with text, and the
// text on these light areas dark even in a dark colour scheme.
TEST(TfrImportPool, ZustaendeSindZuSehen) {
    const QColor gruen(127, 255, 127), rot(255, 95, 95), gelb(255, 255, 0);
    // The whole sequence runs once per scheme. A colour that sets only the background would pass
    // in the light scheme and leave white text in the dark one.
    for (const bool dunkel : {false, true}) {
        SCOPED_TRACE(dunkel ? "dunkles Schema" : "helles Schema");
        Fenster t(ltGau);
        t.p.person(4711);
        t.p.person(4712, "Bert", "Brandl", "1970-01-02");
        t.p.paket(1, ltVerein);
        t.p.ipPerson(1, 4711, "Anne");  // a critical change: no note from its sender
        t.p.paket(2, ltVerein);
        // A note made of blanks and a line break has to be treated as no note, so the field must
        // not turn yellow for it.
        t.p.exec("UPDATE POOLPAKETE SET MITGLIEDSVERWALTERMITTEILUNG = :M WHERE POOLPAKETID = 1",
                 {{"M", " \r\n "}});
        t.p.exec("UPDATE POOLPAKETE SET MITGLIEDSVERWALTERMITTEILUNG = :M WHERE POOLPAKETID = 2",
                 {{"M", "Antrag folgt per Post"}});
        t.p.ipPerson(2, 4712, "Bert", "Brandl", "1970-01-02");
        // Type 6 offers the pass and the loss declaration side by side, which the click sequence
        // below needs.
        t.p.ipPass(2, 600001, 4712, 6, 0, "Bert", "Brandl", "1970-01-02");  // pass replaced
        // The desktop's scheme reaches the program as the application's palette.
        struct Schema {
            // Initialised before the constructor body runs, so it holds the palette from before
            // the change. The destructor puts it back even when an assertion leaves the test
            // early; otherwise later tests would run in the dark scheme.
            QPalette vorher = QApplication::palette();
            explicit Schema(bool dunkel) {
                if (dunkel)
                    QApplication::setPalette(dunklesSchema());
            }
            ~Schema() { QApplication::setPalette(vorher); }
        } schema(dunkel);
        // Opened after the palette is set, so the window is built under the scheme being tested.
        auto& w = t.oeffnen();
        w.resize(1400, 1000);
        ASSERT_EQ(2, w.paketAnzahl());
        // Goes through every tab widget because the captions belong to different ones. A page has
        // to be in front before it is measured, as labels on a hidden page are not visible and
        // would be skipped.
        auto zeigen = [&w](const char* reiter) {
            for (auto* tw : w.findChildren<QTabWidget*>())
                for (int i = 0; i < tw->count(); ++i)
                    if (tw->tabText(i) == QString::fromUtf8(reiter))
                        tw->setCurrentIndex(i);
        };

        // The note and the panels of the critical change.
        zeigen("   Pakete   ");
        {
            // The viewport is the text area without frame and scroll bars, so the sampled corner
            // shows the note's background.
            const QImage notiz = gezeichnet(w.absenderNachricht()->viewport());
            ASSERT_FALSE(notiz.isNull());
            // Four pixels from the lower right corner a short note has no text, only background.
            EXPECT_FALSE(farbeIst(notiz.pixelColor(notiz.width() - 4, notiz.height() - 4), gelb));
        }
        zeigen("Bearbeiten");
        for (const int panel : {1, 2}) {
            w.auswaehlen(panel);
            ASSERT_EQ(panel, w.Auswahl());
            // Both panels are looked at for each choice, so a colour that stays behind on the
            // panel chosen before is found as well.
            for (const int p : {1, 2}) {
                QGroupBox* box = w.panelBox(p);
                const QImage bild = gezeichnet(box);
                // Sampled in the middle, just above the lower edge, where no label should cover
                // the panel.
                const QColor hinten = bild.pixelColor(box->width() / 2, box->height() - 3);
                EXPECT_EQ(p == panel, farbeIst(hinten, p == 1 ? gruen : rot))
                    << "Panel " << p << " bei Auswahl " << panel << ": "
                    << hinten.name().toStdString();
                if (p != panel)
                    continue;
                // Every caption on the coloured panel is dark, none white.
                int beschriftungen = 0;
                for (auto* l : box->findChildren<QLabel*>()) {
                    // Labels with a style sheet of their own choose their own colours and say
                    // nothing about the panel's.
                    if (!l->isVisible() || l->text().isEmpty() || !l->styleSheet().isEmpty())
                        continue;
                    ++beschriftungen;
                    // The image shows the whole box, so the label's position has to be converted
                    // to the box's coordinates first.
                    const Schrift s = schrift(bild, QRect(l->mapTo(box, QPoint(0, 0)), l->size()));
                    EXPECT_GT(s.dunkel, 0) << l->text().toStdString();
                    EXPECT_EQ(0, s.weiss) << l->text().toStdString();
                }
                // Keeps the loop from passing just because it found no label to check.
                EXPECT_GT(beschriftungen, 3) << "Panel " << p;
            }
        }

        // The application with the sender's note.
        w.paketWaehlen(1);
        ASSERT_EQ(1, w.vorgangAnzahl());
        zeigen("   Pakete   ");
        {
            const QImage notiz = gezeichnet(w.absenderNachricht()->viewport());
            EXPECT_TRUE(farbeIst(notiz.pixelColor(notiz.width() - 4, notiz.height() - 4), gelb));
            const Schrift s = schrift(notiz, notiz.rect());
            EXPECT_GT(s.dunkel, 0);
            EXPECT_EQ(0, s.weiss);
        }
        zeigen("Bearbeiten");
        struct Schritt {
            // Null stands for the state on opening, before anything is clicked.
            const char* klick;
            bool antrag, pass, verlust;  // set afterwards
        };
        // Each button toggles its own mark, and the steps build on each other. After form and pass
        // are set, the loss declaration turns the pass off but leaves the form on; the last two
        // clicks take back what remains, so each button is seen both set and cleared.
        const Schritt schritte[] = {
            {nullptr, false, false, false},
            {"Antrag vorhanden", true, false, false},
            {"Pass vorhanden", true, true, false},
            {"Verlusterkl. vorhanden", true, false, true},  // replaces the old pass
            {"Antrag vorhanden", false, false, true},
            {"Verlusterkl. vorhanden", false, false, false},
        };
        for (const auto& s : schritte) {
            if (s.klick)
                t.klick(s.klick);
            const std::pair<const char*, bool> knoepfe[] = {{"Antrag vorhanden", s.antrag},
                                                            {"Pass vorhanden", s.pass},
                                                            {"Verlusterkl. vorhanden", s.verlust}};
            for (const auto& [text, gesetzt] : knoepfe) {
                SCOPED_TRACE(std::string(s.klick ? s.klick : "Beginn") + " / " + text);
                QPushButton* b = w.knopf(QString::fromUtf8(text));
                ASSERT_NE(nullptr, b);
                EXPECT_EQ(gesetzt, b->isChecked());
                const QImage bild = gezeichnet(b);
                // The style draws the button's light green with its own shading.
                const QColor hinten = bild.pixelColor(bild.width() / 2, 2);
                // The pure colour (127, 255, 127) has a distance of 128 between green and the
                // other channels, and a grey button has 0, so a limit of 60 separates them despite
                // the shading.
                EXPECT_EQ(gesetzt, hinten.green() > 200 && hinten.green() - hinten.red() > 60 &&
                                       hinten.green() - hinten.blue() > 60)
                    << hinten.name().toStdString();
                if (!gesetzt && dunkel)
                    continue;  // light text on the scheme's dark button
                // Inside the frame: the corners show what lies behind the button.
                const QRect innen = bild.rect().adjusted(2, 2, -2, -2);
                const Schrift schr = schrift(bild, innen);
                EXPECT_GT(schr.dunkel, 0);
                // The whole caption is drawn, none of it cut off at the edges.
                EXPECT_GT(schr.links, innen.left());
                EXPECT_LT(schr.rechts, innen.right());
                if (gesetzt)
                    EXPECT_EQ(0, schr.weiss);
                // Bold text is wider than the plain text of the same caption.
                QFont fett = b->font();
                fett.setBold(true);
                const int normal = QFontMetrics(b->font()).horizontalAdvance(b->text());
                const int breit = QFontMetrics(fett).horizontalAdvance(b->text());
                // The two widths have to be far enough apart for the middle between them to decide
                // anything.
                ASSERT_GT(breit, normal + 4);
                // With a plain width of 100 and a bold one of 110, for example, a drawn width
                // above 105 counts as bold.
                EXPECT_EQ(gesetzt, schr.breite() > (normal + breit) / 2)
                    << schr.breite() << " normal " << normal << " fett " << breit;
            }
        }
        EXPECT_TRUE(t.fehler.empty());
    }
}

// The release dialog's message to the club is the process's record text above the
// chosen template as it stands; one dialog serves every process in turn.
TEST(TfrImportPool, FreigabenachrichtIstDerVorgangUeberDerVorlage) {
    Fenster t(ltGau);
    t.p.person(4711, "Zenzi", "Amberger", "2001-04-12");
    t.p.person(4712, "Wastl", "Zettl", "1987-10-03");
    t.p.paket(1, ltVerein);
    t.p.ipPerson(1, 4711, "Zenzi", "Amberger", "2001-04-12");
    t.p.ipPass(1, 600001, 4711, 3, 0, "Zenzi", "Amberger", "2001-04-12");
    t.p.paket(2, ltVerein);
    t.p.ipPerson(2, 4712, "Wastl", "Zettl", "1987-10-03");
    t.p.ipPass(2, 600002, 4712, 3, 0, "Wastl", "Zettl", "1987-10-03");
    t.p.exec(
        "INSERT INTO NACHRICHTENVORLAGEN (NACHRICHTENVORLAGEID, KURZWAHL, TEXT) VALUES (1, 1, "
        "'Der Antrag von [VORNAME] [NACHNAME] ([GEBURTSDATUM]) ist unvollständig.')");
    db::Connection& c = t.p.dm->FDConnection1();
    // The actions are used without the window here, so the test supplies the question and the
    // release dialog itself.
    ImportPoolAktionen a(*t.p.dm, *t.p.imp);
    a.frage = [](const std::string&) { return true; };
    exchange::TfrPassFreigabe dialog(c, {[](const std::string&) { return false; }, {}});
    a.passFreigabe = [&](const PassFreigabeAnfrage& f) {
        // The click is queued before the dialog is shown and arrives once its event loop runs.
        // Queued after the call it would come too late, as the call waits for the answer.
        QTimer::singleShot(
            0, &dialog, [&dialog] { QTest::mouseClick(dialog.btUebernehmen(), Qt::LeftButton); });
        return PassFreigabeErfragen(dialog, f, nullptr);
    };
    // Reads package and process from the database on each call, so a case sees what the one before
    // left behind. A missing package throws, and at(0) throws for a package without a process.
    auto vorgang = [&](int paket) {
        for (const auto& k : PoolPakete(c))
            if (k.PoolPaketID == paket)
                return PoolVorgaenge(c, k, std::nullopt).at(0);
        throw std::runtime_error("kein Paket");
    };
    ImportPoolAuswahl gemeldet;
    gemeldet.Auswahl = 1;

    // The actions are wrapped in functions, so each process is loaded only when its turn comes and
    // not while the table is built.
    const struct {
        const char* aktion;
        std::function<bool()> ausfuehren;
        const char* text;
    } faelle[] = {
        {"Aktuellen Vorgang verwerfen", [&] { return a.VorgangVerwerfen(vorgang(1)); },
         "Amberger, Zenzi 12.04.2001 W 110\r\n\r\nDer Antrag von [VORNAME] [NACHNAME] "
         "([GEBURTSDATUM]) ist unvollständig."},
        {"Passantrag ablehnen", [&] { return a.PassantragAblehnen(vorgang(2), gemeldet); },
         "Zettl, Wastl 03.10.1987 W 110\r\n\r\nDer Antrag von [VORNAME] [NACHNAME] "
         "([GEBURTSDATUM]) ist unvollständig."},
    };
    int n = 0;
    for (const auto& f : faelle) {
        ASSERT_TRUE(f.ausfuehren()) << f.aktion;
        // Messages add up over the cases, 1 and then 2, whereas each exact text is found once. A
        // dialog that kept the first person's text would fail the second check for Zettl.
        EXPECT_EQ(++n, t.p.count("NACHRICHTEN", "EMPFAENGERNR = 110001")) << f.aktion;
        EXPECT_EQ(1, t.p.count("NACHRICHTEN", "EMPFAENGERNR = 110001 AND NACHRICHT = :T",
                               {{"T", f.text}}))
            << f.aktion;
    }
}

}  // namespace
}  // namespace ymo::client::importpool::test
