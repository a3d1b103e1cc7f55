#pragma once

// Epochs of the working data around the event samples, the operator's exclusions,
// the average of the kept epochs and its topographic values. GUI thread only; the
// copying and summing are spread over Qt's pool and done when a call returns.

#include "analysis/SessionSidecar.h"

#include <Eigen/Core>

#include <QList>
#include <QObject>
#include <QPointF>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class EpochGraph;

namespace analysis {

class EventDetection;
class Recording;
class SensorModels;

class Epoching : public QObject {
    Q_OBJECT
public:
    Epoching(const Recording& recording, const SensorModels& sensors, const EventDetection& events,
             QObject* parent = nullptr);

    const SessionEpochParams& params() const { return epochParams; }
    bool paramsValid() const { return epochParams.postStimMs > 0; }
    const std::vector<Eigen::MatrixXd>& epochs() const { return epochList; }
    const std::set<uint32_t>& excludedSamples() const { return excludedEpochSamples; }
    int count() const { return static_cast<int>(epochList.size()); }
    int enabledCount() const;
    const Eigen::MatrixXd& average() const { return epochAverage; }

    // Cuts the epochs with these parameters (stored when valid). True when they
    // were cut, false when the parameters are invalid.
    bool run(int preStimMs, int postStimMs, bool baselineCorrection, int baselineStart, int baselineEnd);
    // Cuts them again with the stored parameters.
    bool rerun();
    bool isExcluded(int eventIdx) const;
    // True when the exclusion changed.
    bool setExcluded(int eventIdx, bool excluded);

    void loadIntoGraph(EpochGraph* graph, int eventIdx) const;
    void loadAverageIntoGraph(EpochGraph* graph) const;

    double topoRange() const { return range; }
    const QList<QPointF>& topoPositions() const { return positions; }
    QList<double> topoValuesAt(int sampleIdx) const;
    double marker() const { return markerSec; }
    void setMarker(double sec);

    // Forgets the epochs and parameters (the marker reports its return to 0).
    void clear();
    // The parameters and exclusions a sidecar holds (it has an "epoch" key).
    void restore(const SessionRestore& restore, const std::string& sidecarText);

Q_SIGNALS:
    void countChanged();
    void enabledCountChanged();
    void exclusionChanged(int eventIdx, bool excluded);
    void paramsChanged();
    void topoReadyChanged();
    void markerChanged();

private:
    void recomputeAverage();

    const Recording& recording;
    const SensorModels& sensors;
    const EventDetection& events;
    std::vector<Eigen::MatrixXd> epochList;
    std::vector<uint32_t> epochEventSamples;
    std::vector<bool> epochExcluded;
    std::set<uint32_t> excludedEpochSamples;
    SessionEpochParams epochParams;
    Eigen::MatrixXd epochAverage;
    double range = 0.0;
    QList<QPointF> positions;
    QList<int> topoRows;
    double markerSec = 0.0;
};

} // namespace analysis
