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
    double* in = static_cast<double*>(fftw_malloc(sizeof(double) * n));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
    fftw_plan plan = nullptr;
    if (in && out)
        plan = fftw_plan_dft_r2c_1d(n, in, out, plannerFlags());
    fftw_free(in);
    fftw_free(out);
    if (plan)
        cache.emplace(n, plan);
    return plan;
}

unsigned plannerFlags()
{
    return FFTW_ESTIMATE;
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
