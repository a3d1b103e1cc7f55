#include "data/FftwPlans.h"

#include <map>
#include <mutex>
#include <new>

namespace fftw {

namespace {

std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

std::map<int, fftw_plan>& plans()
{
    static std::map<int, fftw_plan> p;
    return p;
}

} // namespace

fftw_plan realForwardPlan(int n)
{
    if (n < 2)
        return nullptr;
    std::lock_guard lock(plannerMutex());
    auto& cache = plans();
    if (auto it = cache.find(n); it != cache.end())
        return it->second;
    // Scratch arrays as aligned as the users' buffers, so that every user may
    // execute the plan on its own.
    double* in = allocReal(static_cast<std::size_t>(n));
    fftw_complex* out = allocComplex(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = nullptr;
    if (in && out) {
        fftw_set_timelimit(kPlanningSeconds);
        plan = fftw_plan_dft_r2c_1d(n, in, out, plannerFlags(n));
        fftw_set_timelimit(FFTW_NO_TIMELIMIT);
    }
    release(in);
    release(out);
    if (plan)
        cache.emplace(n, plan);
    return plan;
}

unsigned plannerFlags(int n)
{
    return n <= kMeasuredUpTo ? FFTW_MEASURE : FFTW_ESTIMATE;
}

fftw_plan plainPlan(int n, double* in, fftw_complex* out, unsigned flags)
{
    std::lock_guard lock(plannerMutex());
    return fftw_plan_dft_r2c_1d(n, in, out, flags);
}

void destroyPlan(fftw_plan plan)
{
    if (!plan)
        return;
    std::lock_guard lock(plannerMutex());
    fftw_destroy_plan(plan);
}

// Buffers of whole cache lines from a cache line boundary (fftw_malloc gives
// 32 bytes): the frame loops' AVX-512 accesses never straddle two lines, and
// FFTW sees the alignment its SIMD plans need. No FFTW call: no lock.
namespace {

void* allocLines(std::size_t bytes)
{
    const std::size_t rounded = (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    return ::operator new(rounded, std::align_val_t{kBufferAlignment}, std::nothrow);
}

} // namespace

double* allocReal(std::size_t count)
{
    return static_cast<double*>(allocLines(sizeof(double) * count));
}

fftw_complex* allocComplex(std::size_t count)
{
    return static_cast<fftw_complex*>(allocLines(sizeof(fftw_complex) * count));
}

void release(void* buffer)
{
    ::operator delete(buffer, std::align_val_t{kBufferAlignment});
}

} // namespace fftw
