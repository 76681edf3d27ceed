#include "converter/jobs/ControlFile.h"

#include <filesystem>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

using Apply = std::function<void(ControlSettings&, const std::string&)>;
struct KeyHandler {
    std::string key;
    Apply apply;
};

std::string cutTo(std::string_view s, size_t n) {
    return std::string(s.substr(0, n));
}

KeyHandler textKey(const char* k, std::string BatchParams::*m, size_t width) {
    return {
        k, [m, width](ControlSettings& s, const std::string& v) { s.params.*m = cutTo(v, width); }};
}
KeyHandler byteKey(const char* k, uint8_t BatchParams::*m) {
    return {k, [m](ControlSettings& s, const std::string& v) {
                s.params.*m = static_cast<uint8_t>(StrToInt64Def0(v));
            }};
}
KeyHandler sbyteKey(const char* k, int8_t BatchParams::*m) {
    return {k, [m](ControlSettings& s, const std::string& v) {
                s.params.*m = static_cast<int8_t>(static_cast<uint8_t>(StrToInt64Def0(v)));
            }};
}
KeyHandler intKey(const char* k, int32_t BatchParams::*m) {
    return {k, [m](ControlSettings& s, const std::string& v) {
                s.params.*m = static_cast<int32_t>(static_cast<uint32_t>(StrToInt64Def0(v)));
            }};
}
KeyHandler dayKey(const char* k, int32_t BatchParams::*m) {
    return {k, [m](ControlSettings& s, const std::string& v) {
                int day = DateTextToDay(v);
                s.params.*m = day < 0 ? 0 : day;
            }};
}

const char* const kCsvPosKeys[29] = {
    "CSVPOS-ANAME",    "CSVPOS-ABLZ",       "CSVPOS-AKONTO",    "CSVPOS-ABIC",
    "CSVPOS-AIBAN",    "CSVPOS-ENAME",      "CSVPOS-EBLZ",      "CSVPOS-EKONTO",
    "CSVPOS-EBIC",     "CSVPOS-EIBAN",      "CSVPOS-BETRAG",    "CSVPOS-ZWECK",
    "CSVPOS-CI",       "CSVPOS-SEQUENZ",    "CSVPOS-MANDAT-ID", "CSVPOS-MANDAT-DATUM",
    "CSVPOS-ID",       "CSVPOS-ORG-MANDAT", "CSVPOS-ORG-NAME",  "CSVPOS-ORG-CI",
    "CSVPOS-ORG-IBAN", "CSVPOS-ORG-SMNDA",  "CSVPOS-ABW-ANAME", "CSVPOS-ABW-ENAME",
    "CSVPOS-PURP",     "CSVPOS-AUSF-DATUM", "CSVPOS-ETE",       "CSVPOS-B2B",
    "CSVPOS-ZV-ART"};

const char* const kCamtPosKeys[71] = {"CAMTPOS-ART",
                                      "CAMTPOS-DATUM",
                                      "CAMTPOS-ZEIT",
                                      "CAMTPOS-NUMMER",
                                      "CAMTPOS-SEQUENZ",
                                      "CAMTPOS-KTO-NAME",
                                      "CAMTPOS-KTO-BIC",
                                      "CAMTPOS-KTO-IBAN",
                                      "CAMTPOS-KTO-BANKNAME",
                                      "CAMTPOS-KTO-WHG",
                                      "CAMTPOS-SALDO-DAT-A",
                                      "CAMTPOS-SALDO-DAT-E",
                                      "CAMTPOS-SALDO-BETRAG-A",
                                      "CAMTPOS-SALDO-BETRAG-E",
                                      "CAMTPOS-SALDO-SH-A",
                                      "CAMTPOS-SALDO-SH-E",
                                      "CAMTPOS-BUDAT",
                                      "CAMTPOS-VALUTA",
                                      "CAMTPOS-BETRAG",
                                      "CAMTPOS-SH",
                                      "CAMTPOS-CRED-Name",
                                      "CAMTPOS-CRED-ABW",
                                      "CAMTPOS-CRED-ID",
                                      "CAMTPOS-CRED-IBAN",
                                      "CAMTPOS-DEBT-Name",
                                      "CAMTPOS-DEBT-ABW",
                                      "CAMTPOS-DEBT-ID",
                                      "CAMTPOS-DEBT-IBAN",
                                      "CAMTPOS-ZWECK-1",
                                      "CAMTPOS-ZWECK-2",
                                      "CAMTPOS-ZWECK-3",
                                      "CAMTPOS-TSALDO-DATUM-1",
                                      "CAMTPOS-TSALDO-BETRAG-1",
                                      "CAMTPOS-TSALDO-SH-1",
                                      "CAMTPOS-TSALDO-CODE-1",
                                      "CAMTPOS-TSALDO-DATUM-2",
                                      "CAMTPOS-TSALDO-BETRAG-2",
                                      "CAMTPOS-TSALDO-SH-2",
                                      "CAMTPOS-TSALDO-CODE-2",
                                      "CAMTPOS-TSALDO-DATUM-3",
                                      "CAMTPOS-TSALDO-BETRAG-3",
                                      "CAMTPOS-TSALDO-SH-3",
                                      "CAMTPOS-TSALDO-CODE-3",
                                      "CAMTPOS-TSALDO-DATUM-4",
                                      "CAMTPOS-TSALDO-BETRAG-4",
                                      "CAMTPOS-TSALDO-SH-4",
                                      "CAMTPOS-TSALDO-CODE-4",
                                      "CAMTPOS-TSALDO-DATUM-5",
                                      "CAMTPOS-TSALDO-BETRAG-5",
                                      "CAMTPOS-TSALDO-SH-5",
                                      "CAMTPOS-TSALDO-CODE-5",
                                      "CAMTPOS-NUM-BUCHUNG",
                                      "CAMTPOS-NUM-TX",
                                      "CAMTPOS-ENDTOEND",
                                      "CAMTPOS-CODE",
                                      "CAMTPOS-CODE-SWIFT",
                                      "CAMTPOS-CODE-GVC",
                                      "CAMTPOS-CODE-PN",
                                      "CAMTPOS-CODE-DTA",
                                      "CAMTPOS-MANDAT",
                                      "CAMTPOS-R-BIC",
                                      "CAMTPOS-R-GRUND",
                                      "CAMTPOS-KONTOTYP",
                                      "CAMTPOS-MESSAGE-ID",
                                      "CAMTPOS-PAYMENT-ID",
                                      "CAMTPOS-SAMMLER-TX",
                                      "CAMTPOS-ZUSATZ-INFO",
                                      "CAMTPOS-CRED-BIC",
                                      "CAMTPOS-CRED-BANK",
                                      "CAMTPOS-DEBT-BIC",
                                      "CAMTPOS-DEBT-BANK"};

std::vector<KeyHandler> buildKeys() {
    using P = BatchParams;
    std::vector<KeyHandler> k;
    // job, run and files
    k.push_back({"AUFTRAG", [](ControlSettings& s, const std::string& v) {
                     static const char* const jobs[] = {"DTA", "AZV",       "ZKA", "KONVERT",
                                                        "CSV", "XML_LESEN", "CAMT"};
                     std::string upper = UpperCaseDE(v);
                     // The job word always names the job that runs: a line with
                     // another word leaves both as they were.
                     for (int i = 0; i < 7; ++i) {
                         if (upper == jobs[i]) {
                             s.params.job = static_cast<uint8_t>(i + 1);
                             s.params.JobWord = cutTo(upper, 20);
                         }
                     }
                 }});
    k.push_back(byteKey("PARAMETER", &P::PARAMETER));
    k.push_back(textKey("LOGFILE", &P::LOGFILE, 255));
    k.push_back(textKey("DATAPFAD", &P::DATAPFAD, 255));
    k.push_back({"TEMPPFAD", [](ControlSettings& s, const std::string& v) {
                     s.params.TEMPPFAD = cutTo(v, 255);
                     s.tempFolderGiven = !TrimText(v).empty();
                 }});
    k.push_back({"LIBPFAD", [](ControlSettings& s, const std::string& v) {
                     s.params.LIBPFAD = cutTo(TrimText(v), 255);
                 }});
    k.push_back(byteKey("NETZ", &P::NETZ));
    k.push_back(textKey("INPUT-FILE", &P::INPUT_FILE, 255));
    k.push_back(textKey("OUTPUT-FILE", &P::OUTPUT_FILE, 255));
    k.push_back(textKey("ERGEBNIS-UEBW", &P::ERGEBNIS_UEBW, 255));
    k.push_back(textKey("FEHLER-UEBW", &P::FEHLER_UEBW, 255));
    k.push_back(textKey("ERGEBNIS-LAST", &P::ERGEBNIS_LAST, 255));
    k.push_back(textKey("FEHLER-LAST", &P::FEHLER_LAST, 255));
    k.push_back(textKey("ERGEBNIS-AZV", &P::ERGEBNIS_AZV, 255));
    k.push_back(textKey("KONVERT-PROT", &P::KONVERT_PROT, 255));
    k.push_back(textKey("XML-DATEI-UEBW", &P::XML_DATEI_UEBW, 255));
    k.push_back(textKey("XML-DATEI-LAST", &P::XML_DATEI_LAST, 255));
    k.push_back(textKey("AZV-DATEI-UEBW", &P::AZV_DATEI_UEBW, 255));
    k.push_back(textKey("KONVERT-FILE", &P::KONVERT_FILE, 255));
    k.push_back(textKey("DATEI-BEGLEITZETTEL", &P::DATEI_BEGLEITZETTEL, 255));
    k.push_back(textKey("DATENBANK", &P::DATENBANK, 255));
    k.push_back(textKey("MANDATE-CSV", &P::MANDATE_CSV, 255));
    k.push_back(textKey("MANDATE-TXT", &P::MANDATE_TXT, 255));
    // SEPA documents and payment defaults
    k.push_back(byteKey("VERSION-ID", &P::VERSION_ID));
    k.push_back(byteKey("LAND-ID", &P::LAND_ID));
    k.push_back(textKey("EINREICHER", &P::EINREICHER, 70));
    k.push_back({"EINREICH-ID", [](ControlSettings& s, const std::string& v) {
                     s.pain.initiatingPartyId = cutTo(v, 255);
                 }});
    k.push_back({"PRTRY", [](ControlSettings& s, const std::string& v) {
                     s.pain.schemeProprietary = cutTo(v, 255);
                 }});
    k.push_back(
        {"ISSR", [](ControlSettings& s, const std::string& v) { s.pain.issuer = cutTo(v, 255); }});
    k.push_back(textKey("CI", &P::CI, 35));
    k.push_back(textKey("KENNUNG-UEBW", &P::KENNUNG_UEBW, 10));
    k.push_back(textKey("KENNUNG-LAST", &P::KENNUNG_LAST, 10));
    k.push_back(byteKey("NUM-MSG-ID", &P::NUM_MSG_ID));
    k.push_back({"FULL-NAME-SPACE", [](ControlSettings& s, const std::string& v) {
                     s.pain.fullNameSpace = StrToInt64Def0(v);
                 }});
    k.push_back(byteKey("B2B", &P::B2B));
    k.push_back(byteKey("EIL-UEBW", &P::EIL_UEBW));
    k.push_back(byteKey("UEBW-SICHT", &P::UEBW_SICHT));
    k.push_back(dayKey("AUS-DATUM-UEBW", &P::AUS_DATUM_UEBW));
    k.push_back(dayKey("AUS-DATUM-LAST", &P::AUS_DATUM_LAST));
    k.push_back(sbyteKey("AUTO-DATUM-UEBW", &P::AUTO_DATUM_UEBW));
    k.push_back(sbyteKey("AUTO-DATUM-LAST", &P::AUTO_DATUM_LAST));
    k.push_back(textKey("AUFTRAG-NAME", &P::AUFTRAG_NAME, 70));
    k.push_back(textKey("AUFTRAG-BLZ", &P::AUFTRAG_BLZ, 8));
    k.push_back(textKey("AUFTRAG-KONTO", &P::AUFTRAG_KONTO, 11));
    k.push_back(textKey("AUFTRAG-BIC", &P::AUFTRAG_BIC, 11));
    k.push_back(textKey("AUFTRAG-IBAN", &P::AUFTRAG_IBAN, 35));
    // layouts and job switches
    k.push_back(textKey("TRENNZEICHEN", &P::TRENNZEICHEN, 3));
    k.push_back(textKey("BEGRENZUNG", &P::BEGRENZUNG, 1));
    k.push_back(textKey("TAUSEND", &P::TAUSEND, 1));
    k.push_back(textKey("KOMMA", &P::KOMMA, 1));
    k.push_back({"CSV-STANDARD", [](ControlSettings& s, const std::string& v) {
                     s.params.columns[0] = static_cast<uint8_t>(StrToInt64Def0(v));
                 }});
    k.push_back(byteKey("LASTSCHRIFT", &P::LASTSCHRIFT));
    k.push_back(byteKey("BIC-POS", &P::BIC_POS));
    k.push_back(byteKey("BLZ-POS", &P::BLZ_POS));
    k.push_back(byteKey("KONTO-POS", &P::KONTO_POS));
    k.push_back(byteKey("IBAN-POS", &P::IBAN_POS));
    k.push_back(byteKey("CODE-POS", &P::CODE_POS));
    k.push_back(byteKey("BIC-LEN", &P::BIC_LEN));
    k.push_back(byteKey("BLZ-LEN", &P::BLZ_LEN));
    k.push_back(byteKey("KONTO-LEN", &P::KONTO_LEN));
    k.push_back(byteKey("IBAN-LEN", &P::IBAN_LEN));
    k.push_back(byteKey("CODE-LEN", &P::CODE_LEN));
    k.push_back({"KONVERT-BANK-NAME", [](ControlSettings& s, const std::string& v) {
                     s.konvertBankName = StrToInt64Def0(v);
                 }});
    k.push_back(byteKey("SAP", &P::SAP));
    k.push_back(byteKey("CHECK-DTA-INHALT", &P::CHECK_DTA_INHALT));
    k.push_back(byteKey("CAMT-ZIP", &P::CAMT_ZIP));
    k.push_back(byteKey("CAMT-SAMMLER", &P::CAMT_SAMMLER));
    k.push_back(byteKey("CAMT-BETEILIGTER", &P::CAMT_BETEILIGTER));
    k.push_back(textKey("CAMT-CREDIT", &P::CAMT_CREDIT, 30));
    k.push_back(textKey("CAMT-DEBIT", &P::CAMT_DEBIT, 30));
    // mandates
    k.push_back(textKey("MANDAT-ID", &P::MANDAT_ID, 20));
    k.push_back(intKey("MANDAT-Nr", &P::MANDAT_Nr));
    k.push_back(dayKey("MANDAT-DATUM", &P::MANDAT_DATUM));
    k.push_back(textKey("FIRMA-NAME", &P::FIRMA_NAME, 35));
    k.push_back(textKey("FIRMA-STRASSE", &P::FIRMA_STRASSE, 35));
    k.push_back(textKey("FIRMA-ORT", &P::FIRMA_ORT, 35));
    k.push_back(textKey("FIRMA-ZWECK", &P::FIRMA_ZWECK, 50));
    k.push_back(byteKey("MANDAT-RAND", &P::MANDAT_RAND));
    // column keys
    for (int i = 0; i < 29; ++i) {
        int slot = i + 1;
        k.push_back({kCsvPosKeys[i], [slot](ControlSettings& s, const std::string& v) {
                         s.params.columns[static_cast<size_t>(slot)] =
                             static_cast<uint8_t>(CsvColumnNumber(v));
                     }});
    }
    for (int i = 0; i < 71; ++i) {
        int slot = i + 30;
        k.push_back({kCamtPosKeys[i], [slot](ControlSettings& s, const std::string& v) {
                         s.params.columns[static_cast<size_t>(slot)] =
                             static_cast<uint8_t>(CamtColumnNumber(v));
                     }});
    }
    // Keys are compared upper-cased; keep that form once.
    for (auto& h : k)
        h.key = UpperCaseDE(h.key);
    return k;
}

const std::vector<KeyHandler>& controlKeys() {
    static const std::vector<KeyHandler> keys = buildKeys();
    return keys;
}

// Part of a key's line before the first "=", as the matcher compares it.
std::string keyPartOf(std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return {};
    return UpperCaseDE(TrimText(line.substr(0, eq)));
}

bool replaceField(const ControlSettings& s, const std::string& field) {
    return TrimText(field).empty() || s.params.PARAMETER == 1 || s.params.PARAMETER == 3;
}

bool isFolder(const std::string& ansiText) {
    if (TrimText(ansiText).empty())
        return false;
    std::error_code ec;
    return fs::is_directory(ansiPath(ansiText), ec);
}

std::string withSeparator(const std::string& folder) {
    return folder.empty() ? std::string() : IncludeBackslash(folder);
}

}  // namespace

std::vector<std::string> ControlKeyNames() {
    std::vector<std::string> names;
    for (const auto& h : controlKeys())
        names.push_back(h.key);
    return names;
}

bool MatchControlKey(std::string_view key, std::string_view line, std::string& value) {
    value.clear();
    std::string k = UpperCaseDE(key.substr(0, std::min<size_t>(64, key.size())));
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    if (UpperCaseDE(TrimText(line.substr(0, eq))) != k)
        return false;
    value = TrimText(line.substr(eq + 1));
    return true;
}

void ResetControlSettings(ControlSettings& s, int today, int secondsOfDay) {
    s = ControlSettings{};
    s.params.AUTO_DATUM_UEBW = -1;
    s.params.AUTO_DATUM_LAST = -1;
    s.params.CHECK_DTA_INHALT = 255;
    s.params.runDate = today;
    s.params.startTime = secondsOfDay;
}

void ApplyControlLine(ControlSettings& s, std::string_view rawLine) {
    std::string line = TrimText(rawLine.substr(0, std::min<size_t>(255, rawLine.size())));
    if (line.empty())
        return;
    std::string keyPart = keyPartOf(line);
    if (keyPart.empty())
        return;
    for (const auto& h : controlKeys()) {
        if (h.key != keyPart)
            continue;
        h.apply(s, TrimText(line.substr(line.find('=') + 1)));
    }
}

std::vector<std::string> SplitControlLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cutTo(cur, 255));
            cur.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(cutTo(cur, 255));
    return lines;
}

int CsvColumnNumber(std::string_view value) {
    int64_t v = StrToInt64Def0(value);
    return v >= 1 && v <= 29 ? static_cast<int>(v) : 0;
}

int CamtColumnNumber(std::string_view value) {
    int64_t v = StrToInt64Def0(value);
    return v >= 1 && v <= 100 ? static_cast<int>(v) : 0;
}

std::string ReadCommandLine(const std::vector<std::string>& args, CommandLineFiles& files) {
    files = CommandLineFiles{};
    std::string text;
    auto stripQuotes = [](std::string s) { return DeleteChar('"', s); };
    for (const std::string& full : args) {
        std::string arg = cutTo(full, 255);
        std::string upper = UpperCaseDE(arg);
        if (upper.rfind("/INPUT=", 0) == 0) {
            text += arg + "\r\n";
            files.input = stripQuotes(arg.substr(7));
        } else if (upper.rfind("/OUTPUT=", 0) == 0) {
            text += arg;
            files.output = stripQuotes(arg.substr(8));
        } else if (upper.find("/INPUT=") != std::string::npos) {
            // A switch that does not stand at the start is listed, but yields nothing.
            text += arg + "\r\n";
        } else if (upper.find("/OUTPUT=") != std::string::npos) {
            text += arg;
        }
    }
    return text;
}

void ApplyCommandLine(ControlSettings& s, const std::string& recognised,
                      const std::function<void(const std::string&)>& showText) {
    BatchParams& p = s.params;
    if (p.PARAMETER == 0)
        return;
    if ((p.PARAMETER == 3 || p.PARAMETER == 4) && showText)
        showText(recognised);

    std::string name = ExtractFileName(p.commandLine.input);
    if (replaceField(s, p.INPUT_FILE))
        p.INPUT_FILE = cutTo(p.commandLine.input, 255);
    else
        name = ExtractFileName(p.INPUT_FILE);

    std::string out = ExcludeBackslash(p.commandLine.output);
    if (out.size() == 1 && (out[0] == '/' || out[0] == '\\'))
        out.clear();
    std::string folder;
    auto named = [&name](const std::string& dir, const char* prefix, const char* ext) {
        return cutTo(dir + prefix + ChangeFileExt(name, ext), 255);
    };
    if (isFolder(out)) {
        folder = withSeparator(out);
        if (replaceField(s, p.XML_DATEI_UEBW))
            p.XML_DATEI_UEBW = named(folder, "XML_UEBW_", "xml");
        if (TrimText(p.OUTPUT_FILE).empty() || p.PARAMETER == 1)
            p.OUTPUT_FILE = named(folder, "OUT_", "txt");
    } else {
        folder = withSeparator(ExtractFileDir(out));
        if (replaceField(s, p.XML_DATEI_UEBW)) {
            p.XML_DATEI_UEBW = cutTo(out, 255);
            p.OUTPUT_FILE = cutTo(out, 255);
        }
    }
    struct Target {
        std::string BatchParams::*field;
        const char* prefix;
        const char* ext;
    };
    static const Target targets[] = {
        {&BatchParams::ERGEBNIS_AZV, "PROT_AZV_", "txt"},
        {&BatchParams::AZV_DATEI_UEBW, "AZV_", "dat"},
        {&BatchParams::LOGFILE, "LOG_", "log"},
        {&BatchParams::ERGEBNIS_UEBW, "PROT_UEBW_", "txt"},
        {&BatchParams::ERGEBNIS_LAST, "PROT_LAST_", "txt"},
        {&BatchParams::FEHLER_UEBW, "FAIL_UEBW_", "txt"},
        {&BatchParams::FEHLER_LAST, "FAIL_LAST_", "txt"},
        {&BatchParams::XML_DATEI_LAST, "XML_LAST_", "xml"},
    };
    for (const Target& t : targets)
        if (replaceField(s, p.*t.field))
            p.*t.field = named(folder, t.prefix, t.ext);
}

void ApplyColumnPresets(ControlSettings& s) {
    auto& c = s.params.columns;
    if (c[0] == 1) {
        for (size_t i = 1; i <= 27; ++i)
            c[i] = static_cast<uint8_t>(i);
    } else if (c[0] == 2) {
        for (size_t i = 1; i <= 29; ++i)
            c[i] = static_cast<uint8_t>(i);
        for (size_t i : {2, 3, 7, 8, 17})
            c[i] = 0;
    }
    if (s.params.NETZ != 0)
        s.networkMode = true;
}

void ApplyDefaultJob(ControlSettings& s) {
    if (s.params.job == kJobNone) {
        s.params.job = kJobDta;
        s.params.JobWord = "DTA";
    }
}

std::vector<PathCheckFailure> CheckFolders(ControlSettings& s, const std::string& systemTemp) {
    std::vector<PathCheckFailure> failures;
    BatchParams& p = s.params;
    auto checkFolder = [&failures](const std::string& value, const char* sizeText,
                                   const char* driveText, const char* missingText) {
        if (value.empty())
            return;
        if (value.size() > 200)
            failures.push_back({1, ansi(sizeText)});
        if (!IsDriveReady(value[0]))
            failures.push_back({2, ansi(driveText)});
        if (!isFolder(value))
            failures.push_back({3, ansi(missingText)});
    };
    checkFolder(p.DATAPFAD, "Datenpfad größer als 200 Zeichen",
                "Laufwerk für Datenpfad nicht bereit", "Verzeichnis für Datenpfad existiert nicht");
    if (p.TEMPPFAD.empty())
        p.TEMPPFAD = cutTo(IncludeBackslash(systemTemp), 255);
    else
        checkFolder(p.TEMPPFAD, "Temppfad größer als 200 Zeichen",
                    "Laufwerk für Temppfad nicht bereit",
                    "Verzeichnis für Temppfad existiert nicht");
    std::string db = TrimText(p.DATENBANK);
    if (!db.empty()) {
        std::string folder = ExcludeBackslash(ExtractFileDir(db));
        if (!isFolder(folder))
            failures.push_back({24, ansi("Der Pfad für die Datenbank existiert nicht")});
        else if (!CanWriteToFolder(folder))
            failures.push_back(
                {24, ansi("Auf den Pfad für die Datenbank kann nicht geschrieben werden")});
    }
    return failures;
}

std::vector<PathCheckFailure> CheckInputFile(const ControlSettings& s) {
    const std::string& in = s.params.INPUT_FILE;
    if (TrimText(in).empty() || !FileExistsFind(in))
        return {{4, ansi("InputFile wurde nicht gefunden")}};
    return {};
}

void NormaliseDates(ControlSettings& s, int today) {
    BatchParams& p = s.params;
    if (!IsValidDay(p.AUS_DATUM_UEBW))
        p.AUS_DATUM_UEBW = today;
    if (!IsValidDay(p.AUS_DATUM_LAST))
        p.AUS_DATUM_LAST = today;
    if (p.AUTO_DATUM_UEBW >= -1 && p.AUS_DATUM_UEBW <= today)
        p.AUS_DATUM_UEBW = today + 1;
    if (p.AUTO_DATUM_LAST >= -1 && p.AUS_DATUM_LAST <= today)
        p.AUS_DATUM_LAST = today + 3;
}

void ApplyDefaults(ControlSettings& s, int today) {
    BatchParams& p = s.params;
    // 9: schema version and country variant
    if (p.VERSION_ID < 1 || p.VERSION_ID > 4)
        p.VERSION_ID = 3;
    if (p.LAND_ID > 1)
        p.LAND_ID = 0;
    s.pain.versionId = p.VERSION_ID;
    s.pain.landId = p.LAND_ID;
    // 10: file names
    struct Default {
        std::string BatchParams::*field;
        const char* name;
    };
    static const Default defaults[] = {
        {&BatchParams::LOGFILE, "KlarzahlBatch.log"},
        {&BatchParams::ERGEBNIS_UEBW, "ErgebnisUebw.txt"},
        {&BatchParams::FEHLER_UEBW, "FehlerUebw.txt"},
        {&BatchParams::ERGEBNIS_LAST, "ErgebnisLast.txt"},
        {&BatchParams::FEHLER_LAST, "FehlerLast.txt"},
        {&BatchParams::ERGEBNIS_AZV, "ErgebnisAZV.txt"},
        {&BatchParams::KONVERT_PROT, "Konvert-Protokoll.txt"},
        {&BatchParams::XML_DATEI_UEBW, "Überweisung.xml"},
        {&BatchParams::XML_DATEI_LAST, "Lastschrift.xml"},
        {&BatchParams::AZV_DATEI_UEBW, "DTAZV_Neu.dat"},
    };
    for (const Default& d : defaults)
        if (TrimText(p.*d.field).empty())
            p.*d.field = ansi(d.name);
    // 11: mandate list and forms beside the mandate store
    std::string dbFolder = TrimText(ExtractFileDir(TrimText(p.DATENBANK)));
    auto mandateFile = [&dbFolder](const char* name) {
        return dbFolder.size() < 4 ? std::string(name) : IncludeBackslash(dbFolder) + name;
    };
    if (TrimText(p.MANDATE_CSV).empty())
        p.MANDATE_CSV = cutTo(mandateFile("Mandate.csv"), 255);
    if (TrimText(p.MANDATE_TXT).empty())
        p.MANDATE_TXT = cutTo(mandateFile("Mandate.txt"), 255);
    // 12: identifier prefixes by job
    const char* prefix = p.job == kJobDta ? "DTABatch" : p.job == kJobCsv ? "CSVBatch" : nullptr;
    if (TrimText(p.KENNUNG_UEBW).empty()) {
        if (prefix != nullptr)
            p.KENNUNG_UEBW = prefix;
        else if (p.job == kJobAzv)
            p.KENNUNG_UEBW = "AZVBatch";
    }
    if (TrimText(p.KENNUNG_LAST).empty() && prefix != nullptr)
        p.KENNUNG_LAST = prefix;
    // 13: mandates
    if (TrimText(p.MANDAT_ID).empty())
        p.MANDAT_ID = "Mandat";
    if (!IsValidDay(p.MANDAT_DATUM))
        p.MANDAT_DATUM = today;
    if (p.MANDAT_Nr < 1)
        p.MANDAT_Nr = 1;
    // 14: folder of the bank data files
    std::string dataPfad = TrimText(p.DATAPFAD);
    if (dataPfad.size() > 2)
        s.bankDataFolder = cutTo(dataPfad, 200);
    // 15: separators and margins
    if (UpperCaseDE(TrimText(p.TRENNZEICHEN)) == "TAB")
        p.TRENNZEICHEN = "\t";
    if (p.TRENNZEICHEN.empty() ||
        (p.TRENNZEICHEN[0] != '\t' && p.TRENNZEICHEN[0] != ',' && p.TRENNZEICHEN[0] != ';'))
        p.TRENNZEICHEN = ";";
    if (!(p.BEGRENZUNG == "\"" || p.BEGRENZUNG == "'"))
        p.BEGRENZUNG.clear();
    if (p.MANDAT_RAND > 20)
        p.MANDAT_RAND = 0;
    p.TAUSEND = UpperCaseDE(p.TAUSEND);
    if (!(p.TAUSEND == "," || p.TAUSEND == "." || p.TAUSEND == "K"))
        p.TAUSEND = "K";
    if (!(p.KOMMA == "," || p.KOMMA == "."))
        p.KOMMA = ",";
    if (p.KOMMA == p.TAUSEND) {
        p.TAUSEND = "K";
        p.KOMMA = ",";
    }
    // 16: B2B direct debits need the later schemas
    if (p.VERSION_ID < 3 && p.B2B == 2)
        p.B2B = 0;
    // 17: the pain writer's settings
    s.pain.numMsgId = p.NUM_MSG_ID;
    s.pain.initiatingPartyName = p.EINREICHER;
    // 18: unzip library folder
    s.unzipLibFolder = p.LIBPFAD.size() > 2 ? p.LIBPFAD : std::string();
}

namespace {

// Both exist and are one file (also through links).
bool sameExistingFile(const std::string& a, const std::string& b) {
    if (TrimText(a).empty() || TrimText(b).empty())
        return false;
    std::error_code ec;
    fs::path pa = ansiPath(TrimText(a)), pb = ansiPath(TrimText(b));
    if (!fs::exists(pa, ec) || !fs::exists(pb, ec))
        return false;
    return fs::equivalent(pa, pb, ec) && !ec;
}

std::string withName(const std::string& file, const char* prefix) {
    std::string folder = ExtractFileDir(file);
    std::string name = prefix + ExtractFileName(file);
    return folder.empty() ? name : IncludeBackslash(folder) + name;
}

}  // namespace

std::vector<NamedFile> OutputFilesOf(const ControlSettings& settings, bool onlyLog) {
    const BatchParams& p = settings.params;
    std::vector<NamedFile> out;
    std::string log = TrimText(p.LOGFILE).empty() ? std::string("KlarzahlBatch.log") : p.LOGFILE;
    std::string folder = ExtractFileDir(log);
    out.push_back({"LOGFILE", log});
    out.push_back({"Process.txt", folder.empty() ? std::string("Process.txt")
                                                 : IncludeBackslash(folder) + "Process.txt"});
    if (onlyLog)
        return out;
    out.insert(out.end(), {{"ERGEBNIS-UEBW", p.ERGEBNIS_UEBW},
                           {"FEHLER-UEBW", p.FEHLER_UEBW},
                           {"ERGEBNIS-LAST", p.ERGEBNIS_LAST},
                           {"FEHLER-LAST", p.FEHLER_LAST},
                           {"ERGEBNIS-AZV", p.ERGEBNIS_AZV},
                           {"XML-DATEI-UEBW", p.XML_DATEI_UEBW},
                           {"XML-DATEI-LAST", p.XML_DATEI_LAST},
                           {"AZV-DATEI-UEBW", p.AZV_DATEI_UEBW},
                           {"KONVERT-PROT", p.KONVERT_PROT},
                           {"KONVERT-FILE", p.KONVERT_FILE},
                           {"OUTPUT-FILE", p.OUTPUT_FILE},
                           {"MANDATE-CSV", p.MANDATE_CSV},
                           {"MANDATE-TXT", p.MANDATE_TXT}});
    // The jobs ZKA and KONVERT name an output the control file leaves empty.
    if (TrimText(p.OUTPUT_FILE).empty() && (p.job == kJobZka || p.job == kJobKonvert)) {
        out.push_back({"OUTPUT-FILE", ansi("IBAN-Rück.asc")});
        out.push_back({"OUTPUT-FILE", ansi("IBAN-Rück.csv")});
    }
    if (!TrimText(p.DATEI_BEGLEITZETTEL).empty()) {
        out.push_back({"DATEI-BEGLEITZETTEL", p.DATEI_BEGLEITZETTEL});
        out.push_back({"DATEI-BEGLEITZETTEL", withName(p.DATEI_BEGLEITZETTEL, "UEBW_")});
        out.push_back({"DATEI-BEGLEITZETTEL", withName(p.DATEI_BEGLEITZETTEL, "LAST_")});
    }
    return out;
}

std::vector<NamedFile> InputFilesOf(const ControlSettings& settings,
                                    const std::string& controlFile) {
    const BatchParams& p = settings.params;
    std::vector<NamedFile> in = {{"INPUT-FILE", p.INPUT_FILE}, {ansi("Steuerdatei"), controlFile}};
    std::string bank =
        settings.bankDataFolder.empty() ? std::string() : IncludeBackslash(settings.bankDataFolder);
    for (const char* name : {"BLZ.DAT", "BLZ.IDX", "Sepa.dat", "Sepa.idx"})
        in.push_back({"DATAPFAD", bank + name});
    std::string db = TrimText(p.DATENBANK);
    if (!db.empty()) {
        std::string folder = ExtractFileDir(db);
        std::string base = ExtractFileName(db);
        if (size_t dot = base.rfind('.'); dot != std::string::npos)
            base.resize(dot);
        if (TrimText(base).empty())
            base = "BatchMandate";
        std::string stem = folder.empty() ? base : IncludeBackslash(folder) + base;
        in.push_back({"DATENBANK", stem + ".dat"});
        in.push_back({"DATENBANK", stem + ".idx"});
    }
    return in;
}

std::vector<PathCheckFailure> CheckOutputsAgainstInputs(const std::vector<NamedFile>& outputs,
                                                        const std::vector<NamedFile>& inputs) {
    std::vector<PathCheckFailure> failures;
    for (const NamedFile& o : outputs) {
        for (const NamedFile& i : inputs) {
            if (sameExistingFile(o.path, i.path)) {
                failures.push_back({kOutputIsInputError,
                                    ansi("Die Ausgabedatei ") + o.key + " \"" + TrimText(o.path) +
                                        ansi("\" ist zugleich die Eingabedatei ") + i.key +
                                        ansi("; sie wird nicht überschrieben.")});
                break;
            }
        }
    }
    return failures;
}

}  // namespace ymo::converter
