// libFuzzer target for the pain reader of job XML_LESEN: the input is a pain
// document; every transaction it yields is written as a CSV line in two layouts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/core/PaymentRecord.h"
#include "converter/jobs/BatchParams.h"
#include "converter/jobs/JobXmlLesen.h"

using namespace ymo::converter;

namespace {

BatchParams layout(uint8_t preset, const char* quote) {
    BatchParams p;
    p.columns[0] = preset;
    for (size_t i = 1; i <= 29; ++i)
        p.columns[i] = static_cast<uint8_t>(i);
    p.TRENNZEICHEN = ";";
    p.BEGRENZUNG = quote;
    p.TAUSEND = ".";
    p.KOMMA = ",";
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const BatchParams plain = layout(1, "");
    static const BatchParams quoted = layout(2, "\"");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadPainDocument(bytes, [](const PaymentRecord& r) {
        // The record as "xml.tmp" holds it, then the CSV line from the copy read back.
        PaymentRecord back = PaymentRecord::Deserialize(r.Serialize());
        (void)PaymentCsvLine(back, plain);
        (void)PaymentCsvLine(back, quoted);
        return true;
    });
    return 0;
}
