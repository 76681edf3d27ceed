#include "converter/jobs/JobZka.h"

#include <algorithm>
#include <cstdio>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/CsvOut.h"
#include "converter/jobs/JobKonvert.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

// Positions and widths of the 14 fields of a fixed-column record.
struct Column {
    int pos, width;
};
constexpr Column kColumns[15] = {{0, 0},   {1, 2},   {3, 5},    {8, 30},   {38, 11},
                                 {49, 4},  {53, 8},  {61, 10},  {71, 20},  {91, 11},
                                 {102, 4}, {106, 8}, {114, 10}, {124, 20}, {144, 2}};

constexpr size_t kFieldWidth = 140;

using LineReader = AnsiLineReader;

bool isBlank(std::string_view s) {
    return TrimText(s).empty();
}

bool isBankCodeNumber(std::string_view text) {
    std::string t = TrimText(text);
    if (t.empty() || t.size() > 8 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int64_t v = StrToInt64Def0(t);
    return v >= 10000000 && v <= 99999999;
}

std::string lineNumber(int n) {
    return TrimText(FormatNumber(15, 0, 1, static_cast<double>(n)));
}

}  // namespace

// ---------------------------------------------------------------- detection

int DetectZkaLines(const std::function<bool(std::string&)>& nextLine, uint8_t sap,
                   const std::function<void(const std::string&)>& log) {
    enum class Fault { None, Country, BankCodePosition, BankCode };
    bool csv = false, fixed = false;
    Fault fault = Fault::None;
    int examined = 0;
    std::string raw;
    while (nextLine(raw)) {
        // Only the first 255 characters of a line are looked at.
        std::string line = UpperCaseDE(KeepPrintableChars(CutText(raw, 255)));
        if (isBlank(line))
            continue;
        if (++examined > 20)
            break;
        size_t de = line.find("DE");
        if (de == std::string::npos || de > 1) {
            fault = Fault::Country;
            break;
        }
        if (line.find(';') != std::string::npos)
            csv = true;
        if (csv) {
            size_t pos = 0;
            bool enough = true;
            for (int i = 0; i < 5; ++i) {
                size_t semi = line.find(';', pos);
                if (semi == std::string::npos) {
                    enough = false;
                    break;
                }
                pos = semi + 1;
            }
            if (!enough) {
                fault = Fault::BankCodePosition;
                break;
            }
            size_t next = line.find(';', pos);
            if (next != std::string::npos &&
                !isBankCodeNumber(CutText(line.substr(pos, next - pos), 15))) {
                fault = Fault::BankCode;
                break;
            }
        } else {
            fixed = true;
            if (!isBankCodeNumber(line.size() >= 53 ? line.substr(52, 8) : std::string())) {
                fault = Fault::BankCode;
                break;
            }
        }
    }
    if (sap != 0 && (csv || fixed)) {
        csv = true;
        fixed = false;
    }
    if (csv)
        log(ansi("Es handelt sich um eine  CSV-Datei."));
    if (fixed)
        log(ansi("Es handelt sich um eine Datei mit festen Feldlängen."));
    if (fault != Fault::None) {
        log(ansi("Beim Einlesen der IBAN-hin-Datei sind Fehler aufgetreten."));
        if (!csv && !fixed) {
            log(ansi("Es handelt sich nicht um eine gültige CSV-Datei."));
            log(ansi("Es handelt sich nicht um eine gültige Datei mit festen Feldlängen."));
        }
        std::string n = lineNumber(examined);
        switch (fault) {
            case Fault::Country:
                log(ansi("Das Länderkennzeichen DE wurde nicht, oder an einer falschen Position "
                         "gefunden (Zeile ") +
                    n + ")");
                break;
            case Fault::BankCodePosition:
                log(ansi("Die Bankleitzahl in der CSV-Datei steht an einer falschen Position "
                         "(Zeile ") +
                    n + ")");
                break;
            default:
                log(ansi("Die Bankleitzahl ist ungültig (Zeile ") + n + ")");
                break;
        }
    }
    if (fixed)
        return kZkaFixed;
    return csv ? kZkaCsv : kZkaUnusable;
}

// ---------------------------------------------------------------- conversion

ZkaConverter::ZkaConverter(BankDataSource& bank, const ZkaSettings& settings, ProtocolLine protocol)
    : bank_(bank), deriver_(bank), settings_(settings), protocol_(std::move(protocol)) {}

int ZkaConverter::SplitZkaLine(int kind, ZkaFieldTable& f, std::string_view line) const {
    if (kind == kZkaConvertFixed) {
        for (int i = 1; i <= 14; ++i) {
            const Column& c = kColumns[i];
            std::string_view part;
            if (static_cast<size_t>(c.pos - 1) < line.size())
                part = line.substr(static_cast<size_t>(c.pos - 1), static_cast<size_t>(c.width));
            f[static_cast<size_t>(i)] = AlignText(part, c.width, 'L');
        }
        return 14;
    }
    CsvLayout layout;
    layout.separator = settings_.separator;
    layout.quote = settings_.quote == 0 ? 'K' : settings_.quote;
    std::string rest(line);
    // Only the first seven fields carry input; the rest of the line is not read.
    for (int i = 1; i <= 7 && !isBlank(rest); ++i) {
        layout.raw = i == 2 || i == 3;
        std::string value;
        NextCsvField(layout, rest, value);
        f[static_cast<size_t>(i)] = CutText(value, kFieldWidth);
    }
    return 14;
}

void ZkaConverter::ConvertZkaFields(int kind, ZkaFieldTable& f) {
    std::string bankCode = StripToFirstDigit(CutText(TrimText(f[6]), 8));
    SetCountryMode(0);
    std::string account = AccountTo10Digits(TrimText(f[7]));
    TIbanResult r;
    deriver_.DeriveIbanBic(bankCode, account, 0, r);
    bankCode = r.BankCode;
    bool take = false;
    std::string code = JobResultCode(r, account, take);
    std::string bic, ibanText;
    if (take) {
        bic = TrimText(r.Bic);
        ibanText = r.Iban;
        std::string_view iban(ibanText);
        auto part = [&](size_t from, size_t n) {
            return from < iban.size() ? iban.substr(from, n) : std::string_view();
        };
        f[9] = AlignText(bic, 11, 'L');
        f[10] = AlignText(part(0, 4), 4, 'L');
        f[11] = AlignText(part(4, 8), 8, 'L');
        f[12] = AlignText(part(12, 10), 10, 'L');
        f[13] = BlankString(20);
        // The name belongs to the bank the IBAN names, which may be a successor.
        BlzRecord record;
        if (settings_.bankNames && bank_.GetBlzRecord(TrimText(f[11]), record)) {
            std::string name = CutText(record.shortName, 30);
            f[3] = kind == kZkaConvertCsv ? TrimText(name) : AlignText(name, 30, 'L');
        }
    }
    f[14] = code;
    if (protocol_)
        protocol_(bankCode, account, bic, ibanText, code);
}

std::string ZkaConverter::BuildZkaLine(int kind, const ZkaFieldTable& f) const {
    if (settings_.sap != 0) {
        // The SAP import reads ";" without quotes; a field is only enclosed when
        // its own text would otherwise shift the columns.
        CsvOutFormat format{';', ""};
        auto out = [&](const std::string& v, CsvSource s) {
            return CsvOutField(v, format, s, false);
        };
        bool wide = settings_.sap == 2;
        std::vector<std::string> fields = {
            out(f[1], CsvSource::Outside),
            out(AlignText(f[2], wide ? 7 : 5, 'L'), CsvSource::Outside),
            out(AlignText(f[3], wide ? 32 : 30, 'R'), CsvSource::Outside),
            std::string(),
            std::string(),
            out(f[6], CsvSource::Outside),
            AccountTo10Digits(TrimText(f[7])),
            BlankString(20),
            out(AlignText(f[9], 11, 'L'), CsvSource::Outside),
            out(AlignText(f[10], 4, 'L') + AlignText(f[11], 8, 'L') + AlignText(f[12], 10, 'L'),
                CsvSource::Outside),
            BlankString(20),
            f[14]};
        return JoinCsvFields(fields, ';');
    }
    if (kind == kZkaConvertFixed) {
        std::string line;
        for (int i = 1; i <= 14; ++i)
            line += AlignText(f[static_cast<size_t>(i)], kColumns[i].width, 'L');
        return line;
    }
    CsvOutFormat format{settings_.separator,
                        settings_.quote == 0 ? std::string() : std::string(1, settings_.quote)};
    auto quoted = [&](const std::string& v) {
        return CsvOutField(v, format, CsvSource::Outside, !v.empty());
    };
    auto bare = [&](const std::string& v) {
        return CsvOutField(v, format, CsvSource::Outside, false);
    };
    std::string iban = TrimText(f[10]) + TrimText(f[11]) + TrimText(f[12]);
    std::vector<std::string> fields = {quoted(TrimText(f[1])),
                                       quoted(f[2]),
                                       quoted(f[3]),
                                       quoted(TrimText(f[4])),
                                       quoted(TrimText(f[5])),
                                       bare(TrimText(f[6])),
                                       bare(TrimText(f[7])),
                                       quoted(TrimText(f[8])),
                                       quoted(TrimText(f[9])),
                                       quoted(iban),
                                       quoted(TrimText(f[13])),
                                       bare(TrimText(f[14]))};
    return JoinCsvFields(fields, settings_.separator);
}

std::string ZkaConverter::ConvertLine(int kind, std::string_view line) {
    ZkaFieldTable fields{};
    std::string printable = KeepPrintableChars(line);
    SplitZkaLine(kind, fields, printable);
    ConvertZkaFields(kind, fields);
    return BuildZkaLine(kind, fields);
}

// ---------------------------------------------------------------- job

ZkaSettings ZkaSettingsOf(const RunContext& ctx) {
    const BatchParams& p = ctx.control.params;
    ZkaSettings s;
    s.separator = p.TRENNZEICHEN.empty() ? ';' : p.TRENNZEICHEN[0];
    s.quote = p.BEGRENZUNG.empty() ? 0 : p.BEGRENZUNG[0];
    s.sap = p.SAP;
    s.bankNames = ctx.control.konvertBankName != 0;
    return s;
}

int DetectZkaFileKind(RunContext& ctx) {
    LineReader in(ctx.params().INPUT_FILE);
    return DetectZkaLines([&](std::string& line) { return in.next(line); }, ctx.params().SAP,
                          [&](const std::string& text) { ctx.log.LogError(false, text); });
}

bool RunZkaConversion(RunContext& ctx, int kind, const std::string& inputFile,
                      const std::string& outputFile) {
    LineReader in(inputFile);
    if (!in.isOpen())
        return false;
    AnsiTextFile out;
    if (!out.create(ansiPath(outputFile)))
        return false;
    BankDataFilesSource source(ctx.bank);
    ZkaConverter converter(source, ZkaSettingsOf(ctx),
                           [&](std::string_view bank, std::string_view account,
                               std::string_view bic, std::string_view iban, std::string_view code) {
                               ctx.log.WriteKonvertProtocolLine(bank, account, bic, iban, code);
                           });
    bool ok = false;
    std::string line;
    while (in.next(line)) {
        if (in.tooLong())
            ctx.log.LogOverlongInputLine(in.lineNumber());
        if (isBlank(line))
            continue;
        std::string result = converter.ConvertLine(kind, line);
        if (!result.empty()) {
            out.writeLine(result);
            ok = true;
        }
    }
    out.close();
    return ok;
}

void RegisterZkaJob(JobRoutines& routines) {
    routines.DetectZkaFileKind = [](RunContext& ctx) { return DetectZkaFileKind(ctx); };
    routines.RunZkaConversion = [](RunContext& ctx, int kind, const std::string& in,
                                   const std::string& out) {
        return RunZkaConversion(ctx, kind, in, out);
    };
}

}  // namespace ymo::converter
