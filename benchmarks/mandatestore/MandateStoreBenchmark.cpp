// What the mandate store costs job CSV: the whole run as the client starts it
// (installed Lastschrift.ini, 100,000 debits without mandate references, 60,000
// customers) once without a store, once with a new, empty store each time (every
// customer new: 60,000 mandates stored, listed and printed) and once with the
// store of the run before (every customer known). Goal: the new store within 3x
// the run without one. Run with --benchmark_repetitions=5 and compare medians.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/IbanDerivation.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/ZahllaufRun.h"

namespace fs = std::filesystem;
using namespace ymo::converter;

namespace {

constexpr int kDebits = 100'000;
// Debits are dealt out by i % kCustomers, so customers 0 to 39,999 have two debits and the
// remaining 20,000 have one.
constexpr int kCustomers = 60'000;

// Builds a SEPA folder of its own with bank data, two control files and the debit file. All three
// benchmarks share it, so what one run leaves there is seen by the next.
struct Installation {
    fs::path sepa;
    Installation() {
        // The process id keeps benchmarks running at the same time out of each other's folders.
        sepa = fs::temp_directory_path() / ("mandatestore-benchmark-" + std::to_string(::getpid()));
        fs::create_directories(sepa / "Temp");
        fs::create_directories(sepa / "Mandate");
        fs::path source = YMO_SOURCE_DIR;
        auto entries = LoadBundesbankFile(source / "tests/converter/data/bundesbank_blz_2019.txt");
        WriteBlzDat(sepa, entries);
        WriteSepaDat(sepa, SepaBanksFromBlz(entries, 3), {}, {}, 3);

        std::ifstream in(source / "converter/install/Lastschrift.ini", std::ios::binary);
        const std::string installed((std::istreambuf_iterator<char>(in)), {});
        for (const bool withStore : {false, true}) {
            std::string control = installed;
            // Replaces the value from the key up to the end of its line. The key must already be
            // in the installed file, and its line must end in CR LF.
            auto set = [&control](const std::string& key, const std::string& value) {
                size_t at = control.find(key + "=");
                size_t end = control.find("\r\n", at);
                control.replace(at, end - at, key + "=" + value);
            };
            set("Input-File", (sepa / "Lastschrift1.csv").string());
            set("XML-Datei-Last", (sepa / "Lastschrift1.xml").string());
            // Appended, not replaced, so the installed text has to end with a line break.
            control += "TEMPPFAD=" + (sepa / "Temp").string() + "\r\n";
            if (withStore)
                control += "DATENBANK=" + (sepa / "Mandate" / "Kunden").string() + "\r\n" +
                           "FIRMA-NAME=Schuetzenverein Musterdorf\r\n";
            // The two files differ only in the DATENBANK and FIRMA-NAME lines, so the difference
            // in run time is that of the store.
            std::ofstream(sepa / (withStore ? "MitMandaten.ini" : "OhneMandate.ini"),
                          std::ios::binary)
                << control;
        }

        struct Bank {
            const char* code;
            const char* bic;
        };
        const Bank banks[] = {{"37040044", "COBADEFFXXX"},
                              {"12030000", "BYLADEM1001"},
                              {"50010517", "INGDDEFFXXX"},
                              {"10050000", "BELADEBEXXX"}};
        std::ofstream out(sepa / "Lastschrift1.csv", std::ios::binary);
        for (int i = 0; i < kDebits; ++i) {
            const int customer = i % kCustomers;
            // The bank follows from the customer number, so both debits of a customer carry the
            // same account and IBAN. Customer 40001 gets 40001 % 4 = 1, the second bank.
            const Bank& b = banks[customer % 4];
            // Ten digits and the terminating zero; the last customer, 59,999, becomes 0001059999.
            char account[11];
            std::snprintf(account, sizeof account, "%010d", 1000000 + customer);
            std::string iban = GermanIban(b.code, account);
            out << ansi("Schützenverein Musterdorf 1850 e.V.")
                << ";37040044;0532013000;COBADEFFXXX;DE89370400440532013000;"
                << "Mitglied " << customer << ';' << b.code << ';' << account << ';' << b.bic
                << ';' << iban << ';' << (12 + i % 90) << ",5;Mitgliedsbeitrag 2025 Rechnung "
                << i << ";DE98ZZZ09999999999;RCUR;;;K" << customer
                << ";;;;;;;;;24042025\r\n";
        }
    }
    // The error code overload keeps a failed removal from throwing out of a destructor.
    ~Installation() {
        std::error_code ec;
        fs::remove_all(sepa, ec);
    }
    // The names follow from the DATENBANK value, the path ending in Kunden. Files that do not
    // exist are no error, as before the very first run.
    void removeStore() {
        std::error_code ec;
        for (const char* f : {"Kunden.dat", "Kunden.idx", "Kunden.dat-journal"})
            fs::remove(sepa / "Mandate" / f, ec);
    }
    // The expected number of listed mandates depends on the case, so the caller passes it. A
    // missing Mandate.csv counts as zero lines, because reading a stream that did not open ends at
    // once.
    bool converted(size_t listed) const {
        std::ifstream log(sepa / "LastschriftLogFile.log", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(log)), {});
        std::ifstream csv(sepa / "Mandate" / "Mandate.csv", std::ios::binary);
        size_t lines = 0;
        for (std::string l; std::getline(csv, l);)
            ++lines;
        return text.find("0 Lastschriften war(en) fehlerhaft.") != std::string::npos &&
               fs::exists(sepa / "Lastschrift1.xml") && lines == listed;
    }
};

// Built on first use, outside the timed loops, and removed when the process ends.
Installation& installation() {
    static Installation inst;
    return inst;
}

void runOnce(Installation& inst, const char* control) {
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    ZahllaufRun run({"Zahllauf", (inst.sepa / control).string()}, inst.sepa, jobs);
    run.run();
}

void BM_DebitsWithoutStore(benchmark::State& state) {
    Installation& inst = installation();
    // The current directory belongs to the whole process, so it is put back after the loop.
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    for (auto _ : state)
        runOnce(inst, "OhneMandate.ini");
    fs::current_path(start);
    if (!inst.converted(0))
        state.SkipWithError("the run did not convert every debit");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

void BM_DebitsOfNewCustomersWithStore(benchmark::State& state) {
    Installation& inst = installation();
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, only the first iteration would meet new customers; the removal itself is
        // not timed.
        inst.removeStore();
        state.ResumeTiming();
        runOnce(inst, "MitMandaten.ini");
    }
    fs::current_path(start);
    // One mandate per customer is expected, 60,000, although there are 100,000 debits.
    if (!inst.converted(kCustomers))
        state.SkipWithError("the run did not convert every debit and list every mandate");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

void BM_DebitsOfKnownCustomersWithStore(benchmark::State& state) {
    Installation& inst = installation();
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    inst.removeStore();
    // An untimed run fills the store, so already the first timed run finds every customer.
    runOnce(inst, "MitMandaten.ini");
    for (auto _ : state)
        runOnce(inst, "MitMandaten.ini");
    fs::current_path(start);
    // Known customers add nothing to the list, so the file has to be empty after the last run.
    if (!inst.converted(0))
        state.SkipWithError("the run did not convert every debit");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

}  // namespace

// Without UseRealTime the item rate is based on CPU time, not on elapsed time.
BENCHMARK(BM_DebitsWithoutStore)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DebitsOfNewCustomersWithStore)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DebitsOfKnownCustomersWithStore)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
