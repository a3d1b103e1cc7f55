/*
 * Plays the source side of a spectrum pane: it creates one FFT engine per channel name, announces
 * each with newFFTConfig, and has a worker thread push a synthetic sine into them. prepareFFT
 * builds the engines and must come first; offline it also starts them, while live they wait for
 * loadFFT, and the last index starts the feed. Changed settings go through reapply, which stops
 * the feed, initialises the engines again and restarts it. The worker uses copies of the engine
 * list and signal values, so m_stop is the one member both threads touch.
 */
#pragma once

// A spectrum host for the pane's QML tests (VantrelTest.SpectrumTestHost): offers
// the members a window's view and the analysis backend offer the pane, records
// every call in `calls`, and feeds its real engines a known sine on a worker
// thread. `live` picks the live behaviour (engines started one by one through
// loadFFT, fed continuously) or the offline one (all engines started and fed a
// whole recording at the end of prepareFFT).

#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SpectrumTestHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool live MEMBER m_live NOTIFY isLiveFFTChanged)
    Q_PROPERTY(bool isLiveFFT READ isLiveFFT NOTIFY isLiveFFTChanged)
    Q_PROPERTY(double samplingFrequency MEMBER m_fs)
    Q_PROPERTY(double sineHz MEMBER m_sineHz)
    Q_PROPERTY(double amplitude MEMBER m_amplitude)
    Q_PROPERTY(bool refuseSettings MEMBER m_refuse)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(int engineCount READ engineCount NOTIFY callsChanged)
public:
    explicit SpectrumTestHost(QObject* parent = nullptr) : QObject(parent)
    {
        m_names = {QStringLiteral("ch0"), QStringLiteral("ch1"), QStringLiteral("ch2")};
        m_sensors = {12, 13, 14};
    }
    // The worker reads m_stop through this object, and destroying a std::thread that is still
    // joinable ends the process, so the feed is joined before the members go.
    ~SpectrumTestHost() override { stopFeeding(); }

    bool isLiveFFT() const { return m_live; }
    QStringList calls() const { return m_calls; }
    int engineCount() const { return static_cast<int>(m_engines.size()); }

    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        Q_EMIT callsChanged();
    }

    // A new channel set, announced as the hosts announce one.
    Q_INVOKABLE void setChannels(const QStringList& names, const QList<int>& sensors)
    {
        // Both lists are replaced before the signal, so a handler that calls getFFTChannels gets
        // matching names and sensors. The engines stay as they are until the next prepareFFT.
        m_names = names;
        m_sensors = sensors;
        Q_EMIT activeChannelsChanged();
    }
    // New display names for the same channels.
    Q_INVOKABLE void rename(const QStringList& names)
    {
        m_names = names;
        Q_EMIT fftChannelNamesChanged();
    }
    // The window size engine `index` runs with (0 when it has none).
    Q_INVOKABLE int engineWindowSize(int index) const
    {
        return index >= 0 && index < engineCount() ? m_engines[static_cast<size_t>(index)]->getWindowSize() : 0;
    }

    // ---- members FFTWidget.qml invokes ----
    Q_INVOKABLE float getSamplingFrequency()
    {
        record(QStringLiteral("getSamplingFrequency"));
        return static_cast<float>(m_fs);
    }
    Q_INVOKABLE GraphChannelList getFFTChannels()
    {
        record(QStringLiteral("getFFTChannels"));
        GraphChannelList list;
        // A name without a sensor number gets 0, so the two lists may differ in length.
        for (int i = 0; i < m_names.size(); ++i)
            list.append(GraphChannel{m_names[i], i < m_sensors.size() ? m_sensors[i] : 0, false});
        return list;
    }
    Q_INVOKABLE QStringList fftChannelNames()
    {
        record(QStringLiteral("fftChannelNames"));
        return m_names;
    }
    Q_INVOKABLE void prepareFFT()
    {
        record(QStringLiteral("prepareFFT"));
        // The worker holds its own pointers to the old engines; joining it first ends their feed
        // before new ones are announced.
        stopFeeding();
        m_engines.clear();
        for (int i = 0; i < m_names.size(); ++i) {
            auto engine = std::make_shared<OrFFT>(m_fs);
            m_engines.push_back(engine);
            // Recorded after the push, so engineCount, which shares the callsChanged signal,
            // already includes this engine.
            record(QStringLiteral("newFFTConfig %1").arg(i));
            Q_EMIT newFFTConfig(static_cast<uint>(i), engine);
        }
        if (!m_live) {
            for (auto& engine : m_engines) {
                engine->init(static_cast<unsigned>(m_windowSize), m_windowing, m_averages, true);
                engine->start();
            }
            startFeeding();
        }
    }
    Q_INVOKABLE void loadFFT(uint index)
    {
        record(QStringLiteral("loadFFT %1").arg(index));
        if (!m_live || index >= m_engines.size())
            return;
        auto& engine = m_engines[index];
        engine->init(static_cast<unsigned>(m_windowSize), m_windowing, m_averages, false);
        engine->start();
        // Only the highest index starts the feed: with three channels, loadFFT 2 does, whatever
        // was loaded before. Called from inside a newFFTConfig handler, each new engine is the
        // last at that moment, so the feed restarts with the longer list.
        if (index + 1 == m_engines.size())
            startFeeding();
    }
    Q_INVOKABLE bool setFFTWindowSize(int size)
    {
        record(QStringLiteral("setFFTWindowSize %1").arg(size));
        // The current size is accepted even with refuseSettings on, and the engines are not
        // restarted.
        if (size == m_windowSize)
            return true;
        if (m_refuse)
            return false;
        m_windowSize = size;
        reapply();
        return true;
    }
    Q_INVOKABLE void setFFTWindowing(int window)
    {
        record(QStringLiteral("setFFTWindowing %1").arg(window));
        // Values outside 0 to 5 are recorded but otherwise ignored; refuseSettings has no effect
        // here.
        if (window < 0 || window >= 6)
            return;
        m_windowing = window;
        reapply();
    }
    Q_INVOKABLE bool setFFTNumAverages(int num)
    {
        record(QStringLiteral("setFFTNumAverages %1").arg(num));
        if (num == m_averages)
            return true;
        if (m_refuse)
            return false;
        m_averages = num;
        reapply();
        return true;
    }
    Q_INVOKABLE void shutdownFFT()
    {
        record(QStringLiteral("shutdownFFT"));
        stopFeeding();
        for (auto& engine : m_engines)
            engine->setShutdownFlag(true);
        m_engines.clear();
    }

Q_SIGNALS:
    void isLiveFFTChanged();
    void callsChanged();
    void newFFTConfig(uint index, OrFFTPointer fft);
    void fftChannelNamesChanged();
    void activeChannelsChanged();

private:
    void record(const QString& call)
    {
        m_calls.append(call);
        Q_EMIT callsChanged();
    }

    void reapply()
    {
        // Without engines the new value is just stored, for prepareFFT or loadFFT to use.
        if (m_engines.empty())
            return;
        // No samples may arrive while an engine is being initialised, so the worker is joined
        // first.
        stopFeeding();
        for (auto& engine : m_engines) {
            engine->init(static_cast<unsigned>(m_windowSize), m_windowing, m_averages, !m_live);
            engine->start();
        }
        startFeeding();
    }

    // Live: one window of sine per engine every 20 ms until stopped. Offline:
    // eight windows at once, the whole "recording".
    void startFeeding()
    {
        // Joining the old worker before m_stop is cleared keeps it from missing its stop request;
        // assigning over a joinable thread would also end the process.
        stopFeeding();
        m_stop = false;
        auto engines = m_engines;
        const double fs = m_fs, f = m_sineHz, a = m_amplitude;
        const int n = m_windowSize;
        const bool live = m_live;
        m_worker = std::thread([this, engines, fs, f, a, n, live] {
            std::vector<double> block(static_cast<size_t>(n));
            long long t = 0;
            const auto fill = [&] {
                for (int i = 0; i < n; ++i)
                    block[static_cast<size_t>(i)] = a * std::sin(2.0 * M_PI * f * static_cast<double>(t + i) / fs);
                // The sample count runs on across blocks to keep the sine continuous: 1024 samples
                // of 40 Hz at 1000 Hz are 40.96 periods, so restarting at zero would make a jump.
                t += n;
            };
            if (!live) {
                std::vector<double> all;
                // With the default window this is 8 * 1024 = 8192 samples, or 8.192 s at 1000 Hz.
                // m_stop is not checked here, so stopFeeding waits for the whole delivery.
                for (int k = 0; k < 8; ++k) {
                    fill();
                    all.insert(all.end(), block.begin(), block.end());
                }
                for (const auto& engine : engines)
                    engine->addSamples(all.data(), static_cast<int>(all.size()));
                return;
            }
            while (!m_stop.load()) {
                fill();
                for (const auto& engine : engines)
                    engine->addSampleBlock(block.data(), block.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void stopFeeding()
    {
        m_stop = true;
        // Does nothing when no worker runs, so repeated calls are fine; a live worker may first
        // finish its 20 ms sleep.
        if (m_worker.joinable())
            m_worker.join();
    }

    bool m_live = true;
    double m_fs = 1000.0;
    double m_sineHz = 40.0;
    double m_amplitude = 1e-12;
    bool m_refuse = false;
    int m_windowSize = 1024;
    int m_windowing = 0;
    int m_averages = 10;
    QStringList m_names;
    QList<int> m_sensors;
    QStringList m_calls;
    std::vector<OrFFTPointer> m_engines;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
};
