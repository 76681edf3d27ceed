// The pain writer entry from a sorted payment file of 1,000, 10,000 and 100,000
// direct debits to one pain.008: payments per second and the peak of memory the
// run allocates (the XML document is built in memory before it is saved).
//
// Peak memory is counted by the program's own allocation functions (operator new
// and pugixml's allocator), from the start of each run to its end, so each size
// reports its own peak; "peak_bytes_per_payment" should stay within a few
// kilobytes, and the time per payment should stay flat from 1,000 to 100,000.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/PaymentSort.h"
#include "converter/jobs/PainWriterEntry.h"
#include "converter/jobs/RunContext.h"

namespace {

std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};

void noteAlloc(void* p) {
    if (p == nullptr)
        return;
    int64_t now = g_current.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                  static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void noteFree(void* p) {
    if (p != nullptr)
        g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
void* countedMalloc(size_t n) {
    void* p = std::malloc(n);
    noteAlloc(p);
    return p;
}
void countedFree(void* p) {
    noteFree(p);
    std::free(p);
}

}  // namespace

void* operator new(size_t n) {
    void* p = countedMalloc(n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    countedFree(p);
}

namespace {

using namespace ymo::converter;
namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "pain-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A sorted file of n debits of five creditors with mixed sequence types, as job
// CSV leaves it.
void makeSortedPaymentFile(const fs::path& file, int n) {
    PaymentFileWriter w;
    w.Create(file);
    const char* seq[] = {"RCUR", "RCUR", "RCUR", "FRST", "OOFF"};
    for (int i = 1; i <= n; ++i) {
        PaymentRecord r;
        r.Kind = kKindDirectDebit;
        r.MsgId = "CSVBatch-Msg17042025-103000-ABCDE";
        r.InitgPtyName = ansi("Schützenbund");
        r.IdPrefix = "CSVBatch";
        r.SeqTp = seq[i % 5];
        r.ReqdDate = DayNumberOf(2025, 4, 24);
        r.OrderingName = ansi("Schützenverein ") + std::to_string(i % 5);
        r.OrderingIban = "DE89370400440532013000";
        r.OrderingBic = "COBADEFFXXX";
        r.CreditorId = "DE98ZZZ09999999999";
        r.SeqNo = i;
        r.CounterName = ansi("Mitglied Jörg Müller ") + std::to_string(i);
        r.CounterIban = "DE02120300000000202051";
        r.CounterBic = "BYLADEM1001";
        r.EndToEndId = "CSVBatch-EtE17042025-1030-" + std::to_string(i);
        r.Currency = "EUR";
        r.Amount = 1000 + i % 9000;
        r.RemittanceText = "Mitgliedsbeitrag 2025 Mitgliedsnummer " + std::to_string(i);
        r.MandateId = "MANDAT" + std::to_string(i);
        r.MandateDate = DayNumberOf(2019, 3, 1);
        w.Append(r);
    }
    w.Close();
    SortPaymentFile(file);
}

void BM_WritePainFromSortedFile(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Folder folder;
    fs::path payments = folder.path / "xml.tmp";
    fs::path xml = folder.path / "Lastschrift.xml";
    makeSortedPaymentFile(payments, n);

    int64_t peakOfRuns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = std::make_unique<RunContext>();
        ctx->control.pain.versionId = 3;
        PainWriteResult result;
        int64_t base = g_current.load();
        g_peak.store(base);
        state.ResumeTiming();

        bool ok = WritePainFromPaymentFile(*ctx, pathToAnsi(payments), pathToAnsi(xml), result);

        state.PauseTiming();
        peakOfRuns = std::max(peakOfRuns, g_peak.load() - base);
        if (!ok || result.converted != n)
            state.SkipWithError("the document was not written completely");
        ctx.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["peak_bytes"] = static_cast<double>(peakOfRuns);
    state.counters["peak_bytes_per_payment"] = static_cast<double>(peakOfRuns) / n;
    state.counters["xml_bytes"] = static_cast<double>(fs::file_size(xml));
}

}  // namespace

BENCHMARK(BM_WritePainFromSortedFile)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int main(int argc, char** argv) {
    // pugixml allocates through its own functions; count them as well.
    pugi::set_memory_management_functions(countedMalloc, countedFree);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
