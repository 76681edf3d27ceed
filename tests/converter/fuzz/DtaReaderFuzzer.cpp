// libFuzzer target for the DTAUS reader: the input is a DTA file; every pass runs
// on it as job DTA runs them (normalise, check, headers, payments), on real files.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/core/DtaReader.h"

using namespace ymo::converter;

namespace {

std::string workFolder() {
    char pattern[] = "/dev/shm/dta-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        std::abort();
    return std::string(made) + "/";
}

void readAll(const std::string& file) {
    DtaHeaderReader headers;
    DtaHeader h;
    for (int r = headers.ReadDtaHeader(file, h, true); r == 0;
         r = headers.ReadDtaHeader(file, h, false)) {
    }
    DtaPaymentReader payments;
    DtaPayment p;
    for (int r = payments.ReadFirstDtaPayment(file, p); r == 0;
         r = payments.ReadNextDtaPayment(p)) {
        (void)p.blockFields();
        (void)p.tagTexts();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = workFolder();
    const std::string input = dir + "in.dta", normalised = dir + "DTA.tmp",
                      checked = dir + "DTA2.tmp";
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    DtaPassParams n;
    n.inputFile = input;
    n.outputFile = normalised;
    if (NormalizeDtaFile(n) == 0) {
        readAll(normalised);
        DtaErrorList errors;
        DtaPassParams c;
        c.inputFile = normalised;
        c.outputFile = checked;
        if (CheckDtaFile(c, errors) == 0)
            readAll(checked);
    }
    // The check on the raw blocks, without the normaliser in front of it.
    std::string blocks(reinterpret_cast<const char*>(data), size - size % kDtaBlockSize);
    std::string out;
    DtaErrorList errors;
    DtaPassParams p;
    CheckDtaRecords(blocks, out, p, errors);
    return 0;
}
