#include "client/exchange/CallBody.h"

#include <algorithm>
#include <cstring>

#include "client/exchange/ServerMethods.h"

namespace ymo::exchange {

using nlohmann::json;

namespace {

using Byte = unsigned char;

// Length of the well-formed UTF-8 sequence that starts at p (p[0] >= 0x80), 0 for none:
// the same bytes json's dump and parse accept (no overlong forms, no surrogates).
size_t utf8Length(const Byte* p, size_t left) {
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

// The letter after the backslash for the characters json writes as two bytes, 0 else.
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
    return c >= 0x20 && c != '"' && c != '\\';
}

// The escaped size of a text; checks its UTF-8 on the way.
size_t escapedSize(std::string_view text) {
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    const size_t n = text.size();
    size_t size = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            size += standsForItself(p[i]) ? 1 : shortEscape(p[i]) ? 2 : 6;
            ++i;
            continue;
        }
        size_t len = utf8Length(p + i, n - i);
        if (len == 0) {
            throw ServerError("Ein Text für den ComServer ist kein gültiges UTF-8 (Byte " +
                              std::to_string(i + 1) + ").");
        }
        size += len;
        i += len;
    }
    return size;
}

// Appends a text whose UTF-8 escapedSize has checked, escaped as json's dump does it
// (ensure_ascii off: only quote, backslash and control characters are escaped).
void appendEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && standsForItself(p[run]))
            ++run;
        out.append(text.data() + i, run - i);
        if (run == n)
            break;
        const Byte c = p[run];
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
}

[[noreturn]] void badAnswer() {
    throw ServerError("Ungültige Antwort des ComServers.");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at in[at..at+4).
unsigned hex4(const char* in, size_t at, size_t n) {
    if (at + 4 > n)
        badAnswer();
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
        int d = hexValue(in[at + k]);
        if (d < 0)
            badAnswer();
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

size_t putUtf8(char* out, unsigned cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Unescapes the n bytes between a literal's quotes into out and returns the length
// written. out may be in[] itself or lie before it: every escape is at least as long
// as what it stands for, so writing never overtakes reading.
size_t unescape(const char* in, size_t n, char* out) {
    const auto* p = reinterpret_cast<const Byte*>(in);
    size_t w = 0;
    size_t r = 0;
    while (r < n) {
        size_t run = r;
        while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '\\')
            ++run;
        if (run > r) {
            std::memmove(out + w, in + r, run - r);
            w += run - r;
            r = run;
            continue;
        }
        const Byte c = p[r];
        if (c >= 0x80) {
            size_t len = utf8Length(p + r, n - r);
            if (len == 0)
                badAnswer();
            std::memmove(out + w, in + r, len);
            w += len;
            r += len;
            continue;
        }
        if (c != '\\' || r + 1 >= n)
            badAnswer();  // a raw control character
        const char e = in[r + 1];
        r += 2;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out[w++] = e;
                break;
            case 'b':
                out[w++] = '\b';
                break;
            case 'f':
                out[w++] = '\f';
                break;
            case 'n':
                out[w++] = '\n';
                break;
            case 'r':
                out[w++] = '\r';
                break;
            case 't':
                out[w++] = '\t';
                break;
            case 'u': {
                unsigned cp = hex4(in, r, n);
                r += 4;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    badAnswer();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (r + 2 > n || in[r] != '\\' || in[r + 1] != 'u')
                        badAnswer();
                    unsigned low = hex4(in, r + 2, n);
                    if (low < 0xDC00 || low > 0xDFFF)
                        badAnswer();
                    r += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                w += putUtf8(out + w, cp);
                break;
            }
            default:
                badAnswer();
        }
    }
    return w;
}

// Reads an answer body: its structure here, the texts of the result array by unescape,
// every other value by json's own parse of its extent.
class AnswerReader {
  public:
    explicit AnswerReader(std::string& body) : s_(body) {}

    json result() {
        expect('{');
        bool found = false;
        if (next() == '}') {
            ++pos_;
        } else {
            for (;;) {
                if (next() != '"')
                    badAnswer();
                size_t end = stringEnd(pos_);
                std::string key = text(pos_, end);
                pos_ = end;
                expect(':');
                if (key == "result") {
                    // A repeated key counts with its last value, as in json's parse.
                    found = true;
                    readResultArray();
                } else {
                    skipValue();
                }
                const char c = next();
                ++pos_;
                if (c == '}')
                    break;
                if (c != ',')
                    badAnswer();
            }
        }
        next();
        if (pos_ != s_.size() || !found)
            badAnswer();
        takeTexts();
        return std::move(result_);
    }

  private:
    struct Literal {
        size_t index;
        size_t begin;  // at the opening quote
        size_t end;    // after the closing quote
        size_t length() const { return end - begin - 2; }
    };
    std::string& s_;
    size_t pos_ = 0;
    json result_;
    std::vector<Literal> texts_;

    // The next byte after white space, 0 at the end.
    char next() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }
    void expect(char c) {
        if (next() != c)
            badAnswer();
        ++pos_;
    }
    // After the closing quote of the literal whose opening quote is at `at`.
    size_t stringEnd(size_t at) const {
        for (size_t i = at + 1; i < s_.size(); ++i) {
            if (s_[i] == '\\')
                ++i;
            else if (s_[i] == '"')
                return i + 1;
        }
        badAnswer();
    }
    // After the value at pos_: brackets are only counted here, json's parse checks it.
    size_t valueEnd() const {
        int depth = 0;
        size_t i = pos_;
        while (i < s_.size()) {
            const char c = s_[i];
            if (c == '"') {
                i = stringEnd(i);
                if (depth == 0)
                    return i;
                continue;
            }
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    return i;
                if (--depth == 0)
                    return i + 1;
            } else if (depth == 0 &&
                       (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                return i;
            }
            ++i;
        }
        return i;
    }
    json parsedValue() {
        next();
        size_t end = valueEnd();
        json v = json::parse(s_.begin() + static_cast<std::ptrdiff_t>(pos_),
                             s_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (v.is_discarded())
            badAnswer();
        pos_ = end;
        return v;
    }
    void skipValue() { parsedValue(); }
    std::string text(size_t begin, size_t end) const {
        std::string t(end - begin - 2, '\0');
        t.resize(unescape(s_.data() + begin + 1, end - begin - 2, t.data()));
        return t;
    }
    void readResultArray() {
        result_ = json::array();
        texts_.clear();
        expect('[');
        if (next() == ']') {
            ++pos_;
            return;
        }
        for (;;) {
            if (next() == '"') {
                size_t end = stringEnd(pos_);
                texts_.push_back({result_.size(), pos_, end});
                result_.push_back(nullptr);
                pos_ = end;
            } else {
                result_.push_back(parsedValue());
            }
            const char c = next();
            ++pos_;
            if (c == ']')
                return;
            if (c != ',')
                badAnswer();
        }
    }
    // The texts of the result array, once the whole body has proved sound: the longest
    // last, unescaped to the front of the body, which then becomes its string.
    void takeTexts() {
        if (texts_.empty())
            return;
        auto longest = std::max_element(
            texts_.begin(), texts_.end(),
            [](const Literal& a, const Literal& b) { return a.length() < b.length(); });
        for (auto it = texts_.begin(); it != texts_.end(); ++it)
            if (it != longest)
                result_[it->index] = text(it->begin, it->end);
        size_t n = unescape(s_.data() + longest->begin + 1, longest->length(), s_.data());
        s_.resize(n);
        result_[longest->index] = std::move(s_);
    }
};

}  // namespace

std::string requestBody(const std::vector<CallArgument>& arguments) {
    static constexpr std::string_view head = "{\"_parameters\":[";
    static constexpr std::string_view tail = "]}";
    std::vector<std::string> dumped;
    size_t size = head.size() + tail.size() + (arguments.empty() ? 0 : arguments.size() - 1);
    for (const auto& a : arguments) {
        if (const auto* value = std::get_if<json>(&a)) {
            try {
                dumped.push_back(value->dump());
            } catch (const json::type_error&) {
                throw ServerError("Ein Text für den ComServer ist kein gültiges UTF-8.");
            }
            size += dumped.back().size();
        } else {
            size += escapedSize(std::get<std::string_view>(a)) + 2;
        }
    }
    std::string body;
    body.reserve(size);
    body += head;
    auto d = dumped.begin();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            body += ',';
        if (std::holds_alternative<json>(arguments[i])) {
            body += *d++;
        } else {
            body += '"';
            appendEscaped(body, std::get<std::string_view>(arguments[i]));
            body += '"';
        }
    }
    body += tail;
    return body;
}

json resultOfAnswer(std::string body) {
    return AnswerReader(body).result();
}

}  // namespace ymo::exchange
