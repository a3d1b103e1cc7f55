#pragma once

// The events of the loaded recording: the detector list, the onsets the enabled
// detectors find in the working data, and the operator's manual additions and
// removals on top of them. GUI thread only; a detection run spreads its scans
// over Qt's pool and returns when they are done.

#include "analysis/EventModel.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <set>
#include <string>

struct SessionRestore;

namespace analysis {

class Recording;

class EventDetection : public QObject {
    Q_OBJECT
public:
    explicit EventDetection(const Recording& recording, QObject* parent = nullptr);

    EventModelBase& detectors() { return model; }
    const EventModelBase& detectors() const { return model; }

    // The event samples, ascending.
    const std::set<uint32_t>& samples() const { return eventSamples; }
    const std::set<uint32_t>& added() const { return manualAdded; }
    const std::set<uint32_t>& removed() const { return manualRemoved; }
    uint32_t count() const { return publishedCount; }
    // Whether a detection run is under way (its count updates refresh nothing).
    bool detecting() const { return detectionRunning; }

    // Runs every enabled detector over the working data, then applies the manual
    // changes.
    void detect();
    // Drops the manual changes and the detectors, then detects.
    void clearAll();
    // Forgets everything; announce() then tells the views.
    void clear();
    void announce();
    // The detectors and manual changes a sidecar holds (it has an "events" key).
    void restore(const SessionRestore& restore, const std::string& sidecarText);

    enum class Change {
        None,      // the time is not a sample of the recording
        Manual,    // only the manual record changed
        Events,    // the event set changed
    };
    Change addAt(double timeSec);
    // True when an event was removed.
    bool removeAt(double timeSec);

    // The stimulus channels a detector of `type` may read.
    QStringList channelsFor(EventType type) const;
    // The type names some stimulus channel of the recording serves.
    QStringList availableTypes() const;

    QList<double> times() const;
    QList<double> timesBetween(double start, double end) const;
    QList<double> markerTimes(double start, double end, int columns) const;

Q_SIGNALS:
    void countChanged();
    void timesChanged();

private:
    void publishCount(uint32_t count);

    const Recording& recording;
    EventModelBase model;
    std::set<uint32_t> eventSamples;
    std::set<uint32_t> manualAdded;
    std::set<uint32_t> manualRemoved;
    uint32_t publishedCount = 0;
    bool detectionRunning = false;
};

} // namespace analysis
