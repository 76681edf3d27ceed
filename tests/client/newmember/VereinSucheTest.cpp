// The club search by number and by name, and the account-number conversion with the
// real converter as the installation lays it out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "client/newmember/KontoBlz.h"
#include "client/newmember/VereinSuche.h"
#include "tests/client/newmember/NeuHarness.h"

namespace ymo::client::neumitglied::test {
namespace {

namespace fs = std::filesystem;

std::vector<int> nummern(const std::vector<TVereinTreffer>& t) {
    std::vector<int> r;
    for (const auto& v : t)
        r.push_back(v.VereinNr);
    return r;
}

TEST(VereinSucheTest, NumbersFindTheirStartNamesIgnoreCaseAndAccents) {
    Installation inst;
    ergaenze(inst);
    auto dm = inst.start();
    auto& c = dm->FDConnection1();
    struct C {
        const char* text;
        std::vector<int> erwartet;
    };
    const std::vector<C> faelle = {
        {"012", {120001, 121003}},       // leading zero dropped; 312000 contains 12 but
        {" 12 ", {120001, 121003}},      // does not start with it; hidden 120099 never
        {"schützen", {120001, 121003}},  // "SCHUTZENGILDE" and "Feuerschützen"
        {"ZWOLF", {120001}},
        {"1912", {}},  // a number searches numbers, not names
        {"Rott 1912", {312000}},
        {"50%", {}},  // literal, not a pattern
        {"", {110001, 120001, 121003, 205003, 205010, 310007, 312000}},
        {"0", {}},  // not above 0: a name part
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(nummern(SucheVereine(c, f.text)), f.erwartet);
    }
    const auto t = SucheVereine(c, "121003");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].VereinID, 5);
    EXPECT_EQ(t[0].Ort, "Peißenberg");
}

TEST(KontoBlzTest, RealConverterTurnsAccountIntoIbanAndRefusesAWrongPair) {
    ymo::test::TempDir dir;
    const fs::path von = fs::path(std::getenv("YMO_BUILD_DIR")) / "installation" / "SEPA";
    fs::copy(von, dir / "SEPA", fs::copy_options::recursive);
    const std::string cmd = "/bin/bash '" + std::string(std::getenv("YMO_SOURCE_DIR")) +
                            "/scripts/make-bank-data' '" + (dir / "SEPA").string() +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TdmSEPA sepa(dir.path());
    const auto r = KontoNachIBAN(sepa, "37040044", "532013000");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->IBAN, "DE89370400440532013000");
    EXPECT_EQ(r->BIC, "COBADEFFXXX");
    EXPECT_FALSE(r->Bankname.empty());
    EXPECT_FALSE(KontoNachIBAN(sepa, "11111111", "123456"));
}

}  // namespace
}  // namespace ymo::client::neumitglied::test
