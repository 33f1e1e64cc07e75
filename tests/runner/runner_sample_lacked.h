#pragma once

// A DLL that the runner's sample imports and the sample's folder does not hold.

#ifdef RUNNER_SAMPLE_LACKED_BUILDING
#define RUNNER_SAMPLE_LACKED_API __declspec(dllexport)
#else
#define RUNNER_SAMPLE_LACKED_API __declspec(dllimport)
#endif

extern "C" RUNNER_SAMPLE_LACKED_API int RunnerSampleLacked();
