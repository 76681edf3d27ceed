#pragma once
// Posting a page's row together with what has to follow it, as one unit of work.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

inline bool editiertOderNeu(const db::Dataset& ds) {
    return ds.state() == db::DatasetState::Edit || ds.state() == db::DatasetState::Insert;
}

// Posts the row being edited (through `post`, the window's data source, when
// given) and runs `danach` in the same transaction. A refusal before the write keeps
// the row in edit state; a failure after it shows the stored rows again, since
// nothing of the post was kept.
inline void PostMitFolgen(db::Connection& c, db::Dataset& ds, const std::function<void()>& post,
                          const std::function<void()>& danach = {}) {
    if (!editiertOderNeu(ds))
        return;
    bool gepostet = false;
    try {
        db::Transaction t(c);
        post ? post() : ds.post();
        gepostet = true;
        if (danach)
            danach();
        t.commit();
    } catch (...) {
        if (gepostet && !editiertOderNeu(ds))
            ds.refresh();
        throw;
    }
}

// Puts the current row into edit state, sets the fields and posts it in one
// transaction; on any failure the edit is cancelled, so the page shows what is stored.
inline void SetzeUndPoste(db::Connection& c, db::Dataset& ds,
                          const std::vector<std::pair<std::string, db::Value>>& werte) {
    ds.edit();
    try {
        for (const auto& [feld, wert] : werte)
            ds.setValue(feld, wert);
        PostMitFolgen(c, ds, {});
    } catch (...) {
        if (editiertOderNeu(ds))
            ds.cancel();
        throw;
    }
}

}  // namespace ymo::client::members
