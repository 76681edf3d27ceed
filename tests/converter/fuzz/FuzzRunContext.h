#pragma once
// A run context for the fuzzers of the jobs' line readers: bank data of two
// banks written once to a private folder (BLZ.DAT, Sepa.dat), the control file
// of the job applied through the real parser, the input handed over as a file.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/core/BankDataBuild.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/RecordStore.h"
#include "converter/jobs/ControlFile.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter::fuzzing {

class FuzzRun {
  public:
    FuzzRun() {
        // In memory where there is a memory file system: the jobs write and
        // rename files for every input.
        std::string tmpl = std::filesystem::is_directory("/dev/shm")
                               ? "/dev/shm/zahllauf-fuzz-XXXXXX"
                               : "/tmp/zahllauf-fuzz-XXXXXX";
        folder_ = ::mkdtemp(tmpl.data());
        BlzEntry a;
        a.record.bankCode = 37040044;
        a.record.shortName = "Commerzbank";
        a.record.methodNumber = 13;
        a.record.methodCode = "13";
        a.record.bic = "COBADEFFXXX";
        BlzEntry b;
        b.record.bankCode = 12030000;
        b.record.shortName = "DKB";
        b.record.methodNumber = 0;
        b.record.methodCode = "00";
        b.record.bic = "BYLADEM1001";
        std::vector<BlzEntry> entries = {a, b};
        WriteBlzDat(folder_, entries);
        WriteSepaDat(folder_, SepaBanksFromBlz(entries, 3), {}, {}, kRequiredSepaDataVersion);
        InitRecordStore(ctx.store, false);
        ctx.bank.setDataFolder(pathToAnsi(folder_));
        ctx.bank.OpenBlzDat();
        ctx.bank.OpenSepaDat();
        ctx.prog.tempFolder = IncludeBackslash(pathToAnsi(folder_));
    }
    ~FuzzRun() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // The control file's lines through the parser, as a run reads them.
    void control(const std::vector<std::string>& lines) {
        ResetControlSettings(ctx.control, todayDayNumber(), 0);
        for (const auto& l : lines)
            ApplyControlLine(ctx.control, l);
        ApplyColumnPresets(ctx.control);
        ApplyDefaultJob(ctx.control);
        NormaliseDates(ctx.control, todayDayNumber());
        ApplyDefaults(ctx.control, todayDayNumber());
    }

    // Writes the input and returns its ANSI path.
    std::string input(const uint8_t* data, size_t size) {
        std::filesystem::path p = folder_ / "input.txt";
        if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        return pathToAnsi(p);
    }
    std::string file(const char* name) const { return pathToAnsi(folder_ / name); }

    RunContext ctx;

  private:
    std::filesystem::path folder_;
};

}  // namespace ymo::converter::fuzzing
