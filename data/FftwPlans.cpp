#include "data/FftwPlans.h"

#include <map>
#include <mutex>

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

double* allocReal(std::size_t count)
{
    std::lock_guard lock(plannerMutex());
    return static_cast<double*>(fftw_malloc(sizeof(double) * count));
}

fftw_complex* allocComplex(std::size_t count)
{
    std::lock_guard lock(plannerMutex());
    return static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * count));
}

void release(void* buffer)
{
    if (!buffer)
        return;
    std::lock_guard lock(plannerMutex());
    fftw_free(buffer);
}

} // namespace fftw
