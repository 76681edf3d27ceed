// Account checks per second for a mix of methods, side by side with Debian's
// ktoblzcheck checking the same accounts in the same run.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "converter/core/CheckDigits.h"

#ifdef YMO_WITH_KTOBLZCHECK
#include <ktoblzcheck.h>
#endif

using namespace ymo::converter;

namespace {

struct Sample {
    std::string method;
    int number;
    std::string account;
};

// The methods most German banks use (Sparkassen, Volksbanken, the big banks),
// plus a few of the long special ones.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        const char* mix[] = {"00", "01", "06", "09", "10", "13", "17", "20", "24", "28", "32",
                             "33", "34", "38", "51", "52", "57", "61", "63", "68", "73", "76",
                             "87", "88", "90", "91", "A4", "B6", "C0", "C5", "C7", "D1", "E0"};
        std::vector<Sample> v;
        std::mt19937_64 rng(42);
        for (int i = 0; i < 4096; ++i) {
            const char* m = mix[i % (sizeof mix / sizeof mix[0])];
            int len = 6 + static_cast<int>(rng() % 5);
            std::string a(10, '0');
            for (int p = 10 - len; p < 10; ++p)
                a[p] = static_cast<char>('0' + rng() % 10);
            if (std::string(m) == "87")
                a[5] = '1';  // ktoblzcheck crashes on 000000 in 4-9
            v.push_back({m, MethodNumberOfCode(m), a});
        }
        return v;
    }();
    return all;
}

const std::string kBank = "13051172";

void BM_OurCheckDigitMethod(benchmark::State& state) {
    AccountChecker checker;
    const auto& s = samples();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& x = s[i++ & (s.size() - 1)];
        benchmark::DoNotOptimize(checker.CheckDigitMethod(x.number, kBank, x.account));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OurCheckDigitMethod);

void BM_OurCheckAccountNumber(benchmark::State& state) {
    AccountChecker checker;
    const auto& s = samples();
    size_t i = 0;
    std::string account;
    for (auto _ : state) {
        const Sample& x = s[i++ & (s.size() - 1)];
        account = x.account;
        benchmark::DoNotOptimize(checker.CheckAccountNumber(x.number, kBank, account));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OurCheckAccountNumber);

#ifdef YMO_WITH_KTOBLZCHECK
void BM_Ktoblzcheck(benchmark::State& state) {
    static AccountNumberCheck kt;
    const auto& s = samples();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& x = s[i++ & (s.size() - 1)];
        benchmark::DoNotOptimize(kt.check(kBank, x.account, x.method));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ktoblzcheck);
#endif

}  // namespace

BENCHMARK_MAIN();
