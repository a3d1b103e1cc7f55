#pragma once

// One channel of a spectrum display and the list of them. QML holds the list as
// an opaque value and hands it back unchanged to the spectrum graph.

#include <QList>
#include <QMetaType>
#include <QString>

struct GraphChannel {
    QString name;
    int sensorNum = -1; // -1: the channel belongs to no sensor
    bool bad = false;
};

using GraphChannelList = QList<GraphChannel>;

Q_DECLARE_METATYPE(GraphChannel)
Q_DECLARE_METATYPE(GraphChannelList)
