// libFuzzer target for job CSV's reading of its input: the bytes after the
// first are the payments file, read by the job's line reader, split and
// converted line by line against two banks into the payment file; the first
// byte picks credit transfers or direct debits, separator, quote and the
// thousands and decimal characters.

#include <cstddef>
#include <cstdint>

#include "converter/jobs/JobCsv.h"
#include "tests/converter/fuzz/FuzzRunContext.h"

using namespace ymo::converter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static fuzzing::FuzzRun run;
    const uint8_t choice = data[0];
    const std::string in = run.input(data + 1, size - 1);
    run.control({"AUFTRAG=CSV", std::string("LASTSCHRIFT=") + ((choice & 1) ? "1" : "0"),
                 "CSV-STANDARD=" + std::to_string(1 + ((choice >> 1) & 1)),
                 std::string("TRENNZEICHEN=") + ((choice & 4) ? ";" : ","),
                 std::string("BEGRENZUNG=") + ((choice & 8) ? "\"" : ""),
                 std::string("TAUSEND=") + ((choice & 16) ? "." : "K"),
                 std::string("KOMMA=") + ((choice & 32) ? "," : "."), "CI=DE98ZZZ09999999999",
                 "INPUT-FILE=" + in});
    run.ctx.totals.clear();
    run.ctx.seqNo = 0;
    RunCsvConversion(run.ctx);
    return 0;
}
