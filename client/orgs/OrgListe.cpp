/*
 * Builds and runs the filtered lists of clubs, districts and regions. filtern takes the search
 * boxes, lets BedingungFuer turn each filled one into a condition with its own parameter, and
 * appends these to the fixed query of the list's level. Positive numbers are searched in the
 * number column, other text in the name column. A filter already in force is not read again.
 * Vorbelegung derives starting values for the boxes from the licence, in the form filtern accepts.
 */
#include "client/orgs/OrgListe.h"

#include <cctype>

#include "client/core/Tdm1.h"

namespace ymo::client::orgs {

namespace {

struct Spalten {
    const char* nr;
    const char* name;
};

Spalten spaltenVon(OrgArt art) {
    switch (art) {
        case OrgArt::Verein:
            return {"v.VEREINNR", "v.VEREINNAME"};
        case OrgArt::Gau:
            return {"g.GAUNR", "g.GAUNAME"};
        case OrgArt::Bezirk:
            return {"b.BEZIRKNR", "b.BEZIRKNAME"};
    }
    return {"", ""};
}

// A positive whole number as typed (blanks around it allowed); 0 otherwise.
bool positiveZahl(const std::string& text, std::string& ziffern) {
    size_t a = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (a == std::string::npos)
        return false;
    std::string t = text.substr(a, e - a + 1);
    // Longer input is searched as a name; leading zeros count towards the ten characters.
    if (t.empty() || t.size() > 10)
        return false;
    // isdigit is undefined for negative values, which the bytes of an umlaut can be where char is
    // signed, hence the cast.
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    size_t z = t.find_first_not_of('0');
    if (z == std::string::npos)
        return false;  // 0 is no positive number: it is searched as a name
    // The search compares text, so leading zeros would prevent a match: "0012" becomes "12".
    ziffern = t.substr(z);
    return true;
}

// Indexed by OrgArt, so the order must match the enum. Each query ends inside its WHERE clause,
// ready for conditions starting with AND, and uses the aliases that spaltenVon names. A list joins
// only the levels above its own, so a club field does not fit the region query.
const char* kSelect[] = {
    // clubs with their district and region
    "SELECT v.VEREINID, v.VEREINNR, v.VEREINNAME, v.VEREINNAMEKURZ, v.STRASSE, v.PLZ, v.ORT, "
    "v.HOMEPAGE, v.GAUID, v.AUSBLENDEN, g.GAUNR, g.GAUNAME, b.BEZIRKID, b.BEZIRKNR, "
    "b.BEZIRKNAME FROM VEREINE v JOIN GAUE g ON g.GAUID = v.GAUID JOIN BEZIRKE b ON "
    "b.BEZIRKID = g.BEZIRKID WHERE v.VEREINID > 0",
    // districts with their region
    "SELECT g.GAUID, g.GAUNR, g.GAUNAME, g.STRASSE, g.PLZ, g.ORT, g.AUSBLENDEN, b.BEZIRKID, "
    "b.BEZIRKNR, b.BEZIRKNAME FROM GAUE g JOIN BEZIRKE b ON b.BEZIRKID = g.BEZIRKID WHERE "
    "g.GAUID > 0",
    // regions
    "SELECT b.BEZIRKID, b.BEZIRKNR, b.BEZIRKNAME, b.STRASSE, b.PLZ, b.ORT, b.AUSBLENDEN FROM "
    "BEZIRKE b WHERE b.BEZIRKID > 0",
};

}  // namespace

OrgBedingung BedingungFuer(const OrgSuchfeld& feld, const std::string& param) {
    if (feld.text.empty())
        return {};
    Spalten s = spaltenVon(feld.art);
    std::string ziffern;
    // The cast turns the number into text, so CONTAINING finds the digits anywhere: 12 matches 12,
    // 112 and 120.
    if (positiveZahl(feld.text, ziffern))
        return {std::string(" AND CAST(") + s.nr + " AS VARCHAR(11)) CONTAINING :" + param, param,
                db::Value(ziffern)};
    // CONTAINING ignores case and knows no wildcards: "%" and "_" are searched as typed.
    return {std::string(" AND ") + s.name + " CONTAINING :" + param, param, db::Value(feld.text)};
}

OrgListe::OrgListe(Tdm1& dm, OrgArt art)
    : dm_(dm), art_(art), qr_(std::make_unique<db::Dataset>(dm.FDConnection1())) {}

OrgListe::~OrgListe() = default;

bool OrgListe::filtern(const std::vector<OrgSuchfeld>& felder) {
    std::string sql = kSelect[static_cast<int>(art_)];
    std::vector<OrgBedingung> bed;
    std::string schluessel;
    int n = 0;
    for (const OrgSuchfeld& f : felder) {
        // n also counts empty boxes, so a parameter name depends only on the box's position: with
        // the first box empty, the second still uses F1.
        OrgBedingung b = BedingungFuer(f, "F" + std::to_string(n++));
        if (b.sql.empty())
            continue;
        sql += b.sql;
        schluessel += b.sql + '\x1f' + b.wert.asString() + '\x1e';
        bed.push_back(std::move(b));
    }
    // Skipping needs a completed read as well as an equal key, so a first call with empty boxes
    // still reads the whole list.
    if (gelesen_ && schluessel == inKraft_)
        return false;
    qr_->close();
    qr_->setSql(sql);
    for (const OrgBedingung& b : bed)
        qr_->setParam(b.param, b.wert);
    qr_->open();
    inKraft_ = schluessel;
    gelesen_ = true;
    ++lesungen_;
    return true;
}

std::vector<OrgSuchfeld> OrgListe::Vorbelegung(Tdm1& dm, OrgArt liste) {
    std::vector<OrgSuchfeld> r;
    switch (dm.LizenzTyp()) {
        case ltVerein:
            if (liste == OrgArt::Verein) {
                r.push_back({OrgArt::Gau, std::to_string(dm.getGauNrByGauID(dm.LizenzGauID()))});
                break;
            }
            // For the other lists a club licence is prefilled with its region, just like a
            // district licence.
            [[fallthrough]];
        case ltGau:
        case ltBezirk: {
            // The region's number, not its key: the box is matched against BEZIRKNR.
            int nr = 0;
            std::string name;
            int bezirkID = dm.LizenzBezirkID();
            // A licence without a region key finds its region through its district. If
            // getBezirkInfo then finds nothing, no box is prefilled.
            if (bezirkID <= 0 && dm.LizenzGauID() > 0)
                bezirkID = dm.getBezirkIdByGauID(dm.LizenzGauID());
            if (dm.getBezirkInfo(bezirkID, nr, name))
                r.push_back({OrgArt::Bezirk, std::to_string(nr)});
            break;
        }
        case ltDORV:
            break;
    }
    return r;
}

const char* OrgListe::LeerText(OrgArt art) {
    switch (art) {
        case OrgArt::Verein:
            return "<keine Vereine gefunden>";
        case OrgArt::Gau:
            return "<keine Gaue gefunden>";
        case OrgArt::Bezirk:
            return "<keine Bezirke gefunden>";
    }
    return "";
}

}  // namespace ymo::client::orgs
