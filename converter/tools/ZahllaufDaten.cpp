// ZahllaufDaten: builds the converter's bank data files BLZ.DAT/BLZ.IDX and
// Sepa.dat/Sepa.idx from their published sources (see converter/README.md).

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "converter/core/BankDataBuild.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/IbanDerivation.h"

namespace {

// Only prints, to standard error; the callers end the program with code 2 themselves.
void usage() {
    std::cerr
        << "Aufruf: ZahllaufDaten --ziel <Ordner>\n"
           "          [--blz <Bankleitzahlendatei der Bundesbank>] [--blz-at <OeNB-Bankenliste>]\n"
           "          [--sepa-banken <CSV>] [--sepa-banken-aus-blz]\n"
           "          [--sepa-laender <CSV>] [--iban-regeln <CSV>] [--datenversion <Zahl>]\n";
}

// Banks whose IBAN rule the converter neither handles itself nor finds rule
// records for: their accounts get the standard IBAN, which the bank may not use.
void reportUnhandledRules(const std::vector<ymo::converter::BlzEntry>& entries,
                          const std::vector<ymo::converter::IbanRuleEntry>& rules) {
    using namespace ymo::converter;
    std::set<int> withRecords;
    for (const auto& r : rules)
        withRecords.insert(r.ruleNumber);
    // A set, so the rules come out sorted and once each, while banks counts entries: three banks
    // sharing one unhandled rule give 3 banks and one number in the list.
    std::set<int> unhandled;
    size_t banks = 0;
    for (const auto& e : entries) {
        int rule = e.record.ibanRule;
        // Only entries with country 0 and suffix 1 are counted; other entries of the same bank
        // would otherwise inflate the number.
        if (e.country != 0 || e.suffix != 1 || IbanRuleHasBuiltInHandling(rule) ||
            withRecords.count(rule) > 0)
            continue;
        ++banks;
        unhandled.insert(rule);
    }
    std::cout << banks
              << " Banken tragen eine IBAN-Regel ohne eingebaute Behandlung und ohne Regelsätze";
    if (!unhandled.empty()) {
        std::cout << " (Regeln";
        for (int r : unhandled)
            std::cout << " " << r;
        std::cout << ")";
    }
    std::cout << ".\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ymo::converter;
    namespace fs = std::filesystem;
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path target, blz, blzAt, banks, countries, rules;
    bool banksFromBlz = false;
    // Defaults to the version the converter compares with at start, so files built without
    // --datenversion match it.
    int version = kRequiredSepaDataVersion;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the option's value, so the loop does not see it as an option. Whatever
        // follows is taken: in "--ziel --blz" the folder becomes "--blz". If nothing follows, the
        // program ends with code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                usage();
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--ziel")
            target = value();
        else if (a == "--blz")
            blz = value();
        else if (a == "--blz-at")
            blzAt = value();
        else if (a == "--sepa-banken")
            banks = value();
        else if (a == "--sepa-banken-aus-blz")
            banksFromBlz = true;
        else if (a == "--sepa-laender")
            countries = value();
        else if (a == "--iban-regeln")
            rules = value();
        else if (a == "--datenversion")
            version = static_cast<int>(StrToInt64Def0(value()));
        else {
            usage();
            return 2;
        }
    }
    bool wantBlz = !blz.empty() || !blzAt.empty();
    bool wantSepa = !banks.empty() || banksFromBlz || !countries.empty() || !rules.empty();
    // --sepa-banken-aus-blz draws on the entries loaded in this same call, so it needs --blz or
    // --blz-at beside it.
    if (target.empty() || (!wantBlz && !wantSepa) || (banksFromBlz && !wantBlz)) {
        usage();
        return 2;
    }
    try {
        std::error_code ec;
        if (!fs::is_directory(target, ec))
            throw std::runtime_error("Der Zielordner \"" + target.string() + "\" existiert nicht.");
        // Loaded first because both Sepa.dat and the closing report use the list. It stays empty
        // without --iban-regeln.
        std::vector<IbanRuleEntry> ruleList;
        if (!rules.empty())
            ruleList = LoadIbanRulesCsv(rules);
        std::vector<BlzEntry> entries;
        if (!blz.empty())
            entries = LoadBundesbankFile(blz);
        if (!blzAt.empty()) {
            auto at = LoadOenbFile(blzAt);
            entries.insert(entries.end(), at.begin(), at.end());
        }
        if (wantBlz) {
            WriteBlzDat(target, entries);
            std::cout << entries.size() << " Bankleitzahlen nach BLZ.DAT geschrieben.\n";
        }
        // BLZ.DAT is already written at this point. An unreadable SEPA source still ends with code
        // 1 but leaves that new file in place.
        if (wantSepa) {
            std::vector<SepaBankEntry> bankList;
            if (!banks.empty())
                bankList = LoadSepaBanksCsv(banks);
            if (banksFromBlz) {
                auto fromBlz =
                    SepaBanksFromBlz(entries, sepa::kReachCreditTransfer | sepa::kReachDirectDebit);
                // Banks derived from the BLZ entries are added behind those from the CSV file;
                // duplicates are not removed here.
                bankList.insert(bankList.end(), fromBlz.begin(), fromBlz.end());
            }
            std::vector<SepaCountryEntry> countryList;
            if (!countries.empty())
                countryList = LoadSepaCountriesCsv(countries);
            // All three lists go into one call, and a source not named on the command line is
            // passed as an empty list. To have banks, countries and rules together, name them in
            // the same call.
            WriteSepaDat(target, bankList, countryList, ruleList, version);
            std::cout << bankList.size() << " Banken, " << countryList.size() << " Länder und "
                      << ruleList.size() << " IBAN-Regeln nach Sepa.dat geschrieben.\n";
        }
        // Judged only against the rules loaded in this call: without --iban-regeln, each rule
        // lacking built-in handling is reported.
        if (!blz.empty())
            reportUnhandledRules(entries, ruleList);
    } catch (const std::exception& e) {
        // Code 1 stands for a failed build, 2 for a wrong command line.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
