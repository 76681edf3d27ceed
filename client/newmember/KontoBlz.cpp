#include "client/newmember/KontoBlz.h"

namespace ymo::client::neumitglied {

std::optional<TKontoErgebnis> KontoNachIBAN(TdmSEPA& sepa, const std::string& blz,
                                            const std::string& kto) {
    TSEPAArray a(1);
    a[0].ID = 1;
    a[0].BLZ = blz;
    a[0].KTO = kto;
    sepa.ConvertSEPAArray(a);
    if (!a[0].Gueltig)
        return std::nullopt;
    return TKontoErgebnis{a[0].newIBAN, a[0].newBIC, a[0].newBankName};
}

}  // namespace ymo::client::neumitglied
