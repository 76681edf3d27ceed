// 100,000 person rows as one table text: encoded from a memory table, sent to a
// real YmoCommServer on 127.0.0.1 (which checks and stores it), fetched back by the
// receiving district and loaded into a memory table. Rows per second stand beside
// the database layer's insert rate of benchmarks/db; the peak memory growth is
// reported as a multiple of the text's size. Sender and receiver share this
// process, but each holds only what its own installation would.
//
// The server creates its database on the first run (about a minute); it is kept in
// <temp>/ymo-exchange-bench for later runs.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "client/core/SchemaScript.h"
#include "client/exchange/GlobalProjectTools.h"
#include "client/exchange/RemoteServerMethods.h"
#include "client/exchange/TdmComm.h"
#include "platform/db/Dataset.h"
#include "platform/net/Net.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/db/TempDatabase.h"

namespace fs = std::filesystem;
namespace db = ymo::db;
using namespace ymo::exchange;

namespace {

constexpr int kRows = 100000;

// ru_maxrss is the high-water mark of the process, on Linux in kilobytes. It never falls, so the
// difference of two readings shows only growth beyond everything the process has used so far.
long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs the server as a child process and keeps what a client needs to log in: the port read from
// its output and one password per installation. A benchmark holds it as a function static, so
// starting and seeding happen before the timed loop and are not repeated when the function is
// called again.
struct Server {
    fs::path dir = fs::temp_directory_path() / "ymo-exchange-bench";
    std::unique_ptr<ymo::test::ChildProcess> process;
    int port = 0;
    std::map<int, std::string> passwords;

    Server() {
        fs::create_directories(dir / "data");
        process = std::make_unique<ymo::test::ChildProcess>(
            fs::path(YMO_BUILD_DIR) / "bin/YmoCommServer",
            std::vector<std::string>{"--data", (dir / "data").string(), "--port", "0", "--admin"},
            dir, dir);
        // Polls for at most 6000 x 50 ms, five minutes, and stops early if the process ends. The
        // port is taken only once its line is complete; otherwise output cut off after "Port 41"
        // would be read as port 41 although more digits follow.
        for (int i = 0; i < 6000 && port == 0 && process->running(); ++i) {
            auto out = process->stdoutText();
            if (auto p = out.find("Port ");
                p != std::string::npos && out.find('\n', p) != std::string::npos)
                port = std::stoi(out.substr(p + 5));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (port == 0)
            throw std::runtime_error("YmoCommServer startet nicht: " + process->stderrText());
        auto url = "http://127.0.0.1:" + std::to_string(port);
        auto seeded = ymo::net::httpPost(url + "/admin/seed", "{}", "application/json");
        if (seeded.ok()) {
            // A fresh seed answers with an array of accounts, and each password is kept under its
            // lizenzId for options() to look up.
            for (const auto& a : nlohmann::json::parse(seeded.body))
                passwords[a["lizenzId"]] = a["password"];
        } else {
            // Seeded by an earlier run: give the two installations new passwords.
            for (auto [id, g] : std::vector<std::pair<int, int>>{{2051, 205}, {205, 205}}) {
                // For 2051 this gives vereinId 2051, user ymo2051 and password bench2051; for 205
                // the vereinId is 0, because that installation belongs to a district and not to a
                // club. The user name must follow the same pattern as in options().
                nlohmann::json b{{"lizenzId", id},
                                 {"vereinId", id == 2051 ? 2051 : 0},
                                 {"gauId", g},
                                 {"bezirkId", 2},
                                 {"orgNr", id},
                                 {"user", "ymo" + std::to_string(id)},
                                 {"password", "bench" + std::to_string(id)}};
                ymo::net::httpPost(url + "/admin/account", b.dump(), "application/json");
                passwords[id] = "bench" + std::to_string(id);
            }
        }
    }
    // Asks the server to end and gives it up to 30 seconds, before the ChildProcess member itself
    // is destroyed.
    ~Server() {
        ::kill(process->pid(), SIGTERM);
        process->wait(std::chrono::seconds(30));
    }
    // An installation without a stored password makes at() throw, so a wrong number fails here and
    // not later as a refused login.
    HttpTransportOptions options(int lizenzId) {
        HttpTransportOptions o;
        o.host = "127.0.0.1";
        o.port = port;
        o.user = "ymo" + std::to_string(lizenzId);
        o.password = passwords.at(lizenzId);
        return o;
    }
};

// Builds the rows by hand instead of reading them from a database. The values of each row must
// stand in the order of the field definitions. The keys start at 7000000000, which does not fit
// into 32 bits, and the names carry umlauts, so the text has to hold wide numbers and characters
// beyond ASCII.
void fillPersons(db::Dataset& mem) {
    std::vector<db::FieldDef> defs{{"PERSONID", "", "", db::FieldType::BigInt},
                                   {"NAMEN", "", "", db::FieldType::VarChar, 0, 50},
                                   {"VORNAME", "", "", db::FieldType::VarChar, 0, 50},
                                   {"GEBURTSDATUM", "", "", db::FieldType::Date},
                                   {"BEITRAG", "", "", db::FieldType::Numeric, 2},
                                   {"GEAENDERTAM", "", "", db::FieldType::Timestamp},
                                   {"GEAENDERTVON", "", "", db::FieldType::VarChar, 0, 50}};
    db::RowStore rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({7000000000LL + i, "Müßig-Öztürk " + std::to_string(i), "Anna",
                        db::Date::fromFirebirdDays(40000 + i % 20000),
                        db::Decimal(1230 + i % 500, 2),
                        db::Timestamp{{2026, 12, 17}, {8, 15, 30, i % 10000}}, "SG Weinberg"});
    mem.load(std::move(defs), std::move(rows));
}

// Sends the table as installation 2051 and fetches it as installation 205, each through its own
// transport. Each iteration creates its own package, and the checksum is compared in both
// directions.
void BM_ExchangeTableRoundTrip(benchmark::State& state) {
    static Server server;
    HttpTransport clubT(server.options(2051)), gauT(server.options(205));
    RemoteServerMethods club(clubT), gau(gauT);
    // Read before the table exists; together with the reading after fillPersons it isolates the
    // memory of the loaded table from that of the transfer.
    long empty = peakRssKb();
    db::Dataset persons;
    fillPersons(persons);
    long before = peakRssKb();
    size_t textSize = 0;
    for (auto _ : state) {
        // The club sends: its text lives as long as its upload, as in the club's
        // own installation; the district that fetches it is another installation.
        int pid = club.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "");
        {
            std::string text = DataSetToJSON(persons);
            textSize = text.size();
            // The server's answer is compared with the MD5 of the text held here, so a text
            // altered on its way is noticed before the package is given a recipient.
            if (club.SaveTableInPostfachPaketTabellen(pid, "PERSONEN", text) != GetMD5Hex(text))
                state.SkipWithError("Prüfsumme weicht ab");
        }
        club.SetPaketEmpfaenger(pid, 2051, PostfachPaketTypHoeher);
        std::string received;
        std::string sum = gau.SendPostfachTabelleToClient(pid, "PERSONEN", received);
        db::Dataset back;
        // The order of the tests matters: the text is decoded only if its checksum fits, and the
        // record count is asked only after decoding has filled the table.
        if (sum != GetMD5Hex(received) || !JSONToMemTable(received, back) ||
            back.recordCount() != kRows)
            state.SkipWithError("Tabelle kam nicht vollständig zurück");
        gau.SetPostfachPaketeAbgeholt(pid, 205);
    }
    // Three iterations give 300,000 items.
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["text_MB"] = static_cast<double>(textSize) / 1e6;
    // The loaded table alone, for comparison: what a received table takes in memory
    // as values, whatever the way it came.
    state.counters["table_x_text"] =
        static_cast<double>(before - empty) * 1024.0 / static_cast<double>(textSize);
    // Kilobytes times 1024 over bytes gives a plain factor: a growth of 50,000 KB with a text of
    // 25.6 million bytes is reported as 2.0. The peak spans all iterations, not their sum.
    state.counters["peak_growth_x_text"] =
        static_cast<double>(peakRssKb() - before) * 1024.0 / static_cast<double>(textSize);
}
// Real time is needed because part of the work is done in the server process, whose CPU time is
// not counted here. Being registered first, this benchmark reads its memory peaks before the
// upload benchmark can raise them.
BENCHMARK(BM_ExchangeTableRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The postbox upload of a club with 5,000 changed persons, each with a first-club
// membership, a pass and a contact (20,000 marked rows): both packages that carry
// them (for the district and for the club's other installations), the archive zip
// and the send protocol PDF. Items are marked rows per second.
constexpr int kPersons = 5000;

// Prepares a complete club installation outside the timing: local database, ini file, master data
// and the persons. The timed part is then only the upload, repeated after the rows have been
// marked again.
void BM_Upload5000ChangedPersons(benchmark::State& state) {
    static Server server;
    // QGuiApplication keeps references to argc and argv, so both have to live as long as the
    // application; hence the statics.
    static int argc = 1;
    static char name[] = "exchange_benchmark";
    static char* argv[] = {name, nullptr};
    // Has to be set before the application object is created. The last argument 0 leaves a
    // platform chosen in the environment untouched.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
    {
        HttpTransport t(server.options(2051));
        RemoteServerMethods club(t);
        // The server's database outlives the run while the local one is new, so the server's
        // counter is put back to 0 to agree with LASTTRANSFERID = 0 below.
        club.SetLastTransfertID(2051, 0);
    }
    ymo::testsupport::TempDatabase local(ymo::client::SchemaScript());
    fs::path dir = server.dir / "club2051";
    // The folder may be left from an earlier run, and copy_file fails if its target exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "frReports");
    fs::copy_file(fs::path(YMO_SOURCE_DIR) / "client/frReports/prSendePaketProtokoll.xml",
                  dir / "frReports/prSendePaketProtokoll.xml");
    {
        // The block closes the file, and so writes it out, before a TdmComm is created. The port
        // and password are known only now that the server runs.
        std::ofstream ini(dir / "YmoClient.ini", std::ios::binary);
        ini << "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" << local.path().string()
            << "\r\nUser_Name=SYSDBA\r\n[ConnectionParams]\r\nHostname=127.0.0.1\r\nPort="
            << server.port << "\r\nDSAuthenticationUser=ymo2051\r\nDSAuthenticationPassword="
            << server.passwords.at(2051) << "\r\n[Einstellungen]\r\nInternetverbindungTesten=0\r\n";
    }
    db::Connection c(local.params());
    c.open();
    // The four numbers are the lizenzId, vereinId, gauId and bezirkId under which the server knows
    // this installation.
    c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = '2051;2051;205;2', LASTTRANSFERID = 0");
    TdmComm::Services services;
    services.exePath = dir / "YmoClient";
    {
        // The master data must be there before the inserts, whose rows name club 2051 and
        // membership type 0. The return is needed because SkipWithError only marks the run as
        // failed and lets the function go on.
        TdmComm comm(services);
        if (!comm.DownloadAllDataVonObenNachUnten(0)) {
            state.SkipWithError("Download der Stammdaten fehlgeschlagen");
            return;
        }
    }
    // Lower bound of the generated keys; the marking statement in the loop uses it to pick exactly
    // these rows.
    const long long base = 2051000000000LL;
    db::inTransaction(c, [&] {
        db::Statement person(c,
                             "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, "
                             "GEBURTSDATUM, ERSTVEREINID, STRASSE, PLZ, ORT) VALUES (:ID, :N, "
                             "'Anna', 0, :G, 2051, 'Hauptstraße 1', '80331', 'München')");
        db::Statement member(c,
                             "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                             "MITGLIEDSTYPID, INTERESSEN, EINTRITTVEREIN) VALUES (:ID, 2051, "
                             ":ID, 0, 0, '2020-01-01')");
        db::Statement pass(c,
                           "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, "
                           "VORNAME, GEBURTSDATUM, PASSSTATUS, PASSNUMMER) VALUES (:ID, :ID, "
                           "2051, :N, 'Anna', :G, 1, :NR)");
        db::Statement contact(c,
                              "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
                              "VALUES (:ID, :ID, 1, :K)");
        for (int i = 0; i < kPersons; ++i) {
            // One number serves as the key in all four tables, so a single set of ID also fills
            // the PERSONID of the dependent rows.
            long long id = base + i;
            std::string n = "Müßig-Öztürk " + std::to_string(i);
            db::Date born = db::Date::fromFirebirdDays(40000 + i % 20000);
            person.set("ID", id);
            person.set("N", n);
            person.set("G", born);
            person.execute();
            member.set("ID", id);
            member.execute();
            pass.set("ID", id);
            pass.set("N", n);
            pass.set("G", born);
            // Gives 20510000 for the first person and 20514999 for the last, so the numbers are
            // unique and equally long.
            pass.set("NR", "205" + std::to_string(10000 + i));
            pass.execute();
            contact.set("ID", id);
            contact.set("K", "mitglied" + std::to_string(i) + "@example.org");
            contact.execute();
        }
    });
    for (auto _ : state) {
        state.PauseTiming();
        // The upload clears the marks, so every iteration has to set them again, and the inserts
        // did not set them either. Contacts are chosen by their own key, which equals the
        // person's, so each table yields 5,000 rows.
        for (const char* t : {"PERSONEN", "MITGLIEDSCHAFTEN", "PASSDATEN", "KONTAKTE"})
            c.execute(std::string("UPDATE ") + t + " SET UEBERTRAGEN = 1 WHERE " +
                          (std::string(t) == "KONTAKTE" ? "KONTAKTID" : "PERSONID") + " >= :B",
                      {{"B", base}});
        state.ResumeTiming();
        TdmComm comm(services);
        int p0 = 0, p1 = 0, p2 = 0;
        // Two packages must have been created; the third number may stay 0.
        if (!comm.SendAllData(p0, p1, p2) || p0 == 0 || p1 == 0)
            state.SkipWithError("Upload fehlgeschlagen");
    }
    if (c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE UEBERTRAGEN = 1").asInt64() != 0)
        state.SkipWithError("Markierungen blieben stehen");
    state.SetItemsProcessed(state.iterations() * kPersons * 4);
    // The invariant rate multiplies by the iterations itself, so the count of one iteration is
    // passed, unlike SetItemsProcessed, which needs the total of 60,000 rows.
    state.counters["persons_per_s"] = benchmark::Counter(
        static_cast<double>(kPersons), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Upload5000ChangedPersons)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
