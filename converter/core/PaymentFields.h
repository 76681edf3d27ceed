#pragma once
// The fields of one payment that the message texts and the protocols print.
// The payment jobs fill it from their payment record; keeping the protocols on
// this small view lets them be written and tested without the record itself.

#include <cstdint>
#include <string>

namespace ymo::converter {

struct PaymentFields {
    int kind = 0;  // 1 credit transfer, 2 direct debit
    int64_t resultCode = 0;
    // The payment's own text in place of the code's, when a check gave one (ANSI).
    std::string errorText;
    // ordering party (debtor of a credit transfer, creditor of a direct debit)
    std::string orderingName, orderingIban, orderingBic, orderingBankCode, orderingAccount;
    // counterparty
    std::string counterName, counterIban, counterBic, counterBankCode, counterAccount;
    std::string counterCountry;  // last field of the counterparty's address
    std::string currency = "EUR";
    int64_t amount = 0;  // cents
    std::string remittanceLine1, endToEndId;
    // payment-information block, for the accompanying note
    int64_t blockCtrlSum = 0;
    int32_t reqdDate = 0;
    std::string seqTp;
};

// The DTA payment's own fields that the DTA protocol blocks print.
struct DtaBlockFields {
    std::string bankCode;      // C4
    std::string account;       // C5
    std::string nameLine1;     // C14a
    std::string purposeLine1;  // first purpose line, 27 characters
    std::string amountText;    // C12, 12 digits in cents
};

}  // namespace ymo::converter
