#include "converter/jobs/JobRoutines.h"

namespace ymo::converter {

void RegisterBuiltInJobs(JobRoutines&) {
    // Each job registers its routines here as it is built; until then the main
    // routine reports it as not available.
}

}  // namespace ymo::converter
