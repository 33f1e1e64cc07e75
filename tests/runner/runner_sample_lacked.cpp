/*
 * Gives the lacked DLL the one function its importer calls.
 */
#include "runner_sample_lacked.h"

// The 7 must match what WouldPass expects.
int RunnerSampleLacked() {
  return 7;
}
