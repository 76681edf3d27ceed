#include <gtest/gtest.h>

#include "converter/core/CsvOut.h"

namespace ymo::converter {
namespace {

TEST(CsvOutTest, FieldsNeverShiftColumnsNorRunAsFormulas) {
    struct Case {
        const char* value;
        char separator;
        const char* quote;
        CsvSource source;
        bool enclose;
        const char* written;
    } cases[] = {
        {"Meier", ';', "", CsvSource::Outside, true, "Meier"},
        {"Meier", ';', "\"", CsvSource::Outside, true, "\"Meier\""},
        {"", ';', "\"", CsvSource::Outside, true, "\"\""},
        {"Meier", ';', "\"", CsvSource::Outside, false, "Meier"},
        {"Meier; Sohn", ';', "", CsvSource::Outside, true, "\"Meier; Sohn\""},
        {"Meier, Sohn", ',', "'", CsvSource::Outside, false, "'Meier, Sohn'"},
        {"Meier; Sohn", ',', "", CsvSource::Outside, true, "Meier; Sohn"},
        {"Say \"hi\"", ';', "\"", CsvSource::Outside, true, "\"Say \"\"hi\"\"\""},
        {"Say \"hi\"", ';', "", CsvSource::Outside, true, "\"Say \"\"hi\"\"\""},
        {"O'Neil", ';', "'", CsvSource::Outside, true, "'O''Neil'"},
        {"Zeile 1\r\nZeile 2", ';', "", CsvSource::Outside, true, "Zeile 1  Zeile 2"},
        {"=1+1", ';', "", CsvSource::Outside, true, "'=1+1"},
        {"+49 30", ';', "\"", CsvSource::Outside, true, "\"'+49 30\""},
        {"-Rabatt", ';', "", CsvSource::Outside, true, "'-Rabatt"},
        {"@SUM(A1)", ';', "'", CsvSource::Outside, true, "'''@SUM(A1)'"},
        {"-12,50", ';', "", CsvSource::Own, true, "-12,50"},
        {"1.234,56", ';', "", CsvSource::Own, true, "1.234,56"},
        {"1,234.56", ',', "", CsvSource::Own, true, "\"1,234.56\""},
        {"a\tb", '\t', "", CsvSource::Outside, true, "a b"},
    };
    for (const Case& c : cases) {
        CsvOutFormat f = CsvOutFormatOf(std::string(1, c.separator), c.quote);
        EXPECT_EQ(CsvOutField(c.value, f, c.source, c.enclose), c.written) << c.value;
    }
    EXPECT_EQ(JoinCsvFields({"a", "", "\"b;c\""}, ';'), "a;;\"b;c\"");
}

}  // namespace
}  // namespace ymo::converter
