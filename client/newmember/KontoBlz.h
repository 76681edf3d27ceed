#pragma once
// The account-number dialog's conversion: a German bank code and account number,
// as typed, through the converter program to IBAN, BIC and bank name.

#include <optional>
#include <string>

#include "client/core/TdmSEPA.h"

namespace ymo::client::neumitglied {

inline constexpr const char* kUngueltigeBlz = "Ungültige BLZ oder Kontonummer.";

struct TKontoErgebnis {
    std::string IBAN;
    std::string BIC;
    std::string Bankname;
};

// Empty when the converter does not accept the pair; throws TKonvertFehler when the
// converter could not run.
std::optional<TKontoErgebnis> KontoNachIBAN(TdmSEPA& sepa, const std::string& blz,
                                            const std::string& kto);

}  // namespace ymo::client::neumitglied
