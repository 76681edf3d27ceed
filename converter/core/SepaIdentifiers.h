#pragma once
// The small routines every SEPA job of the converter shares: identifiers written
// into pain documents, ISO dates and times, the SEPA character set, decoding of
// texts read from XML, the formal checks of BIC, IBAN and creditor identifier,
// IBAN check digits, and the TARGET business-day calendar. Texts are ANSI
// (Windows-1252) byte strings; dates are the converter's day numbers. "Today" and
// "now" come from the converter's clock (Clock.h). Nothing here throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace ymo::converter {

// ---- Identifiers ----
inline constexpr int kSepaIdMessage = 1;
inline constexpr int kSepaIdEndToEnd = 2;
inline constexpr int kSepaIdPaymentInfo = 3;

// prefix-EtE/PmInf + TTMMJJJJ-hhmm-counter (the counter is increased first), in the
// SEPA character set, at most 35 characters. A message identification has no
// counter; it carries the seconds and a part that differs per call and per run
// (prefix-MsgTTMMJJJJ-hhmmss-xxxxx), so two documents made in the same minute,
// by one run or by two, never share one.
std::string MakeSepaId(std::string_view prefix, int kind, int32_t& counter);
// 20 digits: day number (6), seconds of the day (5), a random number (9).
std::string MakeNumericMsgId();

// ---- ISO dates and times ----
// JJJJ-MM-TT; an invalid day gives blanks in the digit places.
std::string IsoDate(int day);
// Current local time as hh:mm:ss.
std::string IsoTimeNow();
// Now as JJJJ-MM-TTThh:mm:ss with the local zone's offset ("+01:00"; "Z" in UTC).
std::string IsoDateTime();
// The local zone's offset from UTC in seconds at a local calendar moment.
int UtcOffsetSeconds(int year, int month, int day, int secondsOfDay);
// Reads JJJJ-MM-TTThh:mm:ss (first 30 characters); parts that are no number count as 0.
void ParseIsoDateTime(std::string_view text, int& day, int& seconds);
int ParseIsoDate(std::string_view text);

// ---- Sequence types ----
// Upper-cased, only A-Z, first four; anything but FRST, OOFF, FNAL, RCUR becomes empty.
std::string NormalizeSequenceType(std::string_view text);
// 1 FRST, 2 OOFF, 3 FNAL, anything else RCUR.
std::string SequenceTypeText(int code);
int SequenceTypeCode(std::string_view text);

// ---- Texts ----
// Free text into the SEPA character set: "&" to "+", accents to base letters,
// umlauts and ß to two letters, everything else outside the set removed, trimmed.
std::string ToSepaText(std::string_view ansiText);
// The same into a text of the caller's, whose storage is reused (for loops
// over many payments); the input must not lie in `out`.
void ToSepaTextInto(std::string_view ansiText, std::string& out);
// UTF-8 text of an XML document to ANSI, undoing a second UTF-8 encoding of the
// German umlauts, ß and § and an escaped ampersand ("&amp;").
std::string DecodeXmlText(std::string_view utf8Text);
// The decoded text of the first child element of that name (name cut to 40).
std::string ReadXmlChildText(const pugi::xml_node& element, std::string_view childName);

// ---- Checks ----
// Empty is valid; otherwise 8 or 11 characters, the first four letters, and
// characters 5-6 equal to the country code when one is given.
bool IsValidBic(std::string_view bic, std::string_view countryCode);
// Empty is valid; otherwise more than 11 characters, two leading letters, only
// A-Z and 0-9, and the ISO 7064 MOD 97-10 test.
bool IsValidIban(std::string_view iban);
// Empty is valid; otherwise the MOD 97-10 test without the business code (5-7).
bool IsValidCreditorId(std::string_view creditorId);
// Check digits of an IBAN given with "00" in their place; empty when the text has
// no two leading letters.
std::string IbanCheckDigits(std::string_view ibanWithZeros);
// IBAN of a bank code and account number, Austrian in the country mode Austria,
// German otherwise.
std::string BuildIban(std::string_view bankCode, std::string_view account);

// ---- TARGET calendar ----
bool IsTargetDay(int day);
// day + n, moved over weekends and the TARGET holidays; -1 for an invalid day.
int NextTargetDay(int day, int n);
// n TARGET business days after the day (at most 1001); -1 for an invalid day.
int AddTargetBusinessDays(int day, int n);

}  // namespace ymo::converter
