#include "converter/core/DtazvReader.h"

#include <cstdio>

namespace ymo::converter {

namespace {

// Positions count from 1, as the format describes them.
std::string field(std::string_view text, size_t position, size_t width) {
    if (position == 0 || position - 1 >= text.size())
        return {};
    return std::string(text.substr(position - 1, width));
}

bool hasLength(std::string_view block, std::string_view length) {
    return block.size() >= 5 && block.substr(0, 4) == length;
}

}  // namespace

DtazvRecordKind DtazvKindOf(std::string_view block) {
    if (hasLength(block, "0768") && block[4] == 'T')
        return DtazvRecordKind::T;
    if (!hasLength(block, "0256"))
        return DtazvRecordKind::Other;
    switch (block[4]) {
        case 'Q':
            return DtazvRecordKind::Q;
        case 'V':
            return DtazvRecordKind::V;
        case 'W':
            return DtazvRecordKind::W;
        case 'Z':
            return DtazvRecordKind::Z;
        default:
            return DtazvRecordKind::Other;
    }
}

bool IsDtazvQRecord(std::string_view block) {
    return block.size() >= kDtazvBlockSize && DtazvKindOf(block) == DtazvRecordKind::Q;
}

DtazvQRecord ParseDtazvQRecord(std::string_view q) {
    DtazvQRecord r;
    r.bankCode = field(q, 6, 8);
    r.account = field(q, 14, 10);
    r.name1 = field(q, 24, 35);
    r.name2 = field(q, 59, 35);
    r.address1 = field(q, 94, 35);
    r.address2 = field(q, 129, 35);
    r.dateYymmdd = field(q, 172, 6);
    return r;
}

DtazvTRecord ParseDtazvTRecord(std::string_view t) {
    DtazvTRecord r;
    r.bankCode = field(t, 6, 8);
    r.orderingAccount = field(t, 17, 10);
    r.bic = field(t, 54, 11);
    r.country = field(t, 208, 3);
    r.name1 = field(t, 211, 35);
    r.name2 = field(t, 246, 35);
    r.iban = field(t, 421, 35);
    r.currency = field(t, 456, 3);
    r.units = field(t, 459, 14);
    r.cents = field(t, 473, 2);
    for (size_t i = 0; i < 4; ++i)
        r.remittance[i] = field(t, 476 + 35 * i, 35);
    return r;
}

bool DtazvScanner::Next(DtazvRecordKind& kind, std::string_view& text) {
    if (pos_ + kDtazvBlockSize > bytes_.size())
        return false;
    std::string_view block = bytes_.substr(pos_, kDtazvBlockSize);
    kind = DtazvKindOf(block);
    size_t size = kind == DtazvRecordKind::T ? kDtazvTRecordSize : kDtazvBlockSize;
    if (pos_ + size > bytes_.size()) {
        // A T record cut short is no payment; what is left is not read.
        pos_ = bytes_.size();
        return false;
    }
    text = bytes_.substr(pos_, size);
    pos_ += size;
    return true;
}

std::string MakeDtazvZRecord(int64_t unitsSum, int64_t count) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "0256Z%015lld%015lld",
                  static_cast<long long>(unitsSum % 1000000000000000LL),
                  static_cast<long long>(count % 1000000000000000LL));
    std::string z(buf);
    z.append(kDtazvBlockSize - z.size(), ' ');
    return z;
}

}  // namespace ymo::converter
