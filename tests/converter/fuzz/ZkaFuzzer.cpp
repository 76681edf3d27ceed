// libFuzzer target for the IBAN-hin reader of job ZKA: the input is an IBAN-hin
// file. The detection runs over its lines, then every line is converted in the
// flavour the first byte picks, against a small bank-code table in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/core/ConverterUtils.h"
#include "converter/jobs/JobZka.h"

using namespace ymo::converter;

namespace {

class MemoryBankData : public BankDataSource {
  public:
    bool GetBlzRecord(std::string_view bankCode, BlzRecord& record) override {
        for (const BlzRecord& r : records_) {
            if (BankDataFiles::FormatBankCode(r.bankCode) == bankCode) {
                record = r;
                return true;
            }
        }
        return false;
    }
    bool RulesAvailable() override { return false; }
    const std::vector<IbanRuleEntry>& PatternRules() override { return none_; }
    const std::vector<IbanRuleEntry>& RulesOfBankCode(int32_t) override { return none_; }
    const std::vector<IbanRuleEntry>& RulesOfRuleNumber(int) override { return none_; }
    const std::vector<IbanRuleEntry>& RulesOfMethodCode(std::string_view) override { return none_; }
    const std::vector<IbanRuleEntry>& RulesByBankCode() override { return none_; }

    MemoryBankData() {
        BlzRecord a;
        a.bankCode = 37040044;
        a.shortName = "Commerzbank";
        a.methodNumber = 13;
        a.methodCode = "13";
        a.bic = "COBADEFFXXX";
        records_.push_back(a);
        BlzRecord b;
        b.bankCode = 10090300;
        b.shortName = "Alte Bank";
        b.methodNumber = 0;
        b.methodCode = "00";
        b.bic = "GENODEF1BSB";
        b.deletionMark = 1;
        b.successor = 37040044;
        records_.push_back(b);
    }

  private:
    std::vector<BlzRecord> records_;
    std::vector<IbanRuleEntry> none_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static MemoryBankData bank;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    uint8_t choice = data[0];
    size_t next = 0;
    int kind = DetectZkaLines(
        [&](std::string& line) {
            if (next >= lines.size())
                return false;
            line = lines[next++];
            return true;
        },
        static_cast<uint8_t>(choice % 3), [](const std::string&) {});
    ZkaSettings s;
    s.separator = "\t,;"[(choice / 3) % 3];
    s.quote = (choice & 0x40) != 0 ? '"' : 0;
    s.sap = static_cast<uint8_t>(choice % 3);
    s.bankNames = (choice & 0x80) != 0;
    ZkaConverter converter(bank, s, nullptr);
    int convertKind = kind == kZkaFixed ? kZkaConvertFixed : kZkaConvertCsv;
    for (const std::string& line : lines)
        if (!TrimText(line).empty())
            (void)converter.ConvertLine(convertKind, line);
    return 0;
}
