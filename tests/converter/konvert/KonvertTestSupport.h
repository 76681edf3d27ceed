#pragma once
// Bank data of the KONVERT tests: the Bundesbank's bank-code file of autumn 2019
// and the OeNB list, written once per test program as the installed BLZ.DAT and
// Sepa.dat.

#include <memory>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter::testing {

class InstalledBankData {
  public:
    // The folder with BLZ.DAT/BLZ.IDX and Sepa.dat/Sepa.idx.
    static const fs::path& folder() {
        static InstalledBankData data;
        return data.dir_.path();
    }
    // Copies the four files into a folder (an installation's SEPA folder).
    static void copyTo(const fs::path& target) {
        for (const char* name : {"BLZ.DAT", "BLZ.IDX", "Sepa.dat", "Sepa.idx"})
            fs::copy_file(folder() / name, target / name, fs::copy_options::overwrite_existing);
    }

  private:
    InstalledBankData() {
        auto entries = LoadBundesbankFile(testData("bundesbank_blz_2019.txt"));
        auto at = LoadOenbFile(testData("oenb_banken_2019.csv"));
        auto banks = SepaBanksFromBlz(entries, 3);
        entries.insert(entries.end(), at.begin(), at.end());
        WriteBlzDat(dir_.path(), entries);
        WriteSepaDat(dir_.path(), banks, {}, {}, 3);
    }
    TempDir dir_;
};

}  // namespace ymo::converter::testing
