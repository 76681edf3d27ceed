#pragma once
// Runs of the real Zahllauf program for the DTA, AZV and XML_LESEN tests: an
// installation of its own per test, bank data of the 2019 bank-code files (German
// and Austrian banks, the SEPA countries), a control file, the run pinned to
// 17.04.2025 10:20:30, and builders of DTAUS and DTAZV files record by record.

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/BankDataBuild.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter::testing {

// BLZ.DAT and Sepa.dat with every bank of both lists that has a BIC (reachable for
// both directions) and the SEPA countries the program is installed with.
class SepaBankData {
  public:
    static const fs::path& folder() {
        static SepaBankData data;
        return data.dir_.path();
    }

  private:
    SepaBankData() {
        auto entries = LoadBundesbankFile(testData("bundesbank_blz_2019.txt"));
        auto at = LoadOenbFile(testData("oenb_banken_2019.csv"));
        entries.insert(entries.end(), at.begin(), at.end());
        auto banks = SepaBanksFromBlz(entries, 3);
        WriteBlzDat(dir_.path(), entries);
        WriteSepaDat(dir_.path(), banks,
                     LoadSepaCountriesCsv(sourceDir() / "converter" / "data" / "SepaLaender.csv"),
                     {}, 3);
    }
    TempDir dir_;
};

class Installation {
  public:
    Installation() {
        fs::create_directories(dir_.path() / "Programm");
        program_ = dir_.path() / "Programm" / "Zahllauf";
        fs::copy_file(buildBinDir() / "Zahllauf", program_);
        fs::permissions(program_, fs::perms::owner_all);
        work_ = dir_.path() / "SEPA";
        temp_ = dir_.path() / "Temp";
        fs::create_directories(work_);
        fs::create_directories(temp_);
    }
    const fs::path& work() const { return work_; }
    fs::path file(const std::string& name) const { return work_ / name; }

    // The control file: the job's lines behind the folders and the log.
    ProcessResult run(const std::vector<std::string>& jobLines) {
        std::vector<std::string> lines = {"[SEPA]", "DATAPFAD=" + SepaBankData::folder().string(),
                                          "TEMPPFAD=" + temp_.string(), "LOGFILE=Lauf.log",
                                          "DATEI-BEGLEITZETTEL=Begleitzettel.txt"};
        lines.insert(lines.end(), jobLines.begin(), jobLines.end());
        writeAnsiLines(work_ / "Steuer.ini", lines);
        return runProcess(program_, {"Steuer.ini"}, work_,
                          {"ZAHLLAUF_TEST_NOW=2025-04-17 10:20:30"});
    }
    std::vector<std::string> lines(const std::string& name) const {
        return readAnsiLines(work_ / name);
    }
    std::vector<std::string> log() const { return lines("Lauf.log"); }
    // Nothing the run made may stay behind in the temporary folder.
    bool tempFolderEmpty() const { return fs::is_empty(temp_); }

  private:
    TempDir dir_;
    fs::path program_, work_, temp_;
};

inline bool containsLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// xmllint's verdict on the file: empty when it validates, else its messages.
inline std::string schemaErrors(const fs::path& xml, const std::string& schemaFile) {
    ProcessResult r =
        runProcess("/usr/bin/xmllint",
                   {"--noout", "--schema", testData("xsd/" + schemaFile).string(), xml.string()},
                   xml.parent_path());
    return r.exitCode == 0 ? std::string()
                           : "exit " + std::to_string(r.exitCode) + ": " + r.stderrText;
}

// The elements of that name in document order, at any depth.
inline std::vector<pugi::xml_node> elements(const pugi::xml_node& root, const char* name) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xpath_node& n :
         root.select_nodes((std::string(".//*[local-name()='") + name + "']").c_str()))
        found.push_back(n.node());
    return found;
}

// ---- DTAUS records, positions from 1 as the format counts them

inline void put(std::string& block, size_t pos, const std::string& text) {
    block.replace(pos - 1, text.size(), text);
}
inline std::string digits(int64_t v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

struct DtaPaymentSpec {
    std::string bankCode, account;  // of the payee or debtor
    int64_t cents = 0;
    std::string name;
    std::vector<std::string> purposes;  // first is C16, the others extension parts
};

// One logical file: kind "GK" or "LK", the ordering account, its payments and an
// E record with the right totals unless told otherwise.
inline std::string DtaLogicalFile(const std::string& kind, const std::string& bankCode,
                                  const std::string& account, const std::string& name,
                                  const std::vector<DtaPaymentSpec>& payments,
                                  int64_t wrongAmountBy = 0) {
    std::string a(128, ' ');
    put(a, 1, "0128A" + kind + bankCode + "00000000" + name);
    put(a, 51, "170425");
    put(a, 61, account);
    put(a, 128, "1");
    std::string out = a;
    int64_t accounts = 0, banks = 0, sum = 0;
    for (const auto& p : payments) {
        size_t k = p.purposes.empty() ? 0 : p.purposes.size() - 1;
        std::string s1(128, ' '), s2(128, ' ');
        put(s1, 1,
            digits(187 + 29 * static_cast<int64_t>(k), 4) + "C00000000" + p.bankCode + p.account +
                "0000000000000" + (kind == "GK" ? "51000 " : "05000 ") + "00000000000" + bankCode +
                account + digits(p.cents, 11));
        put(s1, 94, p.name);
        put(s2, 1, name);
        if (!p.purposes.empty())
            put(s2, 28, p.purposes[0]);
        put(s2, 55, "1");
        put(s2, 58, digits(static_cast<int64_t>(k), 2));
        std::vector<std::string> segs{s1, s2};
        for (size_t j = 0; j < k; ++j) {
            std::string part = "02" + p.purposes[j + 1];
            if (j < 2) {
                put(segs[1], j == 0 ? 60 : 89, part);
            } else {
                size_t seg = 2 + (j - 2) / 4;
                if (segs.size() <= seg)
                    segs.emplace_back(128, ' ');
                put(segs[seg], 1 + 29 * ((j - 2) % 4), part);
            }
        }
        for (const auto& s : segs)
            out += s;
        accounts += std::stoll(p.account);
        banks += std::stoll(p.bankCode);
        sum += p.cents;
    }
    std::string e(128, ' ');
    put(e, 1,
        "0128E     " + digits(static_cast<int64_t>(payments.size()), 7) + digits(0, 13) +
            digits(accounts, 17) + digits(banks, 17) + digits(sum + wrongAmountBy, 13));
    return out + e;
}

// ---- DTAZV records

inline std::string DtazvQ(const std::string& bankCode, const std::string& account,
                          const std::string& name) {
    std::string q(256, ' ');
    put(q, 1, "0256Q" + bankCode + account + name);
    put(q, 172, "250417");
    return q;
}

struct DtazvPaymentSpec {
    std::string bic = "RZTIAT22263";
    std::string iban = "/DE21700519950000007229";
    std::string currency = "EUR";
    std::string units = "123", cents = "45";
    std::string name = "RECEIVERS NAME";
    std::string purpose = "TEST-VERWENDUNGSZWECK";
    std::string bankCode = "16050000", account = "3503007767";  // ordering account
};

inline std::string DtazvT(const DtazvPaymentSpec& p) {
    std::string t(768, ' ');
    put(t, 1, "0768T" + p.bankCode + "EUR" + p.account);
    put(t, 54, p.bic);
    put(t, 208, "DE " + p.name);
    put(t, 421, p.iban);
    put(t, 456, p.currency + digits(std::stoll(p.units), 14) + p.cents + "0" + p.purpose);
    return t;
}

inline std::string DtazvBlock(char kind, const std::string& text) {
    std::string b(256, ' ');
    put(b, 1, std::string("0256") + kind + text);
    return b;
}

}  // namespace ymo::converter::testing
