// Record-bound editors and the navigator on a real database: typed values reach the
// row, posting writes them (read back with a second connection), refusals keep the
// row in edit state, and the navigator's actions follow the dataset's state.

#include "platform/ui/DbEditors.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QVBoxLayout>

#include "platform/db/Dataset.h"
#include "platform/db/DbError.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/Navigator.h"
#include "tests/platform/ui/UiTest.h"

namespace ymo::ui::test {
namespace {

// A small member editor: one of each editor on the member row, the clubs as list.
class UiDbEditors : public MemberDatabaseTest {
  protected:
    void SetUp() override {
        MemberDatabaseTest::SetUp();
        member = std::make_unique<db::Dataset>(conn());
        member->setSql("SELECT * FROM MITGLIEDER WHERE ID = :ID");
        member->setParam("ID", db::Value(2));
        clubs = std::make_unique<db::Dataset>(conn());
        clubs->setSql("SELECT VEREINID, VEREINNAME FROM VEREINE ORDER BY VEREINNAME");
        memberSource = std::make_unique<DataSource>(*member);
        clubSource = std::make_unique<DataSource>(*clubs);

        form = std::make_unique<QWidget>();
        auto* l = new QVBoxLayout(form.get());
        l->addWidget(name = new DbEdit);
        l->addWidget(born = new DbDateEdit);
        l->addWidget(club = new DbLookupCombo);
        l->addWidget(active = new DbCheckBox("aktiv"));
        l->addWidget(note = new DbMemo);
        l->addWidget(fee = new DbEdit);
        l->addWidget(other = new DbEdit);  // somewhere to move the focus to
        name->bind(memberSource.get(), "NAMEN");
        born->bind(memberSource.get(), "GEBURTSDATUM");
        club->bind(memberSource.get(), "VEREINID");
        club->setListSource(clubSource.get(), "VEREINID", "VEREINNAME");
        active->bind(memberSource.get(), "AKTIV");
        note->bind(memberSource.get(), "BEMERKUNG");
        fee->bind(memberSource.get(), "BEITRAG");
        nav.setDataSource(memberSource.get());
        clubSource->open();
        memberSource->open();
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        form.reset();
        memberSource.reset();
        clubSource.reset();
        member.reset();
        clubs.reset();
        MemberDatabaseTest::TearDown();
    }

    // The stored row, read through a connection of its own.
    db::Value stored(const std::string& column, int id = 2) {
        db::Connection c(database().params());
        return c.scalar("SELECT " + column + " FROM MITGLIEDER WHERE ID = " + std::to_string(id));
    }
    // Selects the editor's text and types over it (an empty text: Backspace).
    static void retype(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            typeText(e, text);
    }
    void toggle(QCheckBox* box) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    std::unique_ptr<db::Dataset> member, clubs;
    std::unique_ptr<DataSource> memberSource, clubSource;
    std::unique_ptr<QWidget> form;
    DbEdit* name = nullptr;
    DbDateEdit* born = nullptr;
    DbLookupCombo* club = nullptr;
    DbCheckBox* active = nullptr;
    DbMemo* note = nullptr;
    DbEdit* fee = nullptr;
    DbEdit* other = nullptr;
    Navigator nav;
};

TEST_F(UiDbEditors, ShowTheRow) {
    EXPECT_EQ(name->text(), "Maier");
    EXPECT_EQ(born->text(), "01.12.1975");
    EXPECT_EQ(club->currentText(), "Schützengilde Bergheim");
    EXPECT_EQ(club->count(), 3);
    EXPECT_TRUE(active->isChecked());
    EXPECT_EQ(note->toPlainText(), "Vorstand");
    EXPECT_EQ(fee->text(), "9,00");
    EXPECT_EQ(member->state(), db::DatasetState::Browse);
}

TEST_F(UiDbEditors, TypedValuesArePostedToTheDatabase) {
    retype(name, "Mayer");
    EXPECT_EQ(member->state(), db::DatasetState::Edit);
    EXPECT_EQ(member->value("NAMEN").text(), "Mayer");
    EXPECT_EQ(name->text(), "Mayer");
    EXPECT_TRUE(nav.post()->isEnabled());
    EXPECT_FALSE(nav.edit()->isEnabled());

    retype(born, "1.2.24");
    QTest::keyClick(born, Qt::Key_Tab);  // completes the short date on leaving
    EXPECT_EQ(born->text(), "01.02.2024");
    club->setFocus();
    // Keyboard choice in the list: the clubs are sorted by name.
    club->showPopup();
    QTest::keyClick(club->view(), Qt::Key_Home);
    QTest::keyClick(club->view(), Qt::Key_Return);
    EXPECT_EQ(club->currentText(), "Kgl. priv. FSG Cham");
    toggle(active);
    note->setFocus();
    note->selectAll();
    typeText(note, "Kassier");
    retype(fee, "1.234,5");

    nav.post()->trigger();
    EXPECT_EQ(member->state(), db::DatasetState::Browse);
    EXPECT_EQ(stored("NAMEN").text(), "Mayer");
    EXPECT_EQ(stored("GEBURTSDATUM").asDate(), (db::Date{2024, 2, 1}));
    EXPECT_EQ(stored("VEREINID").asInt64(), 3);
    EXPECT_EQ(stored("AKTIV").asInt64(), 0);
    EXPECT_EQ(stored("BEMERKUNG").text(), "Kassier");
    EXPECT_EQ(stored("BEITRAG").asDecimal().toString(), "1234.50");
}

TEST_F(UiDbEditors, EmptyDateIsNullAndImpossibleDatesAreNotWritten) {
    struct Case {
        QString typed;
        db::Value expected;  // field value afterwards
        QString shownAfterLeaving;
    };
    const Case cases[] = {
        {"", db::Value(), ""},
        {"31.02.2020", db::Value(db::Date{1975, 12, 1}), "01.12.1975"},
        {"17.06.1953", db::Value(db::Date{1953, 6, 17}), "17.06.1953"},
        {"17.6.", db::Value(db::Date{1975, 12, 1}), "01.12.1975"},
    };
    for (const Case& c : cases) {
        retype(born, c.typed);
        other->setFocus();
        EXPECT_EQ(member->value("GEBURTSDATUM"), c.expected) << c.typed.toStdString();
        EXPECT_EQ(born->text(), c.shownAfterLeaving) << c.typed.toStdString();
        memberSource->cancel();
    }
    retype(born, "");
    nav.post()->trigger();
    EXPECT_TRUE(stored("GEBURTSDATUM").isNull());

    // Saving while an impossible date stands in the editor is refused, naming it;
    // nothing typed is dropped silently.
    retype(name, "Mayr");
    retype(born, "30.02.1999");
    testing::internal::CaptureStderr();
    nav.post()->trigger();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"30.02.1999\" ist kein gültiges Datum."), std::string::npos) << err;
    EXPECT_EQ(member->state(), db::DatasetState::Edit);
    EXPECT_EQ(stored("NAMEN").text(), "Maier");
    retype(born, "28.02.1999");
    nav.post()->trigger();
    EXPECT_EQ(stored("NAMEN").text(), "Mayr");
    EXPECT_EQ(stored("GEBURTSDATUM").asDate(), (db::Date{1999, 2, 28}));
}

TEST_F(UiDbEditors, CancelBringsBackTheStoredValues) {
    retype(name, "Xaver");
    toggle(active);
    EXPECT_TRUE(nav.cancel()->isEnabled());
    nav.cancel()->trigger();
    EXPECT_EQ(member->state(), db::DatasetState::Browse);
    EXPECT_EQ(name->text(), "Maier");
    EXPECT_TRUE(active->isChecked());
    EXPECT_EQ(stored("NAMEN").text(), "Maier");
}

TEST_F(UiDbEditors, RefusedPostKeepsTheRowInEditState) {
    member->setBeforePost([](db::Dataset& d) {
        if (d.value("NAMEN").asString().empty())
            throw db::DbError("Bitte einen Nachnamen eingeben.");
    });
    retype(name, "");
    testing::internal::CaptureStderr();
    nav.post()->trigger();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fehler: Bitte einen Nachnamen eingeben."), std::string::npos) << err;
    EXPECT_EQ(member->state(), db::DatasetState::Edit);
    EXPECT_TRUE(nav.post()->isEnabled());
    EXPECT_EQ(stored("NAMEN").text(), "Maier");

    typeText(name, "Meier");
    nav.post()->trigger();
    EXPECT_EQ(stored("NAMEN").text(), "Meier");
}

TEST_F(UiDbEditors, NavigatorFollowsTheDatasetState) {
    member->setParam("ID", db::Value());
    member->setSql("SELECT * FROM MITGLIEDER ORDER BY ID");
    memberSource->close();
    EXPECT_FALSE(nav.refresh()->isEnabled());
    EXPECT_TRUE(name->isReadOnly());
    memberSource->open();

    struct State {
        bool first, prior, next, last, insert, remove, edit, post, cancel, refresh;
    };
    auto now = [this] {
        return State{nav.first()->isEnabled(),  nav.prior()->isEnabled(),
                     nav.next()->isEnabled(),   nav.last()->isEnabled(),
                     nav.insert()->isEnabled(), nav.remove()->isEnabled(),
                     nav.edit()->isEnabled(),   nav.post()->isEnabled(),
                     nav.cancel()->isEnabled(), nav.refresh()->isEnabled()};
    };
    auto expect = [&](State want, const char* where) {
        State s = now();
        EXPECT_EQ(std::make_tuple(s.first, s.prior, s.next, s.last, s.insert, s.remove, s.edit,
                                  s.post, s.cancel, s.refresh),
                  std::make_tuple(want.first, want.prior, want.next, want.last, want.insert,
                                  want.remove, want.edit, want.post, want.cancel, want.refresh))
            << where;
    };
    expect({false, false, true, true, true, true, true, false, false, true}, "first row");
    nav.next()->trigger();
    EXPECT_EQ(name->text(), "Maier");
    expect({true, true, true, true, true, true, true, false, false, true}, "second row");
    nav.last()->trigger();
    EXPECT_EQ(name->text(), "Becker");
    expect({true, true, false, false, true, true, true, false, false, true}, "last row");
    nav.edit()->trigger();
    expect({true, true, false, false, false, true, false, true, true, false}, "editing");
    nav.cancel()->trigger();

    memberSource->setReadOnly(true);
    expect({true, true, false, false, false, false, false, false, false, true}, "read-only");
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_FALSE(club->isEnabled());
    memberSource->setReadOnly(false);
    EXPECT_FALSE(name->isReadOnly());

    // Without auto-edit typing needs the Edit action first.
    memberSource->setAutoEdit(false);
    EXPECT_TRUE(name->isReadOnly());
    nav.edit()->trigger();
    EXPECT_FALSE(name->isReadOnly());
}

TEST_F(UiDbEditors, InsertAndDeleteThroughTheNavigator) {
    nav.insert()->trigger();
    EXPECT_EQ(member->state(), db::DatasetState::Insert);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(club->currentIndex(), -1);
    retype(name, "Neumann");
    club->setCurrentIndex(0);
    emit club->activated(0);
    nav.post()->trigger();
    const std::int64_t id = member->value("ID").asInt64();
    EXPECT_EQ(id, 101);  // given by the trigger, read back
    EXPECT_EQ(stored("NAMEN", 101).text(), "Neumann");
    EXPECT_EQ(stored("VEREINID", 101).asInt64(), 3);
    EXPECT_EQ(stored("AKTIV", 101).asInt64(), 1);  // the column's default

    // Unattended, the question "Datensatz löschen?" answers with its default: No.
    nav.remove()->trigger();
    EXPECT_FALSE(stored("NAMEN", 101).isNull());
    nav.setConfirmDelete(false);
    nav.remove()->trigger();
    EXPECT_TRUE(stored("NAMEN", 101).isNull());
}

}  // namespace
}  // namespace ymo::ui::test
