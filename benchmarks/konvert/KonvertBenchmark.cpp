// Accounts per second of job KONVERT: a run of the converter in an installation's
// SEPA folder with the installed Konvert.ini (bank names in Converted.csv) on a
// Konvert.csv of 1,000,000 accounts as the client writes them, against the
// Bundesbank's bank-code file. A second case leaves the bank names out, which
// shows what their look-up costs.

#include <benchmark/benchmark.h>
#ifdef YMO_HAVE_KTOBLZCHECK
#include <ktoblzcheck.h>
#endif
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/ZahllaufRun.h"

namespace fs = std::filesystem;
using namespace ymo::converter;

namespace {

constexpr int kAccounts = 1'000'000;

struct Installation {
    fs::path sepa;
    Installation() {
        sepa = fs::temp_directory_path() / ("konvert-benchmark-" + std::to_string(::getpid()));
        fs::create_directories(sepa / "Temp");
        fs::path source = YMO_SOURCE_DIR;
        auto entries = LoadBundesbankFile(source / "tests/converter/data/bundesbank_blz_2019.txt");
        WriteBlzDat(sepa, entries);
        WriteSepaDat(sepa, SepaBanksFromBlz(entries, 3), {}, {}, 3);
        fs::copy_file(source / "converter/install/Konvert.ini", sepa / "Konvert.ini");

        // A quarter known-good accounts, the rest random accounts of random banks
        // (most of them fail their check digits, as typed-in data would not).
        std::vector<std::string> codes;
        for (const auto& e : entries)
            if (e.suffix == 1)
                codes.push_back(std::to_string(e.record.bankCode));
        std::mt19937_64 rng(7);
        std::ofstream out(sepa / "Konvert.csv", std::ios::binary);
        for (int i = 0; i < kAccounts; ++i) {
            if (i % 4 == 0)
                out << "37040044;532013000;;;\r\n";
            else
                out << codes[rng() % codes.size()] << ';' << 1000 + rng() % 9999999000ULL
                    << ";;;\r\n";
        }
    }
    ~Installation() {
        std::error_code ec;
        fs::remove_all(sepa, ec);
    }
};

Installation& installation() {
    static Installation inst;
    return inst;
}

void runKonvert(benchmark::State& state, const char* controlFile) {
    Installation& inst = installation();
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    if (std::string(controlFile) != "Konvert.ini") {
        std::ifstream in(inst.sepa / "Konvert.ini", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        text.replace(text.find("KONVERT-BANK-NAME=1"), 19, "KONVERT-BANK-NAME=0");
        std::ofstream(inst.sepa / controlFile, std::ios::binary) << text;
    }
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    for (auto _ : state) {
        ZahllaufRun run({"Zahllauf", (inst.sepa / controlFile).string()}, inst.sepa, jobs);
        run.run();
    }
    fs::current_path(start);
    if (fs::file_size(inst.sepa / "Converted.csv") == 0)
        state.SkipWithError("no Converted.csv");
    // Reported as items_per_second: accounts (rows) per second.
    state.SetItemsProcessed(state.iterations() * kAccounts);
}

void BM_KonvertClientControlFile(benchmark::State& state) {
    runKonvert(state, "Konvert.ini");
}
void BM_KonvertWithoutBankNames(benchmark::State& state) {
    runKonvert(state, "KonvertOhneNamen.ini");
}

}  // namespace

#ifdef YMO_HAVE_KTOBLZCHECK
// The yardstick: a plain loop over the same file checking each account with
// ktoblzcheck (its own bank table) and writing one result line per account.
void BM_KtoblzcheckLoop(benchmark::State& state) {
    Installation& inst = installation();
    static AccountNumberCheck kt;
    for (auto _ : state) {
        std::ifstream in(inst.sepa / "Konvert.csv", std::ios::binary);
        std::ofstream out(inst.sepa / "Kt.csv", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            size_t semi = line.find(';');
            std::string bank = line.substr(0, semi);
            std::string account = line.substr(semi + 1, line.find(';', semi + 1) - semi - 1);
            out << bank << ';' << account << ';' << static_cast<int>(kt.check(bank, account))
                << "\r\n";
        }
    }
    state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_KtoblzcheckLoop)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

BENCHMARK(BM_KonvertClientControlFile)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_KonvertWithoutBankNames)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
