/*
 * Builds the request body of a server call and extracts the result array from the answer.
 * requestBody measures all arguments first and then writes them into one reserved string. For the
 * answer, AnswerReader walks the body once, checks its structure and notes where the texts of the
 * result lie. They are unescaped only after that walk, because the last of them overwrites the
 * body the noted offsets point into.
 */
#include "client/exchange/CallBody.h"

#include <algorithm>
#include <cstring>

#include "client/exchange/ServerMethods.h"
#include "platform/db/JsonText.h"

namespace ymo::exchange {

using nlohmann::json;

namespace {

using Byte = unsigned char;

[[noreturn]] void badAnswer() {
    throw ServerError("Ungültige Antwort des ComServers.");
}

// Returns -1 for anything but a hex digit, which hex4 turns into a refused answer.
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
    // n is the end of the literal's content, so an escape cut short by the closing quote is
    // refused.
    if (at + 4 > n)
        badAnswer();
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
        int d = hexValue(in[at + k]);
        if (d < 0)
            badAnswer();
        // Each digit moves the earlier ones up four bits: 00e9 runs through 0, 0, 14 and 233.
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// The size of cp decides the byte count, which is returned. The lead byte takes the top bits and
// each further byte six more: U+20AC becomes E2 82 AC. Surrogates must be combined or refused by
// the caller.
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
        // Plain ASCII moves in whole runs, with memmove because source and target may overlap.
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
            // A multi-byte character is copied unchanged once its sequence is valid; length 0
            // means it is not.
            size_t len = ymo::db::utf8SequenceLength(std::string_view(in, n), r);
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
        // Past the backslash and its letter, so in the u case r stands on the first hex digit.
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
                // A low surrogate is valid only as the second half of a pair.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    badAnswer();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (r + 2 > n || in[r] != '\\' || in[r + 1] != 'u')
                        badAnswer();
                    unsigned low = hex4(in, r + 2, n);
                    if (low < 0xDC00 || low > 0xDFFF)
                        badAnswer();
                    r += 6;
                    // Each half supplies ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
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
    // Keeps a reference: the string must outlive the reader, and its content is used up once the
    // result holds a text.
    explicit AnswerReader(std::string& body) : s_(body) {}

    json result() {
        expect('{');
        bool found = false;
        if (next() == '}') {
            ++pos_;
        } else {
            for (;;) {
                // Also reached after a comma, so a trailing comma before the closing brace is
                // refused.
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
                // At the end of the body next() gives 0, which is neither brace nor comma and is
                // refused below.
                const char c = next();
                ++pos_;
                if (c == '}')
                    break;
                if (c != ',')
                    badAnswer();
            }
        }
        // Nothing but white space may follow the closing brace.
        next();
        if (pos_ != s_.size() || !found)
            badAnswer();
        takeTexts();
        return std::move(result_);
    }

  private:
    struct Literal {
        // The place in result_ that holds a null until takeTexts fills it.
        size_t index;
        size_t begin;  // at the opening quote
        size_t end;    // after the closing quote
        size_t length() const { return end - begin - 2; }
    };
    std::string& s_;
    size_t pos_ = 0;
    json result_;
    // Offsets into s_, valid only while the body is unchanged.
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
        // A backslash skips the byte after it, so an escaped quote does not end the literal; the
        // escapes themselves are checked by unescape.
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
        // For [1,{"a":2}],3 the depth runs 1, 2, 1, 0 and the end lies before the last comma.
        // Brackets inside strings do not count, as stringEnd jumps over them.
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
                // This bracket belongs to the enclosing container and ends a bare value, as in
                // 12].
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
        // With exceptions switched off, json reports a fault as a discarded value, which becomes a
        // ServerError here; an empty extent is refused the same way.
        json v = json::parse(s_.begin() + static_cast<std::ptrdiff_t>(pos_),
                             s_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (v.is_discarded())
            badAnswer();
        pos_ = end;
        return v;
    }
    // Parsed and dropped, so a malformed value under another key still refuses the body.
    void skipValue() { parsedValue(); }
    std::string text(size_t begin, size_t end) const {
        // The escaped length is the upper bound; the string is then cut to what was written.
        std::string t(end - begin - 2, '\0');
        t.resize(unescape(s_.data() + begin + 1, end - begin - 2, t.data()));
        return t;
    }
    void readResultArray() {
        // Array and notes are reset together, as old indexes would otherwise point into the new
        // array.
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
        // These must be copied out before the longest text is written over the front of the body.
        for (auto it = texts_.begin(); it != texts_.end(); ++it)
            if (it != longest)
                result_[it->index] = text(it->begin, it->end);
        // The source starts at least one byte, the opening quote, behind the target, as unescape
        // requires.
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
    // One comma fewer than arguments; the test for empty keeps the unsigned subtraction from
    // wrapping. A single text ab gives 16 + 2 + 4 = 22 bytes.
    size_t size = head.size() + tail.size() + (arguments.empty() ? 0 : arguments.size() - 1);
    for (const auto& a : arguments) {
        if (const auto* value = std::get_if<json>(&a)) {
            // dump() throws a type_error for a string with invalid UTF-8.
            try {
                dumped.push_back(value->dump());
            } catch (const json::type_error&) {
                throw ServerError("Ein Text für den ComServer ist kein gültiges UTF-8.");
            }
            size += dumped.back().size();
        } else {
            std::string_view text = std::get<std::string_view>(a);
            // Stays npos for a valid text, otherwise receives the offset of the bad byte, which
            // the message counts from 1.
            size_t bad = 0;
            size += ymo::db::jsonEscapedSize(text, bad) + 2;
            if (bad != std::string_view::npos)
                throw ServerError("Ein Text für den ComServer ist kein gültiges UTF-8 (Byte " +
                                  std::to_string(bad + 1) + ").");
        }
    }
    std::string body;
    body.reserve(size);
    body += head;
    // Advances only at json arguments, so both loops must tell the two kinds apart alike and keep
    // the same order.
    auto d = dumped.begin();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            body += ',';
        if (std::holds_alternative<json>(arguments[i])) {
            body += *d++;
        } else {
            body += '"';
            ymo::db::appendJsonEscaped(body, std::get<std::string_view>(arguments[i]));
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
