// The message window, the template window and the pass release dialog, driven
// offscreen as a user would: against a real local database and, for sending, the real
// YmoCommServer with its demo federation.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "client/exchange/TfrNachrichten.h"
#include "client/exchange/TfrNachrichtenVorlagen.h"
#include "client/exchange/TfrPassFreigabe.h"
#include "platform/db/JsonRows.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "platform/ui/Navigator.h"
#include "tests/client/exchange/ExchangeInstallation.h"
#include "tests/client/exchange/NachrichtenDaten.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
namespace db = ymo::db;
using ymo::test::bezirkGauVerein205;
using ymo::test::CommServerProcess;
using ymo::test::Installation;
using ymo::test::queue;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "NachrichtenFensterTest";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

const QString kTrenner = QStringLiteral("\n\n") + QString(71, '-') + QStringLiteral("\n\n");

// The window's surroundings, with questions answered from a script and recorded.
struct Umgebung {
    explicit Umgebung(Installation& i) : inst(i) {}
    Installation& inst;
    std::vector<std::string> fragen, meldungen;
    bool antwort = true;

    NachrichtenUmgebung fuer(const std::string& lizenz) {
        NachrichtenUmgebung u;
        u.conn = &inst.conn();
        u.lizenz = *ymo::client::ParseLizenz(lizenz);
        u.makeComm = [this] { return inst.comm(); };
        u.askYesNo = [this](const std::string& q) {
            fragen.push_back(q);
            return antwort;
        };
        u.message = [this](const std::string& m) { meldungen.push_back(m); };
        return u;
    }
};

db::JsonRows serverNachrichten(CommServerProcess& server) {
    return db::parseJsonRows(server.inspect()["messages"].dump());
}

TEST(NachrichtenFenster, QueueByRecipientAndTheQuestionBeforeAnEditIsLost) {
    app();
    Installation i(1, 205, "x", "205;0;205;2");
    Umgebung u(i);
    queue(i, 1234, "Erste");
    queue(i, 38, "Gau");
    queue(i, 1234, "Zweite\r\nZeile");
    TfrNachrichten w(u.fuer("205;0;205;2"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const auto& rows = w.qrEmpfaenger().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].asInt64(), 38);
    EXPECT_EQ(rows[0][1].asInt64(), 1);
    EXPECT_EQ(rows[1][0].asInt64(), 1234);
    EXPECT_EQ(rows[1][1].asInt64(), 2);
    EXPECT_FALSE(w.keineNachrichten()->isVisible());
    EXPECT_EQ(w.angezeigteNr(), 38);
    EXPECT_EQ(w.memo()->toPlainText(), "Gau");

    // The offices are reset on every recipient; the texts are joined with one line.
    w.cbKassier()->setChecked(true);
    QTest::keyClick(w.grid()->view(), Qt::Key_Down);
    EXPECT_EQ(w.angezeigteNr(), 1234);
    EXPECT_EQ(w.memo()->toPlainText(), "Erste" + kTrenner + "Zweite\nZeile");
    EXPECT_TRUE(w.cbMitgliederverwalter()->isChecked());
    EXPECT_FALSE(w.cbKassier()->isChecked());
    EXPECT_FALSE(w.cbSchuetzenmeister()->isChecked());
    EXPECT_TRUE(u.fragen.empty());

    // An edited text is not dropped without asking; "Nein" stays with it.
    QTest::keyClicks(w.memo(), "Nachtrag");
    const QString bearbeitet = w.memo()->toPlainText();
    u.antwort = false;
    QTest::keyClick(w.grid()->view(), Qt::Key_Up);
    ASSERT_EQ(u.fragen, std::vector<std::string>{kEmpfaengerWechselnFrage});
    EXPECT_EQ(w.angezeigteNr(), 1234);
    EXPECT_EQ(w.qrEmpfaenger().recNo(), 1);
    EXPECT_EQ(w.memo()->toPlainText(), bearbeitet);
    // "Aktualisieren" keeps the recipient and the edit as well.
    w.acAktualisieren()->trigger();
    EXPECT_EQ(w.angezeigteNr(), 1234);
    EXPECT_EQ(w.memo()->toPlainText(), bearbeitet);
    u.antwort = true;
    w.grid()->view()->setFocus();
    QTest::keyClick(w.grid()->view(), Qt::Key_Up);
    EXPECT_EQ(u.fragen.size(), 2u);
    EXPECT_EQ(w.angezeigteNr(), 38);
    EXPECT_EQ(w.memo()->toPlainText(), "Gau");

    i.conn().execute("DELETE FROM NACHRICHTEN");
    w.acAktualisieren()->trigger();
    EXPECT_TRUE(w.keineNachrichten()->isVisible());
    EXPECT_FALSE(w.acSenden()->isEnabled());
}

// "Senden" with no office ticked reaches office 1 of the club and empties its queue;
// with the server gone the queue and the text stay and the user is told.
TEST(NachrichtenFenster, SendenEmptiesTheQueueOnlyAfterADelivery) {
    app();
    CommServerProcess server;
    Installation i(server.port(), 205, server.password(205), "205;0;205;2");
    bezirkGauVerein205(i);
    Umgebung u(i);
    queue(i, 2051, "Antrag fehlt");
    queue(i, 2051, "Foto fehlt");
    TfrNachrichten w(u.fuer("205;0;205;2"));
    w.show();
    w.cbMitgliederverwalter()->setChecked(false);
    w.acSenden()->trigger();
    EXPECT_TRUE(u.meldungen.empty()) << i.journal();
    auto gesendet = serverNachrichten(server);
    ASSERT_EQ(gesendet.rows.size(), 1u);
    const auto& m = gesendet.rows[0];
    EXPECT_EQ(m[1].asInt64(), 205);   // sender: the district itself
    EXPECT_EQ(m[2].asInt64(), 1);     // of level district
    EXPECT_EQ(m[4].asInt64(), 2051);  // to the club
    EXPECT_EQ(m[5].asInt64(), 0);
    EXPECT_EQ(m[6].asInt64(), 1);  // no office ticked: the first master
    EXPECT_EQ(m[9].asString(), kNachrichtBetreff);
    EXPECT_EQ(m[10].asString(),
              "Antrag fehlt\r\n\r\n" + std::string(71, '-') + "\r\n\r\nFoto fehlt");
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN"), 0);
    EXPECT_TRUE(w.keineNachrichten()->isVisible());
    EXPECT_TRUE(w.memo()->toPlainText().isEmpty());

    queue(i, 2051, "Noch etwas");
    w.acAktualisieren()->trigger();
    EXPECT_EQ(w.memo()->toPlainText(), "Noch etwas");
    i.pointTo(1, server.password(205));
    w.acSenden()->trigger();
    EXPECT_EQ(u.meldungen, std::vector<std::string>{kNichtZugestellt});
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN"), 1);
    EXPECT_EQ(w.memo()->toPlainText(), "Noch etwas");
    EXPECT_EQ(serverNachrichten(server).rows.size(), 1u);
}

// "Alle senden" sends every recipient its own messages; a recipient that nobody
// received stays queued, and the user hears it once.
TEST(NachrichtenFenster, AlleSendenSendsEachRecipientItsOwnText) {
    app();
    CommServerProcess server;
    Installation i(server.port(), 205, server.password(205), "205;0;205;2");
    bezirkGauVerein205(i);
    Umgebung u(i);
    queue(i, 38, "An einen unbekannten Gau");
    queue(i, 2051, "An den Verein");
    TfrNachrichten w(u.fuer("205;0;205;2"));
    w.show();
    u.antwort = false;
    w.acAlleSenden()->trigger();
    EXPECT_EQ(u.fragen, std::vector<std::string>{kAlleSendenFrage});
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN"), 2);

    u.antwort = true;
    w.acAlleSenden()->trigger();
    EXPECT_EQ(u.fragen.size(), 2u);
    auto gesendet = serverNachrichten(server);
    ASSERT_FALSE(gesendet.rows.empty());
    for (const auto& m : gesendet.rows) {
        EXPECT_EQ(m[4].asInt64(), 2051);
        EXPECT_EQ(m[10].asString(), "An den Verein");
    }
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN WHERE EMPFAENGERNR = 38"), 1);
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN WHERE EMPFAENGERNR = 2051"), 0);
    EXPECT_EQ(u.meldungen, std::vector<std::string>{kNichtZugestellt});
    EXPECT_EQ(w.angezeigteNr(), 38);
    EXPECT_EQ(w.memo()->toPlainText(), "An einen unbekannten Gau");
}

// ---- templates --------------------------------------------------------------------

struct Vorlagen {
    Installation inst{1, 205, "x", "205;0;205;2"};
    std::vector<std::string> fragen;
    bool antwort = true;
    TfrNachrichtenVorlagen::Services dienste() {
        return {[this](const std::string& q) {
            fragen.push_back(q);
            return antwort;
        }};
    }
};

void neueVorlage(NachrichtenVorlagenListe& l, const QString& kurzwahl, const QString& text) {
    l.navigator()->insert()->trigger();
    QTest::keyClicks(l.kurzwahlEditor(), kurzwahl);
    QTest::keyClicks(l.textEditor(), text);
    l.navigator()->post()->trigger();
}

TEST(NachrichtenVorlagenFenster, TemplatesAreKeptInShortDialOrder) {
    app();
    Vorlagen v;
    TfrNachrichtenVorlagen w(v.inst.conn(), v.dienste(), ymo::ui::FormStyle::Normal);
    w.show();
    NachrichtenVorlagenListe& l = *w.liste();
    EXPECT_TRUE(l.keineVorlagen()->isVisible());
    EXPECT_FALSE(w.nachrichtGruppe()->isVisible());
    neueVorlage(l, "5", "Fuenf");
    neueVorlage(l, "", "Ohne");
    neueVorlage(l, "2", "Zwei");
    EXPECT_FALSE(l.keineVorlagen()->isVisible());
    std::vector<std::string> texte;
    for (const auto& r : l.qrVorlagen().rows())
        texte.push_back(r[2].asString());
    EXPECT_EQ(texte, (std::vector<std::string>{"Zwei", "Fuenf", "Ohne"}));
    EXPECT_EQ(l.qrVorlagen().value("TEXT").asString(), "Zwei");
    EXPECT_FALSE(l.qrVorlagen().value("NACHRICHTENVORLAGEID").isNull());

    // A short-dial code in use is refused with the reason; the template stays open.
    neueVorlage(l, "5", "Doppelt");
    EXPECT_EQ(l.qrVorlagen().state(), db::DatasetState::Insert);
    EXPECT_FALSE(w.close());
    l.navigator()->cancel()->trigger();
    EXPECT_EQ(v.inst.count("SELECT COUNT(*) FROM NACHRICHTENVORLAGEN"), 3);

    // Deleting asks first; "Nein" keeps the template.
    v.antwort = false;
    l.acLoeschen()->trigger();
    EXPECT_EQ(v.fragen, std::vector<std::string>{kVorlageLoeschenFrage});
    EXPECT_EQ(v.inst.count("SELECT COUNT(*) FROM NACHRICHTENVORLAGEN"), 3);
    v.antwort = true;
    l.acLoeschen()->trigger();
    EXPECT_EQ(v.inst.count("SELECT COUNT(*) FROM NACHRICHTENVORLAGEN WHERE TEXT = 'Zwei'"), 0);
    EXPECT_TRUE(w.close());
}

// The picker fills the template with the record's fields below the record text;
// "Nachricht speichern" closes it with OK and the caller reads the edited text.
TEST(NachrichtenVorlagenFenster, PickerFillsTheTemplateFromTheRecord) {
    app();
    Vorlagen v;
    v.inst.conn().execute(
        "INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL, TEXT) VALUES (1, 'Hallo [VORNAME] "
        "[NACHNAME], [XYZ] [offen')");
    db::Dataset person;
    person.load({{"VORNAME", "", "", db::FieldType::VarChar, 0, 40},
                 {"NAMEN", "", "", db::FieldType::VarChar, 0, 40}},
                {{db::Value("Anna"), db::Value("Müller")}});
    TfrNachrichtenVorlagen w(v.inst.conn(), v.dienste(), ymo::ui::FormStyle::Normal);
    w.setRecordText("Müller, Anna 01.02.1990 W 20500017");
    w.setQuery(&person);
    EXPECT_FALSE(w.nachrichtGruppe()->isHidden());
    EXPECT_TRUE(w.absenderDesPakets()->isChecked());
    EXPECT_FALSE(w.erstverein()->isChecked());
    const QString erwartet =
        QStringLiteral("Müller, Anna 01.02.1990 W 20500017\n\nHallo Anna Müller,   [offen");
    EXPECT_EQ(w.vorschau()->toPlainText(), erwartet);

    // While a template is edited there is no preview.
    w.liste()->navigator()->edit()->trigger();
    EXPECT_TRUE(w.vorschau()->toPlainText().isEmpty());
    w.liste()->navigator()->cancel()->trigger();
    EXPECT_EQ(w.vorschau()->toPlainText(), erwartet);

    QTimer::singleShot(0, &w, [&w] {
        w.vorschau()->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.vorschau(), " Gruss");
        w.acNachrichtSpeichern()->trigger();
    });
    ASSERT_EQ(w.showModal(), ymo::ui::ModalResult::Ok);
    EXPECT_EQ(w.Nachricht(),
              "Müller, Anna 01.02.1990 W 20500017\r\n\r\nHallo Anna Müller,   [offen Gruss");

    // A message emptied by the user is not handed back; the picker stays open.
    TfrNachrichtenVorlagen leer(v.inst.conn(), v.dienste(), ymo::ui::FormStyle::Normal);
    leer.setRecordText("Müller, Anna 01.02.1990 W 20500017");
    leer.setQuery(&person);
    bool offen = false;
    QTimer::singleShot(0, &leer, [&leer, &offen] {
        leer.vorschau()->setPlainText(QStringLiteral(" \n "));
        leer.acNachrichtSpeichern()->trigger();
        offen = leer.isVisible();
        leer.close();
    });
    EXPECT_NE(leer.showModal(), ymo::ui::ModalResult::Ok);
    EXPECT_TRUE(offen);
}

// ---- pass release ---------------------------------------------------------------------

TEST(PassFreigabe, ReleaseDates) {
    struct Fall {
        bool produzieren;
        int kosten;
        bool sportjahr;
        db::Date heute;
        int kostenTyp;
        db::Date freigabe;
    };
    const Fall faelle[] = {
        // produced from today
        {true, kKostenHalb, false, {2026, 8, 15}, kKostenHalb, {2026, 8, 15}},
        // next sports year: in July and August the 1 July just past
        {true, kKostenVoll, true, {2026, 8, 15}, kKostenVoll, {2026, 7, 1}},
        {true, kKostenVoll, true, {2026, 7, 1}, kKostenVoll, {2026, 7, 1}},
        {true, kKostenVoll, true, {2026, 1, 10}, kKostenVoll, {2026, 7, 1}},
        // from September the 1 July to come
        {true, kKostenOhneBerechnung, true, {2026, 9, 1}, kKostenOhneBerechnung, {2027, 7, 1}},
        {true, kKostenVoll, true, {2026, 12, 31}, kKostenVoll, {2027, 7, 1}},
        // not produced: no cost, today, whatever the radio groups show
        {false, kKostenHalb, true, {2026, 9, 1}, kKostenOhneBerechnung, {2026, 9, 1}},
    };
    for (const Fall& f : faelle) {
        const auto a = PassFreigabeUebernehmen(f.produzieren, f.kosten, f.sportjahr, f.heute);
        EXPECT_EQ(a.passProduzieren, f.produzieren) << f.heute.toGerman();
        EXPECT_EQ(a.kostenTyp, f.kostenTyp) << f.heute.toGerman();
        EXPECT_EQ(a.freigabeDatum, f.freigabe) << f.heute.toGerman();
    }
    EXPECT_EQ(KostenTypAuswahl(0), kKostenOhneBerechnung);
    EXPECT_EQ(KostenTypAuswahl(2), kKostenHalb);
    EXPECT_EQ(KostenTypAuswahl(7), kKostenVoll);
}

// The dialog as the import pool uses it: one instance, each showing reset, the
// template's text below the record text (placeholders untouched), the answers read
// after OK.
// A click on the indicator, where a user clicks a radio button or a check box.
void anklicken(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

TEST(PassFreigabe, DialogCollectsTheAnswers) {
    app();
    Installation i(1, 1, "x", "1;0;0;0");
    i.conn().execute("INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL, TEXT) VALUES (NULL, 'Zuletzt')");
    i.conn().execute(
        "INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL, TEXT) VALUES (3, 'Pass für [VORNAME] "
        "abgelehnt')");
    std::vector<std::string> fragen;
    TfrPassFreigabe d(i.conn(), {[&fragen](const std::string& q) {
                                     fragen.push_back(q);
                                     return false;
                                 },
                                 [] {
                                     return db::Date{2026, 8, 15};
                                 }});
    EXPECT_EQ(d.windowTitle(), "PassNachrichtFreigabe");

    d.setPasskosten(true);
    d.setNachrichtAnzeigen(true);
    d.setRecordText("Muster, Max 02.03.2001 M 205");
    d.setKostenTyp(kKostenHalb);
    QTimer::singleShot(0, &d, [&d] {
        EXPECT_TRUE(d.cbPassProduzieren()->isChecked());
        EXPECT_TRUE(d.rbVoll()->isChecked());
        EXPECT_TRUE(d.rbHeute()->isChecked());
        EXPECT_EQ(d.memo()->toPlainText(),
                  "Muster, Max 02.03.2001 M 205\n\nPass für [VORNAME] abgelehnt");
        d.liste()->acLoeschen()->trigger();
        anklicken(d.rbSportjahr());
        anklicken(d.rbHalb());
        QTest::mouseClick(d.btUebernehmen(), Qt::LeftButton);
    });
    ASSERT_EQ(d.showModal(), ymo::ui::ModalResult::Ok);
    EXPECT_EQ(fragen, std::vector<std::string>{kVorlageLoeschenFrage});
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTENVORLAGEN"), 2);
    EXPECT_TRUE(d.PassProduzieren());
    EXPECT_EQ(d.KostenTyp(), kKostenHalb);
    EXPECT_EQ(d.FreigabeDatum(), (db::Date{2026, 7, 1}));
    EXPECT_EQ(d.Nachricht(), "Muster, Max 02.03.2001 M 205\r\n\r\nPass für [VORNAME] abgelehnt");

    // Again, without production: the answers were reset; unticked means no cost.
    d.setNachrichtAnzeigen(false);
    QTimer::singleShot(0, &d, [&d] {
        EXPECT_TRUE(d.rbHeute()->isChecked());
        EXPECT_TRUE(d.rbVoll()->isChecked());
        EXPECT_FALSE(d.nachrichtPanel()->isVisible());
        anklicken(d.rbSportjahr());
        anklicken(d.cbPassProduzieren());
        QTest::mouseClick(d.btUebernehmen(), Qt::LeftButton);
    });
    ASSERT_EQ(d.showModal(), ymo::ui::ModalResult::Ok);
    EXPECT_FALSE(d.PassProduzieren());
    EXPECT_EQ(d.KostenTyp(), kKostenOhneBerechnung);
    EXPECT_EQ(d.FreigabeDatum(), (db::Date{2026, 8, 15}));
    // The memo kept what it showed last.
    EXPECT_EQ(d.Nachricht(), "Muster, Max 02.03.2001 M 205\r\n\r\nPass für [VORNAME] abgelehnt");

    QTimer::singleShot(0, &d, [&d] { QTest::mouseClick(d.btAbbrechen(), Qt::LeftButton); });
    EXPECT_NE(d.showModal(), ymo::ui::ModalResult::Ok);
}

}  // namespace
