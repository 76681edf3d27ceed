#pragma once
// What the exchange agrees on with the communication server before any row moves:
// the table, key and package-kind catalogues (their ordinals are the numbers on the
// wire, so their order must never change), the pool-internal columns, the table text
// a table travels as, its checksum, the internet test and the local address.
//
// Table text: the JSON rows of the database layer (platform/db/JsonRows.h):
//
//   {"table": "PERSONEN",
//    "fields": [{"name": "PERSONID", "type": "BIGINT", "nullable": false}, ...],
//    "rows": [[7000000123, "Müßig-Öztürk", null, "12.30", "2026-12-17T08:15:30.1230"], ...]}
//
// BIGINT values are JSON integers (all 64 bits exact), NUMERIC values decimal strings
// with the field's scale, dates "yyyy-mm-dd", timestamps "yyyy-mm-ddThh:mm:ss.ffff",
// text UTF-8 strings ("" stays "" and null stays null), BLOBs base64. An empty text
// stands for "no table".

#include <filesystem>
#include <string>
#include <string_view>

namespace ymo::db {
class Dataset;
}

namespace ymo::exchange {

// ---- top-down catalogues --------------------------------------------------------------
enum TStammdatenTablesEnum {
    stBEZIRKE,
    stGAUE,
    stVEREINE,
    stINTERESSENTYPEN,
    stDISZIPLINEN,
    stKONTEXTHILFE,
    stMITGLIEDSTYPEN,
    stBEITRAGSKLASSEN,
    stSCHIESSSTAETTEN,
    stSTANDTYPEN,
    stSTAENDE,
    stPLZORT,
    stDORVFUNKTTYPEN,
    stBEZIRKFUNKTTYPEN,
    stGAUFUNKTTYPEN,
    stVEREINFUNKTTYPEN,
    stLEISTUNGSVEREINE,
    stLEISTUNGSVDISZVORGABE,
    // The federation office's own row: the sender of federation documents and the
    // addressee of pass applications above club level. Last, so that the ordinals the
    // server already knows stay as they are.
    stDORV
};
enum TStammdatenPKFieldsEnum {
    sfBEZIRKID,
    sfGAUID,
    sfVEREINID,
    sfINTERESSENTYPID,
    sfDISZIPLINID,
    sfKONTEXTHILFEID,
    sfMITGLIEDSTYPID,
    sfBEITRAGSKLASSEID,
    sfSCHIESSSTAETTEID,
    sfSTANDTYPID,
    sfSTANDID,
    sfPLZORTID,
    sfDORVFUNKTTYPID,
    sfBEZIRKFUNKTTYPID,
    sfGAUFUNKTTYPID,
    sfVEREINFUNKTTYPID,
    sfLEISTUNGSVEREINID,
    sfLEISTUNGSVDISZVORGABEID,
    sfDORVID
};
enum TPersonenTablesEnum { etPERSONEN, etKONTAKTE, etPASSDATEN, etPASSDATENZV, etMITGLIEDSCHAFTEN };
enum TPersonenPKFieldsEnum {
    efPERSONID,
    etKONTAKTID,
    efPASSDATENID,
    efPASSDATENZVID,
    efMITGLIEDSCHAFTID
};
enum TStammdatenFunkTablesEnum {
    stDORVFUNKTIONAERE,
    stBEZIRKFUNKTIONAERE,
    stGAUFUNKTIONAERE,
    stVEREINFUNKTIONAERE
};
enum TStammdatenFunkPKFieldsEnum {
    sfDORVFUNKTIONAERID,
    sfBEZIRKFUNKTIONAERID,
    sfGAUFUNKTIONAERID,
    sfVEREINFUNKTIONAERID
};
enum TStammdatenTablesSonderEnum { stBANKDATENVEREIN, stBANKDATENGAU };
enum TStammdatenPKFieldsSonderEnum { sfBANKDATENVEREINID, sfBANKDATENGAUID };
enum TNurErstausstattungTablesEnum {
    stMWSTSAETZE,
    stARTIKELGRUPPEN,
    stARTIKEL,
    stZUSATZFELDTYPEN,
    stMABRECHNUNGSKLASSEN,
    stMABRECHNUNGSGRP,
    stMABRECHNUNGSPOS
};
enum TNurErstausstattungPKFieldsEnum {
    sfMWSTSATZID,
    sfARTIKELGRUPPEID,
    sfARTIKELID,
    sfZUSATZFELDTYPID,
    sfMABRECHNUNGSKLASSEID,
    sfMABRECHNUNGSGRPID,
    sfMABRECHNUNGSPOSID
};

// ---- upload catalogues ----------------------------------------------------------------
enum TExportTablesHoeherEnum {
    htPERSONEN,
    htPERSONENHISTORY,
    htKONTAKTE,
    htMITGLIEDSTYPEN,
    htMITGLIEDSCHAFTEN,
    htPASSDATEN,
    htPASSDATENZV,
    htIPKONTAKTE,
    htIPMITGLIEDSCHAFTEN,
    htIPPASSDATEN,
    htIPPASSDATENZV,
    htIPPERSONEN,
    htIPPERSONENHISTORY
};
enum TExportTablesFlachEnum {
    ftPERSONEN,
    ftPERSONENHISTORY,
    ftKONTAKTE,
    ftMITGLIEDSTYPEN,
    ftMITGLIEDSCHAFTEN,
    ftPASSDATEN,
    ftPASSDATENZV,
    ftBANKDATEN,
    ftZUSATZFELDTYPEN,
    ftZUSATZFELDER,
    ftFAMILIEN
};
enum TExportTablesYMOEnum {
    ztBEZIRKE,
    ztGAUE,
    ztVEREINE,
    ztSCHIESSSTAETTEN,
    ztSTAENDE,
    ztDORVFUNKTTYPEN,
    ztDORVFUNKTIONAERE,
    ztBEZIRKFUNKTTYPEN,
    ztBEZIRKFUNKTIONAERE,
    ztGAUFUNKTTYPEN,
    ztGAUFUNKTIONAERE,
    ztVEREINFUNKTTYPEN,
    ztVEREINFUNKTIONAERE,
    ztEHRUNGENIMPORT,
    ztBANKDATENVEREIN,
    ztBANKDATENGAU,
    ztLEISTUNGSVEREINE,
    ztLEISTUNGSVDISZVORGABE
};

// ---- package kinds --------------------------------------------------------------------
enum TPostfachPaketTypen {
    PostfachPaketTypHoeher,
    PostfachPaketTypFlach,
    PostfachPaketTypYMO,
    PostfachPaketTypHoeherIP
};
// "Höher", "Flach", "YMO", "HöherIP"; empty for an ordinal outside the catalogue.
std::string PostfachPaketTypName(int ordinal);

// ---- pool catalogues ------------------------------------------------------------------
enum TIPPoolPaketOriginTablesEnum {
    poBANKDATEN,
    poKONTAKTE,
    poMITGLIEDSCHAFTEN,
    poMITGLIEDSTYPEN,
    poPASSDATEN,
    poPASSDATENZV,
    poPERSONEN,
    poPERSONENHISTORY
};
enum TIPPoolPaketMatchingFieldsEnum {
    pmBANKDATENID,
    pmKONTAKTID,
    pmMITGLIEDSCHAFTID,
    pmMITGLIEDSTYPID,
    pmPASSDATENID,
    pmPASSDATENZVID,
    pmPERSONID,
    pmPERSONHISTORYID
};
enum TIPPoolPaketOriginIPTablesEnum {
    poIPKONTAKTE,
    poIPMITGLIEDSCHAFTEN,
    poIPPASSDATEN,
    poIPPASSDATENZV,
    poIPPERSONEN,
    poIPPERSONENHISTORY
};
enum TIPPoolPaketMatchingIPFieldsEnum {
    paKONTAKTID,
    paMITGLIEDSCHAFTID,
    paPASSDATENID,
    paPASSDATENZVID,
    paPERSONID,
    paPERSONHISTORYID
};

// Number of members of each catalogue, for loops over a whole flow.
inline constexpr int StammdatenTablesCount = 19;
inline constexpr int PersonenTablesCount = 5;
inline constexpr int StammdatenFunkTablesCount = 4;
inline constexpr int StammdatenTablesSonderCount = 2;
inline constexpr int NurErstausstattungTablesCount = 7;
inline constexpr int ExportTablesHoeherCount = 13;
inline constexpr int ExportTablesFlachCount = 11;
inline constexpr int ExportTablesYMOCount = 18;
inline constexpr int PostfachPaketTypenCount = 4;

// The member's name without its two-letter prefix; std::out_of_range outside the
// catalogue.
std::string StammdatenTablesEnumToStr(TStammdatenTablesEnum v);
std::string PersonenTablesEnumToStr(TPersonenTablesEnum v);
std::string StammdatenFunkTablesEnumToStr(TStammdatenFunkTablesEnum v);
std::string StammdatenTablesSonderEnumToStr(TStammdatenTablesSonderEnum v);
std::string NurErstausstattungTablesEnumToStr(TNurErstausstattungTablesEnum v);
std::string ExportTablesHoeherEnumToStr(TExportTablesHoeherEnum v);
std::string ExportTablesFlachEnumToStr(TExportTablesFlachEnum v);
std::string ExportTablesYMOEnumToStr(TExportTablesYMOEnum v);
std::string IPPoolPaketOriginTablesEnumToStr(TIPPoolPaketOriginTablesEnum v);
std::string IPPoolPaketOriginIPTablesEnumToStr(TIPPoolPaketOriginIPTablesEnum v);
std::string StammdatenPKFieldsEnumToStr(TStammdatenPKFieldsEnum v);
std::string PersonenPKFieldsEnumToStr(TPersonenPKFieldsEnum v);
std::string StammdatenFunkPKFieldsEnumToStr(TStammdatenFunkPKFieldsEnum v);
std::string StammdatenPKFieldsSonderEnumToStr(TStammdatenPKFieldsSonderEnum v);
std::string NurErstausstattungPKFieldsEnumToStr(TNurErstausstattungPKFieldsEnum v);

// Matching key of a pool table by its name (exact, case-sensitive); empty when the
// name is not one of the catalogue's tables.
std::string GetMatchingField(std::string_view tableName);
std::string GetMatchingIPField(std::string_view tableName);
// True for the 23 (table, column) pairs that never pass between a table and its pool twin.
bool IsExcludedTransferField(std::string_view tableName, std::string_view fieldName);

// ---- table text -----------------------------------------------------------------------
// Opens the dataset when it is closed and returns its table text, or "" for a dataset
// without rows. Errors opening the dataset reach the caller.
std::string DataSetToJSON(ymo::db::Dataset& dataSet);
// Replaces structure and rows of the memory table with the table text. Returns false,
// leaving the table as it was, for "", text that is no JSON, JSON that is not an
// object, an empty object, and an object that is not a complete table text.
bool JSONToMemTable(std::string_view text, ymo::db::Dataset& memTable);

// Checksum text of a table text: MD5 of its UTF-8 bytes as 32 upper-case hex digits.
std::string GetMD5Hex(std::string_view text);

// ---- network --------------------------------------------------------------------------
// The internet test: with key InternetverbindungTesten (section Einstellungen, default
// 1, taken modulo 256) other than 1 it is true at once; otherwise a TCP connection to
// port 80 of the host in key InternetTestHost (default "www.debian.org") must open
// within two seconds. Never throws.
bool IsInternetAvailable(const std::filesystem::path& settingsFile);
// First IPv4 address of the local host name, dotted; "127.0.0.1" when there is none.
std::string GetLocalIPAddress();

}  // namespace ymo::exchange
