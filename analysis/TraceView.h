#pragma once

// The time-series view of the analysis window: which rows of the recording the
// shown channels are, the curves of a time window drawn from the envelope of the
// working data, and the display settings (channel spacing, grid height).
// GUI thread only.

#include "analysis/TraceEnvelope.h"
#include "graphs/GraphChannel.h"

#include <QObject>
#include <QStringList>

#include <vector>

namespace analysis {

class Recording;
class SensorModels;

class TraceView : public QObject {
    Q_OBJECT
public:
    TraceView(const Recording& recording, const SensorModels& sensors, QObject* parent = nullptr);

    // Re-reads the display settings from the application settings.
    void loadDisplaySettings();
    int graphSpacing() const { return spacing; }
    float majorGridHeight() const { return gridHeight; }
    // Stored in the application settings too.
    void setGraphSpacing(int value);
    void setMajorGridHeight(float value);

    // Takes the channels the channel list has selected as the shown ones.
    void showSelectedChannels();
    // No channel shown.
    void clear() { shownRows.clear(); }
    // The recording's row of each shown channel, -1 for one it lacks.
    const std::vector<int>& rows() const { return shownRows; }
    QStringList shownChannelNames() const;
    GraphChannelList shownChannels() const;

    // The curve of shown channel `graphIndex` over [min, max] seconds at `width`
    // points into `series` (a QXYSeries), then its colour.
    void updateSeries(QObject* series, int graphIndex, double min, double max, int width);
    // The colour of the curve: whether the channel's sensor is marked bad.
    void checkSeries(QObject* series, int graphIndex) const;

Q_SIGNALS:
    void graphSpacingChanged();
    void majorGridHeightChanged();

private:
    const Recording& recording;
    const SensorModels& sensors;
    std::vector<int> shownRows;
    TraceEnvelope envelope;  // block extremes of the shown channels of the working data
    int spacing = 1;
    float gridHeight = 100.0f;
};

} // namespace analysis
