// The mandate store shared by real Zahllauf processes: four runs started
// together on one store (new at the start, in a folder whose name holds "#",
// "?" and "%") give every customer one mandate and convert every debit once; a
// run killed half-way leaves every mandate it created to the next run's list,
// forms and first debits.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <memory>
#include <thread>

#include "converter/core/RecordStore.h"
#include "platform/ini/IniFile.h"
#include "tests/converter/csv/CsvTestSupport.h"
#include "tests/converter/konvert/KonvertTestSupport.h"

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

    std::unique_ptr<ymo::test::ChildProcess> start(const fs::path& ini) {
        return std::make_unique<ymo::test::ChildProcess>(
            sepa / "Zahllauf", std::vector<std::string>{ini.filename().string()}, sepa, out.path(),
            std::vector<std::string>{"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30",
                                     "TMPDIR=" + out.path().string()});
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

TEST_F(MandateProcessTest, FourRunsAtOnceGiveEachCustomerOneMandateAndConvertEveryDebitOnce) {
    constexpr int kCustomers = 60;
    const fs::path csv = sepa / "Lastschriften.csv";
    writeDebits(csv, kCustomers);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(store);
        fs::create_directories(store);
        std::vector<std::string> names = {"A", "B", "C", "D"};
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
        std::map<std::string, int> listed;
        int firstDebits = 0;
        for (const auto& n : names) {
            auto log = readAnsiLines(sepa / n / "Lauf.log");
            for (const auto& l : log)
                EXPECT_EQ(l.rfind(" 24 ", 0), std::string::npos) << n << ": " << l;
            EXPECT_NE(std::find(log.begin(), log.end(),
                                std::to_string(kCustomers) +
                                    " Lastschriften wurde(n) erfolgreich umgesetzt."),
                      log.end())
                << n;
            EXPECT_NE(std::find(log.begin(), log.end(), "0 Lastschriften war(en) fehlerhaft."),
                      log.end())
                << n;
            for (const auto& l : readAnsiLines(sepa / (n + "-Mandate.csv")))
                ++listed[l.substr(0, l.find(';'))];
            auto seq = sequences(sepa / (n + ".xml"));
            EXPECT_EQ(seq.size(), static_cast<size_t>(kCustomers)) << n;
            for (const auto& [ref, s] : seq)
                firstDebits += s == "FRST";
        }
        EXPECT_EQ(listed.size(), static_cast<size_t>(kCustomers));
        for (const auto& [customer, n] : listed)
            EXPECT_EQ(n, 1) << customer;
        EXPECT_EQ(firstDebits, kCustomers);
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
                fs::file_size(e.path()) > 0)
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

}  // namespace
}  // namespace ymo::converter
