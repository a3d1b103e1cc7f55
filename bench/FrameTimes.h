// Frame times of a real window, and percentiles, for the benchmarks that draw.
#pragma once

#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace bench {

inline double percentile(std::vector<double> v, double p)
{
    // Taken before the sort, since size() - 1 would wrap round on an empty vector.
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest index without interpolating, so the result is a measured value: ten
    // values at p = 0.5 give 4.5 + 0.5 = 5, the sixth smallest.
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// The moments the window presents its frames while recording is on.
// frameSwapped comes on the render thread under the threaded render loop.
class FrameTimes {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameTimes(QQuickWindow* window)
    {
        // The direct connection stamps the time in the emitting thread; a queued one would add the
        // GUI thread's delay to it.
        connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            std::lock_guard lock(mutex);
            if (recording)
                times.push_back(Clock::now());
        }, Qt::DirectConnection);
    }
    ~FrameTimes() { QObject::disconnect(connection); }
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    void start()
    {
        std::lock_guard lock(mutex);
        // Without this, the pause since an earlier recording would count as one long interval.
        times.clear();
        recording = true;
    }
    void stop()
    {
        std::lock_guard lock(mutex);
        // The recorded times stay, so the figures can be read after stopping.
        recording = false;
    }

    std::size_t frames() const
    {
        std::lock_guard lock(mutex);
        return times.size();
    }
    std::vector<double> intervalsMs() const
    {
        std::lock_guard lock(mutex);
        std::vector<double> out;
        for (std::size_t i = 1; i < times.size(); ++i)
            out.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
        return out;
    }
    double perSecond() const
    {
        std::lock_guard lock(mutex);
        if (times.size() < 2)
            return 0.0;
        // Counts intervals, not frames: 61 frames spanning one second give 60.
        return static_cast<double>(times.size() - 1) / std::chrono::duration<double>(times.back() - times.front()).count();
    }

private:
    QMetaObject::Connection connection;
    // Mutable so that the const readers can lock it too; guards times and recording.
    mutable std::mutex mutex;
    std::vector<Clock::time_point> times;
    bool recording = false;
};

} // namespace bench
