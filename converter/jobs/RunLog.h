#pragma once
// What a run tells its user and its caller, as fixed-width German text
// (Windows-1252, CR LF): the log, the result and error protocols of the payment
// jobs, the DTAZV return list, the conversion protocol, the log summary of each
// payment direction and the accompanying note. A fatal error also goes to
// standard error; nothing here waits for anyone.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "converter/core/AnsiText.h"
#include "converter/core/PaymentFields.h"
#include "converter/jobs/BatchParams.h"

namespace ymo::converter {

// Ten counters of a run, amounts in cents.
struct RunTotals {
    std::array<int64_t, 10> slot{};
    void clear() { slot.fill(0); }
};

struct NoteBlock {
    int64_t sum = 0;
    int32_t reqdDate = 0;
    std::string seqTp;
};

// The data of one accompanying note (kind 1 credit transfers, 2 direct debits).
struct NoteRecord {
    uint8_t kindMarker = 0;
    std::string orderingName;
    int64_t total = 0;
    std::array<NoteBlock, 20> blocks{};
    int32_t creationDate = 0;
    int32_t count = 0;
    std::string orderingBic, orderingIban, fileName;
};

struct BatchCounters {
    std::array<NoteRecord, 2> note{};
};

inline constexpr int kDirectionCreditTransfer = 0;
inline constexpr int kDirectionDirectDebit = 1;

class RunLog {
  public:
    RunLog(const BatchParams& params, RunTotals& totals, BatchCounters& counters);

    // Where the fatal-error "box" and ShowText go (standard error unless set).
    void setMessageSink(std::function<void(const std::string& utf8Text)> sink);

    // ---- log ----
    bool createLog(const std::filesystem::path& path);
    bool logOpen() const { return log_.isOpen(); }
    // The number right-aligned in 3 ("$$$" when wider), 7 blanks, the text.
    static std::string NumberedLine(int number, std::string_view text);
    void LogError(bool box, std::string_view line);
    // The numbered line of an input line the jobs' line reader refused for its
    // length (number 48).
    void LogOverlongInputLine(int64_t lineNumber);
    void ShowText(std::string_view ansiText);
    void WriteRunSummary(int64_t delivered, int64_t converted, int64_t faulty, int job,
                         int direction);

    // ---- protocols ----
    bool WriteResultProtocol(int job, int direction, int32_t dtaExecutionDate = 0);
    bool WriteErrorProtocol(int job, int direction);
    bool WriteDtazvReturnList();
    bool WriteKonvertProtocol();
    void WriteResultBlock(const DtaBlockFields* dta, const PaymentFields& payment);
    void WriteErrorBlock(const DtaBlockFields* dta, PaymentFields& payment);
    void WriteDtazvReturnLine(const PaymentFields& payment);
    void WriteKonvertProtocolLine(std::string_view bankCode, std::string_view account,
                                  std::string_view bic, std::string_view iban,
                                  std::string_view code);
    void WriteResultTotals();
    void WriteErrorTotals();
    void WriteReturnListTotals();
    void WriteResultLine(std::string_view text) { result_.writeLine(cut255(text)); }
    void WriteErrorLine(std::string_view text) { error_.writeLine(cut255(text)); }
    void WriteReturnListLine(std::string_view text) { returnList_.writeLine(cut255(text)); }
    void WriteKonvertLine(std::string_view text) { konvert_.writeLine(cut255(text)); }
    void closeResultAndError();

    // ---- accompanying note ----
    void AddNoteBlock(const PaymentFields& payment);
    void WriteAccompanyingNote();

    // The files of the run, closed by the ending.
    AnsiTextFile& logFile() { return log_; }
    AnsiTextFile& resultFile() { return result_; }
    AnsiTextFile& errorFile() { return error_; }
    AnsiTextFile& returnListFile() { return returnList_; }
    AnsiTextFile& konvertProtocolFile() { return konvert_; }

  private:
    static std::string cut255(std::string_view s) { return std::string(s.substr(0, 255)); }
    std::string today() const;
    std::string totalsLine(int64_t count, const std::string& sumPart) const;
    void emit(const std::string& utf8Text);

    const BatchParams& params_;
    RunTotals& totals_;
    BatchCounters& counters_;
    std::function<void(const std::string&)> sink_;
    AnsiTextFile log_, result_, error_, returnList_, konvert_;
    std::string line_;  // a protocol line being put together
};

}  // namespace ymo::converter
