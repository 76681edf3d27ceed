// The rules behind the ribbon without a window: which actions a level, the billing
// method and the invoice settings offer, the invoice drop-down, the closing question
// and the counters' badges.

#include "client/core/MainActions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace ymo::client;

namespace {

using Names = std::set<std::string>;

Names visibleAt(const MainState& s) {
    Names out;
    for (const MainActionInfo& i : MainActions())
        if (IsVisible(i.id, s))
            out.insert(i.name);
    return out;
}

MainState at(TLizenzTyp level) {
    MainState s;
    s.level = level;
    s.lizenzId = 12;
    return s;
}

// Offered at every level (invoice kinds not in use, a provisioned installation).
const Names kEveryLevel = {"acBeenden",
                           "acMitglieder",
                           "acVereine",
                           "acGaue",
                           "acBezirke",
                           "acDORVFunktionaere",
                           "acToDoListe",
                           "acTransferDownload",
                           "acTransferUpload",
                           "acDORVBeitraege",
                           "acZusatzfelder",
                           "acMwStSaetze",
                           "acArtikel",
                           "acBelege",
                           "acLieferschein",
                           "acRechnungBtn",
                           "acGutschrift",
                           "acRechnung",
                           "acAuswertungen",
                           "acImportDORVwin",
                           "acImportDORVWinVereinDemo",
                           "acProtokolle",
                           "acArchiv",
                           "acTeamViewerQS",
                           "acDruckerEinrichten",
                           "acEinstellungen",
                           "acNachrichtenVorlagen"};

Names with(Names base, const Names& more) {
    base.insert(more.begin(), more.end());
    return base;
}

}  // namespace

TEST(MainActionRules, EachLevelSeesExactlyItsActions) {
    const Names aboveClub = {"acPassAbrechnung", "acPassVerwaltung", "acImportPool"};
    struct Case {
        TLizenzTyp level;
        Names expected;
    };
    const Case cases[] = {
        {ltVerein,
         with(kEveryLevel,
              {"acMitgliedsTypen", "acStammdatenVerein", "acFamilienVerwalten", "acJahresmeldung",
               "acImportBankdatenCsv", "acStammdatenAbrechnungen", "acAbrechnungsErfassung"})},
        {ltGau, with(with(kEveryLevel, aboveClub), {"acStammdatenGau", "acGauNachmeldung"})},
        {ltBezirk, with(with(kEveryLevel, aboveClub), {"acStammdatenBezirk"})},
        {ltDORV, with(with(kEveryLevel, aboveClub),
                      {"acPassProduktion", "acStammdatenFunktionaere", "acDORVMitgliederAbrechnung",
                       "acBeitragsKorrektur", "acRechnungDORVMitgl"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LizenzTypName(c.level));
        EXPECT_EQ(visibleAt(at(c.level)), c.expected);
        EXPECT_EQ(VereinsabrechnungGroupVisible(c.level), c.level == ltVerein);
        // Whatever is hidden is refused as well.
        for (const MainActionInfo& i : MainActions())
            EXPECT_EQ(MayRun(i.id, at(c.level)), c.expected.count(i.name) == 1) << i.name;
    }
}

TEST(MainActionRules, InstallationNumberBillingMethodAndAnonymisedDatabase) {
    MainState s = at(ltVerein);
    s.lizenzId = 0;
    EXPECT_FALSE(IsVisible(MainAction::acImportDORVwin, s));
    EXPECT_FALSE(IsVisible(MainAction::acImportDORVWinVereinDemo, s));

    for (TAbrechnungsMethode m :
         {amOhne, amNurVorschau, amVorschauMitMenge, amKomplettMitSepa, amNurSepaExport}) {
        s.abrechnungsMethode = m;
        EXPECT_EQ(MayRun(MainAction::acAbrechnungsErfassung, s), m != amOhne) << m;
        // The price lists of the same group do not depend on the method.
        EXPECT_TRUE(MayRun(MainAction::acStammdatenAbrechnungen, s));
    }
    // Before the method is set it is offered by the level alone.
    s.abrechnungsMethode = amOhne;
    s.abrechnungsMethodeGilt = false;
    EXPECT_TRUE(MayRun(MainAction::acAbrechnungsErfassung, s));
    s.abrechnungsMethodeGilt = true;
    // Never offered above the club, whatever the method says.
    MainState gau = at(ltGau);
    gau.abrechnungsMethode = amKomplettMitSepa;
    EXPECT_FALSE(MayRun(MainAction::acAbrechnungsErfassung, gau));
    gau.abrechnungsMethodeGilt = false;
    EXPECT_FALSE(MayRun(MainAction::acAbrechnungsErfassung, gau));

    s.anonymisiert = true;
    EXPECT_TRUE(IsVisible(MainAction::acTransferDownload, s));
    EXPECT_FALSE(IsEnabled(MainAction::acTransferDownload, s));
    EXPECT_FALSE(MayRun(MainAction::acTransferDownload, s));
    EXPECT_TRUE(MayRun(MainAction::acTransferUpload, s));
}

TEST(MainActionRules, InvoiceDropDownFollowsTheInvoiceSettings) {
    struct Case {
        TLizenzTyp level;
        int mitgl, pass, sport;
        bool dropDown;
        Names kinds;  // the visible entries of the drop-down
    };
    const Case cases[] = {
        {ltVerein, -1, -1, -1, false, {"acRechnung"}},
        {ltVerein, -1, 0, -1, true, {"acRechnung", "acRechnungPass"}},
        {ltVerein, 5, -1, 17, true, {"acRechnung", "acRechnungMitgl", "acRechnungSport"}},
        {ltGau,
         0,
         0,
         0,
         true,
         {"acRechnung", "acRechnungMitgl", "acRechnungPass", "acRechnungSport"}},
        {ltDORV, -1, -1, -1, true, {"acRechnung", "acRechnungDORVMitgl"}},
    };
    for (const Case& c : cases) {
        MainState s = at(c.level);
        s.rechnungsNrMitgl = c.mitgl;
        s.rechnungsNrPass = c.pass;
        s.rechnungsNrSport = c.sport;
        SCOPED_TRACE(LizenzTypName(c.level) + " " + std::to_string(c.mitgl) + "/" +
                     std::to_string(c.pass) + "/" + std::to_string(c.sport));
        EXPECT_EQ(BelegeDropDown(s), c.dropDown);
        Names kinds;
        for (MainAction a :
             {MainAction::acRechnung, MainAction::acRechnungMitgl, MainAction::acRechnungPass,
              MainAction::acRechnungSport, MainAction::acRechnungDORVMitgl})
            if (MayRun(a, s))
                kinds.insert(InfoOf(a).name);
        EXPECT_EQ(kinds, c.kinds);
    }
    EXPECT_EQ(BelegTypOf(MainAction::acRechnungDORVMitgl), btDORVRechnungMitgl);
    EXPECT_EQ(BelegTypOf(MainAction::acRechnungPass), btRechnungPass);
    EXPECT_FALSE(BelegTypOf(MainAction::acRechnungBtn).has_value());
}

TEST(MainActionRules, ClosingAsksOnlyWhenDataWaitsAndNeverAtFederationLevel) {
    for (TLizenzTyp level : {ltVerein, ltGau, ltBezirk, ltDORV}) {
        for (bool waiting : {false, true}) {
            int asked = 0;
            auto daten = [&] {
                ++asked;
                return waiting;
            };
            bool expected = waiting && level != ltDORV;
            EXPECT_EQ(AskToSendOnClose(false, level, daten), expected)
                << LizenzTypName(level) << " " << waiting;
            // The federation does not even look: its upload packages nothing.
            EXPECT_EQ(asked, level == ltDORV ? 0 : 1);
            asked = 0;
            EXPECT_FALSE(AskToSendOnClose(true, level, daten));
            EXPECT_EQ(asked, 0) << "a cancelled start-up must not touch the database";
        }
    }
    EXPECT_STREQ(kDatenZumSendenFrage,
                 "Es gibt noch Daten zum senden. \r\nWollen Sie jetzt senden ?");
}

TEST(MainActionRules, BadgesCaptionsAndTexts) {
    const std::pair<int, int> slots[] = {{-3, 0},  {0, 0},   {1, 1},   {10, 10},
                                         {11, 11}, {12, 11}, {500, 11}};
    for (auto [count, slot] : slots)
        EXPECT_EQ(BadgeSlot(count), slot) << count;
    EXPECT_EQ(BadgeText(0), "0");
    EXPECT_EQ(BadgeText(10), "10");
    EXPECT_EQ(BadgeText(11), "10+");

    EXPECT_EQ(MainCaption(ltVerein, false), "YMO-Verein");
    EXPECT_EQ(MainCaption(ltGau, true), "YMO-Gau  ! Anonymisierte DB !  ");
    EXPECT_EQ(FirstTabCaption(ltDORV), "YMO-DORV");
    EXPECT_EQ(ToDoAlertText(3), "Es sind 3 Einträge in der ToDo Liste vorhanden.");
    EXPECT_EQ(NotYetAvailableText(MainAction::acPassProduktion),
              "„Passproduktion“ ist in dieser Programmversion noch nicht enthalten.");
    EXPECT_EQ(MainActionByName("acImportPool"), MainAction::acImportPool);
    EXPECT_FALSE(MainActionByName("acGibtEsNicht").has_value());
}
