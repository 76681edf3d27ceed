#include "platform/db/Dataset.h"

#include <algorithm>
#include <cctype>

#include "platform/db/Connection.h"

namespace ymo::db {

namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

const Value& nullValue() {
    static const Value v;
    return v;
}

bool locateMatch(const Value& have, const Value& want, const LocateOptions& o) {
    if (have.isNull() || want.isNull())
        return have.isNull() && want.isNull();
    if ((o.caseInsensitive || o.partialKey) && have.isString()) {
        std::string a = have.text(), b = want.asString();
        if (o.caseInsensitive) {
            a = upper(a);
            b = upper(b);
        }
        return o.partialKey ? a.compare(0, b.size(), b) == 0 : a == b;
    }
    return have == want;
}

}  // namespace

Dataset::Dataset(Connection& connection) : conn_(&connection) {}
Dataset::Dataset() = default;

Dataset::~Dataset() {
    if (master_) {
        auto& d = master_->details_;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    for (Dataset* d : details_)
        d->master_ = nullptr;
}

// ---- definition -------------------------------------------------------------------

void Dataset::setSql(std::string sql) {
    if (isOpen())
        close();
    sql_ = std::move(sql);
    statements_.clear();
    target_.reset();
}

void Dataset::setMacro(const std::string& name, Macro m) {
    for (auto& [k, v] : macros_)
        if (upper(k) == upper(name)) {
            v = std::move(m);
            statements_.clear();
            return;
        }
    macros_.emplace_back(name, std::move(m));
    statements_.clear();
}

void Dataset::setParam(const std::string& name, Value v) {
    params_[upper(name)] = std::move(v);
}

Value Dataset::param(const std::string& name) const {
    auto it = params_.find(upper(name));
    return it == params_.end() ? Value() : it->second;
}

void Dataset::setUpdateTable(std::string_view table, std::vector<std::string> keyFields) {
    updateTable_ = Macro::identifier(table).sql();
    for (const auto& k : keyFields)
        Macro::identifier(k);
    keyNames_ = std::move(keyFields);
    target_.reset();
}

void Dataset::setFieldDefs(std::vector<FieldDef> defs) {
    if (isOpen())
        close();
    defs_ = std::move(defs);
}

void Dataset::setMaster(Dataset* master, std::vector<std::pair<std::string, std::string>> links) {
    if (master_) {
        auto& d = master_->details_;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    master_ = master;
    links_ = std::move(links);
    if (master_)
        master_->details_.push_back(this);
}

// ---- opening ----------------------------------------------------------------------

void Dataset::requireOpen() const {
    if (!isOpen())
        throw DbError("Die Datenmenge ist nicht geöffnet");
}

void Dataset::requireEditing(const char* what) const {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw DbError(std::string(what) + ": die Datenmenge ist nicht im Bearbeitungsmodus");
}

void Dataset::applyMasterParams() {
    if (!master_)
        return;
    for (const auto& [param, masterField] : links_) {
        bool has = master_->isOpen() && !master_->isEmpty();
        setParam(param, has ? master_->value(masterField) : Value());
    }
}

void Dataset::fetchAll() {
    rows_.clear();
    if (!conn_ || sql_.empty())
        return;
    Statement& s = cachedStatement(sql_);
    for (size_t i = 0; i < s.paramCount(); ++i) {
        auto it = params_.find(s.paramName(i));
        s.set(i, it == params_.end() ? Value() : it->second);
    }
    s.execute();
    defs_ = s.fields();
    const size_t n = defs_.size();
    std::vector<Value> row(n);
    while (s.fetch()) {
        for (size_t i = 0; i < n; ++i)
            row[i] = s.value(i);
        rows_.push_back(row);
    }
}

void Dataset::open() {
    if (isOpen())
        return;
    applyMasterParams();
    fetchAll();
    state_ = DatasetState::Browse;
    cur_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
    scrolled();
}

void Dataset::load(std::vector<FieldDef> defs, RowStore rows) {
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows.width(r) != defs.size())
            throw DbError("Eine Zeile passt nicht zu den Feldern der Datenmenge");
    defs_ = std::move(defs);
    rows_ = std::move(rows);
    target_.reset();
    state_ = DatasetState::Browse;
    cur_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
    scrolled();
}

void Dataset::close() {
    for (Dataset* d : details_)
        d->close();
    state_ = DatasetState::Inactive;
    rows_.clear();
    buffer_.clear();
    cur_ = 0;
    eof_ = bof_ = true;
}

std::vector<Value> Dataset::keyOf(size_t row) const {
    std::vector<Value> k;
    if (target_)
        for (size_t f : target_->keyFields)
            k.push_back(rows_.at(row, f));
    return k;
}

void Dataset::refresh() {
    requireOpen();
    checkBrowseMode();
    if (!conn_)
        return;
    std::vector<Value> key;
    size_t oldIndex = cur_;
    bool haveKey = false;
    if (!rows_.empty()) {
        try {
            target();
            key = keyOf(cur_);
            haveKey = !key.empty();
        } catch (const DbError&) {
            // A read-only query (join, no key) keeps its position by index.
        }
    }
    applyMasterParams();
    fetchAll();
    cur_ = 0;
    if (haveKey) {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (keyOf(i) == key) {
                cur_ = i;
                break;
            }
    } else if (oldIndex < rows_.size()) {
        cur_ = oldIndex;
    }
    bof_ = cur_ == 0;
    eof_ = rows_.empty();
    scrolled();
}

// ---- navigation -------------------------------------------------------------------

void Dataset::scrolled() {
    if (afterScroll_)
        afterScroll_(*this);
    for (Dataset* d : details_)
        d->masterChanged();
}

void Dataset::masterChanged() {
    if (!isOpen())
        return;
    checkBrowseMode();
    applyMasterParams();
    fetchAll();
    cur_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
    scrolled();
}

void Dataset::first() {
    requireOpen();
    checkBrowseMode();
    cur_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
    scrolled();
}

void Dataset::last() {
    requireOpen();
    checkBrowseMode();
    cur_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = true;
    bof_ = rows_.empty();
    scrolled();
}

void Dataset::next() {
    requireOpen();
    checkBrowseMode();
    bof_ = false;
    if (rows_.empty() || cur_ + 1 >= rows_.size()) {
        eof_ = true;
        return;
    }
    ++cur_;
    eof_ = false;
    scrolled();
}

void Dataset::prior() {
    requireOpen();
    checkBrowseMode();
    eof_ = false;
    if (cur_ == 0) {
        bof_ = true;
        return;
    }
    --cur_;
    bof_ = false;
    scrolled();
}

void Dataset::moveTo(size_t index) {
    requireOpen();
    if (index >= rows_.size())
        throw DbError("Die Datenmenge hat keine Zeile Nr. " + std::to_string(index + 1));
    checkBrowseMode();
    cur_ = index;
    bof_ = eof_ = false;
    scrolled();
}

bool Dataset::locate(const std::vector<std::pair<std::string, Value>>& fieldValues,
                     LocateOptions options) {
    requireOpen();
    checkBrowseMode();
    std::vector<std::pair<size_t, const Value*>> want;
    for (const auto& [name, v] : fieldValues) {
        int i = fieldIndex(name);
        if (i < 0)
            throw DbError("Feld \"" + name + "\" nicht gefunden");
        want.emplace_back(static_cast<size_t>(i), &v);
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        bool all = std::all_of(want.begin(), want.end(), [&](const auto& w) {
            return locateMatch(rows_.at(r, w.first), *w.second, options);
        });
        if (all) {
            cur_ = r;
            bof_ = eof_ = false;
            scrolled();
            return true;
        }
    }
    return false;
}

// ---- fields -----------------------------------------------------------------------

const std::vector<Value>& Dataset::currentRow() const {
    // Rows are kept encoded; the current one is decoded once and kept until the
    // dataset moves or its rows change.
    if (currentAt_ != cur_ || currentGeneration_ != rows_.generation()) {
        rows_.read(cur_, current_);
        currentAt_ = cur_;
        currentGeneration_ = rows_.generation();
    }
    return current_;
}

int Dataset::fieldIndex(std::string_view name) const {
    std::string u = upper(name);
    for (size_t i = 0; i < defs_.size(); ++i)
        if (upper(defs_[i].name) == u)
            return static_cast<int>(i);
    return -1;
}

const Value& Dataset::value(size_t index) const {
    if (index >= defs_.size())
        throw DbError("Die Datenmenge hat kein Feld Nr. " + std::to_string(index + 1));
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert)
        return buffer_[index];
    if (rows_.empty() || state_ == DatasetState::Inactive)
        return nullValue();
    return currentRow()[index];
}

const Value& Dataset::value(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0)
        throw DbError("Feld \"" + std::string(name) + "\" nicht gefunden");
    return value(static_cast<size_t>(i));
}

const Value& Dataset::oldValue(size_t index) const {
    if (index >= defs_.size())
        throw DbError("Die Datenmenge hat kein Feld Nr. " + std::to_string(index + 1));
    if (state_ == DatasetState::Insert || rows_.empty() || state_ == DatasetState::Inactive)
        return nullValue();
    return currentRow()[index];
}

const Value& Dataset::oldValue(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0)
        throw DbError("Feld \"" + std::string(name) + "\" nicht gefunden");
    return oldValue(static_cast<size_t>(i));
}

void Dataset::setValue(size_t index, Value v) {
    requireEditing("Feld setzen");
    if (index >= defs_.size())
        throw DbError("Die Datenmenge hat kein Feld Nr. " + std::to_string(index + 1));
    buffer_[index] = std::move(v);
    assigned_[index] = true;
}

void Dataset::setValue(std::string_view name, Value v) {
    int i = fieldIndex(name);
    if (i < 0)
        throw DbError("Feld \"" + std::string(name) + "\" nicht gefunden");
    setValue(static_cast<size_t>(i), std::move(v));
}

// ---- editing ----------------------------------------------------------------------

void Dataset::edit() {
    requireOpen();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert)
        return;
    if (rows_.empty())
        throw DbError("Die Datenmenge ist leer; es gibt keinen Datensatz zum Bearbeiten");
    buffer_ = currentRow();
    assigned_.assign(defs_.size(), false);
    state_ = DatasetState::Edit;
}

void Dataset::append() {
    requireOpen();
    checkBrowseMode();
    buffer_.assign(defs_.size(), Value());
    assigned_.assign(defs_.size(), false);
    insertAt_ = rows_.size();
    state_ = DatasetState::Insert;
    if (master_ && master_->isOpen() && !master_->isEmpty()) {
        for (const auto& [param, masterField] : links_) {
            int i = fieldIndex(param);
            if (i >= 0)
                setValue(static_cast<size_t>(i), master_->value(masterField));
        }
    }
}

void Dataset::insert() {
    append();
    insertAt_ = rows_.empty() ? 0 : cur_;
}

void Dataset::checkBrowseMode() {
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert)
        post();
}

void Dataset::cancel() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        return;
    buffer_.clear();
    assigned_.clear();
    state_ = DatasetState::Browse;
}

void Dataset::post() {
    requireEditing("Speichern");
    if (beforePost_)
        beforePost_(*this);
    bool inserting = state_ == DatasetState::Insert;
    if (conn_ && !sql_.empty())
        postToDatabase();
    if (inserting) {
        rows_.insert(insertAt_, buffer_);
        cur_ = insertAt_;
    } else {
        rows_.set(cur_, buffer_);
    }
    buffer_.clear();
    assigned_.clear();
    state_ = DatasetState::Browse;
    bof_ = eof_ = false;
    if (afterPost_)
        afterPost_(*this);
    // The key of the master row may be new (insert) or changed.
    for (Dataset* d : details_)
        d->masterChanged();
}

void Dataset::remove() {
    requireOpen();
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    if (state_ == DatasetState::Edit)
        cancel();
    if (rows_.empty())
        throw DbError("Die Datenmenge ist leer; es gibt keinen Datensatz zum Löschen");
    if (beforeDelete_)
        beforeDelete_(*this);
    if (conn_ && !sql_.empty())
        deleteFromDatabase();
    rows_.erase(cur_);
    if (cur_ >= rows_.size() && cur_ > 0)
        --cur_;
    eof_ = rows_.empty();
    if (afterDelete_)
        afterDelete_(*this);
    scrolled();
}

// ---- SQL for posting ----------------------------------------------------------------

Statement& Dataset::cachedStatement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<Statement>(*conn_, sql, macros_)).first;
    return *it->second;
}

const Dataset::Target& Dataset::target() {
    if (target_)
        return *target_;
    auto t = std::make_unique<Target>();
    t->table = updateTable_;
    if (t->table.empty()) {
        for (const auto& f : defs_) {
            if (f.relation.empty())
                continue;
            if (t->table.empty())
                t->table = f.relation;
            if (upper(f.relation) != upper(t->table)) {
                t->table.clear();
                break;
            }
        }
    }
    if (t->table.empty())
        throw DbError("Die Datenmenge kann nicht gespeichert werden: keine eindeutige Zieltabelle");
    for (size_t i = 0; i < defs_.size(); ++i)
        if (upper(defs_[i].relation) == upper(t->table) && !defs_[i].column.empty())
            t->tableFields.push_back(i);

    std::vector<std::string> keys = keyNames_;
    if (keys.empty()) {
        Statement s(*conn_,
                    "SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS C "
                    "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                    "WHERE C.RDB$RELATION_NAME = :T AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                    "ORDER BY S.RDB$FIELD_POSITION");
        s.set("T", upper(t->table));
        s.execute();
        while (s.fetch())
            keys.push_back(s.getString(0));
    }
    for (const auto& k : keys) {
        auto it = std::find_if(t->tableFields.begin(), t->tableFields.end(),
                               [&](size_t i) { return upper(defs_[i].column) == upper(k); });
        if (it == t->tableFields.end())
            throw DbError("Die Datenmenge kann nicht gespeichert werden: das Schlüsselfeld \"" + k +
                          "\" fehlt in der Abfrage");
        t->keyFields.push_back(*it);
    }
    if (t->keyFields.empty())
        throw DbError("Die Datenmenge kann nicht gespeichert werden: die Tabelle " + t->table +
                      " hat keinen Primärschlüssel");
    target_ = std::move(t);
    return *target_;
}

void Dataset::runOwnSql(const std::string& sql, bool forDelete) {
    Statement& s = cachedStatement(sql);
    for (size_t p = 0; p < s.paramCount(); ++p) {
        std::string name = s.paramName(p);
        bool old = name.rfind("OLD_", 0) == 0;
        std::string field = old || name.rfind("NEW_", 0) == 0 ? name.substr(4) : name;
        int i = fieldIndex(field);
        if (i < 0)
            i = fieldIndex(name);  // a field that itself starts with OLD_/NEW_
        if (i < 0)
            throw DbError("Der Parameter \"" + name + "\" passt zu keinem Feld der Datenmenge");
        auto idx = static_cast<size_t>(i);
        s.set(p, old || forDelete ? oldValue(idx) : value(idx));
    }
    s.execute();
    if (s.fieldCount() > 0 && s.fetch() && !forDelete) {
        for (size_t c = 0; c < s.fieldCount(); ++c) {
            int i = fieldIndex(s.fields()[c].name);
            if (i >= 0)
                buffer_[static_cast<size_t>(i)] = s.value(c);
        }
    }
    s.close();
}

void Dataset::postToDatabase() {
    bool inserting = state_ == DatasetState::Insert;
    if (inserting && !insertSql_.empty())
        return runOwnSql(insertSql_, false);
    if (!inserting && !updateSql_.empty())
        return runOwnSql(updateSql_, false);
    const Target& t = target();

    std::vector<std::pair<std::string, Value>> params;
    std::string sql;
    if (inserting) {
        std::string cols, vals, ret;
        for (size_t i : t.tableFields) {
            if (!ret.empty())
                ret += ", ";
            ret += defs_[i].column;
            if (!assigned_[i])
                continue;
            std::string p = "P" + std::to_string(params.size() + 1);
            cols += (cols.empty() ? "" : ", ") + defs_[i].column;
            vals += (vals.empty() ? ":" : ", :") + p;
            params.emplace_back(p, buffer_[i]);
        }
        sql = "INSERT INTO " + t.table +
              (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + vals + ")") +
              " RETURNING " + ret;
    } else {
        std::string set, where;
        for (size_t i : t.tableFields) {
            if (!assigned_[i] || buffer_[i] == currentRow()[i])
                continue;
            std::string p = "P" + std::to_string(params.size() + 1);
            set += (set.empty() ? "" : ", ") + defs_[i].column + " = :" + p;
            params.emplace_back(p, buffer_[i]);
        }
        if (set.empty())
            return;  // nothing changed: no statement at all
        for (size_t i : t.keyFields) {
            std::string p = "K" + std::to_string(params.size() + 1);
            where += (where.empty() ? "" : " AND ") + defs_[i].column + " = :" + p;
            params.emplace_back(p, currentRow()[i]);
        }
        sql = "UPDATE " + t.table + " SET " + set + " WHERE " + where;
    }
    Statement& s = cachedStatement(sql);
    for (size_t p = 0; p < params.size(); ++p)
        s.set(params[p].first, params[p].second);
    s.execute();
    if (inserting) {
        if (s.fetch()) {
            for (size_t c = 0; c < t.tableFields.size(); ++c)
                buffer_[t.tableFields[c]] = s.value(c);
        }
        s.close();
    } else if (s.rowsAffected() != 1) {
        throw DbError(
            "Der Datensatz wurde nicht gespeichert: er wurde inzwischen gelöscht oder sein "
            "Schlüssel wurde geändert (Tabelle " +
            t.table + ")");
    }
}

void Dataset::deleteFromDatabase() {
    if (!deleteSql_.empty())
        return runOwnSql(deleteSql_, true);
    const Target& t = target();
    std::string where;
    std::vector<std::pair<std::string, Value>> params;
    for (size_t i : t.keyFields) {
        std::string p = "K" + std::to_string(params.size() + 1);
        where += (where.empty() ? "" : " AND ") + defs_[i].column + " = :" + p;
        params.emplace_back(p, currentRow()[i]);
    }
    Statement& s = cachedStatement("DELETE FROM " + t.table + " WHERE " + where);
    for (const auto& [k, v] : params)
        s.set(k, v);
    s.execute();
    if (s.rowsAffected() != 1)
        throw DbError(
            "Der Datensatz wurde nicht gelöscht: er wurde inzwischen gelöscht oder sein "
            "Schlüssel wurde geändert (Tabelle " +
            t.table + ")");
}

}  // namespace ymo::db
