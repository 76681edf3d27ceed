// Debits per second of job CSV: a run of the converter in an installation's
// SEPA folder with the installed Lastschrift.ini on a CSV of 100,000 debits of
// one creditor as the client's direct-debit run writes them (26 fields per
// line), first and recurring debits of several banks, against the Bundesbank's
// bank-code file. The run covers reading and checking the lines, the protocols,
// the temporary payment file and its sort, and writing the pain.008; side by
// side with a plain pugixml loop writing the same document (goal: at most 3x).

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "converter/core/IbanDerivation.h"
#include "converter/core/PartyFiles.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/PaymentSort.h"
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

// A run of the job's conversion on its own, set up as the main routine sets
// it up; the protocols closed and the record store left by finish().
class ConversionSetup {
  public:
    ConversionSetup(Installation& inst, JobRoutines& jobs)
        : run_({"Zahllauf", (inst.sepa / "Lastschrift.ini").string()}, inst.sepa, jobs) {
        run_.StartUpSettings();
        run_.ReadControlFile();
        RunContext& ctx = run_.context();
        InitRecordStore(ctx.store, false);
        ctx.bank.setDataFolder(pathToAnsi(inst.sepa));
        ctx.bank.OpenBlzDat();
        ctx.bank.OpenSepaDat();
        ctx.prog.tempFolder = pathToAnsi(inst.sepa / "Temp") + "/";
        ctx.log.WriteResultProtocol(kJobCsv, kDirectionDirectDebit);
        ctx.log.WriteErrorProtocol(kJobCsv, kDirectionDirectDebit);
    }
    RunContext& context() { return run_.context(); }
    void finish() {
        run_.context().log.closeResultAndError();
        ExitRecordStore(run_.context().store);
    }

  private:
    ZahllaufRun run_;
};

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
        ConversionSetup setup(inst, jobs);
        RunContext& ctx = setup.context();
        state.ResumeTiming();
        converted = RunCsvConversion(ctx) && ctx.totals.slot[2] == 0;
        state.PauseTiming();
        setup.finish();
        state.ResumeTiming();
    }
    fs::current_path(start);
    if (!converted)
        state.SkipWithError("the job did not convert every debit");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

// The payment file the job's conversion leaves, sorted (made once).
fs::path convertedPaymentFile() {
    Installation& inst = installation();
    const fs::path file = inst.sepa / "Temp" / "xml.tmp";
    if (!fs::exists(file)) {
        fs::path start = fs::current_path();
        fs::current_path(inst.sepa);
        JobRoutines jobs;
        RegisterBuiltInJobs(jobs);
        ConversionSetup setup(inst, jobs);
        RunCsvConversion(setup.context());
        setup.finish();
        fs::current_path(start);
    }
    return file;
}

// A breakdown of the job: the sort of its payment file alone, on the records
// in the order the conversion writes them (by running number). The conversion
// pass is BM_CsvConversionWithoutWriter less this.
void BM_CsvPaymentFileSort(benchmark::State& state) {
    const fs::path sorted = convertedPaymentFile();
    const fs::path unsorted = sorted.parent_path() / "unsorted.tmp";
    const fs::path work = sorted.parent_path() / "sort.tmp";
    {
        std::vector<PaymentRecord> records;
        PaymentFileReader in;
        in.Open(sorted);
        PaymentRecord r;
        while (in.Next(r))
            records.push_back(r);
        std::stable_sort(
            records.begin(), records.end(),
            [](const PaymentRecord& a, const PaymentRecord& b) { return a.SeqNo < b.SeqNo; });
        PaymentFileWriter out;
        out.Create(unsorted);
        for (const auto& record : records)
            out.Append(record);
        out.Close();
    }
    bool sortedOk = true;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(unsorted, work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        sortedOk = SortPaymentFile(work) && sortedOk;
    }
    fs::remove(unsorted);
    fs::remove(work);
    if (!sortedOk)
        state.SkipWithError("the sort failed");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

// A breakdown of the pain writer's part: reading the job's payment file record
// by record, as the writer does.
void BM_CsvPaymentFileReading(benchmark::State& state) {
    const fs::path file = convertedPaymentFile();
    int64_t read = 0;
    for (auto _ : state) {
        PaymentFileReader in;
        in.Open(file);
        PaymentRecord r;
        read = 0;
        while (in.Next(r))
            ++read;
        benchmark::DoNotOptimize(r);
    }
    if (read != kDebits)
        state.SkipWithError("the payment file does not hold every debit");
    state.SetItemsProcessed(state.iterations() * kDebits);
}

// The yardstick: a plain pugixml loop writing a pain.008 of the same debits
// (two blocks by sequence type, the same elements per debit) and saving it.
void BM_PlainPugixmlLoop(benchmark::State& state) {
    Installation& inst = installation();
    const char* banks[][2] = {{"37040044", "COBADEFFXXX"},
                              {"12030000", "BYLADEM1001"},
                              {"50010517", "INGDDEFFXXX"},
                              {"10050000", "BELADEBEXXX"}};
    for (auto _ : state) {
        pugi::xml_document doc;
        auto d = doc.append_child("Document");
        d.append_attribute("xmlns") = "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02";
        auto msg = d.append_child("CstmrDrctDbtInitn");
        auto hdr = msg.append_child("GrpHdr");
        hdr.append_child("MsgId").text() = "CSVBatch-1";
        hdr.append_child("CreDtTm").text() = "2025-04-17T10:20:30";
        hdr.append_child("NbOfTxs").text() = kDebits;
        hdr.append_child("InitgPty").append_child("Nm").text() = "Schuetzenverein Musterdorf";
        pugi::xml_node blocks[2];
        for (int b = 0; b < 2; ++b) {
            auto pmt = blocks[b] = msg.append_child("PmtInf");
            pmt.append_child("PmtInfId").text() = b == 0 ? "CSVBatch-P1" : "CSVBatch-P2";
            pmt.append_child("PmtMtd").text() = "DD";
            auto tp = pmt.append_child("PmtTpInf");
            tp.append_child("SvcLvl").append_child("Cd").text() = "SEPA";
            tp.append_child("LclInstrm").append_child("Cd").text() = "CORE";
            tp.append_child("SeqTp").text() = b == 0 ? "FRST" : "RCUR";
            pmt.append_child("ReqdColltnDt").text() = "2025-04-24";
            pmt.append_child("Cdtr").append_child("Nm").text() = "Schuetzenverein Musterdorf";
            pmt.append_child("CdtrAcct").append_child("Id").append_child("IBAN").text() =
                "DE89370400440532013000";
            pmt.append_child("CdtrAgt").append_child("FinInstnId").append_child("BIC").text() =
                "COBADEFFXXX";
        }
        for (int i = 0; i < kDebits; ++i) {
            const char* const* b = banks[i % 4];
            char account[11];
            std::snprintf(account, sizeof account, "%010d", 1000000 + i);
            auto tx = blocks[i % 10 == 0 ? 0 : 1].append_child("DrctDbtTxInf");
            tx.append_child("PmtId").append_child("EndToEndId").text() =
                ("CSVBatch-E" + std::to_string(i)).c_str();
            auto amt = tx.append_child("InstdAmt");
            amt.append_attribute("Ccy") = "EUR";
            amt.text() = (std::to_string(12 + i % 90) + ".50").c_str();
            auto mandate = tx.append_child("DrctDbtTx").append_child("MndtRltdInf");
            mandate.append_child("MndtId").text() = ("VM-" + std::to_string(i)).c_str();
            mandate.append_child("DtOfSgntr").text() = "2020-01-15";
            tx.append_child("DbtrAgt").append_child("FinInstnId").append_child("BIC").text() = b[1];
            tx.append_child("Dbtr").append_child("Nm").text() =
                ("Mitglied " + std::to_string(i)).c_str();
            tx.append_child("DbtrAcct").append_child("Id").append_child("IBAN").text() =
                GermanIban(b[0], account).c_str();
            tx.append_child("RmtInf").append_child("Ustrd").text() =
                ("Mitgliedsbeitrag 2025 Rechnung " + std::to_string(i)).c_str();
        }
        doc.save_file((inst.sepa / "Plain.xml").c_str(), "  ");
    }
    state.SetItemsProcessed(state.iterations() * kDebits);
}

// A file of one 10 MB line without a line end: refused as too long, the whole
// run (goal: under a second).
void BM_TenMegabyteLineRefused(benchmark::State& state) {
    Installation& inst = installation();
    const fs::path big = inst.sepa / "Riesig.csv";
    std::ofstream(big, std::ios::binary) << std::string(10 << 20, 'x');
    std::ifstream in(inst.sepa / "Lastschrift.ini", std::ios::binary);
    std::string control((std::istreambuf_iterator<char>(in)), {});
    size_t at = control.find("Input-File=");
    control.replace(at, control.find("\r\n", at) - at, "Input-File=" + big.string());
    at = control.find("LOGFILE=");
    control.replace(at, control.find("\r\n", at) - at, "LOGFILE=Riesig.log");
    std::ofstream(inst.sepa / "Riesig.ini", std::ios::binary) << control;
    fs::path start = fs::current_path();
    fs::current_path(inst.sepa);
    JobRoutines jobs;
    RegisterBuiltInJobs(jobs);
    for (auto _ : state) {
        ZahllaufRun run({"Zahllauf", (inst.sepa / "Riesig.ini").string()}, inst.sepa, jobs);
        run.run();
    }
    fs::current_path(start);
    std::ifstream log(inst.sepa / "Riesig.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), {});
    if (text.find("1 Lastschrift war(en) fehlerhaft.") == std::string::npos)
        state.SkipWithError("the line was not refused");
}

}  // namespace

BENCHMARK(BM_TenMegabyteLineRefused)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlainPugixmlLoop)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvConversionWithoutWriter)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvDirectDebits)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvPaymentFileSort)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CsvPaymentFileReading)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
