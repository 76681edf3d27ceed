// The texts a pass card prints: the three entry blocks at the 12/13 boundary, the QR
// text line by line whatever the locale, the symbol size at the capacity limits and
// the bytes the symbol holds.

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>

#include "client/passes/PassKarte.h"

namespace ymo::client::passprod {
namespace {

std::vector<ZveZeile> eintraege(int n) {
    std::vector<ZveZeile> e;
    for (int i = 1; i <= n; ++i)
        e.push_back("1." + std::to_string(i) + " 2050" + std::to_string(10 + i));
    return e;
}

TEST(PassKarte, EntryBlocksAroundTheTwelfthEntry) {
    struct Fall {
        int n;
        const char* zve1;
        const char* zve2;
        const char* zve3;
    };
    const std::vector<Fall> faelle = {
        {0, "", "", ""},
        {1, "1.1 205011", "", ""},
        {5, "1.1 205011\n1.2 205012\n1.3 205013\n1.4 205014", "1.5 205015", ""},
        {11, "1.1 205011\n1.2 205012\n1.3 205013\n1.4 205014",
         "1.5 205015\n1.6 205016\n1.7 205017\n1.8 205018", "1.9 205019\n1.10 205020\n1.11 205021"},
        // The 12th is the last: it takes the fourth line.
        {12, "1.1 205011\n1.2 205012\n1.3 205013\n1.4 205014",
         "1.5 205015\n1.6 205016\n1.7 205017\n1.8 205018",
         "1.9 205019\n1.10 205020\n1.11 205021\n1.12 205022"},
        // More than 12: the fourth line says so instead.
        {13, "1.1 205011\n1.2 205012\n1.3 205013\n1.4 205014",
         "1.5 205015\n1.6 205016\n1.7 205017\n1.8 205018",
         "1.9 205019\n1.10 205020\n1.11 205021\n-- weitere --"},
    };
    for (const auto& f : faelle) {
        const ZveBloecke b = ZveTexte(eintraege(f.n));
        EXPECT_EQ(b.ZVE1, f.zve1) << f.n;
        EXPECT_EQ(b.ZVE2, f.zve2) << f.n;
        EXPECT_EQ(b.ZVE3, f.zve3) << f.n;
    }
}

TEST(PassKarte, SymbolSizeAtTheCapacityLimits) {
    const std::vector<std::pair<std::size_t, int>> faelle = {
        {0, 1},   {1, 21},   {17, 21},  {18, 25}, {32, 25},
        {33, 29}, {857, 97}, {858, 97}, {859, 0}, {1024, 0}};
    for (const auto& [laenge, module] : faelle)
        EXPECT_EQ(QrCodeModules(laenge), module) << laenge;
}

TEST(PassKarte, QrTextLineByLineWithGermanDatesWhateverTheLocale) {
    // An English machine: dates stay dd.MM.yyyy.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::setlocale(LC_ALL, "C");
    QrDaten d;
    d.Vorname = "Jürgen";
    d.Namen = "Weiß";
    d.Geburtsdatum = db::Date{1970, 2, 1};
    d.VereinNr = "205003";
    d.Vereinname = "SV Tell";
    d.Passnummer = "20500017";
    d.PersonID = 4711;
    d.Eintraege = {"1.10 110001", "2.10 310007"};
    EXPECT_EQ(QrCodeText(d),
              "Titel: \r\nVorname: Jürgen\r\nNachname: Weiß\r\nGebdatum: 01.02.1970\r\n"
              "Erstverein: 205003\r\nSV Tell\r\nPassnummer: 20500017\r\n\r\nPersonID: 4711\r\n"
              "Zweitvereinseinträge:\r\n1.10 110001\r\n2.10 310007\r\n1");
    d.Produktionsdatum = db::Date{2024, 5, 15};
    d.Eintraege.clear();
    const std::string t = QrCodeText(d);
    EXPECT_NE(t.find("Passnummer: 20500017\r\n15.05.2024\r\nPersonID: 4711\r\n"
                     "Zweitvereinseinträge:\r\n1"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.substr(t.size() - 3), "\r\n1");
    QLocale::setDefault(QLocale::c());
}

TEST(PassKarte, SymbolBytesAreLatin1OnePerCharacter) {
    EXPECT_EQ(Zeichenzahl("Weiß Jürgen"), 11u);
    EXPECT_EQ(QrCodeBytes("Weiß Jürgen"), "Wei\xDF J\xFCrgen");
    EXPECT_EQ(QrCodeBytes("Zweitvereinseinträge:"), "Zweitvereinseintr\xE4ge:");
    // Outside ISO 8859-1: one "?" per character, so the count still holds.
    EXPECT_EQ(QrCodeBytes("Łukasz €"), "?ukasz ?");
    EXPECT_EQ(QrCodeBytes("Łukasz €").size(), Zeichenzahl("Łukasz €"));
}

}  // namespace
}  // namespace ymo::client::passprod
