// libFuzzer target for the control-file and command-line parser. The input is
// the control file's bytes, optionally followed by a NUL byte and command-line
// arguments separated by line feeds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/ConverterUtils.h"
#include "converter/jobs/ControlFile.h"

using namespace ymo::converter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    std::string_view control = input.substr(0, nul);
    std::vector<std::string> args;
    if (nul != std::string_view::npos) {
        std::string_view rest = input.substr(nul + 1);
        size_t start = 0;
        while (start <= rest.size()) {
            size_t end = rest.find('\n', start);
            if (end == std::string_view::npos)
                end = rest.size();
            args.emplace_back(rest.substr(start, end - start));
            start = end + 1;
        }
    }
    const int today = DateTextToDay("17042025");
    ControlSettings s;
    ResetControlSettings(s, today, 3600);
    for (const std::string& line : SplitControlLines(control)) {
        ApplyControlLine(s, line);
        std::string value;
        MatchControlKey("INPUT-FILE", line, value);
    }
    std::string recognised = ReadCommandLine(args, s.params.commandLine);
    ApplyCommandLine(s, recognised, [](const std::string&) {});
    ApplyColumnPresets(s);
    ApplyDefaultJob(s);
    NormaliseDates(s, today);
    ApplyDefaults(s, today);

    // What the rest of the converter relies on after parsing.
    const BatchParams& p = s.params;
    if (p.job < 1 || p.job > 7)
        __builtin_trap();
    if (p.JobWord.empty() || p.JobWord.size() > 20)
        __builtin_trap();
    if (p.VERSION_ID < 1 || p.VERSION_ID > 4 || p.LAND_ID > 1)
        __builtin_trap();
    if (p.TRENNZEICHEN.empty() || p.KOMMA.size() != 1 || p.TAUSEND.size() != 1)
        __builtin_trap();
    if (p.MANDAT_RAND > 20 || p.MANDAT_Nr < 1 || !IsValidDay(p.MANDAT_DATUM))
        __builtin_trap();
    if (p.INPUT_FILE.size() > 255 || p.LOGFILE.size() > 255 || p.XML_DATEI_LAST.size() > 255)
        __builtin_trap();
    for (size_t i = 1; i <= 29; ++i)
        if (p.columns[i] > 29)
            __builtin_trap();
    for (size_t i = 30; i <= 100; ++i)
        if (p.columns[i] > 100)
            __builtin_trap();
    return 0;
}
