#pragma once

// An analysis backend with a small recording for the QML tests: published as the
// context property "analysisBackend", and "analysisFixture" loads the recording.

#include "../unit/analysis/AnalysisFixture.h"

#include "analysis/AnalysisBackend.h"
#include "backend/SystemBackend.h"

#include <QLocale>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

class AnalysisBackendFixture : public QObject {
    Q_OBJECT
public:
    void install(QQmlEngine& engine)
    {
        if (!backend)
            backend = std::make_unique<AnalysisBackend>();
        engine.rootContext()->setContextProperty(QStringLiteral("analysisBackend"), backend.get());
        engine.rootContext()->setContextProperty(QStringLiteral("analysisFixture"), this);
    }
    // The backends go before the application object.
    void release()
    {
        backend.reset();
        SystemBackend::instance().getAnalysisBackend()->reset();
    }

    // Writes and loads the recording; true once the load has ended with a file.
    Q_INVOKABLE bool loadRecording()
    {
        using namespace analysisfixture;
        registerHelmet();
        Options options;
        options.samples = 10000;
        const QString path = dir.filePath(QStringLiteral("qml_raw.fif"));
        return dir.isValid() && writeRecording(path, options, makeData(options)) && loadAndWait(*backend, path, false)
            && backend->fileLoaded();
    }

    // Loads a recording of the given length (1000 Hz) into the system backend's own
    // analysis backend, the one the analysis window binds to. Its ten trigger pulses
    // are spread evenly over the recording. Returns the file's path, empty on failure.
    Q_INVOKABLE QString loadSystemRecording(double seconds, const QString& name = QStringLiteral("window_raw.fif"))
    {
        using namespace analysisfixture;
        registerHelmet();
        Options options;
        options.samples = static_cast<int>(seconds * options.sfreq + 0.5);
        const QString path = dir.filePath(name);
        AnalysisBackend& target = *SystemBackend::instance().getAnalysisBackend();
        if (!dir.isValid() || !writeRecording(path, options, makeData(options)) || !loadAndWait(target, path, false)
            || !waitIdle(target) || !target.fileLoaded())
            return {};
        return path;
    }

    // As loadSystemRecording, with trig1 high on every other sample: half as many
    // trigger pulses as samples, for a trigger detector on trig1 to find.
    Q_INVOKABLE QString loadSystemRecordingWithDenseTrigger(double seconds)
    {
        using namespace analysisfixture;
        registerHelmet();
        Options options;
        options.samples = static_cast<int>(seconds * options.sfreq + 0.5);
        Eigen::MatrixXd data = makeData(options);
        for (int k = 0; k < options.samples; ++k)
            data(kTrig1, k) = k % 2 == 1 ? 1.0 : 0.0;
        const QString path = dir.filePath(QStringLiteral("dense_trigger_raw.fif"));
        AnalysisBackend& target = *SystemBackend::instance().getAnalysisBackend();
        if (!dir.isValid() || !writeRecording(path, options, data) || !loadAndWait(target, path, false)
            || !waitIdle(target) || !target.fileLoaded())
            return {};
        return path;
    }

    // As loadSystemRecording, with `extra` more magnetometer channels after the
    // fixture's own (named "x00000" on, the first of them `oddName`), as a file
    // may name thousands; 0.2 s long, so the data stay small.
    Q_INVOKABLE QString loadSystemRecordingWithManyChannels(int extra, const QString& oddName)
    {
        using namespace analysisfixture;
        registerHelmet();
        Options options;
        options.samples = 200;
        FIFFLIB::FiffInfo info = makeInfo(options);
        for (int c = 0; c < extra; ++c) {
            FIFFLIB::FiffChInfo ch = info.chs.front();
            ch.scanNo = info.nchan + 1;
            ch.logNo = info.nchan + 1;
            ch.ch_name = c == 0 ? oddName : QStringLiteral("x%1").arg(c, 5, 10, QLatin1Char('0'));
            info.chs.push_back(ch);
            info.ch_names.push_back(ch.ch_name);
            ++info.nchan;
            FIFFLIB::FiffChannelExtra channelExtra = info.extension.channels.front();
            channelExtra.sensorNum = -1;
            channelExtra.location.clear();
            info.extension.channels.push_back(channelExtra);
        }
        Eigen::MatrixXd data = Eigen::MatrixXd::Zero(info.nchan, options.samples);
        data.topRows(kChannels) = makeData(options);
        for (int c = kChannels; c < info.nchan; ++c)
            for (int k = 0; k < options.samples; ++k)
                data(c, k) = 1e-12 * std::sin(2 * M_PI * 5 * k / options.sfreq);
        const QString path = dir.filePath(QStringLiteral("many_channels_raw.fif"));
        AnalysisBackend& target = *SystemBackend::instance().getAnalysisBackend();
        if (!dir.isValid() || !writeRecording(path, info, data) || !loadAndWait(target, path, false)
            || !waitIdle(target) || !target.fileLoaded())
            return {};
        return path;
    }

    // Drops the system backend's recording, as leaving analysis mode does.
    Q_INVOKABLE void resetSystemBackend() { SystemBackend::instance().getAnalysisBackend()->reset(); }

    // Waits for the system backend's background work (filtering, HFC) to end.
    Q_INVOKABLE bool waitSystemIdle() { return analysisfixture::waitIdle(*SystemBackend::instance().getAnalysisBackend()); }

    // The process-wide default locale, for number fields under a comma locale.
    Q_INVOKABLE void setDefaultLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }

private:
    QTemporaryDir dir;
    std::unique_ptr<AnalysisBackend> backend;
};
