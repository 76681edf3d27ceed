#include "client/core/ChangeStamp.h"

#include "platform/text/Text.h"

namespace ymo::client {

bool IsIgnoredStampField(const std::vector<std::string>& ignoreFields, const std::string& name) {
    for (const std::string& f : ignoreFields)
        if (text::iequals(f, name))
            return true;
    return false;
}

bool StampIfChanged(db::Dataset& ds, const std::vector<std::string>& ignoreFields,
                    const db::Timestamp& now, const std::string& who) {
    const db::DatasetState state = ds.state();
    if (state != db::DatasetState::Edit && state != db::DatasetState::Insert)
        return false;
    const auto& fields = ds.fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (IsIgnoredStampField(ignoreFields, fields[i].name))
            continue;
        // The old value of a row being inserted is NULL, so every filled field counts.
        if (ds.oldValue(i) == ds.value(i))
            continue;
        ds.setValue("GEAENDERTAM", db::Value(now));
        ds.setValue("GEAENDERTVON", db::Value(who));
        ds.setValue("UEBERTRAGEN", db::Value(1));
        return true;
    }
    return false;
}

}  // namespace ymo::client
