// Debits per second of job CSV: a run of the converter in an installation's
// SEPA folder with the installed Lastschrift.ini on a CSV of 100,000 debits of
// one creditor as the client's direct-debit run writes them (26 fields per
// line), first and recurring debits of several banks, against the Bundesbank's
// bank-code file. The run covers reading and checking the lines, the protocols,
// the temporary payment file and its sort, and writing the pain.008.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/IbanDerivation.h"
#include "converter/core/PartyFiles.h"
#include "converter/jobs/JobCsv.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/ZahllaufRun.h"

namespace fs = std::filesystem;
using namespace ymo::converter;

namespace {

constexpr int kDebits = 100'000;

struct Installation {
    fs::path sepa;
    Installation() {
        sepa = fs::temp_directory_path() / ("csvjob-benchmark-" + std::to_string(::getpid()));
        fs::create_directories(sepa / "Temp");
        fs::path source = YMO_SOURCE_DIR;
        auto entries = LoadBundesbankFile(source / "tests/converter/data/bundesbank_blz_2019.txt");
        WriteBlzDat(sepa, entries);
        WriteSepaDat(sepa, SepaBanksFromBlz(entries, 3), {}, {}, 3);

        // The installed control file with the two keys the client sets.
        std::ifstream in(source / "converter/install/Lastschrift.ini", std::ios::binary);
        std::string control((std::istreambuf_iterator<char>(in)), {});
        auto set = [&control](const std::string& key, const std::string& value) {
            size_t at = control.find(key + "=");
            size_t end = control.find("\r\n", at);
            control.replace(at, end - at, key + "=" + value);
        };
        set("Input-File", (sepa / "Lastschrift1.csv").string());
        set("XML-Datei-Last", (sepa / "Lastschrift1.xml").string());
        control += "TEMPPFAD=" + (sepa / "Temp").string() + "\r\n";
        std::ofstream(sepa / "Lastschrift.ini", std::ios::binary) << control;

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
            const Bank& b = banks[i % 4];
            char account[11];
            std::snprintf(account, sizeof account, "%010d", 1000000 + i);
            std::string iban = GermanIban(b.code, account);
            out << ansi("Schützenverein Musterdorf 1850 e.V.")
                << ";37040044;0532013000;COBADEFFXXX;DE89370400440532013000;"
                << "Mitglied " << i << ';' << b.code << ';' << account << ';' << b.bic << ';'
                << iban << ';' << (12 + i % 90) << ",5;Mitgliedsbeitrag 2025 Rechnung " << i
                << ";DE98ZZZ09999999999;" << (i % 10 == 0 ? "FRST" : "RCUR") << ";VM-" << i
                << ";15012020;;;;;;;;;;24042025\r\n";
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

void BM_CsvDirectDebits(benchmark::State& state) {
    Installation& inst = installation();
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    for (auto _ : state) {
        ZahllaufRun run({"Zahllauf", (inst.sepa / "Lastschrift.ini").string()}, inst.sepa, jobs);
        run.run();
    }
    fs::current_path(start);
    std::ifstream log(inst.sepa / "LastschriftLogFile.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), {});
    if (text.find("0 Lastschriften war(en) fehlerhaft.") == std::string::npos ||
        !fs::exists(inst.sepa / "Lastschrift1.xml"))
        state.SkipWithError("the run did not convert every debit");
    // Reported as items_per_second: debits (rows) per second.
    state.SetItemsProcessed(state.iterations() * kDebits);
}

// The job's own part alone: reading and checking the lines, the protocols and
// the sorted temporary payment file, without the pain writer.
void BM_CsvConversionWithoutWriter(benchmark::State& state) {
    Installation& inst = installation();
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    bool converted = false;
    for (auto _ : state) {
        state.PauseTiming();
        ZahllaufRun run({"Zahllauf", (inst.sepa / "Lastschrift.ini").string()}, inst.sepa, jobs);
        run.StartUpSettings();
        run.ReadControlFile();
        RunContext& ctx = run.context();
        InitRecordStore(ctx.store, false);
        ctx.bank.setDataFolder(pathToAnsi(inst.sepa));
        ctx.bank.OpenBlzDat();
        ctx.bank.OpenSepaDat();
        ctx.prog.tempFolder = pathToAnsi(inst.sepa / "Temp") + "/";
        ctx.log.WriteResultProtocol(kJobCsv, kDirectionDirectDebit);
        ctx.log.WriteErrorProtocol(kJobCsv, kDirectionDirectDebit);
        state.ResumeTiming();
        converted = RunCsvConversion(ctx) && ctx.totals.slot[2] == 0;
        state.PauseTiming();
        ctx.log.closeResultAndError();
        ExitRecordStore(ctx.store);
        state.ResumeTiming();
    }
    fs::current_path(start);
    if (!converted)
        state.SkipWithError("the job did not convert every debit");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

}  // namespace

BENCHMARK(BM_CsvConversionWithoutWriter)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvDirectDebits)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
