#pragma once
// What the widget kit's tests share: one QApplication per test program (offscreen,
// set by the test main) and a small member table in a real Firebird database.

#include <QApplication>
#include <QTest>
#include <string>

#include "tests/support/db/TempDatabase.h"

namespace ymo::ui::test {

inline QApplication*& appInstance() {
    static QApplication* a = nullptr;
    return a;
}

// Made by the test environment before the first test and deleted after the last
// (a QApplication left to static destruction outlives Qt's own globals).
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "platform_ui_test";
    static char* argv[] = {name, nullptr};
    if (!appInstance())
        appInstance() = new QApplication(argc, argv);
    return *appInstance();
}

// Types text key by key, umlauts included (QTest::keyClicks knows only ASCII keys).
inline void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline const std::string kMemberSchema = R"SQL(
SET SQL DIALECT 3;
SET NAMES UTF8;

CREATE GENERATOR GEN_MITGLIEDER_ID;
SET GENERATOR GEN_MITGLIEDER_ID TO 100;

CREATE TABLE VEREINE (
  VEREINID   INTEGER NOT NULL PRIMARY KEY,
  VEREINNAME VARCHAR(60) CHARACTER SET UTF8
);

CREATE TABLE MITGLIEDER (
  ID           INTEGER NOT NULL PRIMARY KEY,
  NAMEN        VARCHAR(40) CHARACTER SET UTF8,
  VORNAME      VARCHAR(40) CHARACTER SET UTF8,
  GEBURTSDATUM DATE,
  BEITRAG      NUMERIC(15,2),
  VEREINID     INTEGER,
  AKTIV        SMALLINT DEFAULT 1 NOT NULL,
  BEMERKUNG    BLOB SUB_TYPE 1
);

SET TERM ^ ;
CREATE TRIGGER MITGLIEDER_BI FOR MITGLIEDER ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = GEN_ID(GEN_MITGLIEDER_ID, 1);
END^
SET TERM ; ^

INSERT INTO VEREINE VALUES (1, 'SV Tell Altdorf');
INSERT INTO VEREINE VALUES (2, 'Schützengilde Bergheim');
INSERT INTO VEREINE VALUES (3, 'Kgl. priv. FSG Cham');

INSERT INTO MITGLIEDER VALUES (1, 'Müller', 'Anna', '1980-05-17', 120.50, 1, 1, NULL);
INSERT INTO MITGLIEDER VALUES (2, 'Maier', 'Bernd', '1975-12-01', 9.00, 2, 1, 'Vorstand');
INSERT INTO MITGLIEDER VALUES (3, 'Ärmel', 'Claudia', NULL, 1234.50, 1, 0, NULL);
INSERT INTO MITGLIEDER VALUES (4, 'Zeller', 'Dieter', '2001-01-31', 10.00, 3, 1, NULL);
INSERT INTO MITGLIEDER VALUES (5, 'Müllerschön', 'Erika', '1990-07-04', NULL, 2, 1, NULL);
INSERT INTO MITGLIEDER VALUES (6, 'Becker', 'Anna', '1968-03-09', 60.00, 1, 0, NULL);
COMMIT;
)SQL";

class MemberDatabaseTest : public ymo::testsupport::DatabaseTest {
  protected:
    std::string script() const override { return kMemberSchema; }
    void SetUp() override {
        app();
        DatabaseTest::SetUp();
    }
};

}  // namespace ymo::ui::test
