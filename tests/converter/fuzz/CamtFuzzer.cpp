// libFuzzer target for the camt reader: the input is a camt XML document, or a zip
// archive of them when it starts with the zip signature. Every column is written.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/jobs/JobCamt.h"

using namespace ymo::converter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string zipFile = [] {
        char pattern[] = "/dev/shm/camt-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made) + "/in.zip";
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CamtSettings s;
    for (int i = 1; i <= kCamtKeyCount; ++i)
        s.columns[static_cast<size_t>(29 + i)] = static_cast<uint8_t>(i);
    s.sammler = size % 2 == 0;
    s.beteiligter = size % 3 == 0;
    s.format = CsvOutFormatOf(size % 5 == 0 ? "," : ";", size % 7 == 0 ? "\"" : "");
    size_t written = 0;
    CamtReader reader(
        s, [&](const std::string& line) { written += line.size(); }, [](const std::string&) {});
    if (input.substr(0, 2) == "PK") {
        if (std::FILE* f = std::fopen(zipFile.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        reader.RunCamtZip(zipFile);
    } else {
        reader.ReadCamtBytes(input);
    }
    (void)CamtAmountCents(input.substr(0, 64));
    (void)SplitBankTransactionCode(input.substr(0, 64));
    return 0;
}
