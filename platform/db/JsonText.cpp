#include "platform/db/JsonText.h"

namespace ymo::db {

namespace {

using Byte = unsigned char;

// The letter after the backslash for the characters written as two bytes, 0 else.
char shortEscape(Byte c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

bool standsForItself(Byte c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

}  // namespace

size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto* p = reinterpret_cast<const Byte*>(s.data()) + i;
    const size_t left = s.size() - i;
    if (p[0] < 0x80)
        return 1;
    size_t n = 0;
    Byte lo = 0x80, hi = 0xBF;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        n = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        n = 3;
        lo = p[0] == 0xE0 ? 0xA0 : 0x80;
        hi = p[0] == 0xED ? 0x9F : 0xBF;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        n = 4;
        lo = p[0] == 0xF0 ? 0x90 : 0x80;
        hi = p[0] == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF)
            return 0;
    return n;
}

size_t jsonEscapedSize(std::string_view s, size_t& bad) {
    const auto* p = reinterpret_cast<const Byte*>(s.data());
    size_t size = 0;
    bad = std::string_view::npos;
    for (size_t i = 0; i < s.size();) {
        if (p[i] < 0x80) {
            size += standsForItself(p[i]) ? 1 : shortEscape(p[i]) ? 2 : 6;
            ++i;
            continue;
        }
        size_t len = utf8SequenceLength(s, i);
        if (len == 0) {
            bad = i;
            return size;
        }
        size += len;
        i += len;
    }
    return size;
}

size_t appendJsonEscaped(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const Byte*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        size_t run = i;
        while (run < s.size() && standsForItself(p[run]))
            ++run;
        out.append(s.data() + i, run - i);
        if (run == s.size())
            break;
        const Byte c = p[run];
        if (c >= 0x80) {
            size_t len = utf8SequenceLength(s, run);
            if (len == 0)
                return run;
            out.append(s.data() + run, len);
            i = run + len;
            continue;
        }
        if (char e = shortEscape(c)) {
            out += '\\';
            out += e;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        i = run + 1;
    }
    return std::string_view::npos;
}

}  // namespace ymo::db
