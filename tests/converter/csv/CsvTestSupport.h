#pragma once
// The direct-debit line of the client (26 fields, ";", no quoting) and the
// accounts the CSV tests use, all of banks of the 2019 bank-code file.

#include <map>
#include <string>
#include <vector>

namespace ymo::converter::testing {

inline const std::string kCreditorName = "Schützenverein Musterdorf 1850 e.V.";
inline const std::string kCreditorIban = "DE89370400440532013000";  // COBADEFFXXX
inline const std::string kCreditorId = "DE98ZZZ09999999999";
inline const std::string kDebtorIban = "DE02120300000000202051";       // BYLADEM1001
inline const std::string kOtherDebtorIban = "DE02500105170137075030";  // INGDDEFFXXX
// kDebtorIban with wrong check digits.
inline const std::string kBadDebtorIban = "DE03120300000000202051";

// One debit as the client's direct-debit run writes it.
struct ClientDebit {
    std::string name = "Max Mustermann";
    std::string iban = kDebtorIban;
    std::string bic = "BYLADEM1001";
    std::string amount = "12,5";
    std::string purpose = "Mitgliedsbeitrag 2025 Rechnung 4711";
    std::string sequence = "RCUR";
    std::string mandate = "VM-1001";
    std::string mandateDate = "15012020";
    std::string executionDate = "24042025";
    // Fields the client leaves empty (17 to 25) or others replaced, by column.
    std::map<int, std::string> columns;
};

// Bank code and account are split off a German IBAN, empty otherwise.
inline std::string ClientDebitLine(const ClientDebit& d) {
    auto blz = [](const std::string& iban) {
        return iban.rfind("DE", 0) == 0 && iban.size() >= 12 ? iban.substr(4, 8) : std::string();
    };
    auto kto = [](const std::string& iban) {
        return iban.rfind("DE", 0) == 0 && iban.size() >= 22 ? iban.substr(12, 10) : std::string();
    };
    std::vector<std::string> f = {
        kCreditorName, blz(kCreditorIban), kto(kCreditorIban), "COBADEFFXXX", kCreditorIban,
        d.name,        blz(d.iban),        kto(d.iban),        d.bic,         d.iban,
        d.amount,      d.purpose,          kCreditorId,        d.sequence,    d.mandate,
        d.mandateDate};
    for (int i = 17; i <= 25; ++i)
        f.push_back("");
    f.push_back(d.executionDate);
    for (const auto& [column, text] : d.columns)
        f[static_cast<size_t>(column - 1)] = text;
    std::string line;
    for (size_t i = 0; i < f.size(); ++i)
        line += (i == 0 ? "" : ";") + f[i];
    return line;
}

}  // namespace ymo::converter::testing
