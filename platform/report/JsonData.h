#pragma once
// Report data from JSON, for template authors and tests:
//   {"today": "2024-05-17", "variables": {"Titel": "Liste"},
//    "datasets": {"A": [{"ID": 1, "BETRAG": 1234.56, "DATUM": "2024-05-17"}, ...]}}
// Numbers with a fraction become exact decimals as written, "yyyy-mm-dd" texts dates.

#include <string>

#include "platform/report/Report.h"

namespace ymo::report {

// Adds the datasets and variables of the JSON text to the report; throws
// std::runtime_error (German text) when the text is not of this form.
void addJsonData(Report& report, const std::string& json);

}  // namespace ymo::report
