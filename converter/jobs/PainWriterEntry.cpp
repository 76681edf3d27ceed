#include "converter/jobs/PainWriterEntry.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/PaymentSort.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

// RunTotals slots while the entry runs.
constexpr size_t kDocCount = 0, kDocSum = 1, kBlockCount = 2, kBlockSum = 3;

std::string countText(int64_t n) {
    return TrimText(FormatNumber(13, 0, 1, static_cast<double>(n)));
}

// Reads and unpacks the records of the payment file on a thread of its own
// while the document is built from the ones before. Records live in a ring;
// the one handed out last and the one kept (the last one written, which the
// block totals and the note still need) are never overwritten.
class RecordReadAhead {
  public:
    explicit RecordReadAhead(PaymentFileReader& in) : in_(in), slots_(kSlots) {
        thread_ = std::thread([this] { produce(); });
    }
    ~RecordReadAhead() { finish(); }
    RecordReadAhead(const RecordReadAhead&) = delete;
    RecordReadAhead& operator=(const RecordReadAhead&) = delete;

    // The next record of the file, nullptr after the last one. The record
    // handed out before is given up unless it was kept.
    PaymentRecord* next() {
        if (taken_ == seen_ || taken_ % kPublishEvery == 0)
            sync();
        if (taken_ == seen_)
            return nullptr;
        return &slots_[taken_++ % kSlots];
    }
    // Keeps the record handed out last (and gives up the one kept before).
    void keep() {
        keptInSpare_ = false;
        hasKept_ = true;
        kept_ = taken_ - 1;
    }
    // The record kept last; an empty record when none was.
    PaymentRecord& kept() {
        if (keptInSpare_ || !hasKept_)
            return spare_;
        return slots_[kept_ % kSlots];
    }
    // Ends the reading thread; the kept record stays.
    void finish() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

  private:
    static constexpr uint64_t kSlots = 512;
    static constexpr uint64_t kPublishEvery = 64;
    static constexpr uint64_t kBatch = 32;

    // Tells the reader how far it may go and learns how far it got; waits
    // when no record is ready yet.
    void sync() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            floor_ = hasKept_ && !keptInSpare_ ? kept_ : taken_;
            changed_.notify_all();
            seen_ = produced_;
            if (error_)
                std::rethrow_exception(error_);
            if (taken_ < seen_ || ended_)
                return;
            if (hasKept_ && !keptInSpare_ && seen_ == kept_ + kSlots) {
                // Every slot after the kept record is read and given up: the
                // kept one moves aside so the reader can go on.
                spare_ = slots_[kept_ % kSlots];
                keptInSpare_ = true;
                continue;
            }
            changed_.wait(lock);
        }
    }
    void produce() {
        uint64_t next = 0;
        try {
            for (;;) {
                uint64_t limit;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || next < floor_ + kSlots; });
                    if (stop_)
                        return;
                    limit = std::min(floor_ + kSlots, next + kBatch);
                }
                bool end = false;
                while (next < limit) {
                    if (!in_.Next(slots_[next % kSlots])) {
                        end = true;
                        break;
                    }
                    ++next;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    produced_ = next;
                    ended_ = end;
                }
                changed_.notify_all();
                if (end)
                    return;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
            ended_ = true;
            changed_.notify_all();
        }
    }

    PaymentFileReader& in_;
    std::vector<PaymentRecord> slots_;
    PaymentRecord spare_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under the mutex:
    uint64_t produced_ = 0;  // records read so far
    uint64_t floor_ = 0;     // the oldest record still in use
    bool ended_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    // The consumer's own:
    uint64_t taken_ = 0;  // records handed out
    uint64_t seen_ = 0;   // records known to be read
    uint64_t kept_ = 0;
    bool hasKept_ = false;
    bool keptInSpare_ = false;
};

}  // namespace

PainWriterSettings PainWriterSettingsFrom(const PainSettings& s) {
    PainWriterSettings w;
    w.versionId = s.versionId;
    w.landId = s.landId;
    w.fullNameSpace = s.fullNameSpace != 0;
    w.numericMsgId = s.numMsgId != 0;
    w.initiatingPartyId = s.initiatingPartyId;
    w.schemeProprietary = s.schemeProprietary;
    w.issuer = s.issuer;
    return w;
}

bool WritePainFromPaymentFile(RunContext& ctx, const std::string& paymentFile,
                              const std::string& xmlFile, PainWriteResult& result) {
    return WritePainFromPaymentFile(ctx, paymentFile, xmlFile, result, ctx.maxPainTransactions);
}

bool WritePainFromPaymentFile(RunContext& ctx, const std::string& paymentFile,
                              const std::string& xmlFile, PainWriteResult& result,
                              int64_t maxTransactions) {
    result = PainWriteResult{};
    RunTotals& totals = ctx.totals;
    totals.clear();
    auto logLine = [&ctx](int number, const char* utf8Text, const std::string& ansiTail = {}) {
        ctx.log.LogError(false, RunLog::NumberedLine(number, ansi(utf8Text) + ansiTail));
    };
    const std::string xmlName = ExtractFileName(xmlFile);

    PaymentFileReader in;
    if (!in.Open(ansiPath(paymentFile))) {
        logLine(kPainErrorPaymentFile,
                "Die temporäre Zahlungsdatei konnte nicht geöffnet werden; es wurde keine "
                "XML-Datei erstellt: ",
                paymentFile);
        result.faulty = 1;
        return false;
    }

    PainWriter writer(PainWriterSettingsFrom(ctx.control.pain));
    pugi::xml_node paymentInfo;
    int32_t blockCounter = 0;
    int32_t endToEndCounter = 0;
    int documentKind = 0;
    bool begun = false;
    bool failed = false;
    bool limitReached = false;
    int64_t beyondLimit = 0;
    std::string previousKey, key;
    // The fields of previousKey as read, before the writer filled in defaults:
    // a record that matches them belongs to the same block.
    GroupingFields previousFields;
    RecordReadAhead ahead(in);

    // The note gets each block with its own date and sequence type, once the file
    // exists; it has room for the first blocks only.
    std::vector<PaymentFields> noteBlocks;
    const size_t noteCapacity = ctx.counters.note[0].blocks.size();
    auto closeBlock = [&]() {
        PaymentRecord& lastWritten = ahead.kept();
        SetNbOfTxsCtrlSum(paymentInfo, totals.slot[kBlockSum], totals.slot[kBlockCount]);
        lastWritten.BlockTxCount = totals.slot[kBlockCount];
        lastWritten.BlockCtrlSum = totals.slot[kBlockSum];
        if (noteBlocks.size() < noteCapacity)
            noteBlocks.push_back(ToPaymentFields(lastWritten));
    };

    while (PaymentRecord* current = ahead.next()) {
        PaymentRecord& record = *current;
        ++result.delivered;
        if (failed || limitReached) {
            // Read on only to count what the document does not hold.
            ++result.faulty;
            if (limitReached && record.ResultCode >= 0)
                ++beyondLimit;
            continue;
        }
        if (record.ResultCode < 0) {
            ++result.faulty;
            continue;
        }
        if (record.Amount < 1 || record.Amount > kMaxSepaAmountCents) {
            ++result.faulty;
            logLine(kPainErrorAmountOutOfRange, "Der Betrag der Zahlung ",
                    TrimText(record.EndToEndId) + " (" +
                        TrimText(FormatCents(0, 1, record.Amount)) +
                        ansi(" EUR) liegt außerhalb des SEPA-Bereichs; die Zahlung wurde nicht "
                             "in die XML-Datei übernommen."));
            continue;
        }

        const bool sameBlock = begun && previousFields.matches(record);
        if (!sameBlock) {
            MakePaymentSortKey(record, false, key);
            previousFields.take(record);
        }
        if (!begun) {
            documentKind = record.Kind;
            record.PmtInfId = MakeSepaId(record.IdPrefix, kSepaIdPaymentInfo, blockCounter);
            begun = true;
            if (!writer.BeginSepaDocument(record, paymentInfo)) {
                failed = true;
                ++result.faulty;
                continue;
            }
        } else if (!sameBlock && key != previousKey) {
            closeBlock();
            record.PmtInfId = MakeSepaId(record.IdPrefix, kSepaIdPaymentInfo, blockCounter);
            paymentInfo =
                writer.WriteSepaPaymentInfo(writer.messageElement(), record, documentKind);
            totals.slot[kBlockCount] = 0;
            totals.slot[kBlockSum] = 0;
            if (!paymentInfo) {
                failed = true;
                ++result.faulty;
                continue;
            }
        }

        if (TrimText(record.EndToEndId).empty())
            record.EndToEndId = MakeSepaId(record.IdPrefix, kSepaIdEndToEnd, endToEndCounter);
        if (!writer.WriteSepaTransaction(paymentInfo, record, documentKind)) {
            failed = true;
            ++result.faulty;
            continue;
        }
        totals.slot[kDocCount] += 1;
        totals.slot[kDocSum] += record.Amount;
        totals.slot[kBlockCount] += 1;
        totals.slot[kBlockSum] += record.Amount;
        if (!sameBlock)
            previousKey.swap(key);
        ahead.keep();
        if (totals.slot[kDocCount] >= maxTransactions)
            limitReached = true;
    }
    ahead.finish();
    in.Close();
    PaymentRecord& lastWritten = ahead.kept();

    bool saved = false;
    if (failed) {
        logLine(kPainErrorNotBuilt,
                "Die XML-Datei konnte nicht aufgebaut werden; es wurde keine Datei geschrieben: ",
                xmlFile);
    } else if (totals.slot[kDocCount] > 0) {
        writer.UpdateDocumentTotals(writer.messageElement(), false, totals.slot[kDocSum],
                                    totals.slot[kDocCount]);
        closeBlock();
        lastWritten.DocTxCount = totals.slot[kDocCount];
        lastWritten.DocCtrlSum = totals.slot[kDocSum];
        if (documentKind == 2) {
            // The new mandates go out with this document and with it alone.
            const std::filesystem::path target = ansiPath(xmlFile);
            MandateSettlement settlement(ctx, std::filesystem::absolute(target).string());
            saved = writer.SaveXmlFile(target, [&settlement](const std::filesystem::path& temp) {
                settlement.beforeRename(temp.string());
            });
            if (saved) {
                ctx.debitDocumentWritten = true;
                settlement.documentInPlace();
            }
        } else {
            saved = writer.SaveXmlFile(ansiPath(xmlFile));
        }
        if (saved) {
            for (const PaymentFields& block : noteBlocks)
                ctx.log.AddNoteBlock(block);
            if (documentKind == 1 || documentKind == 2) {
                NoteRecord& note = ctx.counters.note[static_cast<size_t>(documentKind - 1)];
                note.total = totals.slot[kDocSum];
                note.count = static_cast<int32_t>(totals.slot[kDocCount]);
                note.orderingBic = lastWritten.OrderingBic.substr(0, 11);
                note.orderingIban = lastWritten.OrderingIban.substr(0, 35);
                note.fileName = xmlName.substr(0, 80);
            }
        } else {
            logLine(kPainErrorNotSaved, "Die XML-Datei konnte nicht gespeichert werden: ", xmlFile);
        }
    } else if (result.delivered == 0) {
        logLine(kPainErrorPaymentFile,
                "Die temporäre Zahlungsdatei enthält keine Zahlungen; es wurde keine XML-Datei "
                "erstellt: ",
                paymentFile);
    }
    writer.FreeXmlDocument();

    if (beyondLimit > 0)
        logLine(kPainErrorOverLimit, "Eine XML-Datei nimmt höchstens ",
                countText(maxTransactions) + ansi(" Zahlungen auf; weitere ") +
                    countText(beyondLimit) +
                    ansi(" Zahlung(en) wurde(n) nicht übernommen und als fehlerhaft gezählt."));

    if (saved) {
        result.converted = totals.slot[kDocCount];
    } else {
        // Without a file nothing was converted, whatever the loop had written.
        result.converted = 0;
        result.faulty = std::max<int64_t>(result.delivered, 1);
    }
    return saved;
}

void RegisterPainWriterEntry(JobRoutines& routines) {
    routines.WritePainFromPaymentFile = [](RunContext& ctx, const std::string& paymentFile,
                                           const std::string& xmlFile, PainWriteResult& result) {
        return WritePainFromPaymentFile(ctx, paymentFile, xmlFile, result);
    };
}

}  // namespace ymo::converter
