#include "client/newmember/FeldMarken.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace ymo::client::neumitglied {

namespace {

std::string ohneRand(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool kleinAnfang(const std::string& s) {
    return !s.empty() && s.front() >= 'a' && s.front() <= 'z';
}

// Exactly `stellen` characters that form a number of at least 0.
bool ziffern(const std::string& s, std::size_t stellen) {
    return s.size() == stellen &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::optional<db::Date> datum(const std::string& t) {
    try {
        const auto d = db::Date::parseGerman(ohneRand(t));
        if (d.isValid())
            return d;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A name that must be given and must not start in lower case.
std::string name(const std::string& text, const char* leer, const char* klein) {
    const auto t = ohneRand(text);
    if (t.empty())
        return leer;
    return kleinAnfang(t) ? klein : std::string();
}

}  // namespace

bool BicGueltig(const std::string& bic) {
    if (bic.size() != 8 && bic.size() != 11)
        return false;
    for (std::size_t i = 0; i < bic.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bic[i]);
        const bool buchstabe = c >= 'A' && c <= 'Z';
        const bool ziffer = c >= '0' && c <= '9';
        if (i < 6 ? !buchstabe : !(buchstabe || ziffer))
            return false;
    }
    return true;
}

std::string FeldMarke(TMarkenFeld feld, const std::string& text, const db::Date& heute) {
    const auto t = ohneRand(text);
    switch (feld) {
        case TMarkenFeld::Nachname:
            // A surname in lower case with a blank ("von Berg") is a surname with its
            // prefix; without a blank it was most likely typed carelessly.
            if (t.empty())
                return "Nachname muss angegeben werden!";
            return kleinAnfang(t) && t.find(' ') == std::string::npos
                       ? "Der Nachname beginnt mit einem Kleinbuchstaben."
                       : "";
        case TMarkenFeld::Vorname:
            return name(text, "Vorname muss angegeben werden!",
                        "Der Vorname beginnt mit einem Kleinbuchstaben.");
        case TMarkenFeld::Kontoinhaber:
            return name(text, "Es ist kein Kontoinhaber angegeben.",
                        "Der Kontoinhaber beginnt mit einem Kleinbuchstaben.");
        case TMarkenFeld::Strasse:
            return t.empty() ? "Es muss eine Strasse eingegeben werden!" : "";
        case TMarkenFeld::PLZ:
            return t.empty() ? "Es muss eine PLZ eingegeben werden!" : "";
        case TMarkenFeld::BIC:
            if (t.empty())
                return "Es muss ein BIC eingegeben werden.";
            return BicGueltig(t) ? ""
                                 : "Der BIC muss 8 oder 11 Zeichen lang sein: 4 Buchstaben der "
                                   "Bank, 2 des Landes, 2 Buchstaben oder Ziffern des Orts und "
                                   "evtl. 3 der Filiale (z.B. COBADEFFXXX).";
        case TMarkenFeld::Geburtsdatum: {
            const auto d = datum(text);
            if (!d)
                return "Das Geburtsdatum ist kein gültiges Datum.";
            if (heute < *d)
                return "Das Geburtsdatum liegt in der Zukunft.";
            if (d->year < heute.year - 99)
                return "Das Geburtsdatum liegt mehr als 99 Jahre zurück.";
            return "";
        }
        case TMarkenFeld::Eintritt: {
            const auto d = datum(text);
            if (!d)
                return "Das Eintrittsdatum ist kein gültiges Datum.";
            if (std::abs(d->year - heute.year) > 1)
                return "Das Eintrittsjahr weicht um mehr als ein Jahr vom laufenden Jahr ab.";
            return "";
        }
        case TMarkenFeld::ErstvereinsNr:
            return ziffern(text, 6) ? "" : kMarkeErstvereinsNr;
        case TMarkenFeld::Passnummer:
            return text.empty() || ziffern(text, 8) ? "" : kMarkePassnummer;
    }
    return "";
}

}  // namespace ymo::client::neumitglied
