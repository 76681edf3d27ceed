#pragma once
// Payment records for the pain tests, payment files, and the schema check of a
// written document by xmllint as a real process.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"
#include "converter/core/PaymentRecord.h"
#include "tests/converter/ConverterTestSupport.h"

namespace ymo::converter::testing {

// A direct debit of a creditor, ready for the writer.
inline PaymentRecord debit(const std::string& creditor, const std::string& creditorId,
                           int64_t cents, int32_t seqNo, const std::string& seqTp = "RCUR") {
    PaymentRecord r;
    r.Kind = kKindDirectDebit;
    r.MsgId = "CSVBatch-Msg17042025-1030";
    r.InitgPtyName = ansi("Schützenverein 1850 e.V.");
    r.IdPrefix = "CSVBatch";
    r.PmtInfId = "CSVBatch";
    r.SeqTp = seqTp;
    r.ReqdDate = DayNumberOf(2025, 4, 24);
    r.OrderingName = ansi(creditor);
    r.OrderingIban = "DE89370400440532013000";
    r.OrderingBic = "COBADEFFXXX";
    r.CreditorId = creditorId;
    r.OrderingBankCode = "37040044";
    r.OrderingAccount = "0532013000";
    r.SeqNo = seqNo;
    r.CounterName = "Max Mustermann";
    r.CounterIban = "DE02120300000000202051";
    r.CounterBic = "BYLADEM1001";
    r.EndToEndId = "CSVBatch-EtE17042025-1030-" + std::to_string(seqNo);
    r.Currency = "EUR";
    r.Amount = cents;
    r.RemittanceText = "Beitrag 2025";
    r.RemittanceLine1 = "Beitrag 2025";
    r.MandateId = "M-" + std::to_string(seqNo);
    r.MandateDate = DayNumberOf(2020, 1, 15);
    return r;
}

// A credit transfer of an ordering party.
inline PaymentRecord transfer(const std::string& debtor, int64_t cents, int32_t seqNo) {
    PaymentRecord r = debit(debtor, "", cents, seqNo);
    r.Kind = kKindCreditTransfer;
    r.SeqTp = "RCUR";
    r.MandateId.clear();
    r.MandateDate = 0;
    return r;
}

inline void writePaymentFile(const fs::path& file, const std::vector<PaymentRecord>& records) {
    PaymentFileWriter w;
    ASSERT_TRUE(w.Create(file));
    for (const auto& r : records)
        ASSERT_TRUE(w.Append(r));
    ASSERT_TRUE(w.Close());
}

inline fs::path xsdPath(const std::string& schemaFile) {
    return testData("xsd/" + schemaFile);
}

// xmllint's verdict on the file: empty when it validates, else its messages.
inline std::string schemaErrors(const fs::path& xml, const std::string& schemaFile) {
    ProcessResult r = runProcess(
        "/usr/bin/xmllint", {"--noout", "--schema", xsdPath(schemaFile).string(), xml.string()},
        xml.parent_path());
    if (r.exitCode == 0)
        return {};
    return "exit " + std::to_string(r.exitCode) + ": " + r.stderrText;
}

// Text of the element at a slash path below the node ("GrpHdr/NbOfTxs").
inline std::string textAt(pugi::xml_node node, const std::string& path) {
    size_t start = 0;
    while (node && start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        node = node.child(name.c_str());
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return node ? node.child_value() : "<missing>";
}

inline bool has(pugi::xml_node node, const std::string& path) {
    return textAt(node, path) != "<missing>";
}

}  // namespace ymo::converter::testing
