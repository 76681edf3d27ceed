#pragma once
// Walks SQL text and knows which parts are no code: string literals ('it''s'),
// quoted names ("Name"), line comments (-- ...) and block comments (/* ... */).
// Macro expansion, parameter parsing and the script runner share it, so all three
// agree on what a literal is.

#include <cstddef>
#include <string_view>

namespace ymo::db {

class SqlLexer {
  public:
    explicit SqlLexer(std::string_view text) : s_(text) {}

    bool atEnd() const { return p_ >= s_.size(); }
    size_t pos() const { return p_; }
    void seek(size_t p) { p_ = p; }

    // When a literal, quoted name or comment starts at pos(), moves past it and
    // returns true. An unterminated one runs to the end of the text.
    bool skipNonCode() {
        if (atEnd())
            return false;
        char c = s_[p_];
        if (c == '\'' || c == '"') {
            size_t i = p_ + 1;
            while (i < s_.size()) {
                if (s_[i] == c) {
                    if (i + 1 < s_.size() && s_[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    p_ = i;
                    return true;
                }
                ++i;
            }
            p_ = s_.size();
            return true;
        }
        if (c == '-' && p_ + 1 < s_.size() && s_[p_ + 1] == '-') {
            size_t e = s_.find('\n', p_);
            p_ = e == std::string_view::npos ? s_.size() : e;
            return true;
        }
        if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '*') {
            size_t e = s_.find("*/", p_ + 2);
            p_ = e == std::string_view::npos ? s_.size() : e + 2;
            return true;
        }
        return false;
    }

    bool isComment(size_t start) const {
        return start + 1 < s_.size() && ((s_[start] == '-' && s_[start + 1] == '-') ||
                                         (s_[start] == '/' && s_[start + 1] == '*'));
    }

  private:
    std::string_view s_;
    size_t p_ = 0;
};

}  // namespace ymo::db
