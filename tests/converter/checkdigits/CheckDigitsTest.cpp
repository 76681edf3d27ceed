#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/core/CheckDigits.h"

using namespace ymo::converter;

namespace {

struct PublishedCase {
    const char* method;
    std::vector<const char*> valid;
    std::vector<const char*> invalid;
};

// The test account numbers of the Bundesbank's "Prüfzifferberechnungsmethoden".
const std::vector<PublishedCase>& publishedCases() {
    static const std::vector<PublishedCase> cases = {
        {"00", {"9290701", "539290858", "1501824", "1501832"}, {}},
        {"25", {"521382181"}, {}},
        {"31", {"1000000524", "1000000583"}, {}},
        {"35",
         {"0000108443", "0000107451", "0000102921", "0000102349", "0000101709", "0000101599"},
         {}},
        {"51",
         {"0001156071", "0001156136", "0001156078", "0001234567", "340968", "201178", "1009588",
          "0000156071", "101356073", "0199100002", "0099100010", "2599100002", "0199100004",
          "2599100003", "3199204090"},
         {"0000156079", "0023456783", "0076543211", "0123412345", "67493647"}},
        {"54", {"4964137395", "4900010987"}, {}},
        {"57",
         {"7500021766", "9400001734", "7800028282", "8100244186", "3251080371", "3891234567",
          "7777778800", "5001050352", "5045090090", "1909700805", "9322111030", "7400060823"},
         {"5302707782", "6412121212", "1813499124", "2206735010"}},
        {"58", {"1800881120", "9200654108", "1015222224", "3703169668"}, {}},
        {"66", {"100154508", "101154508", "100154516", "101154516", "0983393104"}, {}},
        {"69", {"1234567900", "1234567006"}, {}},
        {"73",
         {"0003503398", "0001340967", "0003503391", "0001340968", "0003503392", "0001340966",
          "123456"},
         {"121212", "987654321"}},
        {"74",
         {"1016", "26260", "242243", "242248", "18002113", "1821200043", "1015", "26263", "242241",
          "18002116", "1821200047", "3456789012"},
         {"1011", "26265", "18002118", "242249", "123456789"}},
        {"78", {"7581499", "9999999981"}, {}},
        {"79",
         {"3230012688", "4230028872", "5440001898", "6330001063", "7000149349", "8000003577",
          "1550167850", "9011200140"},
         {}},
        {"81", {"0646440", "1359100", "0199100002", "0099100010", "2599100002"}, {}},
        {"83", {"0001156071", "0001156136", "0000156078", "0000156071", "0099100002"}, {}},
        {"85", {"0001156071", "0001156136", "0000156078", "0000156071", "3199100002"}, {}},
        {"87",
         {"0000000406", "0000051768", "0010701590", "0010720185", "0000100005", "0000393814",
          "0000950360", "3199500501", "0001975641", "0001988654"},
         {"0001924592"}},
        {"89", {"1098506", "32028008", "218433000"}, {}},
        {"90",
         {"0001975641", "0001988654", "0001863530", "0001784451", "0000654321", "0000824491",
          "0000677747", "0000840507", "0000996663", "0000666034", "0004923250", "0003865960",
          "0099100002"},
         {"0001924592", "0000901568", "0000820487", "0000726393", "0000924591", "0003865964",
          "0099100007"}},
        {"A1",
         {"0010030005", "0010030997", "1010030054"},
         {"0110030005", "0010030998", "0000030005"}},
        {"B1",
         {"1434253150", "2746315471", "7414398260", "8347251693", "1501824", "1501832", "539290858",
          "7414398268", "8347251699"},
         {"0123456789", "2345678901", "5678901234"}},
        {"B2",
         {"0020012357", "0080012345", "0926801910", "1002345674"},
         {"0020012399", "0080012347", "0080012370", "0932100027", "3310123454"}},
        {"B4",
         {"9941510001", "9961230019", "9380027210", "9932290910", "0000251437", "0007948344",
          "0000051640"},
         {"9941510002", "9961230020", "0000251438", "0007948345", "0000159590"}},
        {"B9",
         {"87920187", "41203755", "81069577", "61287958", "58467232", "7125633", "1253657",
          "4353631"},
         {"88034023", "43025432", "86521362", "61256523", "54352684", "2356412", "5435886",
          "9435414"}},
        {"C5",
         {"0000301168", "0000302554", "0300020050", "0300566000", "1000061378", "1000061412",
          "4450164064", "4863476104", "5000000028", "5000000391", "6450008149", "6800001016",
          "9000100012", "9000210017", "3060188103", "3070402023"},
         {"0000302589", "0000507336", "0302555000", "0302589000", "1000061457", "1000061498",
          "4864446015", "4865038012", "5000001028", "5000001075", "6450008150", "6542812818",
          "9000110012", "9000300310", "3081000783", "3081308871"}},
        {"D2", {"189912137", "235308215"}, {}},
        {"D5",
         {"5999718138", "1799222116", "0099632004", "0004711173", "0007093330", "0000127787",
          "0004711172", "0007093335", "0000100062", "0000100088"},
         {"3299632008", "1999204293", "0399242139", "0000100084", "0000100085"}},
        {"D8",
         {"1403414848", "6800000439", "6899999954"},
         {"3012084101", "1062813622", "0000260986"}},
        {"E1",
         {"0100041104", "0100054106", "0200025107"},
         {"0150013107", "0200035101", "0081313890", "4268550840", "0987402008"}},
        {"E2",
         {"0003831745", "0051330335", "1730773457", "1987654327", "2012345675", "2220467998",
          "3190519693", "3011219713", "4131220086", "4110919419", "5000083836", "5069696965"},
         {"0121314151", "0036958466", "1000174716", "1975312468", "2260519349",
          "2004002175", "3780024149", "3015024274", "4968745438", "4005012150",
          "5000137454", "5221398871", "6221398879", "6742185327", "7793867322",
          "7900695413", "8001256238", "8303808900", "9703805111", "9006126433"}},
        {"E3",
         {"9290701", "539290858", "1501824", "1501832", "9290708", "539290854", "1501823",
          "1501831", "2345678909", "5678901237"},
         {"0123456789", "2345678901", "5678901234", "7414398260"}},
        {"E4",
         {"1501836", "9290702", "539290858", "1501824", "1501832", "9290701"},
         {"12345007", "87654005"}},
    };
    return cases;
}

}  // namespace

TEST(CheckDigitMethods, PublishedTestAccountNumbers) {
    AccountChecker checker;
    for (const PublishedCase& c : publishedCases()) {
        int method = MethodNumberOfCode(c.method);
        ASSERT_GE(method, 0) << c.method;
        for (const char* a : c.valid)
            EXPECT_GE(checker.CheckDigitMethod(method, "", a), 0)
                << "method " << c.method << " " << a;
        for (const char* a : c.invalid)
            EXPECT_EQ(checker.CheckDigitMethod(method, "", a), kCheckInvalid)
                << "method " << c.method << " " << a;
    }
}

TEST(CheckDigitMethods, EserMethodsUseTheBankCode) {
    // The worked examples of methods 52 and 53: the check digit comes from the
    // old system's account, which contains the last digits of the bank code.
    AccountChecker checker;
    EXPECT_EQ(checker.CheckDigitMethod(52, "13051172", "43001500"), kCheckValid);
    EXPECT_EQ(checker.CheckDigitMethod(52, "13051172", "48001500"), kCheckInvalid);
    EXPECT_EQ(checker.CheckDigitMethod(52, "13051173", "43001500"), kCheckInvalid);
    EXPECT_EQ(checker.CheckDigitMethod(53, "16052072", "382432256"), kCheckValid);
    EXPECT_EQ(checker.CheckDigitMethod(53, "16052072", "383432256"), kCheckInvalid);
}

TEST(CheckDigitMethods, MethodCodesAndNumbers) {
    struct {
        const char* code;
        int number;
    } table[] = {{"00", 0},   {"99", 99},  {"A0", 100}, {"B0", 136},
                 {"C7", 179}, {"E1", 245}, {"E4", 248}};
    for (auto& t : table) {
        EXPECT_EQ(MethodNumberOfCode(t.code), t.number) << t.code;
        EXPECT_EQ(MethodCodeOfNumber(t.number), t.code) << t.number;
    }
    EXPECT_EQ(MethodNumberOfCode("X"), -1);
    AccountChecker checker;
    EXPECT_EQ(checker.CheckDigitMethod(MethodNumberOfCode("E5"), "", "1234567890"),
              kCheckUnknownMethod);
}

TEST(CheckAccountNumberEntry, ShortAndEmptyAccountsAreInvalid) {
    AccountChecker checker;
    for (const char* a : {"", "   ", "0000000000", "9", "abc"}) {
        std::string acc = a;
        EXPECT_EQ(checker.CheckAccountNumber(0, "", acc), kAccountInvalid) << a;
    }
    struct {
        int method;
        const char* account;
        int result;
    } table[] = {{9, "1", kAccountValid},
                 {9, "0", kAccountInvalid},
                 // Unknown methods count as valid once the value is 10 or more.
                 {MethodNumberOfCode("E9"), "10", kAccountValid},
                 {MethodNumberOfCode("E9"), "9", kAccountInvalid}};
    for (auto& t : table) {
        std::string acc(t.account);
        EXPECT_EQ(checker.CheckAccountNumber(t.method, "", acc), t.result) << t.account;
    }
}

TEST(CheckAccountNumberEntry, NormalisesTheAccount) {
    AccountChecker checker;
    std::string acc = " 9290701 ";
    EXPECT_EQ(checker.CheckAccountNumber(0, "", acc), kAccountValid);
    EXPECT_EQ(acc, "0009290701");
    // Characters other than digits count as zeros (they are not dropped).
    acc = "9290 701";
    EXPECT_EQ(checker.CheckAccountNumber(0, "", acc), kAccountInvalid);
    EXPECT_EQ(acc, "0092900701");
}

TEST(CheckAccountNumberEntry, SubAccountCompletion) {
    AccountChecker checker;
    // Method 63: 123456 with check digit 6 written without its sub-account "00".
    std::string acc = "1234566";
    EXPECT_EQ(checker.CheckAccountNumber(63, "", acc), kAccountCompleted);
    EXPECT_EQ(acc, "0123456600");
    EXPECT_EQ(checker.resultFlags(), kPassedCompleted);

    // Nine- and ten-digit accounts are never completed.
    acc = "0123456600";
    EXPECT_EQ(checker.CheckAccountNumber(63, "", acc), kAccountValid);
    EXPECT_EQ(acc, "0123456600");
    EXPECT_EQ(checker.resultFlags(), kPassedAsGiven);
}

TEST(CheckAccountNumberEntry, AmbiguousAccountComesBackAsGiven) {
    AccountChecker checker;
    // Search a short method-13 account that passes both as given and completed:
    // the entry must report 50 and keep the account as given.
    int found = 0;
    for (int base = 10; base < 200000 && found < 3; ++base) {
        std::string acc = std::to_string(base);
        std::string asGiven = acc;
        AccountChecker probe;
        bool plain = probe.CheckDigitMethod(13, "", acc) == 0 && probe.passedAsGiven();
        bool shifted = probe.CheckDigitMethod(13, "", std::to_string(base * 100LL)) == 0 &&
                       probe.passedAsGiven();
        if (!(plain && shifted))
            continue;
        ++found;
        int r = checker.CheckAccountNumber(13, "", acc);
        EXPECT_EQ(r, kAccountAmbiguous) << asGiven;
        EXPECT_EQ(std::stoll(acc), base);
        EXPECT_EQ(checker.resultFlags(), kPassedAsGiven | kPassedCompleted);
    }
    EXPECT_EQ(found, 3);
}

TEST(CheckAccountNumberEntry, MethodC7ThirdVariantIsNotCompleted) {
    AccountChecker checker;
    // An account that passes only by method 06 (variant 3 of C7).
    for (long long v = 1000; v < 100000; ++v) {
        std::string acc = std::to_string(v);
        AccountChecker probe;
        if (probe.CheckDigitMethod(6, "", acc) != 0 || probe.CheckDigitMethod(63, "", acc) == 0)
            continue;
        if (probe.CheckDigitMethod(63, "", std::to_string(v * 100)) == 0)
            continue;
        int r = checker.CheckAccountNumber(MethodNumberOfCode("C7"), "", acc);
        EXPECT_EQ(r, kAccountValid) << v;
        EXPECT_NE(checker.resultFlags() & kPassedC7Variant3, 0) << v;
        EXPECT_NE(checker.c7Flags() & kC7Variant3, 0) << v;
        return;
    }
    FAIL() << "no account found";
}

TEST(CheckDigitMethods, RulesThePublishedTextStates) {
    AccountChecker c;
    auto m = [&](const char* code, const char* acc) {
        return c.CheckDigitMethod(MethodNumberOfCode(code), "", acc);
    };
    // 79: accounts beginning with 0 were never issued.
    EXPECT_EQ(m("79", "0230012688"), kCheckInvalid);
    // 78: only eight-digit accounts carry no check digit.
    EXPECT_EQ(m("78", "12345678"), kCheckNotCheckable);
    EXPECT_EQ(m("78", "1234567890"), kCheckInvalid);
    // 54: accounts always begin with 49.
    EXPECT_EQ(m("54", "5964137395"), kCheckInvalid);
    // 75: only 6-, 7- and 9-digit accounts exist.
    EXPECT_EQ(m("75", "12345678"), kCheckInvalid);
    // A1: 9-digit accounts are wrong.
    EXPECT_EQ(m("A1", "110030005"), kCheckInvalid);
    // D8: below 0010000000 nothing is valid; 0010000000-0099999999 is not checked.
    EXPECT_EQ(m("D8", "0000260986"), kCheckInvalid);
    EXPECT_EQ(m("D8", "0012345678"), kCheckNotCheckable);
    // E1: ten-digit accounts are wrong.
    EXPECT_EQ(m("E1", "4268550840"), kCheckInvalid);
    // 16: remainder 1 accepts equal positions 9 and 10.
    EXPECT_EQ(m("16", "0004330177"), kCheckValid);
    EXPECT_EQ(m("16", "0004330170"), kCheckValid);
    EXPECT_EQ(m("16", "0004330176"), kCheckInvalid);
}
