#pragma once
// The settings of one converter run, one field per control-file key (fields are
// named after their keys), plus the run state of the main routine. Texts are ANSI
// and cut to the widths the control file allows; numbers keep the width of their
// field (a byte keeps its value modulo 256).

#include <array>
#include <cstdint>
#include <string>

namespace ymo::converter {

// Slot 0 CSV-STANDARD, 1..29 the CSVPOS- keys, 30..100 the CAMTPOS- keys.
using ColumnSlots = std::array<uint8_t, 101>;

struct CommandLineFiles {
    std::string input, output;
};

enum JobNumber : uint8_t {
    kJobNone = 0,
    kJobDta = 1,
    kJobAzv = 2,
    kJobZka = 3,
    kJobKonvert = 4,
    kJobCsv = 5,
    kJobXmlLesen = 6,
    kJobCamt = 7
};

struct BatchParams {
    uint8_t NETZ = 0, VERSION_ID = 0, LAND_ID = 0;
    std::string LOGFILE, DATAPFAD, TEMPPFAD;
    uint8_t job = kJobNone;
    std::string ERGEBNIS_UEBW, FEHLER_UEBW, ERGEBNIS_LAST, FEHLER_LAST, ERGEBNIS_AZV;
    int32_t AUS_DATUM_UEBW = 0, AUS_DATUM_LAST = 0;
    std::string INPUT_FILE, OUTPUT_FILE;
    std::string EINREICHER;  // 70
    std::string CI;          // 35
    std::string XML_DATEI_UEBW, XML_DATEI_LAST, AZV_DATEI_UEBW, KONVERT_PROT;
    std::string KENNUNG_UEBW, KENNUNG_LAST;  // 10
    std::string MANDAT_ID;                   // 20
    int32_t MANDAT_Nr = 0;
    int32_t MANDAT_DATUM = 0;
    uint8_t BIC_POS = 0, BLZ_POS = 0, KONTO_POS = 0, IBAN_POS = 0, CODE_POS = 0;
    uint8_t BIC_LEN = 0, BLZ_LEN = 0, KONTO_LEN = 0, IBAN_LEN = 0, CODE_LEN = 0;
    std::string TRENNZEICHEN;                // 3
    std::string BEGRENZUNG, TAUSEND, KOMMA;  // 1
    int8_t AUTO_DATUM_UEBW = 0, AUTO_DATUM_LAST = 0;
    std::string DATENBANK;
    uint8_t mandateStoreOpen = 0;
    std::string MANDATE_CSV, MANDATE_TXT;
    std::string FIRMA_NAME, FIRMA_STRASSE, FIRMA_ORT;  // 35
    std::string FIRMA_ZWECK;                           // 50
    uint8_t MANDAT_RAND = 0, CHECK_DTA_INHALT = 0, SAP = 0, LASTSCHRIFT = 0;
    ColumnSlots columns{};
    std::string AUFTRAG_NAME;   // 70
    std::string AUFTRAG_BLZ;    // 8
    std::string AUFTRAG_KONTO;  // 11
    std::string AUFTRAG_BIC;    // 11
    std::string AUFTRAG_IBAN;   // 35
    std::string KONVERT_FILE;
    uint8_t UEBW_SICHT = 0, B2B = 0, EIL_UEBW = 0, NUM_MSG_ID = 0, PARAMETER = 0;
    CommandLineFiles commandLine;
    std::string LogFolder;
    // run state
    int32_t runDate = 0, startTime = 0, finishTime = 0;
    uint8_t Init = 0, Start_Process = 0, Ende_Process = 0;
    std::string JobWord;  // 20
    std::string DATEI_BEGLEITZETTEL;
    uint8_t CAMT_ZIP = 0, CAMT_SAMMLER = 0, CAMT_BETEILIGTER = 0;
    std::string CAMT_CREDIT, CAMT_DEBIT;  // 30
    std::string LIBPFAD;
};

// What the parser hands to the pain writer. The texts are kept as the control
// file gives them; the writer passes them through its SEPA text conversion and
// cuts them (35 characters, the name 70) when it uses them.
struct PainSettings {
    std::string initiatingPartyName;  // EINREICHER
    std::string initiatingPartyId;    // EINREICH-ID
    std::string schemeProprietary;    // PRTRY
    std::string issuer;               // ISSR
    uint8_t versionId = 3;
    uint8_t landId = 0;
    uint8_t numMsgId = 0;
    int64_t fullNameSpace = 0;
};

// Everything the control file sets: the record and the settings handed on.
struct ControlSettings {
    BatchParams params;
    PainSettings pain;
    int64_t konvertBankName = 0;   // KONVERT-BANK-NAME, for the conversion file
    std::string bankDataFolder;    // from DATAPFAD, at most 200 characters
    std::string unzipLibFolder;    // from LIBPFAD when longer than 2 characters
    bool networkMode = false;      // from NETZ
    bool tempFolderGiven = false;  // TEMPPFAD named in the control file
};

}  // namespace ymo::converter
