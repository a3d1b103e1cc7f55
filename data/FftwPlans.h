#pragma once

// FFTW's planner is not thread-safe: every FFTW call except the execution of a
// plan goes through here, under one process-wide lock. Real-to-complex plans
// are made once per length (out of place) and shared; each user executes the
// shared plan on its own buffers from allocReal and allocComplex. Lengths up
// to kMeasuredUpTo are planned by measurement (on scratch arrays, which
// FFTW_MEASURE overwrites), within kPlanningSeconds; longer ones, whose
// measurement would take seconds, are estimated.

#include <fftw3.h>

#include <cstddef>

namespace fftw {

// The shared r2c plan for length n, or nullptr when FFTW cannot make one.
// Never destroyed: plans live as long as the process.
fftw_plan realForwardPlan(int n);

constexpr int kMeasuredUpTo = 1 << 14;
constexpr double kPlanningSeconds = 0.3;

// The flags the shared plan of length n is made with.
unsigned plannerFlags(int n);

// A plan of its own for length n on the given arrays, under the planner lock;
// for measuring against the shared one. Destroyed with destroyPlan.
fftw_plan plainPlan(int n, double* in, fftw_complex* out, unsigned flags);
void destroyPlan(fftw_plan plan);

// Buffers aligned to kBufferAlignment; nullptr on failure. Freed with release.
constexpr std::size_t kBufferAlignment = 64;
double* allocReal(std::size_t count);
fftw_complex* allocComplex(std::size_t count);
void release(void* buffer);

} // namespace fftw
