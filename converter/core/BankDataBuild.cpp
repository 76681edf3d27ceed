#include "converter/core/BankDataBuild.h"

#include <map>
#include <set>
#include <stdexcept>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/RecordBytes.h"
#include "platform/text/Text.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> rawLines(const fs::path& path) {
    std::string bytes;
    try {
        bytes = text::readFileBytes(path);
    } catch (const std::exception&) {
        throw std::runtime_error("Die Datei \"" + path.string() + "\" kann nicht gelesen werden.");
    }
    std::vector<std::string> lines;
    std::string cur;
    for (char c : bytes) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r')
                cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        if (cur.back() == '\r')
            cur.pop_back();
        lines.push_back(cur);
    }
    return lines;
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == ';') {
            f.push_back(TrimText(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    f.push_back(TrimText(cur));
    return f;
}

bool allDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string field(const std::vector<std::string>& f, size_t i) {
    return i < f.size() ? f[i] : std::string();
}

// Data lines of a list: comments ("#") and blank lines dropped, a heading line
// (its first field not what data would hold) skipped.
template <typename F>
void forEachDataLine(const fs::path& path, F f) {
    int lineNo = 0;
    bool first = true;
    for (const std::string& raw : rawLines(path)) {
        ++lineNo;
        std::string line = TrimText(raw);
        if (line.empty() || line[0] == '#')
            continue;
        auto fields = splitFields(line);
        bool isHeading = first && !f(fields, lineNo, true);
        first = false;
        if (isHeading)
            continue;
        f(fields, lineNo, false);
    }
}

[[noreturn]] void badLine(const fs::path& path, int lineNo, const std::string& why) {
    throw std::runtime_error("Zeile " + std::to_string(lineNo) + " der Datei \"" + path.string() +
                             "\" ist ungültig: " + why);
}

class Writer {
  public:
    Writer(const fs::path& folder, const char* base, const char* dataExt, const char* indexExt,
           const std::vector<KeyDef>& keys) {
        store_.start(false, 100);
        store_.setDefaultExtensions(dataExt, indexExt);
        std::error_code ec;
        fs::path dataFile = folder / (std::string(base) + "." + dataExt);
        fs::path indexFile = folder / (std::string(base) + "." + indexExt);
        fs::remove(dataFile, ec);
        fs::remove(indexFile, ec);
        std::string name = pathToAnsi(folder / base);
        if (!store_.create(name, 256, keys) || !(block_ = store_.open(name, false, false)) ||
            !block_->lock())
            throw std::runtime_error("Die Datei \"" + dataFile.string() +
                                     "\" kann nicht angelegt werden.");
    }
    void add(const std::string& stored, const std::vector<std::string>& keys) {
        int64_t ref = 0;
        bool ok = block_->addRecord(stored, ref);
        for (size_t k = 0; ok && k < keys.size(); ++k)
            if (!keys[k].empty())
                ok = block_->addKey(static_cast<int>(k + 1), ref, keys[k]);
        if (!ok)
            throw std::runtime_error("Schreibfehler: " + store_.lastError());
    }
    void finish() {
        if (!block_->unlock())
            throw std::runtime_error("Schreibfehler: " + store_.lastError());
        block_.reset();
    }

  private:
    RecordStore store_;
    std::unique_ptr<FileBlock> block_;
};

}  // namespace

int MethodNumberOf(std::string_view code) {
    if (code.size() != 2 || code[1] < '0' || code[1] > '9')
        return -1;
    if (code[0] >= '0' && code[0] <= '9')
        return (code[0] - '0') * 10 + (code[1] - '0');
    if (code[0] >= 'A' && code[0] <= 'Z')
        return 100 + 36 * (code[0] - 'A') + (code[1] - '0');
    return -1;
}

bool ParseBundesbankLine(std::string_view line, BlzEntry& e, std::string& error) {
    if (line.size() != 168 && line.size() != 174) {
        error = "Länge " + std::to_string(line.size()) + " statt 168 oder 174 Zeichen";
        return false;
    }
    auto part = [&line](size_t from, size_t len) { return TrimText(line.substr(from - 1, len)); };
    std::string blz = part(1, 8);
    std::string mark = part(9, 1);
    if (!allDigits(blz) || blz.size() != 8) {
        error = "Bankleitzahl fehlt";
        return false;
    }
    if (mark != "1" && mark != "2") {
        error = "Merkmal ist weder 1 noch 2";
        return false;
    }
    std::string method = part(151, 2);
    int methodNr = MethodNumberOf(method);
    if (methodNr < 0) {
        error = "Prüfzifferberechnungsmethode \"" + method + "\" unbekannt";
        return false;
    }
    e = BlzEntry{};
    e.country = 0;
    e.suffix = mark == "1" ? 1 : 2;
    e.record.bankCode = static_cast<int32_t>(StrToInt64Def0(blz));
    e.record.shortName = part(108, 27);
    e.record.place = part(73, 35);
    e.record.bic = part(140, 11);
    e.record.methodCode = method;
    e.record.methodNumber = static_cast<int16_t>(methodNr);
    std::string change = part(159, 1);
    e.record.changeCode = change.empty() ? 0 : change[0];
    e.record.deletionMark = part(160, 1) == "1" ? 1 : 0;
    e.record.successor = static_cast<int32_t>(StrToInt64Def0(part(161, 8)));
    // The IBAN-rule column: four digits rule, two digits version.
    if (line.size() == 174)
        e.record.ibanRule = static_cast<int16_t>(StrToInt64Def0(part(169, 4)));
    return true;
}

std::vector<BlzEntry> LoadBundesbankFile(const fs::path& path) {
    std::vector<BlzEntry> entries;
    int lineNo = 0;
    for (const std::string& line : rawLines(path)) {
        ++lineNo;
        if (TrimText(line).empty())
            continue;
        BlzEntry e;
        std::string error;
        if (!ParseBundesbankLine(line, e, error))
            badLine(path, lineNo, error);
        entries.push_back(e);
    }
    return entries;
}

std::vector<BlzEntry> LoadOenbFile(const fs::path& path) {
    std::vector<BlzEntry> entries;
    std::map<std::string, size_t> column;
    std::set<int32_t> seen;
    int lineNo = 0;
    for (const std::string& line : rawLines(path)) {
        ++lineNo;
        if (TrimText(line).empty())
            continue;
        auto f = splitFields(line);
        if (column.empty()) {
            for (size_t i = 0; i < f.size(); ++i)
                column[text::asciiLower(f[i])] = i;
            for (const char* need : {"bankleitzahl", "bankenname", "ort", "swift-code"})
                if (!column.count(need))
                    badLine(path, lineNo, std::string("Spalte fehlt: ") + need);
            continue;
        }
        std::string blz = field(f, column["bankleitzahl"]);
        if (!allDigits(blz) || blz.size() > 5)
            badLine(path, lineNo, "Bankleitzahl ungültig");
        BlzEntry e;
        e.country = 1;
        e.record.bankCode = static_cast<int32_t>(StrToInt64Def0(blz));
        e.suffix = seen.insert(e.record.bankCode).second ? 1 : 2;
        e.record.shortName = field(f, column["bankenname"]).substr(0, 27);
        e.record.place = field(f, column["ort"]).substr(0, 35);
        e.record.bic = field(f, column["swift-code"]).substr(0, 11);
        entries.push_back(e);
    }
    return entries;
}

std::vector<SepaBankEntry> LoadSepaBanksCsv(const fs::path& path) {
    std::vector<SepaBankEntry> banks;
    forEachDataLine(path, [&](const std::vector<std::string>& f, int lineNo, bool probe) {
        std::string bic = UpperCaseDE(field(f, 0));
        std::string reach = field(f, 2);
        bool valid =
            (bic.size() == 8 || bic.size() == 11) && allDigits(reach) && StrToInt64Def0(reach) <= 3;
        if (probe)
            return valid;
        if (!valid)
            badLine(path, lineNo, "erwartet BIC;Name;Erreichbarkeit(0-3)");
        SepaBankEntry b;
        b.bic = bic;
        b.name = field(f, 1);
        b.reach = static_cast<uint8_t>(StrToInt64Def0(reach));
        b.country =
            f.size() > 3 && !field(f, 3).empty() ? UpperCaseDE(field(f, 3)) : bic.substr(4, 2);
        b.street = field(f, 4);
        b.place = field(f, 5);
        banks.push_back(b);
        return true;
    });
    return banks;
}

std::vector<SepaCountryEntry> LoadSepaCountriesCsv(const fs::path& path) {
    std::vector<SepaCountryEntry> countries;
    forEachDataLine(path, [&](const std::vector<std::string>& f, int lineNo, bool probe) {
        std::string code = UpperCaseDE(field(f, 0));
        std::string flag = field(f, 1);
        bool valid = code.size() == 2 && (flag == "0" || flag == "1");
        if (probe)
            return valid;
        if (!valid)
            badLine(path, lineNo, "erwartet Land;SEPA(0/1)[;Name]");
        countries.push_back(SepaCountryEntry{code, field(f, 2), flag == "1"});
        return true;
    });
    return countries;
}

std::vector<IbanRuleEntry> LoadIbanRulesCsv(const fs::path& path) {
    std::vector<IbanRuleEntry> rules;
    forEachDataLine(path, [&](const std::vector<std::string>& f, int lineNo, bool probe) {
        bool valid = f.size() == 14 && (field(f, 1).empty() || allDigits(field(f, 1)));
        if (probe)
            return valid;
        if (!valid)
            badLine(path, lineNo, "erwartet 14 Felder");
        IbanRuleEntry r;
        r.methodCode = field(f, 0).substr(0, 2);
        r.bankCode = static_cast<int32_t>(StrToInt64Def0(field(f, 1)));
        r.targetBankCode = static_cast<int32_t>(StrToInt64Def0(field(f, 2)));
        r.bic = field(f, 3).substr(0, 11);
        r.accountFrom = StrToInt64Def0(field(f, 4));
        r.accountTo = StrToInt64Def0(field(f, 5));
        r.flags = static_cast<uint64_t>(StrToInt64Def0(field(f, 6)));
        r.minLength = static_cast<uint8_t>(StrToInt64Def0(field(f, 7)));
        r.maxLength = static_cast<uint8_t>(StrToInt64Def0(field(f, 8)));
        r.significantLength = static_cast<uint8_t>(StrToInt64Def0(field(f, 9)));
        r.bankPattern = field(f, 10).substr(0, 10);
        r.accountPattern = field(f, 11).substr(0, 10);
        r.replacementAccount = field(f, 12).substr(0, sepa::kRuleReplacementAccountLen);
        r.ruleNumber = static_cast<int16_t>(StrToInt64Def0(field(f, 13)));
        rules.push_back(r);
        return true;
    });
    return rules;
}

std::vector<SepaBankEntry> SepaBanksFromBlz(const std::vector<BlzEntry>& entries, uint8_t reach) {
    std::vector<SepaBankEntry> banks;
    std::set<std::string> seen;
    for (const auto& e : entries) {
        std::string bic = TrimText(e.record.bic);
        if (e.suffix != 1 || bic.empty())
            continue;
        std::string full = bic.size() == 8 ? bic + "XXX" : bic;
        if (!seen.insert(full).second)
            continue;
        SepaBankEntry b;
        b.bic = bic;
        b.name = e.record.shortName;
        b.country = e.country == 1 ? "AT" : "DE";
        b.place = e.record.place;
        b.reach = reach;
        banks.push_back(b);
    }
    return banks;
}

std::string SepaBankBuffer(const SepaBankEntry& bank) {
    std::string b;
    BankDataFiles::InitSepaDatRecord(1, b);
    setByte(b, sepa::kReach, bank.reach);
    setShortString(b, sepa::kBic, 11, bank.bic);
    setShortString(b, sepa::kCountry, 2, bank.country);
    setShortString(b, sepa::kName1, sepa::kName1Len, bank.name.substr(0, sepa::kName1Len));
    setShortString(b, sepa::kName2, sepa::kName2Len, bank.name.substr(0, sepa::kName2Len));
    setShortString(b, sepa::kStreet, sepa::kStreetLen, bank.street);
    setShortString(b, sepa::kPlace, sepa::kPlaceLen, bank.place);
    return b;
}

std::string SepaCountryBuffer(const SepaCountryEntry& c) {
    std::string b;
    BankDataFiles::InitSepaDatRecord(3, b);
    size_t e = sepa::kCountryEntry;
    setShortString(b, e + sepa::kEntryCode, 2, c.code);
    setShortString(b, e + sepa::kEntryName, 31, c.name);
    setByte(b, e + sepa::kEntryFlag, c.sepa ? 1 : 0);
    return b;
}

std::string IbanRuleBuffer(const IbanRuleEntry& r) {
    std::string b;
    BankDataFiles::InitSepaDatRecord(5, b);
    setShortString(b, sepa::kRuleMethodCode, 2, r.methodCode);
    setLE<int32_t>(b, sepa::kRuleBankCode, r.bankCode);
    setLE<int32_t>(b, sepa::kRuleTarget, r.targetBankCode);
    setShortString(b, sepa::kRuleBic, 11, r.bic);
    setLE<int64_t>(b, sepa::kRuleFrom, r.accountFrom);
    setLE<int64_t>(b, sepa::kRuleTo, r.accountTo);
    setLE<uint64_t>(b, sepa::kRuleFlags, r.flags);
    setByte(b, sepa::kRuleMinLen, r.minLength);
    setByte(b, sepa::kRuleMaxLen, r.maxLength);
    setByte(b, sepa::kRuleSigLen, r.significantLength);
    setShortString(b, sepa::kRuleBankPattern, 10, r.bankPattern);
    setShortString(b, sepa::kRuleAccountPattern, 10, r.accountPattern);
    setShortString(b, sepa::kRuleReplacementAccount, sepa::kRuleReplacementAccountLen,
                   r.replacementAccount);
    setLE<int16_t>(b, sepa::kRuleNumber, r.ruleNumber);
    return b;
}

void WriteBlzDat(const fs::path& folder, const std::vector<BlzEntry>& entries) {
    Writer w(folder, "BLZ", "DAT", "IDX", {KeyDef{5, true}});
    for (const auto& e : entries) {
        std::string code = std::to_string(e.record.bankCode);
        w.add(e.record.encode(), {BankDataFiles::BlzKey(e.country, code, e.suffix)});
    }
    w.finish();
}

void WriteSepaDat(const fs::path& folder, const std::vector<SepaBankEntry>& banks,
                  const std::vector<SepaCountryEntry>& countries,
                  const std::vector<IbanRuleEntry>& rules, int dataVersion) {
    Writer w(folder, "Sepa", "dat", "idx",
             {KeyDef{20, true}, KeyDef{20, true}, KeyDef{20, true}, KeyDef{20, true}});
    auto keysOf = [](const std::string& buffer) {
        std::vector<std::string> keys;
        for (int k = 1; k <= 4; ++k)
            keys.push_back(BankDataFiles::MakeSepaDatKey(buffer, k));
        return keys;
    };
    if (dataVersion >= 0) {  // a file without version record is possible (and accepted)
        std::string version;
        BankDataFiles::InitSepaDatRecord(2, version);
        setLE<int32_t>(version, sepa::kVersion, dataVersion);
        w.add(version.substr(0, 31), keysOf(version));
    }
    for (const auto& c : countries) {
        std::string b = SepaCountryBuffer(c);
        w.add(b.substr(0, sepa::kCountryEntry + kSepaCountrySize), keysOf(b));
    }
    for (const auto& bank : banks) {
        std::string b = SepaBankBuffer(bank);
        w.add(BankDataFiles::PackSepaBankRecord(b), keysOf(b));
    }
    for (const auto& r : rules) {
        std::string b = IbanRuleBuffer(r);
        w.add(b.substr(0, sepa::kRuleRecordSize), keysOf(b));
    }
    w.finish();
}

}  // namespace ymo::converter
