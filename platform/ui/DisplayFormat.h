#pragma once
// Field values as users see them, whatever the machine's locale: dates dd.MM.yyyy,
// amounts with decimal comma and thousands dots, Booleans as "Ja"/"Nein" when shown
// as text. Also the order grids sort values in.

#include <QString>

#include "platform/db/Value.h"

namespace ymo::ui {

QString displayText(const db::Value& value);

// <0, 0, >0. NULL first; numbers by value; dates and times in time order; text by
// the German collation (case-insensitive, umlauts beside their vowels).
int compareValues(const db::Value& a, const db::Value& b);

// A date typed by the user: "dd.MM.yyyy", also "d.M.yyyy" and "d.M.yy" (two-digit
// years: 00-49 -> 20xx, 50-99 -> 19xx). False when the text is no valid date.
bool parseGermanDate(const QString& text, db::Date& out);

}  // namespace ymo::ui
