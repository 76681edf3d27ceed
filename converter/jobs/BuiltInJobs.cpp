#include "converter/jobs/JobAzv.h"
#include "converter/jobs/JobCamt.h"
#include "converter/jobs/JobCsv.h"
#include "converter/jobs/JobDta.h"
#include "converter/jobs/JobKonvert.h"
#include "converter/jobs/JobRoutines.h"
#include "converter/jobs/JobXmlLesen.h"
#include "converter/jobs/JobZka.h"
#include "converter/jobs/Mandates.h"
#include "converter/jobs/PainWriterEntry.h"

namespace ymo::converter {

void RegisterBuiltInJobs(JobRoutines& routines) {
    // Each job registers its routines here as it is built; until then the main
    // routine reports it as not available.
    RegisterKonvertJob(routines);
    RegisterZkaJob(routines);
    RegisterCamtJob(routines);
    RegisterCsvJob(routines);
    RegisterDtaJob(routines);
    RegisterAzvJob(routines);
    RegisterXmlLesenJob(routines);
    RegisterMandateStore(routines);
    RegisterPainWriterEntry(routines);
}

}  // namespace ymo::converter
