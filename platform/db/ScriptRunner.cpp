#include "platform/db/ScriptRunner.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/db/Connection.h"
#include "platform/db/SqlLexer.h"
#include "platform/db/Statement.h"

namespace ymo::db {

namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The statement's words (outside literals), upper case, for recognising commands.
std::vector<std::string> words(std::string_view text, size_t max = 4) {
    std::vector<std::string> w;
    std::istringstream in{std::string(text)};
    std::string s;
    while (w.size() < max && in >> s)
        w.push_back(upper(s));
    return w;
}

std::string trimRight(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

bool isDisplaySetting(const std::string& w) {
    static const char* const kIgnored[] = {"ECHO",
                                           "BAIL",
                                           "LIST",
                                           "HEADING",
                                           "HEAD",
                                           "STATS",
                                           "STAT",
                                           "COUNT",
                                           "PLAN",
                                           "PLANONLY",
                                           "WARNINGS",
                                           "WNG",
                                           "BLOBDISPLAY",
                                           "BLOB",
                                           "TIME",
                                           "ROWCOUNT",
                                           "SQLDA_DISPLAY",
                                           "EXPLAIN",
                                           "PER_TABLE_STATS",
                                           "PER_TAB",
                                           "MAXWIDTH",
                                           "KEEP_TRAN_PARAMS",
                                           "KEEP_TRAN",
                                           "LOCAL_TIMEOUT"};
    return std::any_of(std::begin(kIgnored), std::end(kIgnored),
                       [&](const char* k) { return w == k; });
}

}  // namespace

std::vector<ScriptRunner::Item> ScriptRunner::split(std::string_view script) {
    std::vector<Item> items;
    std::string term = ";";
    SqlLexer lex(script);
    size_t start = std::string_view::npos;
    int line = 1, startLine = 0;
    size_t counted = 0;  // newlines counted up to here
    auto lineAt = [&](size_t pos) {
        line +=
            static_cast<int>(std::count(script.begin() + static_cast<std::ptrdiff_t>(counted),
                                        script.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
        counted = pos;
        return line;
    };
    auto finish = [&](size_t end) {
        std::string text = trimRight(std::string(script.substr(start, end - start)));
        auto w = words(text, 3);
        if (w.size() >= 2 && w[0] == "SET" && w[1] == "TERM") {
            // "SET TERM ^ ;": the new terminator is the text after TERM.
            std::string rest = text.substr(upper(text).find("TERM") + 4);
            std::istringstream in(rest);
            std::string t;
            in >> t;
            if (!t.empty())
                term = t;
        } else if (!text.empty()) {
            items.push_back(Item{std::move(text), startLine});
        }
        start = std::string_view::npos;
    };
    while (!lex.atEnd()) {
        size_t p = lex.pos();
        if (start == std::string_view::npos) {
            if (lex.isComment(p)) {
                lex.skipNonCode();
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(script[p]))) {
                lex.seek(p + 1);
                continue;
            }
            start = p;
            startLine = lineAt(p);
        }
        if (script.compare(p, term.size(), term) == 0) {
            size_t len = term.size();  // SET TERM changes it in finish()
            finish(p);
            lex.seek(p + len);
            continue;
        }
        if (lex.skipNonCode())
            continue;
        lex.seek(p + 1);
    }
    if (start != std::string_view::npos)
        finish(script.size());
    return items;
}

void ScriptRunner::run(std::string_view script) {
    if (conn_.inTransaction())
        throw DbError(
            "Ein Skript kann nicht innerhalb einer laufenden Transaktion ausgeführt werden");
    conn_.open();
    executed_ = 0;
    autoDdl_ = true;
    stopped_ = false;
    for (const Item& item : split(script)) {
        try {
            runItem(item);
        } catch (const DbError& e) {
            if (conn_.inTransaction()) {
                try {
                    conn_.rollback();
                } catch (const DbError&) {
                }
            }
            std::string shown =
                item.text.size() > 500 ? item.text.substr(0, 500) + " ..." : item.text;
            throw ScriptError("Fehler im Skript in Zeile " + std::to_string(item.line) + ":\n" +
                                  e.what() + "\nAnweisung: " + shown,
                              item.line, item.text, e.gdsCode());
        }
        ++executed_;
        if (stopped_)
            return;
    }
    if (conn_.inTransaction())
        conn_.commit();
}

void ScriptRunner::runItem(const Item& item) {
    auto w = words(item.text);
    auto is = [&](std::initializer_list<const char*> seq) {
        if (w.size() < seq.size())
            return false;
        size_t i = 0;
        for (const char* s : seq)
            if (w[i++] != s)
                return false;
        return true;
    };
    if (is({"COMMIT"}) && (w.size() == 1 || (w.size() == 2 && w[1] == "WORK"))) {
        if (conn_.inTransaction())
            conn_.commit();
        return;
    }
    if (is({"ROLLBACK"}) && (w.size() == 1 || (w.size() == 2 && w[1] == "WORK"))) {
        if (conn_.inTransaction())
            conn_.rollback();
        return;
    }
    if (is({"EXIT"}) && w.size() == 1) {
        if (conn_.inTransaction())
            conn_.commit();
        stopped_ = true;
        return;
    }
    if (is({"QUIT"}) && w.size() == 1) {
        if (conn_.inTransaction())
            conn_.rollback();
        stopped_ = true;
        return;
    }
    if (is({"SET", "SQL", "DIALECT"})) {
        if (w.size() < 4 || w[3] != "3")
            throw DbError("Nur SQL-Dialekt 3 wird unterstützt");
        return;
    }
    if (is({"SET", "NAMES"})) {
        std::string cs = w.size() > 2 ? w[2] : "";
        if (cs != upper(conn_.params().characterSet()))
            throw DbError("SET NAMES " + cs + " passt nicht zum Zeichensatz der Verbindung (" +
                          conn_.params().characterSet() + ")");
        return;
    }
    if (is({"SET", "AUTODDL"}) || is({"SET", "AUTO"})) {
        autoDdl_ = w.size() < 3 || w[2] != "OFF";
        return;
    }
    if (is({"SET", "TRANSACTION"})) {
        if (conn_.inTransaction())
            conn_.commit();
        ISC_STATUS_ARRAY st;
        isc_tr_handle tr = 0;
        if (isc_dsql_execute_immediate(st, conn_.dbHandle(), &tr, 0, item.text.c_str(),
                                       SQL_DIALECT_V6, nullptr))
            checkStatus(st, "SET TRANSACTION ist fehlgeschlagen");
        conn_.adoptTransaction(tr);
        return;
    }
    if (w.size() >= 2 && w[0] == "SET" && isDisplaySetting(w[1]))
        return;
    if (is({"CREATE", "DATABASE"}) || is({"CREATE", "SCHEMA"}) || is({"CONNECT"}) ||
        is({"DROP", "DATABASE"}))
        throw DbError(
            w[0] + " " + (w.size() > 1 ? w[1] : "") +
            " ist im Skript nicht zulässig: das Skript läuft auf der geöffneten Datenbank");
    if (!w.empty() && (w[0] == "SHOW" || w[0] == "INPUT" || w[0] == "OUTPUT" || w[0] == "SHELL" ||
                       w[0] == "EDIT" || w[0] == "HELP"))
        throw DbError("Der isql-Befehl " + w[0] + " wird im Skript nicht unterstützt");

    if (!conn_.inTransaction())
        conn_.startTransaction();
    Statement s(conn_, item.text, RawSql{});
    s.execute();
    if (s.kind() == StatementKind::Select)
        while (s.fetch()) {
        }
    s.close();
    if (s.kind() == StatementKind::Ddl && autoDdl_)
        conn_.commit();
}

}  // namespace ymo::db
