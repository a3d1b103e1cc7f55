#pragma once

// Values of the types that cross the QML boundary, handed to QML tests and taken
// back: a channel chooser and a scaling model reached as object properties (as a
// graph item offers them), channel lists, number lists and spectrum pointers.

#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"
#include "models/AvailableChannels.h"
#include "models/ScalingModel.h"

#include <QList>
#include <QObject>
#include <QPointF>

class BoundaryFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(AvailableChannels* availableChannels READ availableChannels CONSTANT)
    Q_PROPERTY(ScalingModel* scalingModel READ scalingModel CONSTANT)

public:
    AvailableChannels* availableChannels() { return &channels; }
    ScalingModel* scalingModel() { return &scaling; }

    // a, b, c of type bz and x of type by, all selected in name order.
    Q_INVOKABLE void fillChannels()
    {
        ChannelMap map;
        for (const char* n : {"a", "b", "c"})
            map[n] = ChannelEntry{"bz", false, {}, -1};
        map["x"] = ChannelEntry{"by", false, {}, -1};
        channels.setChannels(map);
        channels.setSelectedChannels({"a", "b", "c"});
        scaling.addDataType("bz");
    }
    Q_INVOKABLE GraphChannelList graphChannels() const { return {{"a", 1, false}, {"b", 2, true}}; }
    Q_INVOKABLE int channelCount(GraphChannelList list) const { return static_cast<int>(list.size()); }
    Q_INVOKABLE QString channelName(GraphChannelList list, int i) const { return list.value(i).name; }
    Q_INVOKABLE QString doublesType(QList<double> values) const
    {
        return QStringLiteral("%1:%2").arg(QMetaType::fromType<QList<double>>().name()).arg(values.size());
    }
    Q_INVOKABLE int pointCount(QList<QPointF> points) const { return static_cast<int>(points.size()); }
    Q_INVOKABLE OrFFTPointer nullFFT() const { return {}; }
    Q_INVOKABLE bool isNullFFT(OrFFTPointer fft) const { return !fft; }

private:
    AvailableChannels channels;
    ScalingModel scaling;
};
