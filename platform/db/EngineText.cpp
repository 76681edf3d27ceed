#include "platform/db/EngineText.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace ymo::db {

namespace {

// One error code of a status vector with its arguments, as the engine's message
// template numbers them (@1, @2 ...).
struct Entry {
    ISC_STATUS code = 0;
    std::vector<std::string> args;
};

std::vector<Entry> entries(const ISC_STATUS* s) {
    std::vector<Entry> out;
    auto arg = [&](std::string v) {
        if (!out.empty())
            out.back().args.push_back(std::move(v));
    };
    for (const ISC_STATUS* p = s; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        switch (kind) {
            case isc_arg_gds:
                out.push_back({*p++, {}});
                break;
            case isc_arg_string:
            case isc_arg_interpreted: {
                const char* v = reinterpret_cast<const char*>(*p++);
                arg(v ? v : "");
                break;
            }
            case isc_arg_cstring: {
                const auto len = static_cast<std::size_t>(*p++);
                const char* v = reinterpret_cast<const char*>(*p++);
                arg(v ? std::string(v, len) : std::string());
                break;
            }
            case isc_arg_number:
                arg(std::to_string(*p++));
                break;
            case isc_arg_sql_state:
                ++p;
                break;
            default:
                // Warnings that follow the error are no part of it.
                return out;
        }
    }
    return out;
}

const Entry* find(const std::vector<Entry>& e, ISC_STATUS code) {
    auto it = std::find_if(e.begin(), e.end(), [code](const Entry& x) { return x.code == code; });
    return it == e.end() ? nullptr : &*it;
}

std::string arg(const Entry* e, std::size_t i) {
    return e && i < e->args.size() ? e->args[i] : std::string();
}

// ", Schlüsselwert ..." when the engine named the key value.
std::string keyValue(const std::vector<Entry>& e) {
    const std::string v = arg(find(e, isc_idx_key_value), 0);
    return v.empty() ? std::string() : ", Schlüsselwert " + v;
}

struct Rule {
    ISC_STATUS code;  // the error the rule answers, wherever it stands in the vector
    std::function<std::string(const Entry&, const std::vector<Entry>&)> text;
};

const std::vector<Rule>& rules() {
    static const std::vector<Rule> r = {
        {isc_foreign_key,
         [](const Entry& fk, const std::vector<Entry>& e) {
             const std::string where =
                 "(Tabelle " + arg(&fk, 1) + ", Fremdschlüssel " + arg(&fk, 0) + keyValue(e) + ")";
             if (find(e, isc_foreign_key_references_present))
                 return "Der Datensatz kann nicht gelöscht oder geändert werden, weil andere "
                        "Datensätze auf ihn verweisen " +
                        where + ".";
             if (find(e, isc_foreign_key_target_doesnt_exist))
                 return "Der Datensatz verweist auf einen Eintrag, den es nicht gibt " + where +
                        ".";
             return "Der Datensatz passt nicht zu den Datensätzen, auf die er verweist " + where +
                    ".";
         }},
        {isc_unique_key_violation,
         [](const Entry& k, const std::vector<Entry>& e) {
             return "Ein Datensatz mit diesem Schlüssel ist bereits vorhanden (Tabelle " +
                    arg(&k, 1) + ", Schlüssel " + arg(&k, 0) + keyValue(e) + ").";
         }},
        {isc_no_dup,
         [](const Entry& k, const std::vector<Entry>& e) {
             return "Ein Datensatz mit diesem Wert ist bereits vorhanden (eindeutiger Index " +
                    arg(&k, 0) + keyValue(e) + ").";
         }},
        {isc_string_truncation,
         [](const Entry&, const std::vector<Entry>& e) {
             const Entry* lim = find(e, isc_trunc_limits);
             if (!lim || lim->args.size() < 2)
                 return std::string("Ein Text ist zu lang für sein Feld.");
             return "Ein Text ist zu lang für sein Feld: erlaubt sind " + arg(lim, 0) +
                    " Zeichen, angegeben waren " + arg(lim, 1) + ".";
         }},
        {isc_numeric_out_of_range,
         [](const Entry&, const std::vector<Entry>&) {
             return std::string("Eine Zahl ist zu groß für ihr Feld.");
         }},
        {isc_not_valid_for,
         [](const Entry& v, const std::vector<Entry>&) {
             // "column "T"."F"" or "variable "V"": only the name is told.
             std::string what = arg(&v, 0);
             if (auto blank = what.find(' '); blank != std::string::npos)
                 what = what.substr(blank + 1);
             if (arg(&v, 1) == "*** null ***")
                 return "Das Feld " + what + " muss ausgefüllt werden.";
             return "Der Wert \"" + arg(&v, 1) + "\" ist für das Feld " + what + " nicht zulässig.";
         }},
        {isc_not_valid,
         [](const Entry& v, const std::vector<Entry>&) {
             if (arg(&v, 1) == "*** null ***")
                 return "Das Feld " + arg(&v, 0) + " muss ausgefüllt werden.";
             return "Der Wert \"" + arg(&v, 1) + "\" ist für das Feld " + arg(&v, 0) +
                    " nicht zulässig.";
         }},
        {isc_check_constraint,
         [](const Entry& c, const std::vector<Entry>&) {
             return "Der Datensatz verletzt die Prüfregel " + arg(&c, 0) + " der Tabelle " +
                    arg(&c, 1) + ".";
         }},
        // Only a record's conflict (the engine names it so with and without waiting); a
        // table in use by a schema change is something else.
        {isc_update_conflict,
         [](const Entry&, const std::vector<Entry>&) {
             return std::string(
                 "Der Datensatz wird oder wurde zur selben Zeit an anderer Stelle geändert "
                 "(Sperrkonflikt); bitte den Vorgang wiederholen.");
         }},
    };
    return r;
}

}  // namespace

std::optional<std::string> germanEngineText(const ISC_STATUS* status) {
    const std::vector<Entry> e = entries(status);
    for (const Rule& rule : rules())
        if (const Entry* hit = find(e, rule.code))
            return rule.text(*hit, e);
    return std::nullopt;
}

}  // namespace ymo::db
