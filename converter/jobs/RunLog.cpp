#include "converter/jobs/RunLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "converter/core/AnsiText.h"
#include "converter/core/Clock.h"
#include "converter/core/ConverterTexts.h"
#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace {
std::string dashes(int n) {
    return CharString(n, '-');
}
std::string L(std::string_view s, int w) {
    return AlignText(s, w, 'L');
}
std::string count(int64_t n) {
    return TrimText(FormatNumber(13, 0, 1, static_cast<double>(n)));
}
std::string sum(int64_t cents) {
    return FormatCents(0, 1, cents);
}
std::string directionWord(int direction) {
    return ansi(direction == kDirectionDirectDebit ? "LASTSCHRIFTEN -" : "ÜBERWEISUNGEN -");
}
const std::string kBlank = " ";
const std::string kDashes105(105, '-');

// L(text, width) appended to a line.
void appendLeft(std::string& line, std::string_view s, size_t width) {
    size_t n = std::min(s.size(), width);
    line.append(s.data(), n);
    line.append(width - n, ' ');
}

// A protocol block is put together line by line and written at once.
void appendLine(std::string& block, std::string_view line) {
    block += line;
    block += "\r\n";
}

// The first line of a payment in the CSV protocols: counterparty, BIC, IBAN,
// amount and currency.
void paymentLine(std::string& line, const PaymentFields& p) {
    appendLeft(line, p.counterName, 36);
    appendLeft(line, p.counterBic, 21);
    appendLeft(line, p.counterIban, 30);
    line += FormatAmountColumn(14, p.amount);
    line += ' ';
    line += p.currency;
    line += "\r\n";
}

// The second: ordering party and first remittance line.
void orderingLine(std::string& line, const PaymentFields& p) {
    appendLeft(line, p.orderingName, 36);
    appendLeft(line, p.remittanceLine1, 65);
    line += "\r\n";
}
}  // namespace

RunLog::RunLog(const BatchParams& params, RunTotals& totals, BatchCounters& counters)
    : params_(params), totals_(totals), counters_(counters) {}

void RunLog::setMessageSink(std::function<void(const std::string&)> sink) {
    sink_ = std::move(sink);
}

void RunLog::emit(const std::string& utf8Text) {
    if (sink_)
        sink_(utf8Text);
    else
        std::cerr << utf8Text << std::endl;
}

std::string RunLog::today() const {
    return DayToDottedDate(todayDayNumber());
}

// ------------------------------------------------------------ log

bool RunLog::createLog(const std::filesystem::path& path) {
    log_.setDirect(true);
    bool ok = log_.create(path);
    log_.setFlushEachLine(true);
    return ok;
}

std::string RunLog::NumberedLine(int number, std::string_view text) {
    return FormatNumber(3, 0, 0, number) + BlankString(7) + std::string(text);
}

void RunLog::LogOverlongInputLine(int64_t lineNumber) {
    LogError(false, NumberedLine(48, ansi("Zeile ") + std::to_string(lineNumber) +
                                         ansi(" der Eingabedatei ist länger als ") +
                                         std::to_string(AnsiLineReader::kMaxInputLine) +
                                         ansi(" Zeichen und wurde nicht gelesen.")));
}

void RunLog::LogError(bool box, std::string_view line) {
    log_.writeLine(cut255(line));
    if (!box)
        return;
    std::string l(line);
    std::string number = TrimText(l.substr(0, std::min<size_t>(10, l.size())));
    std::string text = l.size() > 10 ? l.substr(10) : std::string();
    emit("Es ist ein schwerwiegender Fehler (Fehler-Nr. " + utf8(number) + ") aufgetreten.\n\n" +
         "Fehlertext: " + utf8(text) + "\n\n" +
         "Bitte beachten Sie die Programmdokumentation und die Log-Datei\n" +
         utf8(params_.LOGFILE));
}

void RunLog::ShowText(std::string_view ansiText) {
    std::string text = utf8(ansiText);
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;)
        text.erase(pos, 1);
    emit(text);
}

void RunLog::WriteRunSummary(int64_t delivered, int64_t converted, int64_t faulty, int job,
                             int direction) {
    std::string noun = ansi(direction == kDirectionDirectDebit ? "Lastschrift" : "Überweisung");
    auto nounOf = [&noun](int64_t n) { return n == 1 ? noun : noun + "en"; };
    std::string first = ansi("ERGEBNIS FÜR ") + UpperCaseDE(noun + "en");
    if (job == kJobAzv)
        first += " - AUSLANDSZAHLUNGEN DTAZV";
    log_.writeLine(first);
    log_.writeLine(CharString(static_cast<int>(first.size()), '='));
    log_.writeLine("Es wurden insgesamt " + count(delivered) + " " + nounOf(delivered) +
                   " angeliefert.");
    log_.writeLine(count(converted) + " " + nounOf(converted) + " wurde(n) erfolgreich umgesetzt.");
    std::string last = count(faulty) + " " + nounOf(faulty) + " war(en) fehlerhaft";
    last += job == kJobAzv ? ansi(" und wurde(n) als DTAZV-Datensatz zurück geschrieben.") : ".";
    log_.writeLine(last);
}

// ------------------------------------------------------------ protocol headings

bool RunLog::WriteResultProtocol(int job, int direction, int32_t dtaExecutionDate) {
    const std::string& name =
        direction == kDirectionDirectDebit ? params_.ERGEBNIS_LAST : params_.ERGEBNIS_UEBW;
    if (!result_.create(ansiPath(name)))
        return false;
    std::string per = " PER " + today();
    std::string heading = "UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - " + directionWord(direction);
    auto csvColumns = [this]() {
        result_.writeLine(dashes(105));
        result_.writeLine(ansi("EMPFÄNGER-NAME") + BlankString(22) + "BIC" + BlankString(18) +
                          "IBAN" + BlankString(38) + "BETRAG");
        result_.writeLine("AUFTRAGGEBER-NAME" + BlankString(19) + "VERWENDUNGSZWECK 1");
        result_.writeLine("END-TO-END-ID" + BlankString(23) + "VERWENDUNGSZWECK 2");
        result_.writeLine(dashes(105));
        result_.writeLine(kBlank);
    };
    switch (job) {
        case kJobDta:
            result_.writeLine(dashes(105));
            result_.writeLine(heading + per);
            result_.writeLine(ansi("AUSFÜHRUNGS-DATUM: ") + DayToDottedDate(dtaExecutionDate));
            result_.writeLine(dashes(105));
            result_.writeLine("BANKLEITZ.  BIC" + BlankString(21) + "NAME" + BlankString(24) +
                              "VERWENDUNGSZWECK 1" + BlankString(13) + "BETRAG EUR");
            result_.writeLine("KONTO-NR.   IBAN" + BlankString(48) + "VERWENDUNGSZWECK 2");
            result_.writeLine(dashes(105));
            result_.writeLine(kBlank);
            return true;
        case kJobCsv:
            result_.writeLine(dashes(105));
            result_.writeLine(heading + per);
            csvColumns();
            return true;
        case kJobAzv:
            result_.writeLine(dashes(105));
            result_.writeLine(ansi("UMSETZUNG AZV-DATEI IN EINE SEPA-XML-DATEI - ÜBERWEISUNGEN -") +
                              per);
            csvColumns();
            return true;
        default:
            return false;
    }
}

bool RunLog::WriteErrorProtocol(int job, int direction) {
    const std::string& name =
        direction == kDirectionDirectDebit ? params_.FEHLER_LAST : params_.FEHLER_UEBW;
    if (!error_.create(ansiPath(name)))
        return false;
    std::string per = " PER " + today();
    auto csvColumns = [this]() {
        error_.writeLine(dashes(105));
        error_.writeLine(ansi("EMPFÄNGER-NAME") + BlankString(22) + "BIC" + BlankString(18) +
                         "IBAN" + BlankString(38) + "BETRAG");
        error_.writeLine("AUFTRAGGEBER-NAME" + BlankString(19) + "VERWENDUNGSZWECK 1");
        error_.writeLine("FEHLERTEXT");
        error_.writeLine(dashes(105));
        error_.writeLine(kBlank);
    };
    switch (job) {
        case kJobDta:
            error_.writeLine(dashes(105));
            error_.writeLine("FEHLER BEI DER UMSETZUNG DTA-DATEIEN IN SEPA-XML-DATEIEN - " +
                             directionWord(direction) + per);
            error_.writeLine(dashes(105));
            error_.writeLine("BANKLEITZ.  KONTO-NR.   BIC" + BlankString(9) + "NAME" +
                             BlankString(24) + "VERWENDUNGSZWECK 1" + BlankString(13) +
                             "BETRAG EUR");
            error_.writeLine("FEHLER-BESCHREIBUNG");
            error_.writeLine(dashes(105));
            error_.writeLine(kBlank);
            return true;
        case kJobCsv:
            error_.writeLine(dashes(105));
            error_.writeLine("FEHLER BEI DER UMSETZUNG CSV-DATEIEN IN SEPA-XML-DATEIEN - " +
                             directionWord(direction) + per);
            csvColumns();
            return true;
        case kJobAzv:
            error_.writeLine(dashes(105));
            error_.writeLine(ansi("FEHLERHAFTE DATENSÄTZE - KEINE UMSETZUNG IN SEPA-XML-DATEI - "
                                  "ÜBERWEISUNGEN -") +
                             per);
            csvColumns();
            return true;
        default:
            return false;
    }
}

bool RunLog::WriteDtazvReturnList() {
    if (!returnList_.create(ansiPath(params_.ERGEBNIS_AZV)))
        return false;
    returnList_.writeLine(dashes(105));
    returnList_.writeLine(cut255(ansi("FOLGENDE DATENSÄRTE WURDEN WIEDER ALS DTAZV IN DIE DATEI ") +
                                 ExtractFileName(params_.AZV_DATEI_UEBW) + " AUSGEGEBEN." +
                                 " PER " + today()));
    returnList_.writeLine(dashes(105));
    returnList_.writeLine(ansi("EMPFÄNGERNAME") + BlankString(17) + "VERWENDUNGSZWECK" +
                          BlankString(38) + "WHG  LAND" + BlankString(6) + "BETRAG");
    returnList_.writeLine(dashes(105));
    returnList_.writeLine(kBlank);
    return true;
}

bool RunLog::WriteKonvertProtocol() {
    if (!konvert_.create(ansiPath(params_.KONVERT_PROT)))
        return false;
    konvert_.writeLine(dashes(70));
    std::string title =
        ansi("PROTOKOLL DER UMSETZUNG im VERFAHREN IBAN-HIN/IBAN-RÜCK PER ") + today();
    konvert_.writeLine(title.substr(0, std::min<size_t>(70, title.size())));
    konvert_.writeLine(dashes(70));
    konvert_.writeLine("BANKLEITZ.  KONTO-NR." + BlankString(5) + "BIC" + BlankString(11) + "IBAN" +
                       BlankString(22) + "CODE");
    konvert_.writeLine(dashes(70));
    konvert_.writeLine(kBlank);
    return true;
}

// ------------------------------------------------------------ protocol lines

void RunLog::WriteResultBlock(const DtaBlockFields* dta, const PaymentFields& p) {
    std::string& block = line_;
    block.clear();
    if (params_.job == kJobDta && dta != nullptr) {
        const auto cents = static_cast<int64_t>(std::llround(TextToAmount(dta->amountText)));
        appendLine(block, L(dta->bankCode, 12) + L(p.counterBic, 24) + L(dta->nameLine1, 28) +
                              L(dta->purposeLine1, 28) + FormatAmountColumn(13, cents));
        appendLine(block, L(dta->account, 12) + L(p.counterIban, 24));
    } else {
        paymentLine(block, p);
        orderingLine(block, p);
        appendLine(block, p.endToEndId);
    }
    if (p.resultCode > 0) {
        std::string note;
        SepaErrorText(p, note);
        appendLine(block, UpperCaseDE(note));
    }
    appendLine(block, kDashes105);
    result_.write(block);
}

void RunLog::WriteErrorBlock(const DtaBlockFields* dta, PaymentFields& p) {
    if (params_.job != kJobAzv)
        p.currency = "EUR";
    std::string text;
    SepaErrorText(p, text);
    std::string& block = line_;
    block.clear();
    if (params_.job == kJobDta && dta != nullptr) {
        const auto cents = static_cast<int64_t>(std::llround(TextToAmount(dta->amountText)));
        appendLine(block, L(dta->bankCode, 12) + L(dta->account, 12) + L(p.counterBic, 12) +
                              L(dta->nameLine1, 28) + L(dta->purposeLine1, 28) +
                              FormatAmountColumn(13, cents));
    } else {
        paymentLine(block, p);
        orderingLine(block, p);
    }
    appendLine(block, text);
    appendLine(block, kDashes105);
    error_.write(block);
}

void RunLog::WriteDtazvReturnLine(const PaymentFields& p) {
    returnList_.writeLine(L(p.counterName, 30) + L(p.remittanceLine1, 53) + " " + L(p.currency, 5) +
                          L(p.counterCountry, 2) + FormatAmountColumn(14, p.amount));
}

void RunLog::WriteKonvertProtocolLine(std::string_view bankCode, std::string_view account,
                                      std::string_view bic, std::string_view iban,
                                      std::string_view code) {
    // One line per account of a KONVERT run: columns of fixed width, put
    // together in one buffer.
    char line[12 + 14 + 14 + 28 + 2 + 2];
    std::memset(line, ' ', sizeof line);
    line[sizeof line - 2] = '\r';
    line[sizeof line - 1] = '\n';
    size_t at = 0;
    auto column = [&line, &at](std::string_view text, size_t width) {
        text = text.substr(0, width);
        if (!text.empty())  // an empty view may carry no pointer at all
            std::memcpy(line + at, text.data(), text.size());
        at += width;
    };
    column(bankCode.substr(0, 8), 12);
    column(account.substr(0, 11), 14);
    column(bic.substr(0, 15), 14);
    column(iban.substr(0, 35), 28);
    column(code.substr(0, 3), 2);
    konvert_.write(std::string_view(line, sizeof line));  // with its CR LF
}

std::string RunLog::totalsLine(int64_t n, const std::string& sumPart) const {
    return L(ansi("ANZAHL DATENSÄTZE: ") + count(n), 50) + AlignText(sumPart, 55, 'R');
}

void RunLog::WriteResultTotals() {
    const auto& s = totals_.slot;
    if (params_.job == kJobDta)
        result_.writeLine(totalsLine(s[0], ansi("SUMME DER BETRÄGE IN EUR: ") + sum(s[1])));
    else if (params_.job == kJobCsv)
        result_.writeLine(totalsLine(s[0], ansi("SUMME DER BETRÄGE: ") + sum(s[1]) + " EUR"));
    else if (params_.job == kJobAzv)
        result_.writeLine(totalsLine(s[4], ansi("SUMME DER BETRÄGE: ") + sum(s[5]) + " EUR"));
    result_.writeLine(CharString(105, '='));
}

void RunLog::WriteErrorTotals() {
    const auto& s = totals_.slot;
    if (params_.job == kJobDta || params_.job == kJobCsv)
        error_.writeLine(totalsLine(s[2], ansi("SUMME DER BETRÄGE: ") + sum(s[3]) + " EUR"));
    else if (params_.job == kJobAzv)
        error_.writeLine(totalsLine(s[6], ansi("SUMME DER BETRÄGE: ") + sum(s[7]) + " EUR"));
    error_.writeLine(CharString(105, '='));
}

void RunLog::WriteReturnListTotals() {
    const auto& s = totals_.slot;
    if (params_.job == kJobAzv) {
        returnList_.writeLine(dashes(105));
        returnList_.writeLine(totalsLine(s[8], ansi("SUMME DER BETRÄGE: ") + sum(s[9]) + " EUR"));
    }
    returnList_.writeLine(CharString(105, '='));
}

void RunLog::closeResultAndError() {
    result_.close();
    error_.close();
}

// ------------------------------------------------------------ accompanying note

void RunLog::AddNoteBlock(const PaymentFields& p) {
    if (p.kind != 1 && p.kind != 2)
        return;
    NoteRecord& note = counters_.note[static_cast<size_t>(p.kind - 1)];
    for (NoteBlock& b : note.blocks) {
        if (b.sum == 0) {
            b = NoteBlock{p.blockCtrlSum, p.reqdDate, p.seqTp.substr(0, 4)};
            return;
        }
    }
}

void RunLog::WriteAccompanyingNote() {
    const std::string& target = params_.DATEI_BEGLEITZETTEL;
    int marked = 0;
    for (const auto& n : counters_.note)
        if (n.kindMarker == 1 || n.kindMarker == 2)
            ++marked;
    if (target.empty() || marked == 0)
        return;
    std::string name = ExtractFileName(target).substr(0, 128);
    std::string folder = ExtractFileDir(target);
    for (size_t k = 0; k < 2; ++k) {
        const NoteRecord& n = counters_.note[k];
        if (n.kindMarker != 1 && n.kindMarker != 2)
            continue;
        std::string fileName = marked == 1 ? name : std::string(k == 0 ? "UEBW_" : "LAST_") + name;
        AnsiTextFile file;
        if (!file.create(ansiPath(IncludeBackslash(folder) + fileName.substr(0, 128))))
            continue;
        auto line = [&file](std::string_view text) {
            file.writeLine(BlankString(10) + std::string(text.substr(0, 128)));
        };
        auto label = [](const char* text) { return L(ansi(text), 30); };
        for (int i = 0; i < 3; ++i)
            line("");
        line("D A T E I  -  B E G L E I T Z E T T E L");
        line("");
        line(n.kindMarker == 1 ? ansi("ÜBERWEISUNGS-AUFTRAG") : ansi("LASTSCHRIFT-AUFTRAG"));
        line("");
        std::string submitter = params_.EINREICHER.empty() ? n.orderingName : params_.EINREICHER;
        line(label("EINREICHER:") + submitter.substr(0, 80));
        line("");
        line(label("ERSTELLUNGS-DATUM:") + DayToDottedDate(n.creationDate));
        line("");
        for (const NoteBlock& b : n.blocks) {
            if (b.sum > 0)
                line(label("AUSFÜHRUNGS-DATUM:") + DayToDottedDate(b.reqdDate) +
                     FormatAmountColumn(13, b.sum) + " EUR" + BlankString(6));
        }
        line("");
        line(label("GESAMTER BETRAG:") + FormatCents(23, 1, n.total) + " EUR");
        line("");
        line(label("ANZAHL DATENSÄTZE:") + FormatNumber(23, 0, 1, n.count));
        line("");
        line(label("BIC AUFTRAGGEBER:") + n.orderingBic);
        line("");
        line(label("IBAN AUFTRAGGEBER:") + n.orderingIban);
        line("");
        line(label("DATEI-NAME:") + n.fileName);
        line("");
        line("");
        line(today());
        line("");
        line("");
        line(CharString(30, '_') + BlankString(6) + CharString(30, '_'));
        line(BlankString(8) + "(Unterschrift)" + BlankString(21) + "(Unterschrift)");
        file.close();
    }
}

}  // namespace ymo::converter
