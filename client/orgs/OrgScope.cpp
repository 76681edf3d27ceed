/*
 * Decides whether the installation may change a club, district or region by comparing ids on the
 * target's path with those of its own licence. PruefeBereich asks Bearbeitbar, which has PfadVon
 * look up the path and passes it to ImBereich. A false answer becomes an exception whose text
 * depends on the kind of organisation.
 */
#include "client/orgs/OrgScope.h"

#include "client/core/Tdm1.h"

namespace ymo::client::orgs {

namespace {
const char* textVon(OrgArt art) {
    switch (art) {
        case OrgArt::Verein:
            return kKeineBerechtigungVerein;
        case OrgArt::Gau:
            return kKeineBerechtigungGau;
        case OrgArt::Bezirk:
            return kKeineBerechtigungBezirk;
    }
    return "";
}
}  // namespace

KeineBerechtigung::KeineBerechtigung(OrgArt art) : std::runtime_error(textVon(art)) {}

bool ImBereich(TLizenzTyp level, const TLizenzRec& eigene, OrgArt art, const OrgPfad& ziel) {
    switch (level) {
        case ltDORV:
            return true;
        case ltBezirk:
            // Ids must be positive, or a target without a region (0) would match a licence whose
            // BezirkID is 0 too.
            return ziel.bezirkID > 0 && ziel.bezirkID == eigene.BezirkID;
        case ltGau:
            // A region lies above the district and is refused whatever its ids; a club in district
            // 5 needs GauID 5 in the licence.
            return art != OrgArt::Bezirk && ziel.gauID > 0 && ziel.gauID == eigene.GauID;
        case ltVerein:
            return art == OrgArt::Verein && ziel.vereinID > 0 && ziel.vereinID == eigene.VereinID;
    }
    return false;
}

OrgPfad PfadVon(Tdm1& dm, OrgArt art, int id) {
    OrgPfad p;
    switch (art) {
        case OrgArt::Verein:
            p.vereinID = id;
            p.gauID = dm.getGauIdByVereinID(id);
            p.bezirkID = dm.getBezirkIdByVereinID(id);
            break;
        case OrgArt::Gau:
            p.gauID = id;
            p.bezirkID = dm.getBezirkIdByGauID(id);
            break;
        case OrgArt::Bezirk:
            p.bezirkID = id;
            break;
    }
    return p;
}

bool Bearbeitbar(Tdm1& dm, OrgArt art, int id) {
    if (dm.LizenzTyp() == ltDORV)
        return true;
    return ImBereich(dm.LizenzTyp(), dm.LizenzRec(), art, PfadVon(dm, art, id));
}

void PruefeBereich(Tdm1& dm, OrgArt art, int id) {
    if (!Bearbeitbar(dm, art, id))
        throw KeineBerechtigung(art);
}

}  // namespace ymo::client::orgs
