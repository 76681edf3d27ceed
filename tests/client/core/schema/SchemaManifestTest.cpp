// The catalogue of a newly created database against the schema manifest (a data file
// written from the design, not from the script): tables, columns in order with type,
// nullability, default and collation, keys, references, indices, generators,
// triggers, domains, the exception and the procedures with their parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/client/core/schema/SchemaTestSupport.h"

namespace ymo::client::test {
namespace {

std::string upperTrim(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "DEFAULT 0.0" -> "0.0", "(F_SOUNDEX(NAMENEX))" -> "F_SOUNDEX(NAMENEX)"
std::string normalizeDefault(const std::string& source) {
    std::string s = upperTrim(source);
    if (s.rfind("DEFAULT", 0) == 0)
        s = upperTrim(s.substr(7));
    return s;
}
std::string normalizeExpression(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    while (s.size() >= 2 && s.front() == '(' && s.back() == ')')
        s = s.substr(1, s.size() - 2);
    return s;
}

std::vector<std::string> splitOn(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, sep))
        if (!part.empty())
            out.push_back(part);
    return out;
}

// ---- what the manifest says ----------------------------------------------------

struct Column {
    std::string name, type;
    bool notNull = false;
    std::string def;        // empty: no default
    std::string collation;  // empty: the domain's
};
struct Index {
    std::string table;
    bool unique = false, descending = false;
    std::string columns;  // "A,B"; empty for computed
    std::string expression;
};
struct ForeignKey {
    std::string table, column, target;
    bool deleteCascade = false;
};
struct Trigger {
    std::string table;
    int type = 0, position = 0;
};
struct Param {
    std::string name, type;  // type may be empty
};
struct Procedure {
    bool inFixed = false, outFixed = false;
    std::vector<Param> in, out;
};
struct Domain {
    std::string type, charset, collation;
    int subType = -1, segment = -1;
    bool check = false;
};

struct Schema {
    std::map<std::string, std::vector<Column>> tables;
    std::map<std::string, std::string> primaryKeys;  // table -> column
    std::map<std::string, ForeignKey> foreignKeys;   // constraint name
    std::map<std::string, Index> indices;
    std::set<std::string> generators;
    std::map<std::string, Trigger> triggers;
    std::map<std::string, Domain> domains;
    std::map<std::string, std::string> exceptions;
    std::map<std::string, Procedure> procedures;
};

std::vector<Param> parseParams(const std::string& list) {
    std::vector<Param> out;
    if (list == "-")
        return out;
    // Types like NUMERIC(15,2) would break a split on ',': none of the design's do.
    for (const auto& p : splitOn(list, ',')) {
        auto colon = p.find(':');
        out.push_back({p.substr(0, colon), colon == std::string::npos ? "" : p.substr(colon + 1)});
    }
    return out;
}

Schema readManifest() {
    std::ifstream in(std::string(YMO_SCHEMA_MANIFEST));
    EXPECT_TRUE(in) << "manifest missing: " << YMO_SCHEMA_MANIFEST;
    Schema s;
    std::string line, table;
    while (std::getline(in, line)) {
        line = upperTrim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "DOMAIN") {
            std::string name;
            Domain d;
            ls >> name >> d.type;
            std::string w;
            while (ls >> w) {
                if (w == "CHARSET")
                    ls >> d.charset;
                else if (w == "COLLATE")
                    ls >> d.collation;
                else if (w == "SUBTYPE")
                    ls >> d.subType;
                else if (w == "SEGMENT")
                    ls >> d.segment;
                else if (w == "CHECK")
                    d.check = true;
                else
                    ADD_FAILURE() << "manifest: " << line;
            }
            s.domains[name] = d;
        } else if (kind == "GENERATOR") {
            std::string name;
            ls >> name;
            s.generators.insert(name);
        } else if (kind == "EXCEPTION") {
            std::string name, message;
            ls >> name;
            std::getline(ls, message);
            s.exceptions[name] = upperTrim(message);
        } else if (kind == "TABLE") {
            ls >> table;
            s.tables[table];
            s.generators.insert("GEN_" + table + "_ID");
            s.triggers[table + "_BI"] = {table, 1, 0};
        } else if (kind == "COL") {
            Column c;
            ls >> c.name >> c.type;
            std::string w;
            while (ls >> w) {
                if (w == "NN")
                    c.notNull = true;
                else if (w.rfind("D=", 0) == 0)
                    c.def = w.substr(2);
                else if (w.rfind("C=", 0) == 0)
                    c.collation = w.substr(2);
                else
                    ADD_FAILURE() << "manifest: " << line;
            }
            s.tables[table].push_back(c);
        } else if (kind == "PK") {
            ls >> s.primaryKeys[table];
            s.indices["PK_" + table] = {table, true, false, s.primaryKeys[table], ""};
        } else if (kind == "FK") {
            std::string number, w;
            ForeignKey fk;
            fk.table = table;
            ls >> number >> fk.column >> fk.target;
            while (ls >> w)
                fk.deleteCascade = fk.deleteCascade || w == "DELCASCADE";
            const std::string name = "FK_" + table + "_" + number;
            s.foreignKeys[name] = fk;
            s.indices[name] = {table, false, false, fk.column, ""};
        } else if (kind == "IDX") {
            std::string name, w;
            Index ix;
            ix.table = table;
            ls >> name;
            while (ls >> w) {
                if (w == "UNIQUE")
                    ix.unique = true;
                else if (w == "DESC")
                    ix.descending = true;
                else if (w == "COMPUTED")
                    ls >> ix.expression;
                else
                    ix.columns = w;
            }
            s.indices[name] = ix;
        } else if (kind == "TRIGGER") {
            std::string name, t, when;
            int pos = 0;
            ls >> name >> t >> when >> pos;
            // Firebird's codes: 1 before insert, 17 before insert or update, 18 after both.
            s.triggers[name] = {t, when == "BIU" ? 17 : when == "AIU" ? 18 : 1, pos};
        } else if (kind == "PROC") {
            std::string name, w;
            Procedure p;
            ls >> name;
            while (ls >> w) {
                std::string list;
                ls >> list;
                if (w == "IN") {
                    p.inFixed = true;
                    p.in = parseParams(list);
                } else if (w == "OUT") {
                    p.outFixed = true;
                    p.out = parseParams(list);
                } else {
                    ADD_FAILURE() << "manifest: " << line;
                }
            }
            s.procedures[name] = p;
        } else {
            ADD_FAILURE() << "manifest: " << line;
        }
    }
    return s;
}

// ---- what the catalogue holds ------------------------------------------------------

std::string typeName(std::int64_t type, std::int64_t subType, std::int64_t length,
                     std::int64_t charLength, std::int64_t precision, std::int64_t scale) {
    switch (type) {
        case 7:
            return "SMALLINT";
        case 8:
            return scale < 0
                       ? "NUMERIC(" + std::to_string(precision) + "," + std::to_string(-scale) + ")"
                       : "INTEGER";
        case 10:
            return "FLOAT";
        case 12:
            return "DATE";
        case 13:
            return "TIME";
        case 14:
            return "CHAR(" + std::to_string(charLength ? charLength : length) + ")";
        case 16:
            if (subType == 1 || subType == 2 || scale < 0)
                return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(-scale) + ")";
            return "BIGINT";
        case 27:
            return "DOUBLE PRECISION";
        case 35:
            return "TIMESTAMP";
        case 37:
            return "VARCHAR(" + std::to_string(charLength ? charLength : length) + ")";
        case 261:
            return "BLOB";
        default:
            return "TYPE" + std::to_string(type);
    }
}

class SchemaManifestTest : public SchemaDatabaseTest {
  protected:
    std::vector<std::vector<ymo::db::Value>> rows(const std::string& sql) {
        return queryRows(conn(), sql);
    }
    static std::string str(const ymo::db::Value& v) { return upperTrim(v.asStringOr("")); }
    static std::int64_t num(const ymo::db::Value& v) { return v.asInt64Or(0); }

    // Field type of a domain or of a column's implicit field, by field name.
    std::map<std::string, std::string> fieldTypes() {
        std::map<std::string, std::string> out;
        for (auto& r : rows("SELECT RDB$FIELD_NAME, RDB$FIELD_TYPE, RDB$FIELD_SUB_TYPE, "
                            "RDB$FIELD_LENGTH, RDB$CHARACTER_LENGTH, RDB$FIELD_PRECISION, "
                            "RDB$FIELD_SCALE FROM RDB$FIELDS"))
            out[str(r[0])] =
                typeName(num(r[1]), num(r[2]), num(r[3]), num(r[4]), num(r[5]), num(r[6]));
        return out;
    }

    Schema readCatalogue() {
        Schema s;
        const auto types = fieldTypes();

        for (auto& r : rows("SELECT F.RDB$FIELD_NAME, F.RDB$FIELD_SUB_TYPE, F.RDB$SEGMENT_LENGTH, "
                            "CS.RDB$CHARACTER_SET_NAME, CO.RDB$COLLATION_NAME, "
                            "F.RDB$VALIDATION_SOURCE FROM RDB$FIELDS F "
                            "LEFT JOIN RDB$CHARACTER_SETS CS "
                            "  ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                            "LEFT JOIN RDB$COLLATIONS CO "
                            "  ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                            " AND CO.RDB$COLLATION_ID = F.RDB$COLLATION_ID "
                            "WHERE COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 "
                            "  AND F.RDB$FIELD_NAME NOT STARTING WITH 'RDB$'")) {
            Domain d;
            const std::string name = str(r[0]);
            d.type = types.at(name);
            if (d.type == "BLOB") {
                d.subType = static_cast<int>(num(r[1]));
                d.segment = static_cast<int>(num(r[2]));
            }
            if (d.type == "BLOB" ? d.subType == 1 : d.type.rfind("VARCHAR", 0) == 0) {
                d.charset = str(r[3]);
                d.collation = str(r[4]);
            }
            d.check = !r[5].isNull();
            s.domains[name] = d;
        }

        for (auto& r :
             rows("SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_SOURCE, "
                  "RF.RDB$NULL_FLAG, RF.RDB$DEFAULT_SOURCE, RF.RDB$COLLATION_ID, "
                  "CO.RDB$COLLATION_NAME "
                  "FROM RDB$RELATIONS R "
                  "JOIN RDB$RELATION_FIELDS RF ON RF.RDB$RELATION_NAME = R.RDB$RELATION_NAME "
                  "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                  "LEFT JOIN RDB$COLLATIONS CO "
                  "  ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                  " AND CO.RDB$COLLATION_ID = RF.RDB$COLLATION_ID "
                  "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL "
                  "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION")) {
            Column c;
            c.name = str(r[1]);
            const std::string source = str(r[2]);
            c.type = source.rfind("RDB$", 0) == 0 ? types.at(source) : source;
            c.notNull = num(r[3]) == 1;
            c.def = r[4].isNull() ? "" : normalizeDefault(r[4].asString());
            // Only an override counts; a collation equal to the domain's is no override.
            if (!r[5].isNull()) {
                const std::string coll = str(r[6]);
                auto d = s.domains.find(source);
                if (d == s.domains.end() || d->second.collation != coll)
                    c.collation = coll;
            }
            s.tables[str(r[0])].push_back(c);
        }

        for (auto& r : rows("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
            s.generators.insert(str(r[0]));

        for (auto& r : rows("SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, "
                            "RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
            EXPECT_NE(num(r[4]), 1) << "inactive trigger " << str(r[0]);
            s.triggers[str(r[0])] = {str(r[1]), static_cast<int>(num(r[2])),
                                     static_cast<int>(num(r[3]))};
        }

        std::map<std::string, std::string> segments;
        for (auto& r : rows("SELECT S.RDB$INDEX_NAME, S.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S "
                            "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME "
                            "WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 "
                            "ORDER BY S.RDB$INDEX_NAME, S.RDB$FIELD_POSITION")) {
            auto& cols = segments[str(r[0])];
            cols += (cols.empty() ? "" : ",") + str(r[1]);
        }
        for (auto& r : rows("SELECT RDB$INDEX_NAME, RDB$RELATION_NAME, RDB$UNIQUE_FLAG, "
                            "RDB$INDEX_TYPE, RDB$EXPRESSION_SOURCE, RDB$INDEX_INACTIVE "
                            "FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
            const std::string name = str(r[0]);
            EXPECT_NE(num(r[5]), 1) << "inactive index " << name;
            s.indices[name] = {
                str(r[1]), num(r[2]) == 1, num(r[3]) == 1, segments[name],
                r[4].isNull() ? "" : normalizeExpression(upperTrim(r[4].asString()))};
        }

        for (auto& r : rows("SELECT RC.RDB$CONSTRAINT_TYPE, RC.RDB$CONSTRAINT_NAME, "
                            "RC.RDB$RELATION_NAME, RC.RDB$INDEX_NAME, UQ.RDB$RELATION_NAME, "
                            "REF.RDB$UPDATE_RULE, REF.RDB$DELETE_RULE "
                            "FROM RDB$RELATION_CONSTRAINTS RC "
                            "LEFT JOIN RDB$REF_CONSTRAINTS REF "
                            "  ON REF.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME "
                            "LEFT JOIN RDB$RELATION_CONSTRAINTS UQ "
                            "  ON UQ.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ "
                            "WHERE RC.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY')")) {
            const std::string kind = str(r[0]), name = str(r[1]), table = str(r[2]);
            const std::string cols = segments[str(r[3])];
            EXPECT_EQ(str(r[3]), name) << "index of constraint " << name;
            if (kind == "PRIMARY KEY") {
                EXPECT_EQ(name, "PK_" + table);
                s.primaryKeys[table] = cols;
            } else {
                EXPECT_EQ(str(r[5]), "CASCADE") << "update rule of " << name;
                const std::string del = str(r[6]);
                EXPECT_TRUE(del == "RESTRICT" || del == "CASCADE") << name << " deletes " << del;
                s.foreignKeys[name] = {table, cols, str(r[4]), del == "CASCADE"};
            }
        }

        for (auto& r : rows("SELECT RDB$EXCEPTION_NAME, RDB$MESSAGE FROM RDB$EXCEPTIONS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
            s.exceptions[str(r[0])] = upperTrim(r[1].asString());

        for (auto& r : rows("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$PACKAGE_NAME IS NULL"))
            s.procedures[str(r[0])].inFixed = true;
        for (auto& r :
             rows("SELECT RDB$PROCEDURE_NAME, RDB$PARAMETER_NAME, RDB$PARAMETER_TYPE, "
                  "RDB$FIELD_SOURCE FROM RDB$PROCEDURE_PARAMETERS "
                  "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$PACKAGE_NAME IS NULL "
                  "ORDER BY RDB$PROCEDURE_NAME, RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER")) {
            const std::string source = str(r[3]);
            Param p{str(r[1]), source.rfind("RDB$", 0) == 0 ? types.at(source) : source};
            auto& proc = s.procedures[str(r[0])];
            (num(r[2]) == 0 ? proc.in : proc.out).push_back(p);
        }
        return s;
    }
};

template <class M>
std::set<std::string> keys(const M& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m)
        out.insert(k);
    return out;
}

// Names in `want` but not in `have`, and the other way round.
template <class A, class B>
void compareNames(const char* what, const A& want, const B& have) {
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    for (const auto& m : missing)
        ADD_FAILURE() << what << " missing: " << m;
    for (const auto& e : extra)
        ADD_FAILURE() << what << " not in the design: " << e;
}

TEST_F(SchemaManifestTest, CountsOfANewDatabase) {
    const Schema db = readCatalogue();
    EXPECT_EQ(db.tables.size(), 77u);
    EXPECT_EQ(db.generators.size(), 85u);
    EXPECT_EQ(db.triggers.size(), 81u);
    EXPECT_EQ(db.domains.size(), 17u);
    EXPECT_EQ(db.exceptions.size(), 1u);
    EXPECT_EQ(db.procedures.size(), 44u);
}

TEST_F(SchemaManifestTest, DomainsGeneratorsExceptionAndTriggers) {
    const Schema want = readManifest();
    const Schema db = readCatalogue();

    compareNames("domain", keys(want.domains), keys(db.domains));
    for (const auto& [name, d] : want.domains) {
        auto it = db.domains.find(name);
        if (it == db.domains.end())
            continue;
        const Domain& h = it->second;
        EXPECT_EQ(h.type, d.type) << name;
        EXPECT_EQ(h.charset, d.charset) << name;
        EXPECT_EQ(h.collation, d.collation) << name;
        EXPECT_EQ(h.subType, d.subType) << name;
        EXPECT_EQ(h.segment, d.segment) << name;
        EXPECT_EQ(h.check, d.check) << name;
    }

    compareNames("generator", want.generators, db.generators);
    EXPECT_EQ(db.exceptions, want.exceptions);

    compareNames("trigger", keys(want.triggers), keys(db.triggers));
    for (const auto& [name, t] : want.triggers) {
        auto it = db.triggers.find(name);
        if (it == db.triggers.end())
            continue;
        EXPECT_EQ(it->second.table, t.table) << name;
        EXPECT_EQ(it->second.type, t.type)
            << name << " (1 before insert, 17 before insert or update)";
        EXPECT_EQ(it->second.position, t.position) << name;
    }
}

// Every key trigger draws from its own table's generator and from no other (the office
// types of the federation once drew from the bank-data generator).
TEST_F(SchemaManifestTest, KeyTriggersDrawFromTheirOwnGenerator) {
    const std::regex gen("GEN_[A-Z0-9_]+");
    for (auto& r : queryRows(conn(),
                             "SELECT RDB$RELATION_NAME, RDB$TRIGGER_SOURCE "
                             "FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME LIKE '%\\_BI' "
                             "ESCAPE '\\' AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
        const std::string table = upperTrim(r[0].asString());
        const std::string source = r[1].asString();
        std::set<std::string> used;
        for (auto it = std::sregex_iterator(source.begin(), source.end(), gen);
             it != std::sregex_iterator(); ++it)
            used.insert(it->str());
        std::set<std::string> want{"GEN_" + table + "_ID"};
        if (table == "FAMILIEN")
            want.insert("GEN_FAMILIENGRP");
        EXPECT_EQ(used, want) << table;
    }
}

TEST_F(SchemaManifestTest, TablesAndColumns) {
    const Schema want = readManifest();
    const Schema db = readCatalogue();
    compareNames("table", keys(want.tables), keys(db.tables));
    for (const auto& [table, cols] : want.tables) {
        auto it = db.tables.find(table);
        if (it == db.tables.end())
            continue;
        const auto& have = it->second;
        std::vector<std::string> wantNames, haveNames;
        for (const auto& c : cols)
            wantNames.push_back(c.name);
        for (const auto& c : have)
            haveNames.push_back(c.name);
        EXPECT_EQ(haveNames, wantNames) << "columns of " << table << " in stored order";
        for (const auto& c : cols) {
            auto h = std::find_if(have.begin(), have.end(),
                                  [&](const Column& x) { return x.name == c.name; });
            if (h == have.end())
                continue;
            const std::string where = table + "." + c.name;
            EXPECT_EQ(h->type, c.type) << where;
            EXPECT_EQ(h->notNull, c.notNull) << where;
            EXPECT_EQ(h->def, c.def) << where;
            EXPECT_EQ(h->collation, c.collation) << where;
        }
    }
}

TEST_F(SchemaManifestTest, KeysReferencesAndIndices) {
    const Schema want = readManifest();
    const Schema db = readCatalogue();

    EXPECT_EQ(db.primaryKeys, want.primaryKeys);

    compareNames("foreign key", keys(want.foreignKeys), keys(db.foreignKeys));
    for (const auto& [name, fk] : want.foreignKeys) {
        auto it = db.foreignKeys.find(name);
        if (it == db.foreignKeys.end())
            continue;
        EXPECT_EQ(it->second.table, fk.table) << name;
        EXPECT_EQ(it->second.column, fk.column) << name;
        EXPECT_EQ(it->second.target, fk.target) << name;
        EXPECT_EQ(it->second.deleteCascade, fk.deleteCascade) << name;
    }

    compareNames("index", keys(want.indices), keys(db.indices));
    for (const auto& [name, ix] : want.indices) {
        auto it = db.indices.find(name);
        if (it == db.indices.end())
            continue;
        EXPECT_EQ(it->second.table, ix.table) << name;
        EXPECT_EQ(it->second.unique, ix.unique) << name;
        EXPECT_EQ(it->second.descending, ix.descending) << name;
        EXPECT_EQ(it->second.columns, ix.columns) << name;
        EXPECT_EQ(it->second.expression, ix.expression) << name;
    }
}

TEST_F(SchemaManifestTest, ProceduresWithTheirParameters) {
    const Schema want = readManifest();
    const Schema db = readCatalogue();
    compareNames("procedure", keys(want.procedures), keys(db.procedures));
    auto compare = [](const std::string& where, const std::vector<Param>& w,
                      const std::vector<Param>& h) {
        ASSERT_EQ(h.size(), w.size()) << where;
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(h[i].name, w[i].name) << where << " #" << i;
            // A domain named by the design must be that domain; a base type may come
            // through any domain of that type.
            if (!w[i].type.empty() && h[i].type != w[i].type) {
                ADD_FAILURE() << where << " " << w[i].name << ": " << h[i].type << " instead of "
                              << w[i].type;
            }
        }
    };
    const auto types = fieldTypes();
    for (const auto& [name, p] : want.procedures) {
        auto it = db.procedures.find(name);
        if (it == db.procedures.end())
            continue;
        auto resolved = [&](std::vector<Param> ps, const std::vector<Param>& w) {
            for (size_t i = 0; i < ps.size() && i < w.size(); ++i) {
                auto t = types.find(ps[i].type);
                const bool wantsDomain = want.domains.count(w[i].type) > 0;
                if (!wantsDomain && t != types.end())
                    ps[i].type = t->second;
            }
            return ps;
        };
        if (p.inFixed)
            compare(name + " IN", p.in, resolved(it->second.in, p.in));
        if (p.outFixed)
            compare(name + " OUT", p.out, resolved(it->second.out, p.out));
    }
}

}  // namespace
}  // namespace ymo::client::test
