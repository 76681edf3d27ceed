// The upload and download dialogs, driven offscreen against a real YmoCommServer with
// its demo federation and real local databases (club 2051, district 205, the
// federation office 1). A recording transport in front of the real one shows which
// server methods a run calls and can make one of them fail.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <set>

#include "client/exchange/TfrTransferDownload.h"
#include "client/exchange/TfrTransferUpload.h"
#include "platform/db/JsonRows.h"
#include "tests/client/exchange/ExchangeInstallation.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
namespace db = ymo::db;
namespace fs = std::filesystem;
using ymo::client::ltDORV;
using ymo::client::ltGau;
using ymo::client::ltVerein;
using ymo::test::CommServerProcess;
using ymo::test::Installation;

namespace {

// QApplication keeps references to argc and argv, so both are static and outlive it. The object is
// created on the first call and never deleted; platz() calls this before any dialog is built.
QApplication& app() {
    static int argc = 1;
    static char name[] = "TransferDialogTest";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// The real transport, with every call's method recorded and one method made to fail.
class RecordingTransport : public ServerTransport {
  public:
    // The call list is shared with the caller and must outlive the transport, whereas the failing
    // method's name is copied and stays fixed for this transport's lifetime.
    RecordingTransport(std::unique_ptr<ServerTransport> real, std::vector<std::string>& calls,
                       std::string failing)
        : real_(std::move(real)), calls_(calls), failing_(std::move(failing)) {}
    void open() override { real_->open(); }
    void close() override { real_->close(); }
    nlohmann::json call(std::string_view serverClass, std::string_view method,
                        nlohmann::json parameters) override {
        // Recorded before the failure is thrown, so a call that is made to fail still shows up in
        // the list. The server class is not recorded, only the method.
        calls_.push_back(std::string(method));
        if (method == failing_)
            throw ServerError("Testfehler in " + failing_);
        return real_->call(serverClass, method, std::move(parameters));
    }

  private:
    std::unique_ptr<ServerTransport> real_;
    std::vector<std::string>& calls_;
    std::string failing_;
};

// One installation with the dialogs' surroundings recorded.
struct Platz {
    std::unique_ptr<Installation> inst;
    std::vector<std::string> calls, messages;
    std::string failing;
    // Counts the controllers the dialogs asked for; 0 proves that a run never tried to reach the
    // server.
    int comms = 0;

    // The dialog works on the same connection as the test, so the test's updates and checks and
    // the dialog's own work meet in one place. The callbacks capture this, so the Platz must
    // outlive every dialog built from it.
    TransferUmgebung umgebung(ymo::client::TLizenzTyp level, int gauId, bool anonym = false) {
        TransferUmgebung u;
        u.conn = &inst->conn();
        u.level = level;
        u.gauId = gauId;
        u.anonymisiert = anonym;
        u.makeComm = [this] {
            ++comms;
            auto c = inst->comm();
            return c;
        };
        u.message = [this](const std::string& m) { messages.push_back(m); };
        // Every question is answered with no, so a run never takes a branch that needs the user's
        // consent.
        u.askYesNo = [](const std::string&) { return false; };
        return u;
    }
    // Compares whole messages, so a completion text with something added to it does not count as
    // said.
    bool said(const std::string& m) const {
        return std::find(messages.begin(), messages.end(), m) != messages.end();
    }
};

// Controllers of the tests go through the recording transport.
std::unique_ptr<Platz> platz(CommServerProcess& p, int lizenzId, const std::string& lizenz,
                             bool provision) {
    // Kept on the heap so that its address stays the same when it is returned, because callbacks
    // hold pointers to it.
    auto pl = std::make_unique<Platz>();
    pl->inst = std::make_unique<Installation>(p.port(), lizenzId, p.password(lizenzId), lizenz);
    fs::create_directories(pl->inst->dir / "frReports");
    // Puts the templates of the send and receive protocols where an installed client has them, in
    // frReports beside the program path.
    for (const char* t : {"prSendePaketProtokoll.xml", "prEmpfangPaketProtokoll.xml"})
        fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports" / t,
                      pl->inst->dir / "frReports" / t);
    app();
    // Fills the local database with the master data from the top down. The download uses the plain
    // controller, so calls stays empty and failing has no effect here; a failure throws, because
    // the tests would otherwise run on an empty database.
    if (provision && !pl->inst->comm()->DownloadAllDataVonObenNachUnten(0))
        throw std::runtime_error("Download fehlgeschlagen: " + pl->inst->journal());
    // Drops the provisioning lines, so that journal() in a failure message shows the run under
    // test.
    pl->inst->log.clear();
    return pl;
}

// Sets up the services by hand in order to place the recording transport in front of the real one;
// notices and log lines still end up in the Installation.
std::unique_ptr<TdmComm> recordingComm(Platz& pl) {
    TdmComm::Services s;
    s.exePath = pl.inst->dir / "YmoClient";
    s.decrypt = [](const std::string& v) { return v; };
    s.notice = [&pl](const std::string& m) { pl.inst->notices.push_back(m); };
    // A fixed clock keeps every dated result independent of the day the tests run.
    s.now = [] { return db::Timestamp{{2026, 12, 17}, {}}; };
    s.makeTransport = [&pl](const HttpTransportOptions& o) -> std::unique_ptr<ServerTransport> {
        // The failing method's name is read when the transport is made, so a test has to set it
        // before the dialog connects.
        return std::make_unique<RecordingTransport>(std::make_unique<HttpTransport>(o), pl.calls,
                                                    pl.failing);
    };
    auto c = std::make_unique<TdmComm>(s);
    c->OnCommLogEvent = [&pl](const std::string& m) { pl.inst->log.push_back(m); };
    return c;
}

TransferUmgebung recorded(Platz& pl, ymo::client::TLizenzTyp level, int gauId,
                          bool anonym = false) {
    // Takes the usual surroundings and exchanges only the controller factory, so messages and
    // answers behave the same with and without recording.
    auto u = pl.umgebung(level, gauId, anonym);
    u.makeComm = [&pl] {
        ++pl.comms;
        return recordingComm(pl);
    };
    return u;
}

// Splitting an empty text still yields one empty line, so the result has at least one element and
// back() may be called on it.
std::vector<std::string> logLines(QPlainTextEdit* e) {
    std::vector<std::string> v;
    for (const QString& l : e->toPlainText().split('\n'))
        v.push_back(l.toStdString());
    return v;
}
bool hasLine(QPlainTextEdit* e, const std::string& line) {
    auto v = logLines(e);
    return std::find(v.begin(), v.end(), line) != v.end();
}

// The key column of a sent table as the district receives it.
std::set<long long> keysSentUp(CommServerProcess& p, int pid, const std::string& table,
                               const std::string& key) {
    // Logs in as district 205, the receiver of the club's packages, so the table is read the way
    // the district would fetch it.
    ymo::test::ServerClient district(p, 205);
    std::string text;
    district.server.SendPostfachTabelleToClient(pid, table, text);
    auto rows = db::parseJsonRows(text);
    size_t k = 0;
    while (rows.fields[k].name != key)
        ++k;
    // A set makes the comparison independent of the order in which the server returns the rows.
    std::set<long long> ids;
    for (const auto& r : rows.rows)
        ids.insert(r[k].asInt64());
    return ids;
}

// The newest upward package the installation sent, with the note it carried.
std::pair<int, std::string> newestPackage(CommServerProcess& p, int lizenzId) {
    // An ID of 0 stands for no package found, which is why the callers check for an ID above 0.
    std::pair<int, std::string> newest{0, ""};
    const nlohmann::json all = p.inspect();
    // Column 0 is the package ID, column 1 the sending licence, column 2 is 0 for the upward
    // direction and column 3 holds the note, which may be null. Taking the highest ID makes the
    // result independent of the row order.
    for (const auto& r : all["packages"]["rows"])
        if (r[1].get<int>() == lizenzId && r[2].get<int>() == 0 && r[0].get<int>() > newest.first)
            newest = {r[0].get<int>(), r[3].is_null() ? "" : r[3].get<std::string>()};
    return newest;
}

// ---- upload ---------------------------------------------------------------------------

TEST(TransferUpload, ClubSendsANewContactWithAllContactsOfItsPerson) {
    CommServerProcess server;
    auto pl = platz(server, 2051, "2051;2051;205;2", true);
    auto& c = pl->inst->conn();
    // Picks a person who already has a contact; otherwise the test could not show that unmarked
    // contacts travel along with a new one.
    long long person = c.scalar(
                            "SELECT FIRST 1 P.PERSONID FROM PERSONEN P WHERE P.ERSTVEREINID = 2051 "
                            "AND EXISTS (SELECT 1 FROM KONTAKTE K WHERE K.PERSONID = P.PERSONID) "
                            "ORDER BY P.PERSONID")
                           .asInt64();
    long long alt =
        c.scalar("SELECT MIN(KONTAKTID) FROM KONTAKTE WHERE PERSONID = :P", {{"P", person}})
            .asInt64();
    // Only the new contact is marked for upload. Its ID, 9100000001, exceeds the 32-bit range and
    // so also checks that keys keep their full width on the way.
    c.execute(
        "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES "
        "(:I, :P, 2, '0881 123456', 1)",
        {{"I", 9100000001LL}, {"P", person}});

    TfrTransferUpload dlg(pl->umgebung(ltVerein, 205));
    EXPECT_TRUE(dlg.acAbrechnungsvorschau()->isVisible());
    EXPECT_EQ(dlg.pages()->currentIndex(), 0);
    dlg.memo()->setFocus();
    QTest::keyClicks(dlg.memo(), "Neue Telefonnummer");
    // The trigger returns only after the whole upload has run, so the results can be checked right
    // below.
    dlg.acUpload()->trigger();

    EXPECT_TRUE(pl->said(kTransferAbgeschlossen)) << pl->inst->journal();
    EXPECT_EQ(dlg.pages()->currentIndex(), 1);
    EXPECT_TRUE(dlg.isEnabled());
    // The status bar repeats the latest log line.
    EXPECT_EQ(dlg.statusBar()->currentMessage().toStdString(), logLines(dlg.logView()).back());
    // The note is kept in the local settings as well as sent with the package.
    EXPECT_EQ(c.scalar("SELECT MVMITTEILUNG FROM EINSTELLUNGEN").asStringOr(""),
              "Neue Telefonnummer");
    auto [pid, note] = newestPackage(server, 2051);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(note, "Neue Telefonnummer");
    // One contact was marked, yet both are sent: the old one and 9100000001. The exact set also
    // shows that no other person's contacts were included.
    EXPECT_EQ(keysSentUp(server, pid, "KONTAKTE", "KONTAKTID"),
              (std::set<long long>{alt, 9100000001LL}));
    EXPECT_TRUE(keysSentUp(server, pid, "PERSONEN", "PERSONID").count(person));
    // A successful upload clears the marks, so the next one does not send the same rows again.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1").asInt64(), 0);
}

// The packages arrive, but their archive cannot be written (a folder stands where each
// zip would go): the end names the archive instead of the completion, and the rows,
// which did reach the server, are not sent again.
// "Beenden" while the upload waits for a server that does not answer (stopped, its
// connection open): the wait ends at once, the end names the server and what was
// being done, nothing loses its mark, and the dialog closes once the run has ended.
TEST(TransferUpload, BeendenStopsAnUploadWaitingForASilentServer) {
    CommServerProcess server;
    auto pl = platz(server, 2051, "2051;2051;205;2", true);
    // With an answer timeout of 60 seconds, a run that ends within 15 can only have been ended by
    // the user's action and not by the timeout.
    pl->inst->pointTo(server.port(), server.password(2051), "Antworttimeout=60\r\n");
    db::Connection& c = pl->inst->conn();
    c.execute(
        "UPDATE KONTAKTE SET UEBERTRAGEN = 1 WHERE KONTAKTID = (SELECT MIN(KONTAKTID) FROM "
        "KONTAKTE)");
    // Taken before the run, since the check at the end is that this number has not changed.
    const long long marked = pl->inst->count("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1");
    const ymo::test::WeiterLaufen weiter{server.process().pid()};
    TfrTransferUpload dlg(pl->umgebung(ltVerein, 205));
    dlg.show();
    // A stopped process keeps its listening socket, and the kernel still completes connections to
    // it. The client therefore connects and then waits for an answer, instead of failing at once.
    ASSERT_EQ(::kill(server.process().pid(), SIGSTOP), 0);
    // Fires while the upload below is still waiting. This works only because the wait keeps
    // processing events; a blocking wait would hold the timer back until the end.
    QTimer::singleShot(1500, &dlg, [&dlg] { dlg.acBeenden()->trigger(); });
    const auto start = std::chrono::steady_clock::now();
    dlg.acUpload()->trigger();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    ::kill(server.process().pid(), SIGCONT);
    ASSERT_EQ(pl->messages.size(), 1u) << pl->inst->journal();
    // The message names host and port together with the step that was interrupted, here the
    // connection setup.
    EXPECT_NE(pl->messages[0].find(
                  "Die Verbindung zum ComServer 127.0.0.1:" + std::to_string(server.port()) +
                  " wurde beim Verbindungsaufbau abgebrochen."),
              std::string::npos)
        << pl->messages[0];
    const auto lines = logLines(dlg.logView());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Die Übertragung wird abgebrochen …"),
              lines.end());
    // The close takes place after the run has returned, so the event loop needs a moment before
    // the dialog is gone.
    QTest::qWait(100);
    EXPECT_FALSE(dlg.isVisible());
    // Nothing reached the server, so every mark must remain for the next attempt.
    EXPECT_EQ(pl->inst->count("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1"), marked);
}

TEST(TransferUpload, ArchiveThatCannotBeWrittenIsNamedInsteadOfCompletion) {
    CommServerProcess server;
    auto pl = platz(server, 2051, "2051;2051;205;2", true);
    auto& c = pl->inst->conn();
    c.execute(
        "UPDATE KONTAKTE SET KONTAKT = 'neu@example.org', UEBERTRAGEN = 1 WHERE "
        "KONTAKTID = (SELECT MIN(KONTAKTID) FROM KONTAKTE)");
    const fs::path month = pl->inst->dir / "Archiv/Export/2026_12";
    // Each folder contains a subfolder, so it can be neither overwritten by a file nor removed as
    // an empty directory. The range 1 to 200 has to cover the package IDs the server hands out,
    // because each archive is named after its package.
    for (int id = 1; id <= 200; ++id)
        fs::create_directories(month / (std::to_string(id) + ".zip") / "belegt");

    TfrTransferUpload dlg(pl->umgebung(ltVerein, 205));
    // Calls the slot directly rather than through the action, which leaves the action's enabled
    // state out of the test.
    dlg.acUploadExecute();
    ASSERT_EQ(pl->messages.size(), 1u) << pl->inst->journal();
    EXPECT_NE(pl->messages[0].find("Das Archiv der gesendeten Pakete (Archiv/Export) konnte "
                                   "nicht geschrieben werden."),
              std::string::npos)
        << pl->messages[0];
    const auto zeilen = logLines(dlg.logView());
    EXPECT_TRUE(std::any_of(zeilen.begin(), zeilen.end(), [](const std::string& l) {
        return l.rfind("[FEHLER] Das Archiv des Pakets ", 0) == 0;
    })) << dlg.logView()->toPlainText().toStdString();
    // The package did arrive although its archive failed, and so the marks are cleared below:
    // sending again would only create duplicates on the server.
    EXPECT_GT(newestPackage(server, 2051).first, 0);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1").asInt64(), 0);
    // No table text stays behind in the clear.
    for (const auto& e : fs::recursive_directory_iterator(month))
        EXPECT_NE(e.path().extension(), ".JSON") << e.path();
}

// Nothing marked: no failure, and the user is told there was nothing to send.
TEST(TransferUpload, NothingMarkedIsNoFailure) {
    CommServerProcess server;
    auto pl = platz(server, 2051, "2051;2051;205;2", true);
    TfrTransferUpload dlg(pl->umgebung(ltVerein, 205));
    dlg.acUploadExecute();
    // Comparing the whole list shows that this message replaces the completion message and does
    // not come in addition to it.
    EXPECT_EQ(pl->messages, std::vector<std::string>{kKeineDatenZumSenden});
    EXPECT_TRUE(hasLine(dlg.logView(), kNichtsZumExportieren));
}

// District 205: a placeholder pass of its own club gets a number from the server; a
// pass of another district's club is not this district's to number.
TEST(TransferUpload, DistrictNumbersItsOwnPlaceholderPasses) {
    CommServerProcess server;
    auto pl = platz(server, 205, "205;0;205;2", true);
    auto& c = pl->inst->conn();
    // The counter holds the last number given out. From 16 the next is 17, and district 205
    // followed by five digits gives 20500017.
    server.admin("/admin/passcounter", {{"gauId", 205}, {"counter", 16}});
    long long own = c.scalar(
                         "SELECT MIN(D.PASSDATENID) FROM PASSDATEN D JOIN VEREINE V ON "
                         "V.VEREINID = D.ERSTVEREINID WHERE V.GAUID = 205")
                        .asInt64();
    // The bare district number serves as the placeholder for a pass that has no number yet.
    c.execute(
        "UPDATE PASSDATEN SET PASSNUMMER = '205', PASSSTATUS = 0, UEBERTRAGEN = 1 WHERE "
        "PASSDATENID = :I",
        {{"I", own}});

    TfrTransferUpload dlg(recorded(*pl, ltGau, 205));
    EXPECT_FALSE(dlg.acAbrechnungsvorschau()->isVisible());
    dlg.acUploadExecute();

    EXPECT_EQ(c.scalar("SELECT PASSNUMMER FROM PASSDATEN WHERE PASSDATENID = :I", {{"I", own}})
                  .asStringOr(""),
              "20500017");
    EXPECT_TRUE(hasLine(dlg.logView(), "Passnummer vergeben für PassdatenID: " +
                                           std::to_string(own) + "  Passnummer: 20500017"))
        << dlg.logView()->toPlainText().toStdString();
    EXPECT_TRUE(pl->said(kTransferAbgeschlossen)) << pl->inst->journal();
    // One pass to number means one request; a second request would use up a number on the server
    // for nothing.
    EXPECT_EQ(std::count(pl->calls.begin(), pl->calls.end(), "GetNewGauPassNr"), 1);
}

TEST(TransferUpload, PassWithoutNumberFromServerIsLoggedAndTheEndSaysSo) {
    CommServerProcess server;
    auto pl = platz(server, 205, "205;0;205;2", true);
    auto& c = pl->inst->conn();
    server.admin("/admin/fault", {{"noPassNr", true}});
    long long own = c.scalar(
                         "SELECT MIN(D.PASSDATENID) FROM PASSDATEN D JOIN VEREINE V ON "
                         "V.VEREINID = D.ERSTVEREINID WHERE V.GAUID = 205")
                        .asInt64();
    // Here the placeholder has seven digits, one fewer than a full number such as 20500017, and it
    // must lead to a request just as the bare district number does.
    c.execute(
        "UPDATE PASSDATEN SET PASSNUMMER = '2050001', PASSSTATUS = 0, UEBERTRAGEN = 1 "
        "WHERE PASSDATENID = :I",
        {{"I", own}});

    TfrTransferUpload dlg(pl->umgebung(ltGau, 205));
    dlg.acUploadExecute();

    EXPECT_TRUE(hasLine(
        dlg.logView(),
        "Passnummer konnte nicht abgerufen werden für PassdatenID: " + std::to_string(own)));
    EXPECT_FALSE(pl->said(kTransferAbgeschlossen));
    // The upload still takes place, as gesendet shows below, but the single closing message names
    // the missing number instead of reporting plain completion.
    ASSERT_EQ(pl->messages.size(), 1u);
    EXPECT_NE(pl->messages[0].find("Für 1 Pass konnte keine Passnummer abgerufen werden."),
              std::string::npos)
        << pl->messages[0];
    EXPECT_TRUE(dlg.ergebnis().gesendet);
}

// The federation packages locally: one transfer ID, no controller, no server call,
// no completion message.
TEST(TransferUpload, FederationPackagesWithOneTransferIdAndNoServer) {
    // The server runs only so that the installation has a real address; the checks below prove
    // that it is never contacted.
    CommServerProcess server;
    auto pl = platz(server, 1, "1;0;0;0", false);
    auto& c = pl->inst->conn();
    // Packaging takes the next ID after the stored one, so 4711 leads to 4712 in the settings, in
    // the packaged row and in the log.
    c.execute("UPDATE EINSTELLUNGEN SET LASTTRANSFERID = 4711");
    c.execute(
        "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
        "UEBERTRAGEN) VALUES (9, 9, 'Neu', 2000, 2000, 1)");

    TfrTransferUpload dlg(recorded(*pl, ltDORV, 0));
    dlg.acUploadExecute();

    EXPECT_EQ(pl->comms, 0);
    EXPECT_TRUE(pl->calls.empty());
    EXPECT_TRUE(pl->messages.empty()) << pl->messages.front();
    EXPECT_EQ(pl->inst->transferId(), 4712);
    EXPECT_EQ(c.scalar("SELECT TRANSFERID FROM BEZIRKE WHERE BEZIRKID = 9").asInt64(), 4712);
    EXPECT_EQ(c.scalar("SELECT UEBERTRAGEN FROM BEZIRKE WHERE BEZIRKID = 9").asInt64(), 0);
    auto lines = logLines(dlg.logView());
    // The complete log is compared, so any extra line, such as one about a connection, would fail
    // the test.
    EXPECT_EQ(lines, (std::vector<std::string>{"Starte DORV Paketiervorgang", "TransferID = 4712",
                                               "DORV Paketiervorgang abgeschlossen."}));
}

TEST(TransferUpload, AnonymisedDatabaseRefusesAndMarksNothing) {
    CommServerProcess server;
    auto pl = platz(server, 2051, "2051;2051;205;2", true);
    auto& c = pl->inst->conn();
    long long m = c.scalar("SELECT MIN(MITGLIEDSCHAFTID) FROM MITGLIEDSCHAFTEN").asInt64();
    c.execute("UPDATE MITGLIEDSCHAFTEN SET UEBERTRAGEN = 1 WHERE MITGLIEDSCHAFTID = :M",
              {{"M", m}});

    // Marking fills this date where it is missing, so an unchanged count shows that marking did
    // not run at all.
    const char* offen = "SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE ERFASSUNGVEREIN IS NULL";
    long long vorher = c.scalar(offen).asInt64();
    ASSERT_GT(vorher, 0);
    TfrTransferUpload dlg(recorded(*pl, ltVerein, 205, true));
    EXPECT_FALSE(dlg.acUpload()->isEnabled());
    // Bypasses the disabled action, so the refusal inside the upload itself is tested as well.
    dlg.acUploadExecute();

    EXPECT_EQ(pl->messages, std::vector<std::string>{kTransferDeaktiviert});
    EXPECT_EQ(pl->comms, 0);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE UEBERTRAGEN = 1").asInt64(), 0);
    EXPECT_EQ(c.scalar(offen).asInt64(), vorher);
    // A run that starts switches to the log on page 1; the refusal comes earlier and leaves the
    // user on page 0.
    EXPECT_EQ(dlg.pages()->currentIndex(), 0);
}

// Marking at the levels: which capture column is set, and that a set date stays.
TEST(TransferUpload, CaptureDateColumnOfEachLevel) {
    struct Case {
        ymo::client::TLizenzTyp level;
        const char* column;
    };
    // The Bezirk level shares the club's column, while Gau and DORV each have their own.
    for (const Case& k :
         {Case{ltVerein, "ERFASSUNGVEREIN"}, Case{ymo::client::ltBezirk, "ERFASSUNGVEREIN"},
          Case{ltGau, "ERFASSUNGGAU"}, Case{ltDORV, "ERFASSUNGDORV"}}) {
        // Every level gets a new database, so dates set in one pass of the loop cannot satisfy the
        // next.
        ymo::testsupport::TempDatabase d{ymo::client::SchemaScript()};
        db::Connection c(d.params());
        c.open();
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR) VALUES (1, 1, 'B', 1900, 1950)");
        c.execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR) VALUES (1, 1, 101, 'G', 1900, 1950)");
        c.execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (1, 1, 101001, 'V', 1900, 1950, "
            "'1950-01-01')");
        c.execute(
            "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
            "ERSTVEREINID, UEBERTRAGEN) VALUES (1, 'A', 'B', 1, '1970-01-01', 1, 0)");
        c.execute("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (0, 'E')");
        for (int i : {1, 2})
            c.execute(
                "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                "INTERESSEN, UEBERTRAGEN) VALUES (:I, 1, 1, 0, 0)",
                {{"I", i}});
        // Membership 1 keeps an empty date and membership 2 gets an old one: the first must be
        // filled, the second must stay 2001-02-03. The column name is joined into the text because
        // SQL parameters can stand for values but not for columns.
        c.execute(std::string("UPDATE MITGLIEDSCHAFTEN SET ") + k.column +
                  " = '2001-02-03' WHERE MITGLIEDSCHAFTID = 2");
        MarkiereZuSendendeDaten(c, k.level);
        const std::string sel = std::string("SELECT ") + k.column +
                                " FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :I";
        EXPECT_FALSE(c.scalar(sel, {{"I", 1}}).isNull()) << k.column;
        EXPECT_EQ(c.scalar(sel, {{"I", 2}}).asDate(), db::Date(2001, 2, 3)) << k.column;
    }
}

TEST(TransferUpload, OnlyTheResponsibleLevelDrawsPassNumbers) {
    using ymo::client::ltBezirk;
    // The arguments are the level, the installation's own district and the pass's district. A
    // district numbers only passes of its own, so 205 with 205 is accepted and 205 with 206 is
    // not.
    EXPECT_TRUE(PassNrZustaendig(ltGau, 205, 205));
    EXPECT_FALSE(PassNrZustaendig(ltGau, 205, 206));
    // The federation may number a pass of any real district, whatever its own district value; a
    // pass without a district, given as 0, is refused below.
    EXPECT_TRUE(PassNrZustaendig(ltDORV, 0, 206));
    EXPECT_FALSE(PassNrZustaendig(ltVerein, 205, 205));
    EXPECT_FALSE(PassNrZustaendig(ltBezirk, 0, 205));
    EXPECT_FALSE(PassNrZustaendig(ltDORV, 0, 0));
}

// ---- download -------------------------------------------------------------------------

TEST(TransferDownload, FederationWithNothingWaitingFetchesNoTopDownAndImportsNothing) {
    CommServerProcess server;
    auto pl = platz(server, 1, "1;0;0;0", false);
    int imports = 0, todo = 0;
    bool ctrl = false;
    DownloadDienste d;
    // Captures ctrl by reference, so the test can press the key later without building a new
    // dialog.
    d.ctrlGehalten = [&] { return ctrl; };
    d.toDoAktualisieren = [&] { ++todo; };
    d.autoImport = [&] { ++imports; };
    TfrTransferDownload dlg(recorded(*pl, ltDORV, 0), d);
    // The demo office's postbox holds its regions' packages: fetched first, so that
    // nothing waits any more.
    dlg.acDownload()->trigger();
    ASSERT_TRUE(hasLine(dlg.logView(), "2 Pakete empfangen."));
    // Leaves only the second run in the records; the first one served to empty the postbox.
    pl->calls.clear();
    pl->messages.clear();
    imports = todo = 0;
    dlg.acDownload()->trigger();

    // Top-down requests are recognised by their method names, partly by prefix. The federation
    // stands at the top, so there is no level above it to fetch master data from.
    for (const auto& m : pl->calls)
        EXPECT_TRUE(m != "StammdatenDownloadTable" && m.rfind("GetVerein", 0) != 0 &&
                    m.rfind("GetGau", 0) != 0 && m != "GetCurrentTransferID")
            << m;
    EXPECT_TRUE(std::count(pl->calls.begin(), pl->calls.end(), "GetPostfachPaketeIdsForDownload"));
    EXPECT_TRUE(hasLine(dlg.logView(), "0 Pakete empfangen."));
    // No package means no import, but the to-do list is refreshed all the same.
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(todo, 1);
    EXPECT_EQ(pl->messages, std::vector<std::string>{kTransferAbgeschlossen});

    // With Ctrl held at the end, the import runs even though nothing came.
    ctrl = true;
    pl->messages.clear();
    dlg.acDownloadExecute();
    // The counter was reset before the previous run, which added nothing, so 1 is the import
    // forced by Ctrl.
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(hasLine(dlg.logView(), "Starte automatischen Import"));
}

TEST(TransferDownload, FailingPackageListSaysSoAndImportsNothing) {
    CommServerProcess server;
    auto pl = platz(server, 205, "205;0;205;2", true);
    pl->failing = "GetPostfachPaketeIdsForDownload";
    int imports = 0;
    DownloadDienste d;
    // Ctrl counts as held, the case that otherwise forces an import. A failed package list must
    // win over it.
    d.ctrlGehalten = [] { return true; };
    d.autoImport = [&] { ++imports; };
    TfrTransferDownload dlg(recorded(*pl, ltGau, 205), d);
    dlg.acDownloadExecute();

    // The error is the only message, so no completion is reported after it.
    EXPECT_EQ(pl->messages, std::vector<std::string>{kFehlerBeimAbholen});
    EXPECT_EQ(imports, 0);
    EXPECT_FALSE(hasLine(dlg.logView(), "Starte automatischen Import"));
    // The district did ask for its top-down data first.
    EXPECT_TRUE(std::count(pl->calls.begin(), pl->calls.end(), "GetGauPERSONEN"));
}

// A failed top-down download does not stop the postbox, but the end says it failed.
TEST(TransferDownload, FailedTopDownIsNamedInsteadOfCompletion) {
    CommServerProcess server;
    auto pl = platz(server, 205, "205;0;205;2", true);
    pl->failing = "GetGauPERSONEN";
    // No callbacks are set here, so the run also has to manage without them.
    TfrTransferDownload dlg(recorded(*pl, ltGau, 205), DownloadDienste{});
    dlg.acDownloadExecute();

    // The postbox was still asked after the top-down part had failed, and it was empty.
    EXPECT_TRUE(hasLine(dlg.logView(), "0 Pakete empfangen."));
    ASSERT_EQ(pl->messages.size(), 1u);
    EXPECT_NE(pl->messages[0].find("Stammdaten konnten nicht vollständig abgeholt werden"),
              std::string::npos)
        << pl->messages[0];
}

// A club's pass application reaches its district's pool; the district numbers it
// from its own counter as it arrives.
TEST(TransferDownload, DistrictNumbersReceivedPassApplications) {
    CommServerProcess server;
    auto club = platz(server, 2051, "2051;2051;205;2", true);
    auto& cc = club->inst->conn();
    long long pass = cc.scalar("SELECT MIN(PASSDATENID) FROM PASSDATEN").asInt64();
    cc.execute(
        "UPDATE PASSDATEN SET PASSNUMMER = '205', PASSSTATUS = 0, UEBERTRAGEN = 1 WHERE "
        "PASSDATENID = :I",
        {{"I", pass}});
    TfrTransferUpload up(club->umgebung(ltVerein, 205));
    // The club's run puts the application into the district's postbox, which the second half of
    // the test depends on.
    up.acUploadExecute();
    ASSERT_TRUE(club->said(kTransferAbgeschlossen)) << club->inst->journal();
    // The club draws no number of its own.
    EXPECT_EQ(cc.scalar("SELECT PASSNUMMER FROM PASSDATEN WHERE PASSDATENID = :I", {{"I", pass}})
                  .asStringOr(""),
              "205");

    auto gau = platz(server, 205, "205;0;205;2", true);
    // Set after the district has been provisioned and just before its download: from 41 the next
    // number is 42, which gives 20500042.
    server.admin("/admin/passcounter", {{"gauId", 205}, {"counter", 41}});
    int imports = 0;
    DownloadDienste d;
    d.autoImport = [&] { ++imports; };
    TfrTransferDownload dlg(gau->umgebung(ltGau, 205), d);
    dlg.acDownloadExecute();

    EXPECT_TRUE(gau->said(kTransferAbgeschlossen)) << gau->inst->journal();
    // The number is already in the pool table IPPASSDATEN, so it was assigned on arrival and not
    // by the import, which here is only a counter.
    EXPECT_EQ(
        gau->inst->conn()
            .scalar("SELECT PASSNUMMER FROM IPPASSDATEN WHERE PASSDATENID = :I", {{"I", pass}})
            .asStringOr(""),
        "20500042");
    // One received package is enough to start the import, without Ctrl.
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(hasLine(dlg.logView(), "1 Pakete empfangen.")) << gau->inst->journal();
}

}  // namespace
