#pragma once

// A stand-in for a spectrum host in QML tests (context property "spectrumHost"):
// hands out channel lists as the backends do and feeds an FFTGraph flat spectra
// through real engines.

#include "graphs/FFTGraph.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariant>

#include <cmath>
#include <memory>
#include <vector>

class SpectrumHostFixture : public QObject {
    Q_OBJECT
public:
    void install(QQmlEngine& engine) { engine.rootContext()->setContextProperty(QStringLiteral("spectrumHost"), this); }

    // Channels "s0" ... with sensor numbers 10, 11, ...
    Q_INVOKABLE QVariant channelList(int count) const
    {
        GraphChannelList list;
        for (int k = 0; k < count; ++k)
            list.append(GraphChannel{QStringLiteral("s%1").arg(k), 10 + k, false});
        return QVariant::fromValue(list);
    }

    // Engine `index` of the graph reads `level` at every point (1000 Hz, N = 64, Boxcar).
    Q_INVOKABLE void feedFlat(QObject* graph, int index, double level)
    {
        auto* g = qobject_cast<FFTGraph*>(graph);
        if (!g)
            return;
        auto engine = std::make_shared<OrFFT>(1000.0);
        engine->init(64, 5, 1, true);
        engine->start();
        g->addNewFFT(static_cast<uint>(index), engine);
        std::vector<double> x(64, 0.0);
        for (int k = 1; k < 32; ++k)
            for (int i = 0; i < 64; ++i)
                x[i] += level * std::cos(2.0 * M_PI * k * i / 64.0 + 0.7 * k);
        for (int i = 0; i < 64; ++i)
            x[i] += (i % 2 ? -level : level);
        engine->addSamples(x.data(), 64);
        engines.push_back(engine);
    }

private:
    std::vector<OrFFTPointer> engines;
};
