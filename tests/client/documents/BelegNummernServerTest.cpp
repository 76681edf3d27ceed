// Two workstations printing at the same moment: two real processes close 50
// invoices each through a Firebird server on 127.0.0.1 and draw from the one
// invoice counter. Every invoice gets its own number, the numbers run without a gap,
// and neither workstation sees an error.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "client/documents/BelegModell.h"
#include "client/documents/BelegSchreiber.h"
#include "client/core/SchemaScript.h"
#include "tests/client/core/newdb/FirebirdServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

namespace ymo::client::belege {
namespace {

namespace fs = std::filesystem;

// The parent prepares the database and the invoices, starts two child processes that do the
// closing, and reads their results from standard output. It then compares those results with the
// database over a fresh connection.
TEST(BelegNummernServer, TwoProcessesClosingFiftyInvoicesEachGetDistinctConsecutiveNumbers) {
    ymo::test::TempDir dir;
    std::random_device rd;
    // Made up anew for each run. The server and the parent's connection get it directly, the
    // children through an environment variable rather than their argument list.
    const std::string passwort = "Fb-" + std::to_string(rd() % 1000000) + "-Beleg";
    client::test::FirebirdServer server(dir / "server", passwort);
    const fs::path datenbank = dir / "BELEGE.FDB";
    // Works on a copy, so the invoices and the advanced counter never reach the shared template.
    fs::copy_file(testsupport::templateDatabase(SchemaScript()), datenbank);
    const db::ConnectionParams params({{"DriverID", "FB"},
                                       {"Server", "127.0.0.1"},
                                       {"Port", std::to_string(server.port())},
                                       {"Database", datenbank.string()},
                                       {"User_Name", "SYSDBA"},
                                       {"Password", passwort},
                                       {"CharacterSet", "UTF8"}});

    // Even-numbered invoices go to the first child and odd-numbered ones to the second, fifty
    // each. They are kept as text because they are passed on as command-line arguments.
    std::vector<std::string> ids[2];
    {
        db::Connection c(params);
        c.open();
        // The transaction has to be complete before the children start, since other connections
        // cannot see uncommitted invoices.
        db::inTransaction(c, [&] {
            BelegSchreiber w(c);
            for (int i = 0; i < 100; ++i) {
                BelegKopf k;
                // Every third invoice is a btRechnungPass, 34 of the 100, and both children
                // receive some of each kind.
                k.belegTyp = i % 3 == 0 ? btRechnungPass : btRechnung;  // one counter
                k.belegDatum = {2024, 2, 1};
                k.vorname = "Anna";
                k.namen = "Müller " + std::to_string(i);
                k.strasse = "Weg 1";
                k.plz = "80331";
                k.ort = "München";
                ids[i % 2].push_back(std::to_string(w.kopf(k)));
            }
        });
    }

    // Both children are started before either is waited for; waiting inside the starting loop
    // would run them one after the other and remove the competition.
    std::vector<std::unique_ptr<ymo::test::ChildProcess>> kinder;
    for (int p = 0; p < 2; ++p) {
        std::vector<std::string> args{"127.0.0.1", std::to_string(server.port()),
                                      datenbank.string()};
        args.insert(args.end(), ids[p].begin(), ids[p].end());
        kinder.push_back(std::make_unique<ymo::test::ChildProcess>(
            BELEG_ABSCHLUSS_KIND, args, dir.path(), dir.path(),
            std::vector<std::string>{"YMO_TEST_FB_PASSWORD=" + passwort}));
    }
    std::map<std::string, std::int64_t> nummern;  // BELEGID -> BELEGNR
    for (auto& k : kinder) {
        // A child that fails or does not finish within five minutes ends the test here, with its
        // error output and the server log in the message.
        ASSERT_EQ(k->wait(std::chrono::minutes(5)), 0) << k->stderrText() << server.log();
        EXPECT_EQ(k->stderrText(), "");
        std::istringstream out(k->stdoutText());
        std::string id;
        std::int64_t nr = 0;
        // A child prints pairs of document id and number. Reading stops at the first text that
        // does not fit, and the missing entries then show up in the size check below.
        while (out >> id >> nr)
            nummern[id] = nr;
    }
    ASSERT_EQ(nummern.size(), 100u);
    std::set<std::int64_t> verschieden;
    for (const auto& [id, nr] : nummern)
        verschieden.insert(nr);
    // The map is keyed by document, so its size says nothing about repeated numbers; the set does.
    // With 100 distinct values, the first and last number prove there is no gap.
    ASSERT_EQ(verschieden.size(), 100u);
    EXPECT_EQ(*verschieden.begin(), 400001);
    EXPECT_EQ(*verschieden.rbegin(), 400100);

    // What the processes reported is what the database holds.
    db::Connection c(params);
    c.open();
    // The counter stands exactly at the last number issued, so no number was drawn and then lost.
    EXPECT_EQ(c.scalar("SELECT RECHNUNGSNR FROM EINSTELLUNGEN").asInt64(), 400100);
    EXPECT_EQ(
        c.scalar("SELECT COUNT(DISTINCT BELEGNR) FROM BELEGE WHERE BELEGSTATUS = 2").asInt64(),
        100);
    // Checks the pairing as well, since the right set of numbers could still be stored on the
    // wrong invoices.
    for (const auto& [id, nr] : nummern)
        EXPECT_EQ(c.scalar("SELECT BELEGNR FROM BELEGE WHERE BELEGID = :ID",
                           {{"ID", static_cast<long long>(std::stoll(id))}})
                      .asInt64(),
                  nr);
}

}  // namespace
}  // namespace ymo::client::belege
