#pragma once
// The change stamp of replicated rows. Editors do not set the upload columns
// themselves: just before a row is posted the stamp looks whether a real field
// differs from its value before the edit and, if so, marks the row for the next
// upload with the time and the installation's long name.

#include <string>
#include <vector>

#include "platform/db/Dataset.h"
#include "platform/db/Value.h"

namespace ymo::client {

// Columns that the comparison skips: the stamp's own and the transfer id. Names are
// compared without regard to case.
bool IsIgnoredStampField(const std::vector<std::string>& ignoreFields, const std::string& name);

// Stamps the row of `ds` that is being edited or inserted when one field outside
// `ignoreFields` differs from its old value (NULL equals NULL, NULL differs from any
// value; a row being inserted has NULL as every old value): GEAENDERTAM = now,
// GEAENDERTVON = who, UEBERTRAGEN = 1. Returns true when stamped. A dataset in browse
// state is not touched. A dataset without the three columns raises the dataset
// layer's error as soon as a change is found.
bool StampIfChanged(db::Dataset& ds, const std::vector<std::string>& ignoreFields,
                    const db::Timestamp& now, const std::string& who);

}  // namespace ymo::client
