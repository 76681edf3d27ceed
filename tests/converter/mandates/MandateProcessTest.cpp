// The mandate store shared by real Zahllauf processes: four runs started
// together on one store (new at the start, in a folder whose name holds "#",
// "?" and "%") give every customer one mandate and one first debit, and refuse
// what another live run has not sent yet; a run killed half-way leaves every
// mandate it created to the next run's list, forms and first debits; a run
// ended right after its document leaves its mandates sent.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "converter/core/RecordStore.h"
#include "platform/ini/IniFile.h"
#include "tests/converter/csv/CsvTestSupport.h"
#include "tests/converter/konvert/KonvertTestSupport.h"
#include "tests/converter/pain/PaymentTestSupport.h"

namespace ymo::converter {
namespace {

using testing::ClientDebit;
using testing::ClientDebitLine;
using testing::readAnsiLines;
using testing::TempDir;
namespace fs = std::filesystem;

class MandateProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sepa = dir / "SEPA";
        store = dir / "Mandate #1 ?50%";
        fs::create_directories(sepa);
        fs::create_directories(store);
        fs::copy_file(testing::buildBinDir() / "Zahllauf", sepa / "Zahllauf");
        testing::InstalledBankData::copyTo(sepa);
    }

    // Customers K0..K(n-1), one debit each, with the client's own references.
    void writeDebits(const fs::path& csv, int customers) {
        std::vector<std::string> lines;
        for (int i = 0; i < customers; ++i) {
            ClientDebit d;
            d.name = "Mitglied " + std::to_string(i);
            d.mandate = "VM-" + std::to_string(i);
            d.columns[17] = "K" + std::to_string(i);
            lines.push_back(ClientDebitLine(d));
        }
        testing::writeAnsiLines(csv, lines);
    }

    // The installed control file with its own outputs for run `name`.
    fs::path controlFile(const std::string& name, const fs::path& csv) {
        fs::path ini = sepa / (name + ".ini");
        fs::copy_file(testing::sourceDir() / "converter" / "install" / "Lastschrift.ini", ini,
                      fs::copy_options::overwrite_existing);
        IniFile f(ini);
        f.writeString("SEPA", "Input-File", csv.string());
        f.writeString("SEPA", "XML-Datei-Last", (sepa / (name + ".xml")).string());
        f.writeString("SEPA", "LOGFILE", (sepa / name / "Lauf.log").string());
        f.writeString("SEPA", "ERGEBNIS-LAST", (sepa / (name + "-Ergebnis.txt")).string());
        f.writeString("SEPA", "FEHLER-LAST", (sepa / (name + "-Fehler.txt")).string());
        f.writeString("SEPA", "DATENBANK", (store / "Kunden").string());
        f.writeString("SEPA", "MANDATE-CSV", (sepa / (name + "-Mandate.csv")).string());
        f.writeString("SEPA", "MANDATE-TXT", (sepa / (name + "-Mandate.txt")).string());
        fs::create_directories(sepa / name);
        return ini;
    }

    std::unique_ptr<ymo::test::ChildProcess> start(const fs::path& ini,
                                                   const std::string& extraEnv = {}) {
        std::vector<std::string> env = {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30",
                                        "TMPDIR=" + out.path().string()};
        if (!extraEnv.empty())
            env.push_back(extraEnv);
        return std::make_unique<ymo::test::ChildProcess>(
            sepa / "Zahllauf", std::vector<std::string>{ini.filename().string()}, sepa, out.path(),
            env);
    }

    // Number of mandate records per key 1 in the store.
    std::map<std::string, int> storedKeys() {
        RecordStore rs;
        EXPECT_TRUE(rs.start(false, 10));
        auto block =
            rs.open(pathToAnsi(store / "Kunden.dat") + ";" + pathToAnsi(store / "Kunden.idx"),
                    false, false);  // writable: a killed run's journal is rolled back
        std::map<std::string, int> keys;
        if (!block)
            return keys;
        std::string key(1, '\x01');
        int64_t ref = 0;
        for (bool ok = block->searchKey(1, key, ref); ok; ok = block->nextKey(1, key, ref))
            ++keys[key];
        return keys;
    }

    // Sequence type of each debit of a document, by mandate reference.
    static std::map<std::string, std::string> sequences(const fs::path& xml) {
        std::map<std::string, std::string> r;
        pugi::xml_document doc;
        if (!doc.load_file(xml.c_str()))
            return r;
        for (pugi::xml_node block :
             doc.child("Document").child("CstmrDrctDbtInitn").children("PmtInf")) {
            std::string seq = block.child("PmtTpInf").child_value("SeqTp");
            for (pugi::xml_node tx : block.children("DrctDbtTxInf"))
                r[tx.child("DrctDbtTx").child("MndtRltdInf").child_value("MndtId")] = seq;
        }
        return r;
    }

    TempDir dir, out;
    fs::path sepa, store;
};

TEST_F(MandateProcessTest, FourRunsAtOnceGiveEachCustomerOneMandateAndOneFirstDebit) {
    constexpr int kCustomers = 60;
    const fs::path csv = sepa / "Lastschriften.csv";
    writeDebits(csv, kCustomers);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(store);
        fs::create_directories(store);
        std::vector<std::string> names = {"A", "B", "C", "D"};
        // A run that refuses every debit writes no document: no earlier round's
        // may stand in for it.
        for (const auto& n : names)
            for (const char* end : {".xml", "-Mandate.csv", "-Fehler.txt"})
                fs::remove(sepa / (n + end));
        std::vector<std::unique_ptr<ymo::test::ChildProcess>> runs;
        for (const auto& n : names)
            runs.push_back(start(controlFile(n, csv)));
        for (auto& r : runs)
            ASSERT_EQ(r->wait(std::chrono::seconds(300)), 0) << r->stderrText();

        // One mandate per customer in the store, listed once by the run that made it.
        auto keys = storedKeys();
        EXPECT_EQ(keys.size(), static_cast<size_t>(kCustomers));
        for (const auto& [key, n] : keys)
            EXPECT_EQ(n, 1) << key;
        // Each debit converted or refused (never lost); refused only because
        // another run that was still working had not sent that mandate yet.
        std::map<std::string, int> listed, firstDebits;
        for (const auto& n : names) {
            auto log = readAnsiLines(sepa / n / "Lauf.log");
            for (const auto& l : log)
                EXPECT_EQ(l.rfind(" 24 ", 0), std::string::npos) << n << ": " << l;
            for (const auto& l : readAnsiLines(sepa / (n + "-Mandate.csv")))
                ++listed[l.substr(0, l.find(';'))];
            auto seq = sequences(sepa / (n + ".xml"));
            for (const auto& [ref, s] : seq)
                firstDebits[ref] += s == "FRST";
            size_t refused = 0;
            for (const auto& l : readAnsiLines(sepa / (n + "-Fehler.txt")))
                refused += l.find("wird gerade von einem anderen Lauf") != std::string::npos;
            EXPECT_EQ(seq.size() + refused, static_cast<size_t>(kCustomers)) << n;
            EXPECT_NE(std::find(log.begin(), log.end(),
                                std::to_string(refused) +
                                    (refused == 1 ? " Lastschrift" : " Lastschriften") +
                                    " war(en) fehlerhaft."),
                      log.end())
                << n;
        }
        EXPECT_EQ(listed.size(), static_cast<size_t>(kCustomers));
        for (const auto& [customer, n] : listed)
            EXPECT_EQ(n, 1) << customer;
        // One first debit per customer; every other debit of the customer is
        // recurring and went out after the first one was sent.
        EXPECT_EQ(firstDebits.size(), static_cast<size_t>(kCustomers));
        for (const auto& [ref, n] : firstDebits)
            EXPECT_EQ(n, 1) << ref;
    }
}

TEST_F(MandateProcessTest, MandatesOfAKilledRunReachTheNextRunsListFormsAndFirstDebits) {
    constexpr int kCustomers = 3000;
    const fs::path csv = sepa / "Lastschriften.csv";
    writeDebits(csv, kCustomers);
    const fs::path ini = controlFile("A", csv);

    // Killed once it has stored mandates and written part of its list.
    auto first = start(ini);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool partway = false;
    while (!partway && first->running() && std::chrono::steady_clock::now() < until) {
        for (const auto& e : fs::directory_iterator(sepa))
            if (e.path().filename().string().rfind(".A-Mandate.csv.tmp-", 0) == 0 &&
                fs::file_size(e.path()) > 0 && !storedKeys().empty())
                partway = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(partway) << "the run ended before it could be killed";
    first->kill();
    EXPECT_FALSE(first->running());
    const size_t stored = storedKeys().size();
    EXPECT_GT(stored, 0u);
    // Nothing under a final name from the killed run.
    EXPECT_FALSE(fs::exists(sepa / "A.xml"));
    EXPECT_FALSE(fs::exists(sepa / "A-Mandate.csv"));
    EXPECT_FALSE(fs::exists(sepa / "A-Ergebnis.txt"));

    auto second = start(ini);
    ASSERT_EQ(second->wait(std::chrono::seconds(300)), 0) << second->stderrText();
    EXPECT_EQ(readAnsiLines(sepa / "A-Mandate.csv").size(), static_cast<size_t>(kCustomers));
    auto seq = sequences(sepa / "A.xml");
    ASSERT_EQ(seq.size(), static_cast<size_t>(kCustomers));
    for (const auto& [ref, s] : seq)
        EXPECT_EQ(s, "FRST") << ref;
    EXPECT_EQ(storedKeys().size(), static_cast<size_t>(kCustomers));

    // A third run finds every mandate sent: nothing listed, recurring debits.
    auto third = start(ini);
    ASSERT_EQ(third->wait(std::chrono::seconds(300)), 0) << third->stderrText();
    EXPECT_TRUE(readAnsiLines(sepa / "A-Mandate.csv").empty());
    for (const auto& [ref, s] : sequences(sepa / "A.xml"))
        ASSERT_EQ(s, "RCUR") << ref;
}

// A store that cannot be read is no reason to refuse a debit: the run says so
// in its log and converts the debits as their lines give them.
TEST_F(MandateProcessTest, AnUnreadableStoreIsLoggedAndEveryDebitGoesOutAsGiven) {
    constexpr int kCustomers = 5;
    const fs::path csv = sepa / "Lastschriften.csv";
    writeDebits(csv, kCustomers);
    testing::writeBytes(store / "Kunden.dat", "keine Datenbank");
    testing::writeBytes(store / "Kunden.idx", "");
    auto run = start(controlFile("A", csv));
    ASSERT_EQ(run->wait(std::chrono::seconds(120)), 0) << run->stderrText();
    const auto log = readAnsiLines(sepa / "A" / "Lauf.log");
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               return l.rfind(" 25       Die Mandatsdatenbank", 0) == 0 &&
                                      l.find("konnte nicht gelesen werden") != std::string::npos;
                           }),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "0 Lastschriften war(en) fehlerhaft."), log.end());
    auto seq = sequences(sepa / "A.xml");
    ASSERT_EQ(seq.size(), static_cast<size_t>(kCustomers));
    for (const auto& [ref, s] : seq)
        EXPECT_EQ(s, "RCUR") << ref;  // as the lines give it: no mandate made them first
    EXPECT_EQ(seq.count("VM-0"), 1u);
    EXPECT_FALSE(fs::exists(sepa / "A-Mandate.csv"));
    EXPECT_EQ(testing::readBytes(store / "Kunden.dat"), "keine Datenbank");
}

// State letter of a process ("T" while it is stopped).
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// The run is ended from outside at the worst moment for its mandates: its
// document is in place under its final name, its list and forms are complete,
// and it has not yet marked its new mandates as sent. Ended politely or killed,
// the mandates went out with that document: a second run sends none of them as
// a first debit again and lists none again.
TEST_F(MandateProcessTest, ARunEndedRightAfterItsDocumentLeavesItsMandatesSent) {
    constexpr int kCustomers = 2000;
    const fs::path csv = sepa / "Lastschriften.csv";
    writeDebits(csv, kCustomers);
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
        fs::remove_all(store);
        fs::create_directories(store);
        auto first = start(controlFile("A", csv), "ZAHLLAUF_TEST_HALT_NACH_DOKUMENT=1");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (first->running() && processState(first->pid()) != 'T' &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(processState(first->pid()), 'T') << first->stderrText();
        EXPECT_EQ(sequences(sepa / "A.xml").size(), static_cast<size_t>(kCustomers));
        EXPECT_EQ(readAnsiLines(sepa / "A-Mandate.csv").size(), static_cast<size_t>(kCustomers));
        EXPECT_TRUE(fs::exists(sepa / "A-Mandate.txt"));
        ::kill(first->pid(), sig);
        ::kill(first->pid(), SIGCONT);
        EXPECT_EQ(first->wait(std::chrono::seconds(60)), 128 + sig);

        auto second = start(controlFile("B", csv));
        ASSERT_EQ(second->wait(std::chrono::seconds(300)), 0) << second->stderrText();
        auto firstSeq = sequences(sepa / "A.xml");
        auto secondSeq = sequences(sepa / "B.xml");
        ASSERT_EQ(firstSeq.size(), static_cast<size_t>(kCustomers));
        ASSERT_EQ(secondSeq.size(), static_cast<size_t>(kCustomers));
        for (const auto& [ref, s] : firstSeq)
            ASSERT_EQ(s, "FRST") << ref;
        for (const auto& [ref, s] : secondSeq)
            ASSERT_EQ(s, "RCUR") << ref;
        EXPECT_TRUE(readAnsiLines(sepa / "B-Mandate.csv").empty());
        EXPECT_EQ(storedKeys().size(), static_cast<size_t>(kCustomers));
    }
}

// Two runs of one file on one store, the first killed 0.3 s after the second
// started. The second refuses what the first stored but had not sent while it
// lived, and takes over what it left once it was gone; a third run sends the
// rest as first debits. Over all documents: each customer's first debit once,
// each mandate listed once, every debit converted or refused with its reason.
TEST_F(MandateProcessTest, TwoRunsWithOneKilledLoseAndRepeatNoFirstDebit) {
    constexpr int kCustomers = 20000;
    const fs::path csv = sepa / "Lastschriften.csv";
    writeDebits(csv, kCustomers);
    auto first = start(controlFile("A", csv));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool storing = false;
    while (!storing && first->running() && std::chrono::steady_clock::now() < until) {
        for (const auto& e : fs::directory_iterator(sepa))
            if (e.path().filename().string().rfind(".A-Mandate.csv.tmp-", 0) == 0 &&
                fs::file_size(e.path()) > 0)
                storing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(storing) << "the first run ended before the second started";
    auto second = start(controlFile("B", csv));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(first->running()) << "the first run ended before it could be killed";
    first->kill();
    ASSERT_EQ(second->wait(std::chrono::seconds(300)), 0) << second->stderrText();
    auto third = start(controlFile("C", csv));
    ASSERT_EQ(third->wait(std::chrono::seconds(300)), 0) << third->stderrText();

    EXPECT_FALSE(fs::exists(sepa / "A.xml"));
    EXPECT_FALSE(fs::exists(sepa / "A-Mandate.csv"));
    std::map<std::string, int> firstDebits, listed;
    size_t refusedBySecond = 0;
    for (const char* n : {"B", "C"}) {
        for (const auto& [ref, s] : sequences(sepa / (std::string(n) + ".xml")))
            firstDebits[ref] += s == "FRST";
        for (const auto& l : readAnsiLines(sepa / (std::string(n) + "-Mandate.csv")))
            ++listed[l.substr(0, l.find(';'))];
    }
    for (const auto& l : readAnsiLines(sepa / "B-Fehler.txt"))
        refusedBySecond += l.find("wird gerade von einem anderen Lauf") != std::string::npos;
    EXPECT_EQ(sequences(sepa / "B.xml").size() + refusedBySecond, static_cast<size_t>(kCustomers));
    EXPECT_EQ(sequences(sepa / "C.xml").size(), static_cast<size_t>(kCustomers));
    EXPECT_EQ(firstDebits.size(), static_cast<size_t>(kCustomers));
    for (const auto& [ref, n] : firstDebits)
        ASSERT_EQ(n, 1) << ref;
    EXPECT_EQ(listed.size(), static_cast<size_t>(kCustomers));
    for (const auto& [customer, n] : listed)
        ASSERT_EQ(n, 1) << customer;
    EXPECT_EQ(storedKeys().size(), static_cast<size_t>(kCustomers));
}

// Debit of a document: mandate reference and sequence type, by debtor name.
std::map<std::string, std::pair<std::string, std::string>> debitsByName(const fs::path& xml) {
    std::map<std::string, std::pair<std::string, std::string>> r;
    pugi::xml_document doc;
    if (!doc.load_file(xml.c_str()))
        return r;
    for (pugi::xml_node block : doc.child("Document").child("CstmrDrctDbtInitn").children("PmtInf"))
        for (pugi::xml_node tx : block.children("DrctDbtTxInf"))
            r[tx.child("Dbtr").child_value("Nm")] = {
                tx.child("DrctDbtTx").child("MndtRltdInf").child_value("MndtId"),
                block.child("PmtTpInf").child_value("SeqTp")};
    return r;
}

TEST_F(MandateProcessTest, TheClientsDebitsWithoutReferencesGetMandatesListedPrintedAndKept) {
    struct Line {
        const char* name;
        const char* customer;
        const char* mandate;
    };
    const Line lines[] = {{"Anna", "K300", ""},  // new customer, no reference
                          {"Bert", "", ""},      // neither
                          {"Carl", "k300", ""},  // the same customer as Anna
                          {"Dora", "K400", "VM-400"}};
    std::vector<std::string> csvLines;
    for (const auto& l : lines) {
        ClientDebit d;
        d.name = l.name;
        d.mandate = l.mandate;
        d.columns[17] = l.customer;
        csvLines.push_back(ClientDebitLine(d));
    }
    const fs::path csv = sepa / "Lastschriften.csv";
    testing::writeAnsiLines(csv, csvLines);
    const fs::path ini = controlFile("A", csv);
    IniFile(ini).writeString("SEPA", "FIRMA-NAME", "Schützenverein Musterdorf");

    using Debits = std::map<std::string, std::pair<std::string, std::string>>;
    struct Round {
        Debits debits;
        size_t listed;
    };
    // The counter goes on with every generated reference, Anna's and Carl's too.
    const Round rounds[] = {{{{"Anna", {"MandatK300", "FRST"}},
                              {"Bert", {"Mandat2", "RCUR"}},
                              {"Carl", {"MandatK300", "RCUR"}},
                              {"Dora", {"VM-400", "FRST"}}},
                             2},
                            {{{"Anna", {"MandatK300", "RCUR"}},
                              {"Bert", {"Mandat2", "RCUR"}},
                              {"Carl", {"MandatK300", "RCUR"}},
                              {"Dora", {"VM-400", "RCUR"}}},
                             0}};
    for (const auto& round : rounds) {
        auto run = start(ini);
        ASSERT_EQ(run->wait(std::chrono::seconds(120)), 0) << run->stderrText();
        EXPECT_EQ(debitsByName(sepa / "A.xml"), round.debits);
        EXPECT_EQ(testing::schemaErrors(sepa / "A.xml", "pain.008.003.02.xsd"), "");
        EXPECT_EQ(storedKeys(), (std::map<std::string, int>{{"\x01K300", 1}, {"\x01K400", 1}}));
        auto list = readAnsiLines(sepa / "A-Mandate.csv");
        ASSERT_EQ(list.size(), round.listed);
        if (round.listed == 0)
            continue;
        EXPECT_EQ(list[0].rfind("K300;Anna;" + testing::kDebtorIban +
                                    ";BYLADEM1001;MandatK300;"
                                    "15.01.2020;",
                                0),
                  0u)
            << list[0];
        EXPECT_EQ(list[1].rfind("K400;Dora;", 0), 0u) << list[1];
        const std::string forms = utf8(testing::readBytes(sepa / "A-Mandate.txt"));
        EXPECT_NE(forms.find("Mandatsreferenz:" + std::string(19, ' ') + "MandatK300\r\n"),
                  std::string::npos);
        EXPECT_NE(forms.find("Ich ermächtige Schützenverein Musterdorf"), std::string::npos);
        EXPECT_NE(forms.find("Kontoinhaber:       Anna\r\n"), std::string::npos);
        EXPECT_EQ(std::count(forms.begin(), forms.end(), '\f'), 2);
    }
}

// The temporary folders of runs in TMPDIR and the files written beside the
// outputs under temporary names.
struct Leftovers {
    std::vector<fs::path> folders, beside;
};
// The folders with what each holds, for a failure's text.
std::string describe(const std::vector<fs::path>& folders) {
    std::string d;
    for (const auto& f : folders) {
        d += f.filename().string() + ":";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(f, ec))
            d += " " + e.path().filename().string();
        d += "\n";
    }
    return d;
}
Leftovers leftovers(const fs::path& temp, const fs::path& outputs) {
    Leftovers l;
    for (const auto& e : fs::directory_iterator(temp))
        if (e.path().filename().string().rfind("Zahllauf-", 0) == 0)
            l.folders.push_back(e.path());
    for (const auto& e : fs::directory_iterator(outputs))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            l.beside.push_back(e.path());
    return l;
}

TEST_F(MandateProcessTest, KilledRunsLeaveNoTemporaryFilesBehindTheNextRunAndSparePartners) {
    const fs::path small = sepa / "Klein.csv", large = sepa / "Gross.csv";
    writeDebits(small, 3000);
    writeDebits(large, 60000);
    // Two runs working beside the killed ones the whole time, each with its own store.
    std::vector<std::unique_ptr<ymo::test::ChildProcess>> partners;
    for (const char* n : {"P", "Q"}) {
        fs::path ini = controlFile(n, large);
        IniFile(ini).writeString("SEPA", "DATENBANK",
                                 (store / (std::string(n) + "Kunden")).string());
        partners.push_back(start(ini));
    }
    // The partners' folders exist before the first killed run starts, so a folder
    // that appears while a run is started is that run's own.
    for (int i = 0; i < 3000 && leftovers(out.path(), sepa).folders.size() < partners.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const fs::path ini = controlFile("A", small);
    int killedWithFiles = 0;
    for (int i = 0; i < 20; ++i) {
        const auto before = leftovers(out.path(), sepa).folders;
        auto run = start(ini);
        // Killed at a different moment each time, mostly while it writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * i % 400));
        if (!run->running())
            continue;
        for (const auto& f : leftovers(out.path(), sepa).beside)
            killedWithFiles += f.filename().string().rfind(".A", 0) == 0;
        if (i % 4 == 3) {
            // Ended from outside: the run takes its temporary files with it.
            std::vector<fs::path> own;
            for (const auto& f : leftovers(out.path(), sepa).folders)
                if (std::find(before.begin(), before.end(), f) == before.end())
                    own.push_back(f);
            ::kill(run->pid(), SIGTERM);
            // A run that finished its work as the signal came ends normally.
            const int code = run->wait(std::chrono::seconds(30));
            EXPECT_TRUE(code == 128 + SIGTERM || code == 0) << code;
            for (const auto& f : own)
                EXPECT_FALSE(fs::exists(f)) << describe({f});
        } else {
            run->kill();
        }
    }
    EXPECT_GT(killedWithFiles, 0) << "no run was killed while it wrote";
    auto last = start(ini);
    ASSERT_EQ(last->wait(std::chrono::seconds(120)), 0) << last->stderrText();

    // What is left is the partners': their folders, their files. Counted before the
    // listing: a partner that ends in between takes its folder with it.
    size_t partnersRunning = 0;
    for (auto& p : partners)
        partnersRunning += p->running();
    const Leftovers l = leftovers(out.path(), sepa);
    EXPECT_LE(l.folders.size(), partnersRunning) << describe(l.folders);
    for (const auto& f : l.beside) {
        const std::string name = f.filename().string();
        EXPECT_TRUE(name.rfind(".P", 0) == 0 || name.rfind(".Q", 0) == 0) << name;
    }
    EXPECT_EQ(debitsByName(sepa / "A.xml").size(), 3000u);

    for (auto& p : partners)
        ASSERT_EQ(p->wait(std::chrono::seconds(300)), 0) << p->stderrText();
    for (const char* n : {"P", "Q"}) {
        auto log = readAnsiLines(sepa / n / "Lauf.log");
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "60.000 Lastschriften wurde(n) erfolgreich umgesetzt."),
                  log.end())
            << n << ": " << (log.empty() ? "" : log.back());
        EXPECT_EQ(readAnsiLines(sepa / (std::string(n) + "-Mandate.csv")).size(), 60000u) << n;
    }
    const Leftovers after = leftovers(out.path(), sepa);
    EXPECT_TRUE(after.folders.empty()) << describe(after.folders);
    EXPECT_TRUE(after.beside.empty());
}

}  // namespace
}  // namespace ymo::converter
