// Rows kept encoded must come back exactly as they were stored, whatever was changed
// in between, and a dataset over them must never show a stale row.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/db/Dataset.h"
#include "platform/db/DbError.h"
#include "platform/db/RowStore.h"

namespace db = ymo::db;
using Row = std::vector<db::Value>;

namespace {

// Same kind and same content, bit for bit for doubles (Value's own == treats 1 and
// 1.00 as equal, which would hide a decimal coming back with another scale).
void expectIdentical(const db::Value& a, const db::Value& b, const std::string& where) {
    ASSERT_EQ(a.storage().index(), b.storage().index()) << where;
    if (a.isDouble()) {
        double x = a.asDouble(), y = b.asDouble();
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << where;
    } else if (a.isDecimal()) {
        EXPECT_EQ(a.asDecimal().value, b.asDecimal().value) << where;
        EXPECT_EQ(a.asDecimal().scale, b.asDecimal().scale) << where;
    } else {
        EXPECT_TRUE(a == b) << where;
    }
}

void expectRows(const db::RowStore& store, const std::vector<Row>& model) {
    ASSERT_EQ(store.size(), model.size());
    Row got;
    for (size_t r = 0; r < model.size(); ++r) {
        store.read(r, got);
        ASSERT_EQ(got.size(), model[r].size()) << "Zeile " << r;
        ASSERT_EQ(store.width(r), model[r].size());
        for (size_t f = 0; f < got.size(); ++f) {
            expectIdentical(got[f], model[r][f], "Zeile " + std::to_string(r));
            expectIdentical(store.at(r, f), model[r][f], "at " + std::to_string(r));
        }
    }
}

std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

}  // namespace

TEST(RowStore, EveryKindOfValueComesBackExactly) {
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    std::vector<db::Value> values{
        db::Value(),
        db::Value(0),
        db::Value(-1),
        db::Value(static_cast<long long>(i64min)),
        db::Value(static_cast<long long>(i64max)),
        db::Value(db::Decimal(i64min, 18)),
        db::Value(db::Decimal(-5, 2)),
        db::Value(db::Decimal(100, 2)),
        db::Value(db::Decimal(1, 0)),
        db::Value(-0.0),
        db::Value(std::numeric_limits<double>::infinity()),
        db::Value(std::numeric_limits<double>::quiet_NaN()),
        db::Value(std::numeric_limits<double>::denorm_min()),
        db::Value(true),
        db::Value(false),
        db::Value(db::Date{1, 1, 1}),
        db::Value(db::Date{9999, 12, 31}),
        db::Value(db::Date{0, 0, 0}),
        db::Value(db::Time{23, 59, 59, 9999}),
        db::Value(db::Timestamp{{2026, 12, 17}, {8, 15, 30, 1234}}),
        db::Value(std::string()),
        db::Value(std::string("Müßig-Öztürk \"Łukasz\" €")),
        db::Value(std::string("mit\0Null", 8)),
        db::Value(std::string(3 << 20, 'x')),  // larger than a whole block
        db::Value(db::Bytes{allBytes()}),
        db::Value(db::Bytes{}),
    };
    // Each value alone, and all in one row.
    std::vector<Row> model;
    for (const auto& v : values)
        model.push_back({v});
    model.push_back(values);
    model.push_back({});  // a row without fields
    db::RowStore store(model);
    expectRows(store, model);
}

TEST(RowStore, ChangesKeepEveryOtherRowAndCopiesStayApart) {
    std::mt19937 rnd(20261217);
    auto randomRow = [&] {
        Row r;
        size_t width = rnd() % 6;
        for (size_t i = 0; i < width; ++i) {
            switch (rnd() % 4) {
                case 0:
                    r.emplace_back(static_cast<long long>(rnd()) - 1'000'000'000LL);
                    break;
                case 1:
                    r.emplace_back(std::string(rnd() % 300, static_cast<char>('a' + rnd() % 26)));
                    break;
                case 2:
                    r.emplace_back(db::Decimal(static_cast<std::int64_t>(rnd()), 2));
                    break;
                default:
                    r.emplace_back();
            }
        }
        return r;
    };
    db::RowStore store;
    std::vector<Row> model;
    for (int step = 0; step < 20000; ++step) {
        unsigned op = rnd() % 10;
        if (op < 4 || model.empty()) {
            size_t at = model.empty() ? 0 : rnd() % (model.size() + 1);
            Row r = randomRow();
            store.insert(at, r);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), r);
        } else if (op < 8) {
            // Storing rows again many times leaves old bytes behind and so also runs
            // the store's clean-up.
            size_t at = rnd() % model.size();
            Row r = randomRow();
            store.set(at, r);
            model[at] = r;
        } else {
            size_t at = rnd() % model.size();
            store.erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (step % 2500 == 0)
            expectRows(store, model);
    }
    expectRows(store, model);

    db::RowStore copy = store;
    std::vector<Row> copied = model;
    store.set(0, {db::Value("geändert")});
    store.push_back({db::Value(1)});
    expectRows(copy, copied);

    db::RowStore moved = std::move(copy);
    expectRows(moved, copied);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from store is empty and usable
    copy.push_back({db::Value(7)});
    expectRows(copy, {{db::Value(7)}});

    EXPECT_THROW(store.read(store.size(), copied[0]), std::out_of_range);
    EXPECT_THROW(store.erase(store.size()), std::out_of_range);
}

TEST(RowStore, DatasetNeverShowsAStaleRow) {
    db::Dataset ds;
    std::vector<db::FieldDef> defs{{"ID", "", "", db::FieldType::Integer},
                                   {"NAME", "", "", db::FieldType::VarChar, 0, 20}};
    ds.load(defs, {{1, "eins"}, {2, "zwei"}, {3, "drei"}});
    ASSERT_EQ(ds.value("NAME").text(), "eins");

    // Edit and post: the row shows its new value; old value while editing.
    ds.moveTo(1);
    ds.edit();
    ds.setValue("NAME", "ZWEI");
    EXPECT_EQ(ds.oldValue("NAME").text(), "zwei");
    ds.post();
    EXPECT_EQ(ds.value("NAME").text(), "ZWEI");

    // Insert before the current row, then remove it: the neighbours stay.
    ds.insert();
    ds.setValue("ID", 9);
    ds.setValue("NAME", "neu");
    ds.post();
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(ds.value("NAME").text(), "neu");
    ds.remove();
    EXPECT_EQ(ds.value("NAME").text(), "ZWEI");
    ds.next();
    EXPECT_EQ(ds.value("ID").asInt64(), 3);

    // Rows replaced under the same position show the new rows.
    ds.load(defs, {{1, "a"}, {2, "b"}, {3, "c"}});
    ds.moveTo(2);
    EXPECT_EQ(ds.value("NAME").text(), "c");
    ds.load(defs, {{1, "x"}, {2, "y"}, {3, "z"}});
    ds.moveTo(2);
    EXPECT_EQ(ds.value("NAME").text(), "z");
    EXPECT_TRUE(ds.locate({{"NAME", db::Value("y")}}));
    EXPECT_EQ(ds.value("ID").asInt64(), 2);

    // A row that does not fit the fields is refused and the dataset keeps its rows.
    EXPECT_THROW(ds.load(defs, {{1}}), db::DbError);
    EXPECT_EQ(ds.recordCount(), 3u);
    EXPECT_EQ(ds.value("NAME").text(), "y");
}
