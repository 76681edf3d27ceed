// The to-do entries: where a reference leads at each level (real database), and the
// list window driven offscreen as a new user would, with the main window's badge and
// the member editor.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include "client/core/TfrMain.h"
#include "client/evaluations/AuswertungWindows.h"
#include "client/evaluations/TfrToDoListe.h"
#include "client/members/MemberWindows.h"
#include "client/members/TfrMitgliedBearbeiten.h"
#include "platform/ui/DbEditors.h"
#include "platform/ui/Grid.h"
#include "tests/client/members/MembersHarness.h"

using namespace ymo::client;
using namespace ymo::client::auswertung;
using ymo::client::members::test::Installation;
using ymo::db::Value;

namespace {

// Anna (first club 1) with two ordinary memberships in club 1, the later one
// current, and a second-club membership there; Bert (first club 2) only in club 2.
struct Personen {
    // Declared first, because the constructor body inserts through it to fill the ids declared
    // below.
    Installation in;
    std::int64_t anna, annaAlt, annaNeu, annaZweit, bert, bertM, pass, bertPass;
    explicit Personen(TLizenzTyp level) : in(level) {
        anna = in.person("Huber", "Anna", 1);
        annaAlt = in.mitgliedschaft(anna, 1, "2000-01-01");
        annaNeu = in.mitgliedschaft(anna, 1, "2010-01-01");
        // This membership has the latest start date in club 1 on purpose. A lookup that took the
        // newest row without skipping second-club memberships would return it instead of annaNeu,
        // and the cases for kinds 1 and 2 would fail.
        annaZweit = in.mitgliedschaft(anna, 1, "2020-01-01", "", 1);
        bert = in.person("Berger", "Bert", 2);
        bertM = in.mitgliedschaft(bert, 2, "2005-01-01");
        pass = in.pass(anna, 1, "11000001", "Huber", "Anna");
        // Bert's pass names club 1, where he has no membership.
        bertPass = in.pass(bert, 1, "11000002", "Berger", "Bert");
    }
};

TEST(ToDoReferenz, LeadsToPersonMembershipAndClubByLevel) {
    // One row of the table. The keys exist only after the rows have been inserted, so id and ziel
    // are functions of Personen that run inside the loop and not plain numbers.
    struct Fall {
        const char* was;
        TLizenzTyp level;
        Value typ;
        std::function<std::int64_t(Personen&)> id;
        std::function<MitgliedZiel(Personen&)> ziel;
    };
    const std::vector<Fall> faelle = {
        {"3: the membership with its person and club", ltVerein, 3,
         [](Personen& p) { return p.annaAlt; },
         [](Personen& p) {
             // Kind 3 names the membership itself, so the older one stays the target although
             // annaNeu is later.
             return MitgliedZiel{p.anna, p.annaAlt, 1};
         }},
        {"3 at district level alike", ltGau, 3, [](Personen& p) { return p.bertM; },
         [](Personen& p) {
             // The club comes with the membership: Bert's is in club 2.
             return MitgliedZiel{p.bert, p.bertM, 2};
         }},
        {"3: a missing membership leads nowhere", ltVerein, 3, [](Personen&) { return 987654; },
         [](Personen&) { return MitgliedZiel{}; }},
        {"2: the holder's latest ordinary membership in the pass's club", ltVerein, 2,
         [](Personen& p) { return p.pass; },
         [](Personen& p) {
             // Among Anna's rows in club 1, annaNeu (2010) beats annaAlt (2000), and annaZweit
             // (2020) does not count because it is a second-club membership.
             return MitgliedZiel{p.anna, p.annaNeu, 1};
         }},
        {"2: a missing pass row leads nowhere", ltGau, 2, [](Personen&) { return 987654; },
         [](Personen&) { return MitgliedZiel{}; }},
        {"2: a holder without a membership in the pass's club leads nowhere", ltVerein, 2,
         [](Personen& p) { return p.bertPass; }, [](Personen&) { return MitgliedZiel{}; }},
        {"1 at club level: the latest ordinary membership in the own club", ltVerein, 1,
         [](Personen& p) { return p.anna; },
         [](Personen& p) {
             return MitgliedZiel{p.anna, p.annaNeu, 1};
         }},
        {"1 at club level without one there: the person alone, in the own club", ltVerein, 1,
         [](Personen& p) { return p.bert; },
         [](Personen& p) {
             // Bert's first club is 2, but a club installation looks in its own club 1.
             // MitgliedschaftID 0 stands for no membership there, while the person is still filled
             // in.
             return MitgliedZiel{p.bert, 0, 1};
         }},
        {"1 at district level: the membership in the person's first club", ltGau, 1,
         [](Personen& p) { return p.bert; },
         [](Personen& p) {
             // The same person and kind as in the case above. Only the level differs, and with it
             // the club searched: 2 instead of 1, so a membership is found.
             return MitgliedZiel{p.bert, p.bertM, 2};
         }},
        {"1 at federation level likewise", ltDORV, 1, [](Personen& p) { return p.anna; },
         [](Personen& p) {
             return MitgliedZiel{p.anna, p.annaNeu, 1};
         }},
        {"another kind leads nowhere", ltVerein, 4, [](Personen& p) { return p.anna; },
         [](Personen&) { return MitgliedZiel{}; }},
        {"no kind leads nowhere", ltVerein, Value(), [](Personen& p) { return p.anna; },
         [](Personen&) { return MitgliedZiel{}; }},
    };
    for (const Fall& f : faelle) {
        // Each case builds its own installation, since the level is fixed when it is created.
        Personen p(f.level);
        auto dm = p.in.start();
        // Level and own club are handed in because kind 1 depends on both. The connection belongs
        // to dm, which therefore has to stay in scope while r is used.
        ToDoReferenz r(dm->FDConnection1(), dm->LizenzTyp(), dm->LizenzVereinID());
        const MitgliedZiel z = r.aufloesen(f.typ, Value(f.id(p)));
        // For the references that lead nowhere this is a default MitgliedZiel, so those cases also
        // check that no field is left half filled.
        const MitgliedZiel soll = f.ziel(p);
        EXPECT_EQ(z.PersonID, soll.PersonID) << f.was;
        EXPECT_EQ(z.MitgliedschaftID, soll.MitgliedschaftID) << f.was;
        EXPECT_EQ(z.VereinID, soll.VereinID) << f.was;
    }
}

// The list in the main window of a club installation on 17.05.2024.
struct ToDoFenster : ::testing::Test {
    // The order of these three members matters: they are destroyed in reverse, so the main window
    // goes before the data module it refers to, and the data module before its installation.
    Personen p{ltVerein};
    std::unique_ptr<Tdm1> dm;
    std::unique_ptr<TfrMain> main;
    std::vector<std::string> fehler, fragen;
    // Read at the moment the question is asked, so a test can switch the answer between two
    // triggers.
    bool antwort = true;
    std::vector<MitgliedZiel> gesprungen;

    void SetUp() override {
        // Comes first because Qt needs its application object before a widget is created.
        members::test::app();
        dm = p.in.start();
        TfrMain::Services s;
        // A fixed day keeps the number of due entries independent of the date on which the test
        // runs.
        s.today = [] { return ymo::db::Date{2024, 5, 17}; };
        main = std::make_unique<TfrMain>(*dm, s);
        // Gives the jump from the list a real member editor to open.
        members::RegisterMemberWindows(*main, *dm);
        main->show();
        QApplication::processEvents();
    }

    std::int64_t todo(const char* text, const char* wiedervorlage, Value typ = Value(),
                      Value id = Value()) {
        // Leaving out the date, kind or id stores NULL. The type is 1 here, whereas an entry typed
        // into the window gets 0, as the first window test checks.
        p.in.exec(
            "INSERT INTO TODO (TODOTYP, TODOTEXT, ERSTELLTAM, WIEDERVORLAGEAM, REFERENZTYP, "
            "REFERENZID) VALUES (1, :T, '2024-05-01', :W, :RT, :RI)",
            {{"T", std::string(text)},
             {"W", wiedervorlage ? Value(ymo::db::Date::parseIso(wiedervorlage)) : Value()},
             {"RT", typ},
             {"RI", id}});
        // Reading the highest key back gives the new row as long as keys rise with each insert and
        // nobody else is writing.
        return p.in.scalar("SELECT MAX(TODOID) FROM TODO").asInt64();
    }

    // The list as the main window's opener builds it, with recorded questions.
    TfrToDoListe* oeffnen() {
        // Both lambdas capture the fixture, so questions, errors and jumps of a window opened
        // later still land in its vectors.
        main->setOpener(MainAction::acToDoListe, [this] {
            main->factory().showSingle<TfrToDoListe>([this] {
                TfrToDoListe::Services s;
                s.askYesNo = [this](const std::string& q) {
                    fragen.push_back(q);
                    return antwort;
                };
                s.showError = [this](const std::string& m) { fehler.push_back(m); };
                // The target is recorded first and then passed on to the main window, so a test
                // can check both the resolved ids and the editor that opens.
                s.mitgliedBearbeiten = [this](const MitgliedZiel& z) {
                    gesprungen.push_back(z);
                    main->MitgliedBearbeiten(z.PersonID, z.MitgliedschaftID, z.VereinID);
                };
                // The same day as the main window's, so the creation date of a new entry and the
                // badge refer to one date.
                s.heute = [] { return ymo::db::Date{2024, 5, 17}; };
                return new TfrToDoListe(*dm, std::move(s), main.get());
            });
        });
        EXPECT_TRUE(main->execute(MainAction::acToDoListe));
        QApplication::processEvents();
        // The result may be null, which is why callers assert on it before use.
        return main->mdiArea()->firstForm<TfrToDoListe>();
    }
};

TEST_F(ToDoFenster, NewEntryIsWrittenAndCountedAndAnEmptyOneIsRefused) {
    // Sets the badge to a known 0. The test does not call this again, so the 1 expected further
    // down has to come from saving in the window.
    main->UpdateToDoCount(false);
    ASSERT_EQ(main->toDoCount(), 0);
    TfrToDoListe* w = oeffnen();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->keineEintraege()->isVisible());
    EXPECT_FALSE(w->acBearbeiten()->isEnabled());
    // Typing without "Bearbeiten" or "Einfügen" changes nothing.
    EXPECT_TRUE(w->textEditor()->isReadOnly());

    // Saving without text: the message, the row stays in edit, nothing is written.
    w->acEinfuegen()->trigger();
    w->acUebernehmen()->trigger();
    EXPECT_EQ(fehler, std::vector<std::string>{ToDoListe::kOhneText});
    // An enabled save action is the sign that the row is still being edited.
    EXPECT_TRUE(w->acUebernehmen()->isEnabled());
    EXPECT_EQ(p.in.count("TODO"), 0);

    // More than the column holds: a German message, not the database's.
    w->textEditor()->setFocus();
    QTest::keyClicks(w->textEditor(), QString(256, QLatin1Char('x')));
    w->acUebernehmen()->trigger();
    // An assertion rather than an expectation, because the next line reads the second element.
    ASSERT_EQ(fehler.size(), 2u);
    EXPECT_EQ(fehler[1], ToDoListe::kTextZuLang);
    EXPECT_EQ(p.in.count("TODO"), 0);

    // The refused text is still in the editor. Selecting it makes the next key replace all 256
    // characters.
    w->textEditor()->selectAll();
    QTest::keyClicks(w->textEditor(), "Pass von Huber nachfragen");
    QTest::keyClick(w->textEditor(), Qt::Key_Return);
    QTest::keyClicks(w->textEditor(), "zweite Zeile");
    w->textEditor()->insertPlainText(QString::fromUtf8(": Müller"));
    w->acUebernehmen()->trigger();
    // Still the two messages from the refused saves, so this save reported none.
    EXPECT_EQ(fehler.size(), 2u);
    ASSERT_EQ(p.in.count("TODO"), 1);
    EXPECT_EQ(p.in.scalar("SELECT TODOTYP FROM TODO").asInt64(), 0);
    EXPECT_EQ(p.in.scalar("SELECT ERSTELLTAM FROM TODO").asDate(), (ymo::db::Date{2024, 5, 17}));
    EXPECT_EQ(p.in.scalar("SELECT TODOTEXT FROM TODO").asString(),
              "Pass von Huber nachfragen\nzweite Zeile: Müller");
    EXPECT_TRUE(p.in.scalar("SELECT REFERENZTYP FROM TODO").isNull());
    EXPECT_EQ(main->toDoCount(), 1);
    EXPECT_FALSE(w->keineEintraege()->isVisible());
    // A null reference: nowhere to jump.
    EXPECT_FALSE(w->acZumMitglied()->isEnabled());
    // The two-line text shows whole: its row is higher than a one-line row.
    QTreeView* v = w->grid()->view();
    const QModelIndex i = v->model()->index(0, 0);
    // One and a half font heights separates one line from two. With a font height of 16 the limit
    // is 24: a single line of about 16 stays below it, two lines of about 32 exceed it.
    EXPECT_GT(v->sizeHintForIndex(i).height(), v->fontMetrics().height() * 3 / 2);
}

TEST_F(ToDoFenster, DeletingTheLastDueEntryZeroesTheBadgeAndLaterOnesAreListedNotCounted) {
    // Due one day after the fixed today, so it is listed but stays out of the count of 1 asserted
    // below.
    todo("morgen fällig", "2024-05-18");
    todo("heute fällig", "2024-05-17");
    main->UpdateToDoCount(false);
    ASSERT_EQ(main->toDoCount(), 1);
    TfrToDoListe* w = oeffnen();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->grid()->view()->model()->rowCount(), 2);

    auto& rows = w->liste().rows();
    ASSERT_TRUE(rows.locate({{"TODOTEXT", std::string("heute fällig")}}));
    w->grid()->view()->setCurrentIndex(w->grid()->view()->model()->index(1, 0));
    QApplication::processEvents();
    // Checks that the row now current is the one due today. If the list were ordered differently,
    // the test would stop here instead of deleting the other entry.
    ASSERT_EQ(rows.value("TODOTEXT").asString(), "heute fällig");

    // With the answer no, the question is asked but both rows must remain.
    antwort = false;
    w->acLoeschen()->trigger();
    EXPECT_EQ(fragen, std::vector<std::string>{"Wollen Sie wirklich löschen?"});
    EXPECT_EQ(p.in.count("TODO"), 2);
    antwort = true;
    w->acLoeschen()->trigger();
    EXPECT_EQ(p.in.count("TODO"), 1);
    // The entry for tomorrow is still in the table, and the badge dropped from 1 to 0 without a
    // call from the test.
    EXPECT_EQ(main->toDoCount(), 0);
    // The message is evaluated only when the expectation fails, and then the vector has a first
    // element.
    EXPECT_TRUE(fehler.empty()) << fehler.front();
}

TEST_F(ToDoFenster, JumpToTheMemberOpensTheEditorOnTheMembership) {
    // The older membership is used so that an editor opened on the latest one would be noticed.
    todo("Mitgliedschaft prüfen", nullptr, 3, p.annaAlt);
    todo("Person ohne Mitgliedschaft im Verein", nullptr, 1, p.bert);
    TfrToDoListe* w = oeffnen();
    ASSERT_NE(w, nullptr);
    auto& rows = w->liste().rows();
    w->grid()->view()->setCurrentIndex(w->grid()->view()->model()->index(0, 0));
    QApplication::processEvents();
    ASSERT_EQ(rows.value("REFERENZTYP").asInt64(), 3);
    ASSERT_TRUE(w->acZumMitglied()->isEnabled());
    w->acZumMitglied()->trigger();
    QApplication::processEvents();
    auto* editor = main->mdiArea()->firstForm<members::TfrMitgliedBearbeiten>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->MitgliedschaftID(), p.annaAlt);

    // At club level a person without an ordinary membership here still opens.
    w->grid()->view()->setCurrentIndex(w->grid()->view()->model()->index(1, 0));
    QApplication::processEvents();
    ASSERT_EQ(rows.value("REFERENZTYP").asInt64(), 1);
    w->acZumMitglied()->trigger();
    QApplication::processEvents();
    // Both jumps went through the window's callback; the second is examined field by field.
    ASSERT_EQ(gesprungen.size(), 2u);
    EXPECT_EQ(gesprungen[1].PersonID, p.bert);
    EXPECT_EQ(gesprungen[1].MitgliedschaftID, 0);
    // The installation's own club, not Bert's first club, which is 2.
    EXPECT_EQ(gesprungen[1].VereinID, 1);
    // The second jump concerns another person, so it opens an editor of its own beside Anna's.
    EXPECT_EQ(main->findChildren<members::TfrMitgliedBearbeiten*>().size(), 2u);
    EXPECT_TRUE(fehler.empty()) << fehler.front();
}

// The program's own wiring: "ToDo" and the alert open one list, brought to the front.
TEST_F(ToDoFenster, ToDoAndTheAlertOpenTheList) {
    // An entry without a date is enough to bring up the alert further down.
    todo("fällig", nullptr);
    // This test does not use oeffnen(), whose opener would take the place of the one registered
    // here.
    RegisterAuswertungWindows(*main, *dm);
    EXPECT_TRUE(main->execute(MainAction::acToDoListe));
    EXPECT_TRUE(main->execute(MainAction::acToDoListe));
    QApplication::processEvents();
    EXPECT_EQ(main->findChildren<TfrToDoListe*>().size(), 1u);
    main->mdiArea()->closeAllForms();
    // Closed forms are deleted through a deferred event, which processEvents leaves pending. It is
    // sent explicitly so that the count below sees them gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->findChildren<TfrToDoListe*>().size(), 0u);

    // Called with true here, unlike in the other tests, and the alert is expected afterwards.
    main->UpdateToDoCount(true);
    ASSERT_NE(main->toDoAlert(), nullptr);
    QTest::mouseClick(main->toDoAlert(), Qt::LeftButton);
    QApplication::processEvents();
    auto* w = main->mdiArea()->firstForm<TfrToDoListe>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->grid()->view()->model()->rowCount(), 1);
}

}  // namespace
