#pragma once
// The import of members' bank accounts and mandates from a semicolon-separated text
// file: each line finds its membership, gets IBAN and BIC (through the converter when
// it only has bank code and account number) and becomes a row of BANKDATEN. One
// transaction for the file; each line works under a savepoint, so a line that fails
// leaves the member's old bank data as it was. The log tells what happened per line.

#include <filesystem>
#include <functional>
#include <string>

#include "client/core/Tdm1.h"

namespace ymo::client::billing {

class TImportBankdatenCsv {
  public:
    using Log = std::function<void(const std::string&)>;
    TImportBankdatenCsv(Tdm1& dm, Log log);

    // "vorhandene Bankdaten ersetzen"
    bool ersetzen = false;

    // Imports the file. Errors outside a line's own insert roll the whole import
    // back and are raised.
    void Importiere(const std::filesystem::path& datei);

  private:
    std::int64_t findeMitgliedschaft(const std::vector<std::string>& f);
    void zeile(const std::string& z);

    Tdm1& dm_;
    Log log_;
};

}  // namespace ymo::client::billing
