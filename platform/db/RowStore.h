#pragma once
// Rows of values kept compactly: each row is encoded into a few bytes per value
// (variable-length integers, text as length and bytes) in large shared blocks, and
// decoded when it is read. A received table of 100,000 persons takes about three
// quarters of its JSON text this way, where rows of `Value`s took more than three
// times the text.
//
// Reading a row gives a decoded copy; a row is changed only by storing a whole row
// again. Rows read through operator[] or the iterator are const copies, so an
// assignment to a field of them does not compile instead of silently changing a
// copy.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/db/Value.h"

namespace ymo::db {

class RowStore {
  public:
    using Row = std::vector<Value>;

    RowStore() = default;
    RowStore(std::initializer_list<Row> rows);
    RowStore(const std::vector<Row>& rows);  // NOLINT: rows convert where vectors were
    RowStore(const RowStore& other);
    RowStore& operator=(const RowStore& other);
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;

    size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    void clear();
    void reserve(size_t rows) { index_.reserve(rows); }

    void push_back(const Row& row) { insert(index_.size(), row); }
    void insert(size_t at, const Row& row);
    void set(size_t r, const Row& row);
    void erase(size_t r);

    const Row operator[](size_t r) const {
        Row out;
        read(r, out);
        return out;
    }
    // Decodes row r into out, reusing its values' storage.
    void read(size_t r, Row& out) const;
    // One value, without decoding the rest of the row.
    Value at(size_t r, size_t field) const;
    // Number of values in row r.
    size_t width(size_t r) const;
    // Changes whenever a row is stored, removed or the store is cleared or replaced.
    std::uint64_t generation() const { return generation_; }

    std::vector<Row> toVectors() const;

    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const Row;
        const_iterator(const RowStore* s, size_t i) : s_(s), i_(i) {}
        const Row operator*() const { return (*s_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            auto c = *this;
            ++i_;
            return c;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

      private:
        const RowStore* s_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, index_.size()}; }

    friend bool operator==(const RowStore& a, const RowStore& b);

  private:
    // Copies an encoded row into the blocks and returns where it lies.
    const char* place(const char* bytes, size_t n);
    void retire(size_t r);
    void compactIfWasteful();

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockUsed_ = 0, blockSize_ = 0;
    std::vector<const char*> index_;
    size_t liveBytes_ = 0, deadBytes_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace ymo::db
