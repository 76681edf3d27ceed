#include "converter/core/ConverterTexts.h"

#include <map>

#include "converter/core/BankData.h"
#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace {

enum class Field {
    None,
    OrderingBankCode,
    OrderingAccount,
    OrderingBic,
    OrderingIban,
    CounterBankCode,
    CounterAccount,
    CounterBic,
    CounterIban
};

// A text is a sequence of fixed parts and record fields; UTF-8 here, ANSI on use.
struct Piece {
    const char* text;
    Field field;
};

const std::string& fieldOf(const PaymentFields& p, Field f) {
    static const std::string empty;
    switch (f) {
        case Field::OrderingBankCode:
            return p.orderingBankCode;
        case Field::OrderingAccount:
            return p.orderingAccount;
        case Field::OrderingBic:
            return p.orderingBic;
        case Field::OrderingIban:
            return p.orderingIban;
        case Field::CounterBankCode:
            return p.counterBankCode;
        case Field::CounterAccount:
            return p.counterAccount;
        case Field::CounterBic:
            return p.counterBic;
        case Field::CounterIban:
            return p.counterIban;
        default:
            return empty;
    }
}

using F = Field;
const std::map<int, std::vector<Piece>>& sepaTexts() {
    static const std::map<int, std::vector<Piece>> t = {
        {0, {{"Es ist kein Fehler aufgetreten.", F::None}}},
        {1, {{"Bitte prüfen Sie die IBAN des Auftraggebers der Zahlung.", F::None}}},
        {2, {{"Bitte prüfen Sie die IBAN des Empfängers der Zahlung.", F::None}}},
        {-599, {{"Dieser Datensatz ist zur Löschung vorgemerkt.", F::None}}},
        {-186, {{"Die Mandatsdatenbank hat die Lastschrift abgewiesen.", F::None}}},
        {-185, {{"Die Zeile ist zu lang und wurde nicht gelesen.", F::None}}},
        {-184, {{"Der Purpose-Code muss aus vier Buchstaben oder Ziffern bestehen.", F::None}}},
        {-183, {{"Eine Angabe zur Mandatsänderung enthält keine zulässigen Zeichen.", F::None}}},
        {-182, {{"Der Sequenztyp ist ungültig (zulässig: FRST, RCUR, OOFF, FNAL).", F::None}}},
        {-181,
         {{"Die XML-Datei hat die Höchstzahl an Zahlungen erreicht; die Zahlung wurde nicht "
           "übernommen.",
           F::None}}},
        {-180, {{"Der Betrag ist höher als 999.999.999,99 EUR.", F::None}}},
        {-174, {{"Die ursprüngliche CI darf nicht mit der aktuellen CI identisch sein.", F::None}}},
        {-173, {{"Die zur Mandatsänderung übergebene ursprüngliche CI ist ungültig.", F::None}}},
        {-172, {{"Die Währung muss auf EUR lauten.", F::None}}},
        {-171, {{"Der Auftrag enthält einen Meldeteil.", F::None}}},
        {-170,
         {{"Die Bank des Auftraggebers  ist für B2B-Lastschriften über SEPA nicht erreichbar (BLZ=",
           F::OrderingBankCode},
          {").", F::None}}},
        {-168,
         {{"Die Auftraggeber-BLZ ", F::OrderingBankCode},
          {" ist zur Löschung vorgemerkt.", F::None}}},
        {-167,
         {{"Die Kontonummer ", F::OrderingAccount},
          {" ist bezogen auf die Bankleitzahl ", F::OrderingBankCode},
          {" ungültig.", F::None}}},
        {-166,
         {{"Für die BLZ ", F::OrderingBankCode},
          {" und Kto-Nr. ", F::OrderingAccount},
          {" kann keine eindeutige IBAN ermittelt werden.", F::None}}},
        {-165,
         {{"Für die BLZ ", F::OrderingBankCode}, {" kann keine IBAN ermittelt werden.", F::None}}},
        {-164,
         {{"Die Bank des Auftraggebers ist über SEPA nicht erreichbar (BIC=", F::OrderingBic},
          {").", F::None}}},
        {-163, {{"Das Ausführungsdatumist ungültig, oder liegt in der Vergangenheit.", F::None}}},
        {-162, {{"Es wurde kein Name für den Einreicher der Datei angegeben.", F::None}}},
        {-161, {{"Das Datum des Mandats ist ungültig.", F::None}}},
        {-160, {{"Es wurde kein Mandat angegeben", F::None}}},
        {-159, {{"Die angegebene Gläubiger-Identifikation (CI) ist ungültig.", F::None}}},
        {-158, {{"Das Land des Auftraggebers ist aktuell kein SEPA-Land.", F::None}}},
        {-157,
         {{"Die Bank des Auftraggebers ist für Lastschriften über SEPA nicht erreichbar (BLZ=",
           F::OrderingBankCode},
          {").", F::None}}},
        {-156,
         {{"Die Bank des Auftraggebers ist für Überweisungen über SEPA nicht erreichbar (BLZ=",
           F::OrderingBankCode},
          {").", F::None}}},
        {-155,
         {{"Die Bank des Auftraggebers ist über SEPA nicht erreichbar (BLZ=", F::OrderingBankCode},
          {").", F::None}}},
        {-153, {{"Die Auftraggeber-IBAN ist ungültig (IBAN=", F::OrderingIban}, {").", F::None}}},
        {-152,
         {{"Der angegebene BIC für den Auftraggeber ist ungültig, bzw. konnte nicht "
           "ermittelt werden (BIC=",
           F::OrderingBic},
          {").", F::None}}},
        {-151, {{"Es wurde kein Auftraggebername angegeben.", F::None}}},
        {-123,
         {{"Die Bank des Empfängers ist für COR1-Lastschriften über SEPA nicht erreichbar (BLZ=",
           F::CounterBankCode},
          {").", F::None}}},
        {-122,
         {{"Es wurde bereits eine COR1-Lastschrift erzeugt. Andere Lastschrifttypen sind "
           "nicht mehr möglich.",
           F::None}}},
        {-121,
         {{"Es wurde bereits eine B2B-Lastschrift erzeugt. Andere Lastschrifttypen sind "
           "nicht mehr möglich.",
           F::None}}},
        {-120,
         {{"Es wurde bereits eine CORE-Lastschrift erzeugt. Andere Lastschrifttypen sind "
           "nicht mehr möglich.",
           F::None}}},
        {-119,
         {{"Das ursprüngliche Mandat darf nicht mit dem aktuellen Mandat identisch sein.",
           F::None}}},
        {-118,
         {{"Der ursprüngliche Name des Kreditors darf nicht mit dem aktuellen Namen "
           "identisch sein.",
           F::None}}},
        {-117,
         {{"Die Kennung SMNDA darf nur in Verbindung mit der Sequenz FRST verwendet werden.",
           F::None}}},
        {-116, {{"Die zur Mandatsänderung übergebene ursprüngliche IBAN ist ungültig.", F::None}}},
        {-114,
         {{"Die Bank des Empfängers ist für B2B-Lastschriften über SEPA nicht erreichbar (BLZ=",
           F::CounterBankCode},
          {").", F::None}}},
        {-113,
         {{"Die Empfänger-BLZ ", F::CounterBankCode}, {" ist zur Löschung vorgemerkt.", F::None}}},
        {-112,
         {{"Die Kontonummer ", F::CounterAccount},
          {" ist bezogen auf die Bankleitzahl ", F::CounterBankCode},
          {" ungültig.", F::None}}},
        {-111,
         {{"Für die BLZ ", F::CounterBankCode},
          {" und Kto-Nr. ", F::CounterAccount},
          {" kann keine eindeutige IBAN ermittelt werden.", F::None}}},
        {-110,
         {{"Für die BLZ ", F::CounterBankCode}, {" kann keine IBAN ermittelt werden.", F::None}}},
        {-109,
         {{"Die Bank des Empfängers ist über SEPA nicht erreichbar (BIC=", F::CounterBic},
          {").", F::None}}},
        {-108, {{"Das Land des Empfängers ist aktuell kein SEPA-Land.", F::None}}},
        {-107,
         {{"Die Bank des Empfängers ist für Lastschriften über SEPA nicht erreichbar (BLZ=",
           F::CounterBankCode},
          {").", F::None}}},
        {-106,
         {{"Die Bank des Empfängers ist für Überweisungen über SEPA nicht erreichbar (BLZ=",
           F::CounterBankCode},
          {").", F::None}}},
        {-105,
         {{"Die Bank des Empfängers ist über SEPA nicht erreichbar (BLZ=", F::CounterBankCode},
          {").", F::None}}},
        {-104, {{"Es wurde kein Betrag angegeben.", F::None}}},
        {-103, {{"Die Empfänger-IBAN ist ungültig (IBAN=", F::CounterIban}, {").", F::None}}},
        {-102,
         {{"Der angegebene BIC für den Empfänger ist ungültig, bzw. konnte nicht ermittelt "
           "werden (BIC=",
           F::CounterBic},
          {").", F::None}}},
        {-101, {{"Es wurde kein Empfängername angegeben.", F::None}}},
    };
    return t;
}

struct DtaText {
    const char* first;
    const char* second;
};
const std::map<int, DtaText>& dtaTexts() {
    static const std::map<int, DtaText> t = {
        {-1, {"Die angegebene DTA-Datei konnte nicht geöffnet werden.", ""}},
        {-3, {"Bei der geöffneten Datei handelt es sich um keine DTA-Datei", ""}},
        {-4, {"Der angegebene temporäre Pfad existiert nicht", ""}},
        {-5, {"Die temporäre DTA-Datei konnte nicht erzeugt werden", ""}},
        {-6, {"Fehler beim Schreiben der temporären Datei", ""}},
        {-7, {"Die temporäre Datei konnte nicht geöffnet werden", ""}},
        {-8, {"Fehler beim Lesen der temporären Datei", ""}},
        {-9, {"Die DTA-Datei konnte nicht erfolgreich geschlossen werden", ""}},
        {-14, {"E-Satz gefunden, obwohl kein vorhergehender A-Satz gefunden wurde", ""}},
        {-15, {"E-Satz gefunden, obwohl kein vorhergehender C-Satz gefunden wurde", ""}},
        {-21,
         {"Die Summe der C-Sätze im E-Satz stimmt nicht", "mit der Anzahl der C-Sätze überein."}},
        {-22,
         {"Die Summe der Beträge im E-Satz stimmt nicht",
          "mit der Summe der Beträge der C-Sätze überein."}},
        {-23,
         {"Die Summe der Kontonummern im E-Satz stimmt nicht",
          "mit der Summe der Kontonummern in den C-Sätzen überein."}},
        {-24,
         {"Die Summe der Bankleitzahlen im E-Satz stimmt nicht",
          "mit der Summe der Bankleitzah-len in den C-Sätzen überein."}},
    };
    return t;
}

// Sequence types as the SEPA core normalises them: upper case, letters only,
// the first four, one of the four types or nothing.
std::string normalizeSequenceType(std::string_view value) {
    std::string s = TrimText(UpperCaseDE(value.substr(0, std::min<size_t>(8, value.size()))));
    std::string letters;
    for (char c : s)
        if (c >= 'A' && c <= 'Z')
            letters += c;
    letters = letters.substr(0, std::min<size_t>(4, letters.size()));
    if (letters == "FRST" || letters == "OOFF" || letters == "FNAL" || letters == "RCUR")
        return letters;
    return {};
}

std::string keepOnly(std::string_view s, bool (*allowed)(char)) {
    std::string r;
    for (char c : s)
        if (allowed(c))
            r += c;
    return r;
}

bool ibanChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}
bool mandateChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
           c == '-' || c == '.' || c == '/' || c == ':' || c == '?';
}

std::string cutTo(std::string s, size_t n) {
    if (s.size() > n)
        s.resize(n);
    return s;
}

}  // namespace

void SepaErrorText(const PaymentFields& payment, std::string& text) {
    if (!payment.errorText.empty()) {
        text = cutTo(payment.errorText, 255);
        return;
    }
    int code = static_cast<int32_t>(static_cast<uint32_t>(payment.resultCode & 0xFFFFFFFF));
    auto it = sepaTexts().find(code);
    if (it == sepaTexts().end()) {
        text = ansi("Unbekannter Fehler.");
        return;
    }
    text.clear();
    for (const Piece& p : it->second) {
        text += ansi(p.text);
        text += fieldOf(payment, p.field);
    }
    text = cutTo(text, 255);
}

bool DtaCheckText(int code, std::string& firstLine, std::string& secondLine) {
    auto it = dtaTexts().find(code);
    if (it == dtaTexts().end()) {
        firstLine.clear();
        secondLine.clear();
        return false;
    }
    firstLine = ansi(it->second.first);
    secondLine = ansi(it->second.second);
    return true;
}

void ExtractDtaTags(DtaTagTexts& texts, DtaTagData& data) {
    static const char* const tags[] = {"//SEQ",  "//MID", "//MDAT", "//IBA",
                                       "//EIBA", "//BIC", "//NR"};
    std::string continuation;
    for (std::string& text : texts) {
        std::string t = TrimText(text);
        t = cutTo(t, 30);
        std::string upper = UpperCaseDE(t);
        bool anyTag = false;
        for (int i = 0; i < 7; ++i) {
            std::string tag = tags[i];
            size_t pos = upper.find(tag);
            if (pos == std::string::npos)
                continue;
            anyTag = true;
            std::string value = TrimText(t.substr(pos + tag.size()));
            switch (i) {
                case 0:
                    data.sequenceType = normalizeSequenceType(cutTo(value, 4));
                    break;
                case 1:
                    data.mandateId = TrimText(keepOnly(cutTo(value, 35), mandateChar));
                    break;
                case 2: {
                    int day = DateTextToDay(NormalizeDateText(value));
                    if (day > 0 && IsValidDay(day))
                        data.mandateDate = day;
                    break;
                }
                case 3:
                    // Upper-cased first: an IBAN written as "de89..." is the same IBAN.
                    data.iban = cutTo(keepOnly(UpperCaseDE(value), ibanChar), 35);
                    break;
                case 4:
                    continuation = cutTo(keepOnly(UpperCaseDE(value), ibanChar), 35);
                    break;
                case 5:
                    data.bic = cutTo(keepOnly(UpperCaseDE(value), ibanChar), 11);
                    break;
                case 6:
                    data.number = TrimText(cutTo(value, 10));
                    break;
            }
        }
        if (anyTag)
            text.clear();
    }
    if (!continuation.empty())
        data.iban = cutTo(data.iban + continuation, 35);
}

// ------------------------------------------------------------ conversion file

bool KonvertFile::open(const std::filesystem::path& path) {
    return file_.create(path);
}

std::string KonvertFile::FormatLine(const KonvertLineData& d, std::string_view bankName) {
    std::string line;
    FormatLineInto(line, d, bankName);
    return line;
}

void KonvertFile::FormatLineInto(std::string& line, const KonvertLineData& d,
                                 std::string_view bankName) {
    line.clear();
    line.append("DE;;").append(bankName.substr(0, 30)).append(";;;");
    line.append(d.bankCodeGiven).append(";").append(d.accountGiven).append(";;");
    line.append(d.bic).append(";").append(d.iban).append(";;").append(d.resultCode);
}

void KonvertFile::WriteKonvertFileLine(const KonvertLineData& data) {
    if (!file_.isOpen())
        return;
    FormatLineInto(
        line_, data,
        bank_ ? std::string_view(bank_->BankNameOf(data.bankCodeUsed)) : std::string_view());
    line_ += "\r\n";  // one write for the line and its end
    file_.write(line_);
}

// ------------------------------------------------------------ CSV and amounts

void NextCsvField(const CsvLayout& layout, std::string& line, std::string& field) {
    size_t pos = 0;
    NextCsvField(layout, line, pos, field);
    line.erase(0, pos);
}

void NextCsvField(const CsvLayout& layout, std::string_view line, size_t& pos, std::string& field) {
    char sep = layout.separator == 'T' ? '\t' : layout.separator;
    bool useQuotes = layout.quote != 'K' && layout.quote != 0;
    bool inside = false, seen = false;
    size_t end = std::string::npos;
    if (!useQuotes) {
        size_t at = line.find(sep, pos);
        if (at != std::string_view::npos)
            end = at;
    } else {
        for (size_t i = pos; i < line.size(); ++i) {
            char c = line[i];
            if (c == layout.quote) {
                inside = !inside;
                seen = true;
            } else if (!inside && c == sep) {
                end = i;
                break;
            }
        }
    }
    std::string_view raw =
        end == std::string::npos ? line.substr(pos) : line.substr(pos, end - pos);
    if (seen) {
        if (!raw.empty())
            raw.remove_prefix(1);
        size_t q = raw.find(layout.quote);
        if (q != std::string_view::npos) {
            field.assign(raw.data(), q);
            field.append(raw.data() + q + 1, raw.size() - q - 1);
        } else {
            field.assign(raw.data(), raw.size());
        }
    } else {
        field.assign(raw.data(), raw.size());
    }
    if (!layout.raw) {
        // TrimText in place: the field's storage is the caller's to reuse.
        std::string_view kept = TrimTextView(field);
        const size_t b = static_cast<size_t>(kept.data() - field.data());
        field.erase(b + kept.size());
        field.erase(0, b);
    }
    pos = end == std::string::npos ? line.size() : end + 1;
}

void FormatAmountSeparators(char thousands, char decimal, std::string& text, int64_t cents) {
    bool grouped = thousands != 'K';
    std::string s = TrimText(FormatCents(15, grouped ? 1 : 0, cents));
    for (char& c : s) {
        if (c == ',')
            c = decimal;
        else if (c == '.')
            c = thousands;
    }
    text = s;
}

}  // namespace ymo::converter
