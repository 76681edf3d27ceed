#pragma once
// Job CAMT: bank statements in the ISO 20022 cash-management formats camt.052
// (account report), camt.053 (statement) and camt.054 (debit/credit notification),
// as single XML files or zip archives of them, written as CSV lines: one line per
// booked entry, or one per transaction detail, in the column layout of the
// control file's CAMTPOS- keys.
//
// Every statement of a file and every entry is written, an entry without details
// as a line of its own; the running balance moves by the amount of each line. The
// amount of a detail is used for its own line only, never for the entry. Files of
// an archive that cannot be read are reported by name.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "converter/core/CsvOut.h"
#include "converter/jobs/BatchParams.h"

namespace pugi {
class xml_document;
}

namespace ymo::converter {

struct RunContext;
struct JobRoutines;

inline constexpr int kCamtOk = 0;
inline constexpr int kCamtNotLoaded = -1;
inline constexpr int kCamtNoMessage = -2;
inline constexpr int kCamtZipMissing = -10;
inline constexpr int kCamtZipCorrupt = -11;
inline constexpr int kCamtZipUnknownError = -13;

// Number of CAMTPOS- keys; key i (1..71) is ColumnSlots[29 + i].
inline constexpr int kCamtKeyCount = 71;

struct CamtSettings {
    ColumnSlots columns{};
    CsvOutFormat format;
    char thousands = 'K';
    char decimal = ',';
    bool sammler = false;
    bool beteiligter = false;
    std::string creditText = "CRDT";
    std::string debitText = "DBIT";
};

CamtSettings CamtSettingsOf(const BatchParams& params);

// Amount text of an XML document in cents: the number times 100, halves rounded to
// even; 0 for a text that is no number.
int64_t CamtAmountCents(std::string_view text);

// The four parts of a proprietary bank transaction code ("NTRF+020+00900+997").
std::array<std::string, 4> SplitBankTransactionCode(std::string_view code);

class CamtReader {
  public:
    using LineSink = std::function<void(const std::string& ansiLine)>;
    using Report = std::function<void(const std::string& ansiLogLine)>;

    CamtReader(CamtSettings settings, LineSink lines, Report report);

    // 0, kCamtNotLoaded or kCamtNoMessage.
    int ReadCamtFile(const std::string& ansiFileName);
    int ReadCamtBytes(std::string_view bytes);
    // Every "*.xml" entry of the archive, wherever it lies in it. 0 when every such
    // file was read; otherwise the code of the first file that could not be (each
    // is reported), or kCamtZipMissing, kCamtZipCorrupt, kCamtZipUnknownError.
    int RunCamtZip(const std::string& ansiZipName);

    int64_t linesWritten() const { return lines_; }

  private:
    struct Record;
    int readDocument(pugi::xml_document& doc);

    CamtSettings settings_;
    LineSink sink_;
    Report report_;
    int64_t lines_ = 0;
};

int ReadCamtFile(RunContext& ctx, const std::string& inputFile, int sammler);
int RunCamtZip(RunContext& ctx, const std::string& zipFile);

void RegisterCamtJob(JobRoutines& routines);

}  // namespace ymo::converter
