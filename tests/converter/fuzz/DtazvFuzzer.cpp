// libFuzzer target for the DTAZV reader: the input is a DTAZV file; it is cut into
// records and every Q and T record's fields are read, as job AZV reads them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/core/DtazvReader.h"

using namespace ymo::converter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DtazvScanner scanner(bytes);
    DtazvRecordKind kind;
    std::string_view text;
    size_t total = 0;
    while (scanner.Next(kind, text)) {
        total += text.size();
        if (kind == DtazvRecordKind::Q)
            (void)ParseDtazvQRecord(text);
        else if (kind == DtazvRecordKind::T)
            (void)ParseDtazvTRecord(text);
    }
    if (total > size)
        __builtin_trap();
    (void)MakeDtazvZRecord(static_cast<int64_t>(size) * 1000000007LL, static_cast<int64_t>(total));
    return 0;
}
