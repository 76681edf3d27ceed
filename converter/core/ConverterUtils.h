#pragma once
// The converter's small routines: text clean-up for the German payment formats,
// fixed-width numbers and dates, day numbers, Easter, files and folders, the
// country mode and a guarded settings read. Texts are Windows-1252 byte strings
// (see AnsiText.h). None of these routines throws; failure is an empty text, 0
// or false.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ymo {
class IniFile;
}

namespace ymo::converter {

// Day number of "no date"; valid, and formatted as zeros.
inline constexpr int kEmptyDay = -5;
inline constexpr int kFirstValidDay = 102268;  // 01.01.1880
inline constexpr int kLastValidDay = 876581;   // 31.12.3999
inline constexpr int kInvalidDay = -1;

// ---- Text routines ----
std::string TrimText(std::string_view s);
// TrimText without the copy: the part of the text it keeps.
std::string_view TrimTextView(std::string_view s);
// The first n bytes of a text (all of a shorter one): a field cut to its width.
std::string CutText(std::string_view s, size_t n);
std::string UpperCaseDE(std::string_view s);
std::string KeepPrintableChars(std::string_view s);
std::string KeepDtaCharacters(std::string_view s);
std::string ReplaceUmlauts(std::string_view s);
// The two letters ReplaceUmlauts writes for a character; nullptr for others.
const char* UmlautReplacement(char c);
// ReplaceUmlauts appended to a buffer.
void AppendReplacedUmlauts(std::string& out, std::string_view s);
std::string ReplaceUmlautsDin(std::string_view s);
std::string ReplaceAccents(std::string_view s, int mode);
// ReplaceAccents of one character.
char ReplaceAccentChar(char c, int mode);
// UpperCaseDE of one character.
inline char UpperCaseCharDE(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z')
        c = static_cast<unsigned char>(c - 32);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        c = static_cast<unsigned char>(c - 32);  // à..þ, so also ä ö ü
    else if (c == 0x9A || c == 0x9C || c == 0x9E)
        c = static_cast<unsigned char>(c - 0x10);  // š œ ž
    else if (c == 0xFF)
        c = 0x9F;  // ÿ
    return static_cast<char>(c);
}
std::string CollapseSpaces(std::string_view s, bool trimFirst);
// CollapseSpaces without the trim, into a text of the caller's whose storage is
// reused; the input must not lie in `out`.
void CollapseSpacesInto(std::string_view s, std::string& out);
std::string DeleteChar(char c, std::string_view s);
std::string DeleteCharsInSet(std::string_view s, std::string_view set);
std::string ReplaceChar(std::string_view s, char from, char to);
std::string SpacesToZeros(std::string_view s);
std::string StripToFirstDigit(std::string_view s);
// "C"/"Z" centred, "R" right-aligned, anything else left-aligned; cut first, then padded.
std::string AlignText(std::string_view s, int width, char alignment);
std::string CharString(int count, char c);
std::string BlankString(int count);

// ---- Numbers ----
std::string AccountTo10Digits(std::string_view s);
std::string NumberTo11Digits(std::string_view s);
int64_t StrToInt64Def0(std::string_view s);
// The number of a text of plain digits (at most 18, so it cannot overflow);
// false for an empty text or any other character. Inline: bank codes are read
// with it once per account.
inline bool PlainDigitsValue(std::string_view s, int64_t& value) {
    if (s.empty() || s.size() > 18)
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}
double TextToAmount(std::string_view s);
// mode 1: no padding inside, thousands points; result right-aligned in width;
// too wide gives a row of "$".
std::string FormatNumber(int width, int decimals, int mode, double value);
// The same for an amount in cents (2 decimals), exact for every 64-bit value.
std::string FormatCents(int width, int mode, int64_t cents);
// An amount column of the protocols: euros with thousands points, right-aligned
// in width; an amount that needs more room takes it rather than print as "$".
std::string FormatAmountColumn(int width, int64_t cents);
bool BitsContained(uint32_t low1, uint32_t high1, uint32_t low2, uint32_t high2);
int32_t UniqueNumber();

// ---- Dates and times ----
// Day number of a calendar date (no range check); the building block of the rest.
int DayNumberOf(int year, int month, int day);
// Calendar date of a day number (any day from 0 on).
void DateOfDayNumber(int dayNumber, int& year, int& month, int& day);
int DateTextToDay(std::string_view ddmmyyyy);
std::string DayToDateText(int day);
// The same into eight characters of the caller's.
void DayToDateText(int day, char out[8]);
std::string DayToDottedDate(int day);
bool IsValidDay(int day);
int ExpandShortDay(int day);
std::string DmyToYmd(std::string_view ddmmyyyy);
std::string DmyToDotted(std::string_view ddmmyyyy);
// Two-digit years are read in the hundred years that end 25 years after today.
std::string NormalizeDateText(std::string_view s);
bool IsValidTimeOfDay(int seconds);
std::string TimeToText(int seconds);
// kind 1 Julian Easter (Julian date), 2 Orthodox (Gregorian date), else Western.
std::pair<int, int> EasterDate(int year, int calendarKind);

// ---- Files and folders ----
bool IsZipFile(std::string_view fileName);
bool FileExistsFind(std::string_view nameOrMask);
int64_t FileSizeByName(std::string_view fileName);
void DeleteFileIfExists(std::string_view fileName);
// Deletes the files matching the mask, but only when the mask's folder lies inside
// one of the given work folders of the converter; returns the number deleted.
int DeleteFilesInFolder(std::string_view maskWithFolder,
                        const std::vector<std::filesystem::path>& workFolders);
std::string IncludeBackslash(std::string_view path);
std::string ExcludeBackslash(std::string_view path);
bool CreatePath(std::string_view path);
bool CanWriteToFolder(std::string_view folder);
std::string UniqueFileName(std::string_view folder, std::string_view base,
                           std::string_view extension, bool nameOnly);
bool IsDriveReady(char driveLetter);

// Folder part (without the trailing separator) and file-name part of a path;
// both "\" and "/" separate.
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
// Replaces the extension of a file name, or appends one.
std::string ChangeFileExt(std::string_view name, std::string_view extensionWithoutDot);
// The separator the converter puts between folder and name.
inline constexpr char kPathSeparator = '/';

// ---- Country mode and settings ----
// 0 Germany, 1 Austria; Germany at program start.
uint8_t CountryMode();
void SetCountryMode(uint8_t mode);
void SetCountryByBankCode(std::string_view bankCode);
using CountryValue = std::variant<std::monostate, std::string, int, bool>;
CountryValue CountryParameter(int selector);
std::string ReadRegIniString(const IniFile* store, std::string_view section,
                             std::string_view valueName, std::string_view defaultText);

}  // namespace ymo::converter
