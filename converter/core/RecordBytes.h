#pragma once
// Field access on the converter's fixed byte records: little-endian integers and
// counted strings (string[n]: a length byte, then n ANSI characters). Reads and
// writes outside the record are ignored, so a short record reads as zeros.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ymo::converter {

inline std::string getShortString(std::string_view rec, size_t off, size_t maxLen) {
    if (off >= rec.size())
        return {};
    size_t len = static_cast<unsigned char>(rec[off]);
    if (len > maxLen)
        len = maxLen;
    if (off + 1 + len > rec.size())
        len = rec.size() > off + 1 ? rec.size() - off - 1 : 0;
    return std::string(rec.substr(off + 1, len));
}

inline void setShortString(std::string& rec, size_t off, size_t maxLen, std::string_view text) {
    if (off + 1 + maxLen > rec.size())
        return;
    size_t len = text.size() < maxLen ? text.size() : maxLen;
    std::memset(&rec[off], 0, maxLen + 1);
    rec[off] = static_cast<char>(len);
    std::memcpy(&rec[off + 1], text.data(), len);
}

template <typename T>
T getLE(std::string_view rec, size_t off) {
    if (off + sizeof(T) > rec.size())
        return T{};
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(rec[off + i])) << (8 * i);
    return static_cast<T>(v);
}

template <typename T>
void setLE(std::string& rec, size_t off, T value) {
    if (off + sizeof(T) > rec.size())
        return;
    uint64_t v = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        rec[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint8_t getByte(std::string_view rec, size_t off) {
    return off < rec.size() ? static_cast<uint8_t>(rec[off]) : 0;
}
inline void setByte(std::string& rec, size_t off, uint8_t v) {
    if (off < rec.size())
        rec[off] = static_cast<char>(v);
}

}  // namespace ymo::converter
