// Spectrum engine cost per frame. The transform step as the engine runs it
// (the shared r2c plan executed on the engine's own buffers) against a bare
// fftw_execute of a plan of the same length and flags on the same frame;
// target: ratio <= 1.3 at every N. Printed besides: the whole frame (window,
// transform, amplitude, averaging), ns per addSample, numpy's rfft plus the
// amplitude, and a plan made with FFTW_MEASURE.
#include "PythonReference.h"

#include "data/FftwPlans.h"
#include "data/OrFFT.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double bestMicros(int frames, F&& frame)
{
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        for (int f = 0; f < frames; ++f)
            frame();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / frames);
    }
    return best;
}

nlohmann::json numpyReference(const std::vector<int>& sizes)
{
    const auto python = bench::referencePython();
    if (!std::filesystem::exists(python))
        return nullptr;
    const auto script = bench::referenceScript("rfft_reference.py");
    std::string command = "'" + python.string() + "' '" + script.string() + "'";
    for (int n : sizes)
        command += " " + std::to_string(n);
    return bench::jsonPrintedBy(command);
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const std::vector<int> sizes = smoke ? std::vector<int>{256, 1024} : std::vector<int>{256, 1024, 8192, 65536, 1 << 20};
    const nlohmann::json numpy = smoke ? nlohmann::json() : numpyReference(sizes);
    std::mt19937 rng(2);
    std::normal_distribution<double> noise;

    std::printf("spectra, Hann window (target: engine transform / bare fftw_execute <= 1.3)\n");
    std::printf("%8s %12s %12s %6s %12s %12s %12s %12s\n", "N", "engine us", "bare us", "ratio", "frame us",
                "ns/addSample", "numpy us", "MEASURE us");
    for (int n : sizes) {
        const int frames = std::max(3, (smoke ? (1 << 14) : (1 << 22)) / n);
        std::vector<double> signal(n);
        for (auto& x : signal)
            x = noise(rng);

        // The engine's transform step: the shared plan on its own buffers.
        fftw_plan shared = fftw::realForwardPlan(n);
        double* x = fftw::allocReal(n);
        fftw_complex* y = fftw::allocComplex(n / 2 + 1);
        std::copy(signal.begin(), signal.end(), x);
        const double engine = bestMicros(frames, [&] { fftw_execute_dft_r2c(shared, x, y); });

        // A bare plan of the same length and flags on its own arrays.
        double* bx = fftw::allocReal(n);
        fftw_complex* by = fftw::allocComplex(n / 2 + 1);
        fftw_plan bare = fftw_plan_dft_r2c_1d(n, bx, by, FFTW_ESTIMATE);
        std::copy(signal.begin(), signal.end(), bx);
        const double bareUs = bestMicros(frames, [&] { fftw_execute(bare); });

        double measureUs = -1;
        if (!smoke) {
            fftw_plan measured = fftw_plan_dft_r2c_1d(n, bx, by, FFTW_MEASURE);
            std::copy(signal.begin(), signal.end(), bx);
            measureUs = bestMicros(frames, [&] { fftw_execute(measured); });
            fftw_destroy_plan(measured);
        }
        fftw_destroy_plan(bare);
        fftw::release(x);
        fftw::release(y);
        fftw::release(bx);
        fftw::release(by);

        // Whole frames through the engine, and the per-sample live feed.
        OrFFT fft(5000);
        fft.init(n, 0, 10, false);
        fft.start();
        const double frameUs = bestMicros(frames, [&] { fft.addSamples(signal.data(), n); });
        const auto t0 = Clock::now();
        for (int f = 0; f < frames; ++f)
            for (double v : signal)
                fft.addSample(v);
        const double perSample = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (double(frames) * n);

        char numpyText[32] = "-";
        if (numpy.is_object() && numpy.contains(std::to_string(n)))
            std::snprintf(numpyText, sizeof numpyText, "%.2f", numpy.at(std::to_string(n)).get<double>());
        char measureText[32] = "-";
        if (measureUs >= 0)
            std::snprintf(measureText, sizeof measureText, "%.2f", measureUs);
        std::printf("%8d %12.2f %12.2f %6.2f %12.2f %12.2f %12s %12s %s\n", n, engine, bareUs, engine / bareUs, frameUs,
                    perSample, numpyText, measureText, engine / bareUs <= 1.3 ? "ok" : "OVER TARGET");
    }
    return 0;
}
