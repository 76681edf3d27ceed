/*
 * Turns tables into JSON text and back, with binary cells carried as Base64. Writing produces the
 * field list and then pulls rows through a callback, so a row store and a running statement share
 * one writer. Reading is driven by parser events: when the fields come before the rows, as in the
 * text written here, cells become values as they arrive. Everything else is first collected in a
 * small tree, and rows that come too early wait there until finish(). Malformed input ends in a
 * DbError, not in an exception of the JSON library.
 */
#include "platform/db/JsonRows.h"

#include <charconv>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/db/DbError.h"
#include "platform/db/JsonText.h"

namespace ymo::db {

using nlohmann::json;

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Error texts quote a peer's table only this far: a rejected cell may be huge.
constexpr size_t kQuoteMost = 60;

std::string cutText(std::string text, size_t most = kQuoteMost) {
    if (text.size() <= most)
        return text;
    // Counts bytes, not characters. If byte 60 is the second byte of an "ü", the cut moves back to
    // 59 and the whole letter is dropped; the ellipsis comes on top of the limit.
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    return text.substr(0, cut) + "…";
}

std::string shortName(const std::string& name) {
    return cutText(name);
}

// A value as an error text shows it: scalars (cut), containers only by their kind.
std::string shortText(const json& j) {
    if (j.is_array())
        return "[…]";
    if (j.is_object())
        return "{…}";
    // The replace handler matters: by default dump() throws on invalid UTF-8, and the error text
    // would be lost to another error.
    return cutText(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A field definition comes from outside (a peer's table text): every member is checked
// for its kind, so a wrong one is a refused table, never an escaping library exception.
int smallCount(const json& j, const FieldDef& f, const char* key, std::int64_t most) {
    // The key must exist: on a const object operator[] does not insert a missing one. The callers
    // check contains() first.
    const json& v = j[key];
    // Unsigned numbers count as integers too. One beyond the signed range turns negative in the
    // conversion, 18446744073709551615 into -1 for example, and is refused by the first
    // comparison.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > most)
        throw DbError("JSON-Tabelle: \"" + std::string(key) + "\" des Feldes \"" +
                      shortName(f.name) + "\" ist keine gültige Zahl");
    return static_cast<int>(v.get<std::int64_t>());
}

// Members that are absent keep the defaults of FieldDef, which is why the writer may leave some
// out; members with other names are ignored. The name is read first because the later error texts
// quote it.
FieldDef fieldFromJson(const json& j) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
        throw DbError("JSON-Tabelle: eine Felddefinition hat keinen Namen");
    FieldDef f;
    f.name = j["name"].get<std::string>();
    if (j.contains("type")) {
        if (!j["type"].is_string())
            throw DbError("JSON-Tabelle: der Typ des Feldes \"" + shortName(f.name) +
                          "\" ist kein Text");
        f.type = fieldTypeFromName(j["type"].get<std::string>());
    }
    if (j.contains("scale"))
        f.scale = smallCount(j, f, "scale", 18);
    if (j.contains("length"))
        f.length = smallCount(j, f, "length", 1'000'000);
    if (j.contains("nullable")) {
        if (!j["nullable"].is_boolean())
            throw DbError("JSON-Tabelle: \"nullable\" des Feldes \"" + shortName(f.name) +
                          "\" ist kein Wahrheitswert");
        f.nullable = j["nullable"].get<bool>();
    }
    return f;
}

// Converts one cell by the type of its field. A JSON null gives a null value for every type,
// without a look at f.nullable.
Value valueFromJson(const json& j, const FieldDef& f) {
    if (j.is_null())
        return Value();
    auto wrong = [&] {
        return DbError("JSON-Tabelle: der Wert " + shortText(j) + " passt nicht zum Feld \"" +
                       shortName(f.name) + "\" (" + fieldTypeName(f.type) + ")");
    };
    try {
        switch (f.type) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::BigInt:
                if (j.is_number_integer())
                    return Value(static_cast<long long>(j.get<std::int64_t>()));
                throw wrong();
            case FieldType::Numeric:
                // A string keeps the decimal digits exact, and the writer uses that form. A whole
                // number is taken as well, so 12 in a field of scale 2 is read as 12.00; a JSON
                // number with a fraction is refused because it has already passed through a
                // double.
                if (j.is_string())
                    return Value(Decimal::parse(j.get<std::string>()).rescaled(f.scale));
                if (j.is_number_integer())
                    return Value(Decimal(j.get<std::int64_t>(), 0).rescaled(f.scale));
                throw wrong();
            case FieldType::Float:
            case FieldType::Double:
                // Whole numbers are accepted here too: 3 is read as 3.0.
                if (j.is_number())
                    return Value(j.get<double>());
                throw wrong();
            case FieldType::Boolean:
                if (j.is_boolean())
                    return Value(j.get<bool>());
                throw wrong();
            case FieldType::Date:
                if (j.is_string())
                    return Value(Date::parseIso(j.get<std::string>()));
                throw wrong();
            case FieldType::Time:
                if (j.is_string())
                    return Value(Time::parseIso(j.get<std::string>()));
                throw wrong();
            case FieldType::Timestamp:
                if (j.is_string())
                    return Value(Timestamp::parseIso(j.get<std::string>()));
                throw wrong();
            case FieldType::Char:
            case FieldType::VarChar:
            case FieldType::TextBlob:
                if (j.is_string())
                    return Value(j.get<std::string>());
                throw wrong();
            case FieldType::BinaryBlob:
                if (j.is_string())
                    return Value(Bytes{base64Decode(j.get<std::string>())});
                throw wrong();
            // Leaves the switch for the rules below the try block.
            case FieldType::Unknown:
                break;
        }
    } catch (const DbError&) {
        // Lets wrong() and the errors of the parse functions through with their own text; other
        // exceptions are replaced by the message that names cell and field.
        throw;
    } catch (const std::exception&) {
        throw wrong();
    }
    // Without a type the JSON kind decides.
    if (j.is_boolean())
        return Value(j.get<bool>());
    // Must come before the is_number() test, which is true for integers as well and would turn
    // them into doubles.
    if (j.is_number_integer())
        return Value(static_cast<long long>(j.get<std::int64_t>()));
    if (j.is_number())
        return Value(j.get<double>());
    if (j.is_string())
        return Value(j.get<std::string>());
    throw wrong();
}

// Writes table text straight into one string: a whole document tree of a large
// table would take several times the text's own size. The output is the compact
// form with sorted keys that the JSON library gives, byte for byte.
class TextWriter {
  public:
    std::string out;

    void raw(std::string_view s) { out.append(s); }
    void number(std::int64_t v) {
        // The longest 64-bit number has a sign and 19 digits, so to_chars cannot run out of room
        // and its error code needs no check.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, end);
    }
    // A JSON string; text that is no valid UTF-8 cannot be written.
    void string(std::string_view s) {
        out += '"';
        // Returns npos on success, otherwise the position of the first bad byte. The part already
        // appended does no harm, since the exception abandons the whole text.
        size_t bad = appendJsonEscaped(out, s);
        if (bad != std::string_view::npos)
            throw DbError(
                "JSON-Tabelle konnte nicht geschrieben werden: ungültiges UTF-8 an Stelle " +
                std::to_string(bad));
        out += '"';
    }
};

// Writes just what the reader needs: the length for Char and VarChar, the scale for Numeric, and
// nullable when it is false. The name is always present, so "length" brings a comma after it and
// the later optional members bring one before.
void writeField(TextWriter& w, const FieldDef& f) {
    // Keys in sorted order: length, name, nullable, scale, type.
    w.raw("{");
    if (f.type == FieldType::Char || f.type == FieldType::VarChar) {
        w.raw("\"length\":");
        w.number(f.length);
        w.raw(",");
    }
    w.raw("\"name\":");
    w.string(f.name);
    if (!f.nullable)
        w.raw(",\"nullable\":false");
    if (f.type == FieldType::Numeric) {
        w.raw(",\"scale\":");
        w.number(f.scale);
    }
    w.raw(",\"type\":");
    w.string(fieldTypeName(f.type));
    w.raw("}");
}

void writeValue(TextWriter& w, const Value& v, const FieldDef& f) {
    if (v.isNull())
        return w.raw("null");
    // For these two types the field decides the form, whatever kind the value holds; for the
    // others the stored kind does.
    switch (f.type) {
        case FieldType::Numeric:
            // Brought to the field's scale and written as a string, so no reader has to pass it
            // through a double.
            return w.string(v.asDecimal().rescaled(f.scale).toString());
        case FieldType::BinaryBlob:
            // A value that holds text instead of bytes is encoded from the bytes of that text.
            return w.string(base64Encode(v.isBytes() ? v.bytes().data : v.asString()));
        default:
            break;
    }
    struct V {
        TextWriter& w;
        void operator()(std::monostate) const { w.raw("null"); }
        void operator()(std::int64_t x) const { w.number(x); }
        void operator()(const Decimal& x) const { w.string(x.toString()); }
        // The library picks digits that read back to the same double. JSON has no infinity or NaN;
        // the library writes null for them, so they come back as null values.
        void operator()(double x) const { w.raw(json(x).dump()); }
        void operator()(bool x) const { w.raw(x ? "true" : "false"); }
        void operator()(const Date& x) const { w.string(x.toIso()); }
        void operator()(const Time& x) const { w.string(x.toIso()); }
        void operator()(const Timestamp& x) const { w.string(x.toIso()); }
        void operator()(const std::string& x) const { w.string(x); }
        void operator()(const Bytes& x) const { w.string(base64Encode(x.data)); }
    };
    std::visit(V{w}, v.storage());
}

// Writes the head and then each row that `next` hands over, until it hands none.
template <class Next>
std::string writeTable(std::string_view table, const std::vector<FieldDef>& fields, Next next) {
    TextWriter w;
    w.raw("{\"fields\":[");
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            w.raw(",");
        writeField(w, fields[i]);
    }
    w.raw("],\"rows\":[");
    bool first = true;
    // The row must hold at least as many values as there are fields, because the loop below
    // indexes it by field. The pointer is used only until the next call, so the callback may
    // refill one buffer.
    while (const std::vector<Value>* row = next()) {
        w.raw(first ? "[" : ",[");
        first = false;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                w.raw(",");
            writeValue(w, (*row)[i], fields[i]);
        }
        w.raw("]");
    }
    w.raw("]");
    // An empty name leaves the member out. It stands last because "table" sorts after "fields" and
    // "rows".
    if (!table.empty()) {
        w.raw(",\"table\":");
        w.string(table);
    }
    w.raw("}");
    // Without the move a member would be copied on return, which doubles the memory of a large
    // table.
    return std::move(w.out);
}

std::string writeRows(std::string_view table, const std::vector<FieldDef>& fields,
                      const RowStore& rows) {
    size_t next = 0;
    // One buffer serves all rows; the lambda refills it on each call.
    std::vector<Value> row;
    return writeTable(table, fields, [&]() -> const std::vector<Value>* {
        if (next == rows.size())
            return nullptr;
        rows.read(next++, row);
        // writeTable does not check the length itself, so a short row must be stopped here.
        if (row.size() != fields.size())
            throw DbError("Eine Zeile passt nicht zu den Feldern der Tabelle");
        return &row;
    });
}

}  // namespace

std::string toJson(const JsonRows& rows) {
    return writeRows(rows.table, rows.fields, rows.rows);
}

std::string toJson(const Dataset& dataset, std::string_view table) {
    if (!dataset.isOpen())
        throw DbError("Die Datenmenge ist nicht geöffnet");
    return writeRows(table, dataset.fields(), dataset.rows());
}

// Uses up the statement: rows fetched before the call are missing from the text, and afterwards
// the statement stands at its end. Rows go out as they are fetched and are not collected first.
std::string toJson(Statement& statement, std::string_view table) {
    const auto& fields = statement.fields();
    std::vector<Value> row(fields.size());
    return writeTable(table, fields, [&]() -> const std::vector<Value>* {
        if (!statement.fetch())
            return nullptr;
        for (size_t i = 0; i < fields.size(); ++i)
            row[i] = statement.value(i);
        return &row;
    });
}

namespace {

// Builds small document trees (the field list, a top-level member we do not
// read, rows that come before their fields) from parser events.
class TreeBuilder {
  public:
    // The root stays on the stack until its own end event, so an empty stack means that no tree is
    // being built.
    bool active() const { return !stack_.empty(); }
    json& tree() { return root_; }
    // Drops what an earlier tree left in root_ and makes the new container the innermost open one.
    void begin(json container) {
        root_ = std::move(container);
        stack_ = {&root_};
    }
    void key(std::string& k) { key_ = std::move(k); }
    // A scalar; true when it completed the tree (a tree that is only a scalar).
    void value(json v) { place(std::move(v)); }
    void open(json container) {
        // A table is a few levels deep; a cell nested deeper is refused before the
        // depth can exhaust the stack of whoever walks the tree.
        if (stack_.size() >= kMaxDepth)
            throw DbError("Keine gültige JSON-Tabelle: zu tief verschachtelt");
        // begin() counts as the first level, so 32 nested containers pass and the 33rd is refused.
        stack_.push_back(place(std::move(container)));
    }
    static constexpr size_t kMaxDepth = 32;
    // True when the tree is complete.
    bool close() {
        stack_.pop_back();
        return stack_.empty();
    }

  private:
    // Puts a value into the innermost open container and returns where it now lies, so that open()
    // can descend into it. In an object it goes under the key reported last.
    json* place(json v) {
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        json& slot = top[key_];  // a repeated key: the later value counts
        slot = std::move(v);
        return &slot;
    }
    json root_;
    // The open containers from the root inwards. An array may move its elements when it grows, but
    // an element is closed and off the stack before its next sibling is added, so the pointers
    // stay valid.
    std::vector<json*> stack_;
    // One key is enough for all levels: place() uses it up for a nested container before that
    // container's own keys arrive.
    std::string key_;
};

// Reads table text from parser events: rows whose fields are known are turned
// into values as they come, so no document tree of the whole table is built.
class RowsReader : public nlohmann::json_sax<json> {
  public:
    JsonRows result;

    bool null() override { return scalar(json()); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override {
        // Short cut past the json value for plain cells. The library reports negative integers
        // here and the others through number_unsigned. The index test must precede currentField();
        // a surplus cell fails it and is refused through scalar().
        if (inRow() && cellIndexValid() && isIntegerType(currentField().type)) {
            row_.emplace_back(static_cast<long long>(v));
            return true;
        }
        return scalar(json(v));
    }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override {
        // Moves the text out of the parser's buffer, which saves a copy for what is often the bulk
        // of a table.
        if (inRow() && cellIndexValid() && isTextType(currentField().type)) {
            row_.emplace_back(std::move(v));
            return true;
        }
        return scalar(json(std::move(v)));
    }
    // JSON text has no binary values; the interface demands the method.
    bool binary(binary_t&) override { return scalar(json()); }

    bool start_object(std::size_t) override { return container(json::object()); }
    bool start_array(std::size_t) override { return container(json::array()); }
    bool key(string_t& k) override {
        // Keys inside a tree belong to that tree, even if they are called "rows" or "fields".
        if (tree_.active()) {
            tree_.key(k);
            return true;
        }
        // A member of the table object.
        member_ = k;
        if (k == "fields" || k == "rows" || k == "table") {
            // A second "fields" or "rows" would append to what the first one gave. The check also
            // means that a refused member cannot follow a good one of the same name, on which the
            // flags tested in finish() rely.
            if (!seen_.insert(k).second)
                throw DbError("Keine gültige JSON-Tabelle: \"" + k + "\" steht doppelt");
        }
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        throw DbError(std::string("Keine gültige JSON-Tabelle: ") + cutText(e.what(), 200));
    }

    // Must run once after the parser, before result is used. It catches the cases where a handler
    // stopped the parser by returning false, since at least one of the three flags is then still
    // unset.
    void finish() {
        if (!topIsObject_ || !haveFields_ || !haveRows_)
            throw DbError("Keine gültige JSON-Tabelle: \"fields\" oder \"rows\" fehlt");
        // Null unless the rows came before the fields; streamed rows are already in the result.
        if (!pendingRows_.is_null()) {
            result.rows.reserve(pendingRows_.size());
            std::vector<Value> values(result.fields.size());
            for (const auto& row : pendingRows_) {
                if (!row.is_array() || row.size() != result.fields.size())
                    throw rowSizeError();
                // Every slot is overwritten for each row, so nothing of the row before remains.
                for (size_t i = 0; i < result.fields.size(); ++i)
                    values[i] = valueFromJson(row[i], result.fields[i]);
                result.rows.push_back(values);
            }
        }
    }

  private:
    // The way through a table: Start, Table, InRows, then InRow and back for each row, Table
    // again, Done. While a tree is being built the place stands still, and treeDone() uses it to
    // tell where the tree belongs.
    enum class Place { Start, Table, InRows, InRow, Done };

    static bool isIntegerType(FieldType t) {
        return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::BigInt;
    }
    static bool isTextType(FieldType t) {
        return t == FieldType::Char || t == FieldType::VarChar || t == FieldType::TextBlob;
    }
    static DbError rowSizeError() {
        return DbError("JSON-Tabelle: eine Zeile hat nicht so viele Werte wie Felder");
    }
    // False inside a nested cell, whose parts must not be mistaken for cells of the row.
    bool inRow() const { return place_ == Place::InRow && !tree_.active(); }
    bool cellIndexValid() const { return row_.size() < result.fields.size(); }
    // The number of cells already read is the index of the next one, valid only after
    // cellIndexValid().
    const FieldDef& currentField() const { return result.fields[row_.size()]; }

    void cell(const json& v) {
        if (!cellIndexValid())
            throw rowSizeError();
        row_.push_back(valueFromJson(v, currentField()));
    }

    // Takes the scalars that did not use a short cut. Returning false stops the parser without an
    // error; finish() then reports it.
    bool scalar(json v) {
        if (tree_.active()) {
            tree_.value(std::move(v));
            return true;
        }
        switch (place_) {
            case Place::Start:
                return false;  // no object: refused in finish()
            case Place::Table:
                // A member of the table object that is a scalar.
                if (member_ == "table") {
                    // A table name of another kind is passed over and leaves the name empty.
                    if (v.is_string())
                        result.table = v.get<std::string>();
                } else if (member_ == "fields" || member_ == "rows") {
                    return false;  // no array: refused in finish()
                }
                // Scalar members with unknown names end here and are ignored.
                return true;
            case Place::InRows:
                throw rowSizeError();  // a row that is no array
            case Place::InRow:
                cell(v);
                return true;
            case Place::Done:
                return false;
        }
        return false;
    }

    bool container(json c) {
        if (tree_.active()) {
            tree_.open(std::move(c));
            return true;
        }
        switch (place_) {
            case Place::Start:
                if (!c.is_object())
                    return false;  // refused in finish()
                topIsObject_ = true;
                place_ = Place::Table;
                return true;
            case Place::Table:
                // Rows can be streamed only once the fields are known, because each cell needs its
                // type. Rows that come earlier fall through to the tree.
                if (member_ == "rows" && c.is_array() && haveFields_) {
                    haveRows_ = true;
                    place_ = Place::InRows;
                    return true;
                }
                if ((member_ == "fields" || member_ == "rows") && !c.is_array())
                    return false;  // refused in finish()
                // Collects the field list, early rows and containers under unknown names;
                // treeDone() sorts them out.
                tree_.begin(std::move(c));
                return true;
            case Place::InRows:
                if (!c.is_array())
                    throw rowSizeError();
                row_.clear();
                row_.reserve(result.fields.size());
                place_ = Place::InRow;
                return true;
            case Place::InRow:
                // A cell that is an array or object: read whole, then refused as a value.
                tree_.begin(std::move(c));
                return true;
            case Place::Done:
                return false;
        }
        return false;
    }

    // Serves both objects and arrays: the parser has already checked that the brackets match, so
    // the place alone tells what has ended.
    bool end() {
        if (tree_.active()) {
            if (tree_.close())
                treeDone();
            return true;
        }
        switch (place_) {
            case Place::Table:
                place_ = Place::Done;
                return true;
            case Place::InRows:
                // Further members may follow the rows, such as "table".
                place_ = Place::Table;
                return true;
            case Place::InRow:
                // Finds rows that are too short; a surplus cell was refused on its arrival.
                if (row_.size() != result.fields.size())
                    throw rowSizeError();
                result.rows.push_back(row_);
                row_.clear();
                place_ = Place::InRows;
                return true;
            default:
                return false;
        }
    }

    void treeDone() {
        json& t = tree_.tree();
        if (place_ == Place::InRow) {
            // Throws, since valueFromJson accepts no array or object for any type; the tree was
            // built so that the message can show its kind.
            cell(t);
            return;
        }
        if (member_ == "fields") {
            haveFields_ = true;
            for (const auto& f : t)
                result.fields.push_back(fieldFromJson(f));
        } else if (member_ == "rows") {
            haveRows_ = true;
            pendingRows_ = std::move(t);  // the fields come later
        }
        // Frees the tree now; a member with an unknown name is thereby discarded.
        t = json();
    }

    Place place_ = Place::Start;
    TreeBuilder tree_;
    std::string member_;
    std::set<std::string> seen_;
    bool topIsObject_ = false, haveFields_ = false, haveRows_ = false;
    std::vector<Value> row_;
    json pendingRows_;
};

}  // namespace

JsonRows parseJsonRows(std::string_view text) {
    RowsReader reader;
    try {
        // The result is not looked at: a false from a handler shows in finish(), and a syntax
        // error throws from parse_error().
        nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const json::exception& e) {
        throw DbError(std::string("Keine gültige JSON-Tabelle: ") + cutText(e.what(), 200));
    }
    reader.finish();
    return std::move(reader.result);
}

void loadJson(std::string_view json, Dataset& target) {
    // The whole text is read before the target is touched, so a refused table leaves its rows as
    // they were.
    JsonRows r = parseJsonRows(json);
    target.load(std::move(r.fields), std::move(r.rows));
}

std::string base64Encode(std::string_view in) {
    std::string out;
    // Four characters for every three bytes begun: 2 bytes give 4, 4 bytes give 8.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round on short input. The casts below
    // keep bytes from 0x80 up from being extended as negative numbers.
    for (; i + 2 < in.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += {kB64[n >> 18], kB64[(n >> 12) & 63], kB64[(n >> 6) & 63], kB64[n & 63]};
    }
    // One or two bytes are left over and are filled up with zero bits. "Ma" (0x4D, 0x61) gives the
    // groups 19, 22 and 4, so "TWE=".
    if (i + 1 == in.size()) {
        unsigned n = static_cast<unsigned char>(in[i]) << 16;
        out += {kB64[n >> 18], kB64[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {kB64[n >> 18], kB64[(n >> 12) & 63], kB64[(n >> 6) & 63], '='};
    }
    return out;
}

std::string base64Decode(std::string_view in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // Padding is optional and its length is not checked. An "=" before other characters is refused
    // below, as are blanks and line breaks.
    while (!in.empty() && in.back() == '=')
        in.remove_suffix(1);
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = val(c);
        if (v < 0)
            throw DbError("Ungültige Base64-Daten");
        // Old bits run out at the top of the unsigned number without harm, as only the lowest ones
        // are still needed.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // For "TWE" the count goes 6, 12, 10: the second character completes 0x4D and leaves 4
        // bits, the third completes 0x61 and leaves 2. Bits left at the end are the encoder's
        // filling and are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace ymo::db
