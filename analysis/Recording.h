#pragma once

// The loaded recording: its reader, raw matrix and the working matrix the views,
// spectra, events and epochs read, plus the filtered copy written beside it.
// GUI thread only. The raw matrix is immutable once loaded; the working matrix is
// an immutable snapshot replaced as a whole, so a task reading it never sees it
// change.

#include "vantrel/fiff/FiffReader.h"

#include <Eigen/Core>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BadSensors;

namespace analysis {

struct LoadResult;
struct JobResult;

class Recording {
public:
    // Takes the reader and matrices of a finished load.
    void adopt(LoadResult& result);
    // Replaces the working matrix with a job's result.
    void replaceWorking(const JobResult& result);
    // Forgets the recording.
    void clear();

    bool loaded() const { return fileReader.isLoaded(); }
    const FiffReader& reader() const { return fileReader; }
    const QString& path() const { return loadedPath; }
    const std::shared_ptr<const Eigen::MatrixXd>& raw() const { return rawData; }
    // The working data (may be null).
    const std::shared_ptr<const Eigen::MatrixXd>& working() const { return workingData; }

    // 0 unless loaded.
    double samplingFrequency() const;
    // Samples of the working data, 0 without.
    int64_t sampleCount() const;
    // Seconds, 0 unless loaded.
    double length() const;
    int channelCount() const;
    // The sensor of the data channel called `channel`, -1 for none.
    int sensorNumberOf(const QString& channel) const;
    // Rows of the HFC-usable channels: bz/by data channels with a helmet location
    // whose sensor is not bad, ascending.
    std::vector<int> hfcChannelIndices(const BadSensors& bads) const;
    // The folder a sidecar of the recording at `filepath` is reached through:
    // this recording's, held since its load, wherever its path leads now; none
    // for any other, whose folder is then opened once by its path.
    filesafe::SharedRoot folderFor(const QString& filepath) const;

    // The output name of the filtered copy of a recording.
    static QString filteredFileName(const QString& recordingPath);
    // Writes the working data beside the recording, its bad channels those
    // `markedBad` names; "" when written, else the operator's line. Loaded only.
    QString writeFilteredCopy(const std::function<bool(const QString&)>& markedBad) const;

private:
    FiffReader fileReader;
    QString loadedPath;
    std::shared_ptr<const Eigen::MatrixXd> rawData;
    std::shared_ptr<const Eigen::MatrixXd> workingData;
    float infoHighpass = 0.0f;  // limits of the filters that produced the working data
    float infoLowpass = 0.0f;
};

} // namespace analysis
