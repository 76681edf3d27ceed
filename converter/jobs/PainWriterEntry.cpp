#include "converter/jobs/PainWriterEntry.h"

#include <algorithm>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/PaymentRecord.h"
#include "converter/core/PaymentSort.h"
#include "converter/core/SepaIdentifiers.h"
#include "converter/jobs/RunContext.h"

namespace ymo::converter {

namespace {

// RunTotals slots while the entry runs.
constexpr size_t kDocCount = 0, kDocSum = 1, kBlockCount = 2, kBlockSum = 3;

std::string countText(int64_t n) {
    return TrimText(FormatNumber(13, 0, 1, static_cast<double>(n)));
}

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
    // Two records take turns: the one just written stays as the last written
    // while the next one is read into the other, so no record is copied.
    PaymentRecord records[2];
    PaymentRecord* current = &records[0];
    PaymentRecord* last = &records[1];

    // The note gets each block with its own date and sequence type, once the file
    // exists; it has room for the first blocks only.
    std::vector<PaymentFields> noteBlocks;
    const size_t noteCapacity = ctx.counters.note[0].blocks.size();
    auto closeBlock = [&]() {
        PaymentRecord& lastWritten = *last;
        SetNbOfTxsCtrlSum(paymentInfo, totals.slot[kBlockSum], totals.slot[kBlockCount]);
        lastWritten.BlockTxCount = totals.slot[kBlockCount];
        lastWritten.BlockCtrlSum = totals.slot[kBlockSum];
        if (noteBlocks.size() < noteCapacity)
            noteBlocks.push_back(ToPaymentFields(lastWritten));
    };

    while (in.Next(*current)) {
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
        std::swap(current, last);
        if (totals.slot[kDocCount] >= maxTransactions)
            limitReached = true;
    }
    in.Close();
    PaymentRecord& lastWritten = *last;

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
        saved = writer.SaveXmlFile(ansiPath(xmlFile));
        if (saved && documentKind == 2)
            ctx.debitDocumentWritten = true;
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
