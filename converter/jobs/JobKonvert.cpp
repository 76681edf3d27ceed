#include "converter/jobs/JobKonvert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

using LineReader = KonvertLineReader;

// Blank lines are dropped. A line whose first character is a tab is not blank:
// with tab as the separator that is a line with an empty first field.
bool isBlankChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || u == 0 || (u >= 9 && u <= 13);
}

bool isBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), isBlankChar);
}

// Separators outside quotes, plus one: the line's own number of fields.
int fieldsOfLine(std::string_view line, char separator, char quote) {
    int count = 1;
    bool inside = false;
    for (char c : line) {
        if (quote != 0 && c == quote)
            inside = !inside;
        else if (!inside && c == separator)
            ++count;
    }
    return count;
}

// CSV column positions beyond the field table address nothing.
uint8_t csvPosition(uint8_t pos) {
    return pos <= kCsvFieldCount ? pos : 0;
}

// What the detection finds out about the input.
struct Detection {
    int kind = kKonvertKindFixed;
    KonvertLayout layout;
};

Detection detectInput(const BatchParams& params, const std::string& inputFile) {
    Detection d;
    d.layout = KonvertLayoutOf(params);
    int lines = 0;
    LineReader in(inputFile);
    std::string line;
    while (in.next(line)) {
        line = KeepPrintableChars(line);
        if (isBlankLine(line))
            continue;
        if (++lines == 21)
            break;
        // The configured separator decides, so a tab- or comma-separated file
        // is read as CSV when the control file says so.
        if (line.find(d.layout.separator) != std::string::npos)
            d.kind = kKonvertKindCsv;
    }
    // The fields a CSV line gets at least: the layout's columns. Each line then
    // keeps its own fields too (ConvertCsvFields), so the output of a line does
    // not depend on how the other lines of the file look.
    int n = std::max({1, static_cast<int>(csvPosition(d.layout.bicPos)),
                      static_cast<int>(csvPosition(d.layout.ibanPos)),
                      static_cast<int>(csvPosition(d.layout.codePos))});
    d.layout.fieldCount = static_cast<uint8_t>(n);
    return d;
}

std::string columnOf(const std::string& line, int pos, int len) {
    if (pos <= 0 || len <= 0 || static_cast<size_t>(pos - 1) >= line.size())
        return {};
    return line.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(len));
}

void overwriteColumn(std::string& line, int pos, const std::string& text) {
    if (pos <= 0 || text.empty())
        return;
    size_t start = static_cast<size_t>(pos - 1);
    if (line.size() < start + text.size())
        line.resize(start + text.size(), ' ');
    line.replace(start, text.size(), text);
}

// The bank-code records looked up per account are few compared with the
// accounts of a large file: each is read from BLZ.DAT once per run and then
// found by its number, not by a text key.
class CachedBankData : public BankDataSource {
  public:
    explicit CachedBankData(BankDataFiles& files) : files_(files) {}
    bool GetBlzRecord(std::string_view bankCode, BlzRecord& record) override {
        const BlzRecord* found = FindBlzRecord(bankCode, record);
        if (found != nullptr && found != &record)
            record = *found;
        else if (found == nullptr)
            record = BlzRecord{};
        return found != nullptr;
    }
    const BlzRecord* FindBlzRecord(std::string_view bankCode, BlzRecord&) override {
        const Entry* entry = entryOf(bankCode);
        return entry->found ? &entry->record : nullptr;
    }
    // The bank name BankDataFiles::BankNameOf gives for the bank code, kept
    // with the bank's record.
    const std::string& BankNameOf(std::string_view bankCode) {
        Entry* entry = entryOf(bankCode);
        if (entry->name == nullptr || entry->nameGeneration != files_.BankNamesGeneration()) {
            entry->name = &files_.BankNameOf(bankCode);
            entry->nameGeneration = files_.BankNamesGeneration();
        }
        return *entry->name;
    }
    bool RulesAvailable() override { return files_source_.RulesAvailable(); }
    const std::vector<IbanRuleEntry>& PatternRules() override {
        return files_source_.PatternRules();
    }
    const std::vector<IbanRuleEntry>& RulesOfBankCode(int32_t bankCode) override {
        return files_source_.RulesOfBankCode(bankCode);
    }
    const std::vector<IbanRuleEntry>& RulesOfRuleNumber(int ruleNumber) override {
        return files_source_.RulesOfRuleNumber(ruleNumber);
    }
    const std::vector<IbanRuleEntry>& RulesOfMethodCode(std::string_view code) override {
        return files_source_.RulesOfMethodCode(code);
    }
    const std::vector<IbanRuleEntry>& RulesByBankCode() override {
        return files_source_.RulesByBankCode();
    }

  private:
    struct Entry {
        bool found = false;
        BlzRecord record;
        const std::string* name = nullptr;  // BankNameOf's, of generation nameGeneration
        uint64_t nameGeneration = 0;
    };
    Entry* entryOf(std::string_view bankCode) {
        const uint8_t mode = CountryMode();
        // One derivation asks for the same bank code up to three times, and
        // accounts of one bank often follow one another: the same text needs
        // no number.
        if (last_ != nullptr && mode == lastMode_ && bankCode.size() == lastTextSize_) {
            bool same = true;
            for (size_t i = 0; i < lastTextSize_ && same; ++i)
                same = bankCode[i] == lastText_[i];
            if (same)
                return last_;
        }
        const uint64_t key = (static_cast<uint64_t>(mode) << 32) |
                             static_cast<uint32_t>(BankDataFiles::BankCodeNumber(bankCode));
        rememberText(mode, bankCode);
        if (last_ != nullptr && key == lastKey_)
            return last_;
        Entry* entry = cache_.find(key);
        if (entry == nullptr) {
            Entry e;
            e.found = files_.GetBlzRecord(bankCode, e.record);
            entry = &cache_.insert(key, std::move(e));
        }
        lastKey_ = key;
        last_ = entry;
        return entry;
    }
    void rememberText(uint8_t mode, std::string_view bankCode) {
        // A longer text is not kept: no country mode matches kNoMode.
        lastMode_ = bankCode.size() <= sizeof lastText_ ? mode : kNoMode;
        lastTextSize_ = std::min(bankCode.size(), sizeof lastText_);
        if (lastTextSize_ != 0)
            std::memcpy(lastText_, bankCode.data(), lastTextSize_);
    }
    static constexpr uint8_t kNoMode = 0xFF;
    BankDataFiles& files_;
    BankDataFilesSource files_source_{files_};
    NumberKeyedTable<Entry> cache_;  // entries stay put: last_ stays valid
    uint64_t lastKey_ = 0;
    Entry* last_ = nullptr;
    // The text of the last look-up.
    char lastText_[16] = {};
    size_t lastTextSize_ = 0;
    uint8_t lastMode_ = kNoMode;
};

}  // namespace

// ------------------------------------------------------------ input lines

KonvertLineReader::KonvertLineReader(const std::string& ansiName, size_t blockSize)
    : block_(std::max<size_t>(blockSize, 1)) {
    file_ = std::fopen(ansiPath(ansiName).c_str(), "rb");
    // A UTF-8 file announces itself with the byte-order mark.
    char head[3];
    if (file_ != nullptr) {
        if (std::fread(head, 1, 3, file_) == 3 && StartsWithUtf8Bom(std::string_view(head, 3)))
            utf8_ = true;
        else
            std::rewind(file_);
    }
}

KonvertLineReader::~KonvertLineReader() {
    if (file_ != nullptr)
        std::fclose(file_);
}

bool KonvertLineReader::fill() {
    pos_ = 0;
    end_ = std::fread(block_.data(), 1, block_.size(), file_);
    // Only a read changes the stream's error mark: asked here, not per line.
    failed_ = std::ferror(file_) != 0;
    return end_ > 0;
}

namespace {
// Per byte: 0 a character KeepPrintableChars keeps, 1 a line end, 2 any other.
struct LineByteClasses {
    uint8_t of[256];
    LineByteClasses() {
        for (int c = 0; c < 256; ++c)
            of[c] = konvert::IsKeptChar(static_cast<unsigned char>(c)) ? 0 : 2;
        of[static_cast<unsigned char>('\n')] = of[static_cast<unsigned char>('\r')] = 1;
    }
};
}  // namespace

bool KonvertLineReader::next(std::string& line) {
    static const LineByteClasses classes;
    line.clear();
    tooLong_ = false;
    allPrintable_ = true;
    if (file_ == nullptr)
        return false;
    bool any = false;
    bool ended = false;
    uint8_t seen = 0;  // the classes of the line's characters, or-ed
    while (!ended && (pos_ < end_ || fill())) {
        any = true;
        const char* data = block_.data();
        size_t stop = pos_;
        // The line's end is looked for and its characters are classified in
        // one pass: most lines need no printable copy.
        for (; stop < end_; ++stop) {
            const uint8_t c = classes.of[static_cast<unsigned char>(data[stop])];
            if (c == 1)
                break;
            seen |= c;
        }
        if (!tooLong_) {
            size_t take = stop - pos_;
            if (line.size() + take > AnsiLineReader::kMaxInputLine) {
                tooLong_ = true;
                line.clear();
                line.shrink_to_fit();
            } else {
                line.append(data + pos_, take);
            }
        }
        pos_ = stop;
        if (stop == end_)
            continue;
        ended = true;
        // CR LF or a lone CR: either ends the line.
        if (data[pos_++] == '\r' && (pos_ < end_ || fill()) && block_[pos_] == '\n')
            ++pos_;
    }
    if (!any || failed_)
        return false;
    allPrintable_ = tooLong_ || seen == 0;  // an overlong line comes back empty
    if (utf8_ && !tooLong_ && Utf8LineToAnsi(line)) {
        uint8_t converted = 0;
        for (unsigned char c : line)
            converted |= classes.of[c];
        allPrintable_ = converted == 0;
    }
    ++lineNumber_;
    return true;
}

KonvertLayout KonvertLayoutOf(const BatchParams& p) {
    KonvertLayout l;
    l.separator = p.TRENNZEICHEN.empty() ? ';' : p.TRENNZEICHEN[0];
    if (l.separator == 'T')
        l.separator = '\t';
    l.quote = p.BEGRENZUNG.empty() ? 0 : p.BEGRENZUNG[0];
    if (l.quote == 'K')
        l.quote = 0;
    l.blzPos = p.BLZ_POS;
    l.kontoPos = p.KONTO_POS;
    l.bicPos = p.BIC_POS;
    l.ibanPos = p.IBAN_POS;
    l.codePos = p.CODE_POS;
    l.blzLen = p.BLZ_LEN;
    l.kontoLen = p.KONTO_LEN;
    l.bicLen = p.BIC_LEN;
    l.ibanLen = p.IBAN_LEN;
    l.codeLen = p.CODE_LEN;
    l.fieldCount = 1;
    return l;
}

namespace {
// What JobResultCode decides, as views: the account into the result or the
// given one, the code into the result or into buffer.
struct JobOutcome {
    std::string_view account;
    std::string_view code;
    bool take = false;
};

JobOutcome jobOutcome(const TIbanResult& r, std::string_view givenAccount, std::string& buffer) {
    using namespace iban;
    const uint64_t f = r.Flags;
    JobOutcome o;
    o.account = givenAccount;
    // No bank to speak of: the account stays as given.
    if ((f & (kBankDeleted | kBankUnknown | kNoIbanAllowed)) == 0) {
        o.account = r.Account;
        o.take = (f & (kInvalidAccount | kAmbiguous)) == 0;
    }
    o.code = r.ResultCode;
    if (r.ResultCode.empty() || r.ResultCode.find(' ') != std::string::npos) {
        buffer = r.ResultCode.empty() ? ResultCodeOfFlags(f) : r.ResultCode;
        // Always two digits ("01", never " 1").
        for (char& c : buffer)
            if (c == ' ')
                c = '0';
        o.code = buffer;
    }
    return o;
}
}  // namespace

std::string JobResultCode(const TIbanResult& r, std::string& account, bool& take) {
    std::string buffer;
    JobOutcome o = jobOutcome(r, account, buffer);
    take = o.take;
    std::string code(o.code);
    account = std::string(o.account);
    return code;
}

// ------------------------------------------------------------ converter

struct KonvertConverter::Derivation {
    explicit Derivation(BankDataFiles& files) : bank(files), deriver(bank) {}
    CachedBankData bank;
    IbanDeriver deriver;
};

KonvertConverter::KonvertConverter(RunContext& ctx, const KonvertLayout& layout)
    : ctx_(ctx), layout_(layout), derivation_(std::make_unique<Derivation>(ctx.bank)) {}

KonvertConverter::~KonvertConverter() = default;

void KonvertConverter::derive(std::string_view bankCode, std::string_view account,
                              TIbanResult& result) {
    derivation_->deriver.DeriveIbanBic(bankCode, account, 0, result);
    if (!ctx_.konvertFile.isOpen())
        return;
    KonvertLineData& line = line_;
    line.bankCodeGiven = result.BankCodeGiven;
    line.accountGiven = result.AccountGiven;
    line.bic = result.Bic;
    line.iban = result.Iban;
    line.resultCode = result.ResultCode;
    line.bankCodeUsed = result.BankCode;
    // The name of the bank comes with the record the derivation found, and
    // the conversion file takes it from there instead of searching for it.
    if (ctx_.control.konvertBankName != 0)
        ctx_.bank.RememberBankName(result.BankCode, derivation_->bank.BankNameOf(result.BankCode));
    ctx_.konvertFile.WriteKonvertFileLine(line);
}

int KonvertConverter::SplitCsvLine(std::string_view line, CsvFieldTable& fields,
                                   int& fieldsInLine) const {
    fieldsInLine = fieldsOfLine(line, layout_.separator, layout_.quote);
    size_t pos = 0;
    int taken = 0;
    while (!isBlankLine(line.substr(pos)) && taken < static_cast<int>(kCsvFieldCount)) {
        std::string& field = fields[static_cast<size_t>(++taken)];
        konvert::NextRawCsvField(layout_.separator, layout_.quote == 0 ? 'K' : layout_.quote, line,
                                 pos, field);
        if (field.size() > kCsvFieldWidth)
            field.resize(kCsvFieldWidth);
    }
    return taken;
}

KonvertConverter::AccountOutcome KonvertConverter::convertAccount(std::string_view blzField,
                                                                  std::string_view kontoField) {
    std::string_view bankCode = konvert::FirstDigitOn(blzField);
    std::string_view accountText = konvert::Trimmed(kontoField);
    konvert::SetCountryOfBankCode(bankCode);
    std::string& account = account_;
    konvert::DigitsRightAlignedInto(accountText, CountryMode() == 1 ? 11 : 10, account);

    TIbanResult& r = result_;
    derive(bankCode, account, r);
    JobOutcome j = jobOutcome(r, account, code_);
    AccountOutcome o;
    o.code = j.code;
    o.bic = j.take ? konvert::Trimmed(r.Bic) : std::string_view();
    o.iban = j.take ? std::string_view(r.Iban) : std::string_view();
    ctx_.log.WriteKonvertProtocolLine(r.BankCode, j.account, o.bic, o.iban, o.code);
    return o;
}

int KonvertConverter::fieldsToWrite(int fieldsInLine) const {
    // Every field of the line is written, also where the line is longer than
    // the lines the layout was derived from.
    int own = std::min(fieldsInLine, static_cast<int>(kCsvFieldCount));
    return std::max(static_cast<int>(layout_.fieldCount), own);
}

int KonvertConverter::ConvertCsvFields(int fieldsInLine, CsvFieldTable& fields) {
    AccountOutcome o =
        convertAccount(fields[csvPosition(layout_.blzPos)], fields[csvPosition(layout_.kontoPos)]);
    if (uint8_t p = csvPosition(layout_.bicPos))
        fields[p] = o.bic;
    if (uint8_t p = csvPosition(layout_.ibanPos))
        fields[p] = o.iban;
    if (uint8_t p = csvPosition(layout_.codePos))
        fields[p] = o.code;
    return fieldsToWrite(fieldsInLine);
}

std::string KonvertConverter::ConvertCsvLine(std::string_view line) {
    return ConvertCsvLineInto(line);
}

std::string& KonvertConverter::ConvertCsvLineInto(std::string_view line) {
    // The fields as views: into the line itself where no quotes are taken
    // off, else into the field table. Only the three result columns change.
    std::array<std::string_view, kCsvFieldCount + 1>& views = views_;
    int inLine = 0;
    int taken = 0;
    if (layout_.quote == 0) {
        const char sep = layout_.separator == 'T' ? '\t' : layout_.separator;
        // The rest of the line is blank from here on (found once, not per field).
        size_t blankFrom = line.size();
        while (blankFrom > 0 && isBlankChar(line[blankFrom - 1]))
            --blankFrom;
        // The line's own number of fields: its separators plus one, counted
        // while splitting and, behind the fields taken, in the rest.
        inLine = 1;
        size_t pos = 0;
        while (pos < blankFrom && taken < static_cast<int>(kCsvFieldCount)) {
            size_t end = line.find(sep, pos);
            std::string_view field =
                line.substr(pos, end == std::string_view::npos ? end : end - pos);
            views[static_cast<size_t>(++taken)] = field.substr(0, kCsvFieldWidth);
            if (end == std::string_view::npos) {
                pos = line.size();
            } else {
                pos = end + 1;
                ++inLine;
            }
        }
        inLine += static_cast<int>(
            std::count(line.begin() + static_cast<ptrdiff_t>(pos), line.end(), layout_.separator));
        if (sep != layout_.separator)  // a layout of its own with "T": counted as it stands
            inLine = fieldsOfLine(line, layout_.separator, layout_.quote);
    } else {
        taken = SplitCsvLine(line, fields_, inLine);
        for (int i = 1; i <= taken; ++i)
            views[static_cast<size_t>(i)] = fields_[static_cast<size_t>(i)];
    }
    // Fields behind the line's own are empty.
    auto field = [&views, taken](uint8_t pos) {
        return pos >= 1 && pos <= taken ? views[pos] : std::string_view();
    };
    AccountOutcome o =
        convertAccount(field(csvPosition(layout_.blzPos)), field(csvPosition(layout_.kontoPos)));
    const int n = fieldsToWrite(inLine);
    const int bicAt = csvPosition(layout_.bicPos), ibanAt = csvPosition(layout_.ibanPos),
              codeAt = csvPosition(layout_.codePos);
    std::string& out = out_;
    out.clear();
    const char q = layout_.quote;
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            out.push_back(layout_.separator);
        if (q != 0)
            out.push_back(q);
        // The result columns in the order they are filled: a later one wins
        // where two share a column.
        if (i == codeAt)
            out += o.code;
        else if (i == ibanAt)
            out += o.iban;
        else if (i == bicAt)
            out += o.bic;
        else
            out += field(static_cast<uint8_t>(i));
        if (q != 0)
            out.push_back(q);
    }
    return out;
}

std::string KonvertConverter::ConvertFixedColumnLine(std::string line) {
    const KonvertLayout& l = layout_;
    std::string bankCode = AlignText(
        StripToFirstDigit(AlignText(TrimText(columnOf(line, l.blzPos, l.blzLen)), l.blzLen, 'L')),
        l.blzLen, 'L');
    if (l.blzPos > 0 && l.blzLen > 0) {
        size_t end = static_cast<size_t>(l.blzPos - 1 + l.blzLen);
        if (line.size() < end)
            line.resize(end, ' ');
        line.replace(static_cast<size_t>(l.blzPos - 1), l.blzLen, bankCode);
    }
    std::string account = TrimText(columnOf(line, l.kontoPos, l.kontoLen));
    bankCode = TrimText(bankCode);
    SetCountryByBankCode(bankCode);
    account = CountryMode() == 1 ? NumberTo11Digits(account) : AccountTo10Digits(account);

    TIbanResult r;
    derive(bankCode, account, r);
    bankCode = r.BankCode;
    bool take = false;
    std::string code = JobResultCode(r, account, take);
    std::string bic = AlignText(take ? TrimText(r.Bic) : std::string(), l.bicLen, 'L');
    std::string ibanText = AlignText(take ? r.Iban : std::string(), l.ibanLen, 'L');
    std::string codeText = AlignText(code, l.codeLen, 'L');

    size_t furthest = 0;
    for (auto [pos, len] : {std::pair{l.bicPos, l.bicLen}, std::pair{l.ibanPos, l.ibanLen},
                            std::pair{l.codePos, l.codeLen}})
        if (pos > 0)
            furthest = std::max(furthest, static_cast<size_t>(pos + len - 1));
    if (line.size() < furthest)
        line.resize(furthest, ' ');
    overwriteColumn(line, l.bicPos, bic);
    overwriteColumn(line, l.ibanPos, ibanText);
    overwriteColumn(line, l.codePos, codeText);
    ctx_.log.WriteKonvertProtocolLine(bankCode, account, bic, take ? r.Iban : std::string(), code);
    return line;
}

// ------------------------------------------------------------ job

int DetectKonvertFileKind(RunContext& ctx) {
    Detection d = detectInput(ctx.params(), ctx.params().INPUT_FILE);
    ctx.log.LogError(false, d.kind == kKonvertKindCsv
                                ? ansi("Es handelt sich um eine  CSV-Datei.")
                                : ansi("Es handelt sich um eine Datei mit festen Feldlängen."));
    return d.kind;
}

bool RunKonvertConversion(RunContext& ctx, int kind, const std::string& inputFile,
                          const std::string& outputFile) {
    Detection d = detectInput(ctx.params(), inputFile);
    KonvertLayout layout = d.layout;
    const bool csv = kind == 1;
    // Without the columns of bank code and account nothing can be converted:
    // say so instead of writing a code for every line.
    uint8_t blz = csv ? csvPosition(layout.blzPos) : layout.blzPos;
    uint8_t konto = csv ? csvPosition(layout.kontoPos) : layout.kontoPos;
    if (blz == 0 || konto == 0 || (!csv && (layout.blzLen == 0 || layout.kontoLen == 0))) {
        ctx.log.LogError(false, ansi("Die Spalten für Bankleitzahl und Kontonummer (BLZ-POS, "
                                     "KONTO-POS) sind in der Steuerdatei nicht gültig angegeben."));
        return false;
    }

    LineReader in(inputFile);
    AnsiTextFile out;
    bool created = out.create(ansiPath(outputFile));
    if (!in.isOpen() || !created)
        return false;

    KonvertConverter converter(ctx, layout);
    bool any = false;
    std::string line, printable, fixed;
    while (in.next(line)) {
        if (in.tooLong())
            ctx.log.LogOverlongInputLine(in.lineNumber());
        if (isBlankLine(line))
            continue;
        std::string_view kept =
            in.allPrintable() ? std::string_view(line) : konvert::KeepPrintable(line, printable);
        if (csv) {
            std::string& converted = converter.ConvertCsvLineInto(kept);
            if (!converted.empty()) {
                converted += "\r\n";  // one write for the line and its end
                out.write(converted);
            }
        } else {
            fixed = converter.ConvertFixedColumnLine(std::string(kept));
            if (!fixed.empty())
                out.writeLine(fixed);
        }
        any = true;
    }
    out.close();
    return any;
}

void RegisterKonvertJob(JobRoutines& routines) {
    routines.DetectKonvertFileKind = [](RunContext& ctx) { return DetectKonvertFileKind(ctx); };
    routines.RunKonvertConversion = [](RunContext& ctx, int kind, const std::string& in,
                                       const std::string& out) {
        return RunKonvertConversion(ctx, kind, in, out);
    };
}

}  // namespace ymo::converter
