// libFuzzer target for job KONVERT's reading of its input: the bytes after the
// first are the input file, read by the job's line reader and converted line by
// line (CSV or fixed columns) against two banks; the first byte picks the
// layout: separator, quote, CSV or fixed columns, column positions.

#include <cstddef>
#include <cstdint>

#include "converter/jobs/JobKonvert.h"
#include "tests/converter/fuzz/FuzzRunContext.h"

using namespace ymo::converter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static fuzzing::FuzzRun run;
    const uint8_t choice = data[0];
    const bool fixed = (choice & 1) != 0;
    std::vector<std::string> lines = {"AUFTRAG=KONVERT",
                                      std::string("TRENNZEICHEN=") + ((choice & 6) == 0 ? "TAB"
                                                                      : (choice & 2)    ? ";"
                                                                                        : ","),
                                      std::string("BEGRENZUNG=") + ((choice & 8) != 0 ? "\"" : "")};
    if (fixed) {
        lines.insert(lines.end(),
                     {"BLZ-POS=1", "BLZ-LEN=8", "KONTO-POS=9", "KONTO-LEN=10", "BIC-POS=19",
                      "BIC-LEN=11", "IBAN-POS=30", "IBAN-LEN=22", "CODE-POS=52", "CODE-LEN=2"});
    } else {
        int shift = (choice >> 4) & 3;
        for (const char* key : {"BLZ-POS=", "KONTO-POS=", "BIC-POS=", "IBAN-POS=", "CODE-POS="})
            lines.push_back(key + std::to_string(++shift));
    }
    run.control(lines);
    const std::string in = run.input(data + 1, size - 1);
    RunKonvertConversion(run.ctx, fixed ? 2 : 1, in, run.file("output.txt"));
    return 0;
}
