#include "client/belege/BelegeWindows.h"

#include "client/belege/TfrAbrechnungsErfassung.h"
#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"

namespace ymo::client::belege {

void RegisterBelegeWindows(TfrMain& main, Tdm1& dm) {
    main.setOpener(MainAction::acAbrechnungsErfassung, [&main, &dm] {
        main.factory().showSingle<TfrAbrechnungsErfassung>(
            [&main, &dm] { return new TfrAbrechnungsErfassung(dm, &main); });
    });
}

}  // namespace ymo::client::belege
