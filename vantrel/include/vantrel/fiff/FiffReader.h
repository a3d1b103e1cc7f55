#pragma once
// Reads a raw FIFF recording (a split set from its first part): measurement info,
// the channel and sensor tables of this system's extension, and the samples.
// Input is untrusted: a malformed file gives false and an error text, never a crash.
// One thread at a time; throws nothing.

#include "vantrel/Export.h"
#include "vantrel/fiff/FiffInfo.h"
#include "vantrel/fiff/FiffRawData.h"

#include <Eigen/Core>

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace FIFFLIB::detail {
struct BufferEntry;
}

namespace filesafe {
class FileOps;
class Root;
using SharedRoot = std::shared_ptr<const Root>;
}

// A data (non-stimulus) channel of the file.
struct FiffDataChannel {
    QString name;
    int streamType = -1;
    int sensorNum = -1;
    std::string location; // helmet location name (UTF-8), empty when none
};

// A stimulus (FIFF kind 3) channel of the file.
struct FiffStimChannel {
    QString name;
    int streamType = 143;
};

// What a recording stores about one recorded sensor.
struct FiffSensorRecord {
    std::optional<QString> serial;
    QString position; // helmet location name
    std::optional<std::array<float, 3>> fields; // bx, by, bz compensation fields
};

class VANTREL_API FiffReader {
public:
    FiffReader();
    ~FiffReader();
    FiffReader(const FiffReader&);
    FiffReader& operator=(const FiffReader&);
    FiffReader(FiffReader&&) noexcept;
    FiffReader& operator=(FiffReader&&) noexcept;

    void clear();
    bool loadFile(const QString& path);
    // The same, every open and read of the set's files (also by getData)
    // through `ops`; empty: the system's.
    bool loadFile(const QString& path, std::shared_ptr<filesafe::FileOps> ops);

    bool isLoaded() const { return loaded_; }
    const QString& fileName() const { return fileName_; }
    // Absent before a successful load.
    const std::optional<FIFFLIB::FiffInfo>& info() const { return info_; }
    const FIFFLIB::FiffRawData& rawData() const { return raw_; }
    const QString& errorString() const { return error_; }
    const QStringList& warnings() const { return warnings_; }
    // The folder the loaded file was chosen in, as the load opened it and held
    // since: what is written beside the recording goes there, whatever its path
    // names later. Empty before a load.
    filesafe::SharedRoot heldFolder() const;
    // The permission bits every file of the loaded set has (0 before a load).
    mode_t permissionBits() const { return permissionBits_; }
    // The samples the set's data skips claim, which it holds no data for and
    // which read as zeros, and how many skips claim them (0 without).
    int64_t skippedSamples() const { return skippedSamples_; }
    int skipCount() const { return skipCount_; }

    const std::map<int, FiffDataChannel>& dataChannels() const { return dataChannels_; }
    // Ordered by name.
    const std::map<QString, FiffStimChannel>& stimChannelTable() const { return stimChannels_; }
    const std::map<int, FiffSensorRecord>& sensorRecords() const { return sensors_; }

    // How a loaded matrix is read afterwards: once, or through many times a
    // channel at a time (a row of a column-major matrix, one sample from each
    // column), where 2 MiB pages spare a TLB miss a sample and so repay even
    // a fault several times slower than their small pages'.
    enum class Reads { Once, ByChannelOften };

    // from/to: sample indices counted from the first sample, inclusive; (-1, -1) = all.
    // Samples the file's data skips claim read as zeros, and take memory only
    // once written.
    bool getData(Eigen::MatrixXd& data, Eigen::MatrixXd& times, int64_t from = -1, int64_t to = -1);
    // The same samples without their times (sample k of the range at k / sfreq s).
    bool getData(Eigen::MatrixXd& data, int64_t from, int64_t to, Reads reads = Reads::Once);

    QStringList badChannels() const;
    QStringList stimChannels() const;
    QStringList channelNames() const;
    int getSensorNumForChannel(const QString& name) const;
    int getIndexForChannelName(const QString& name) const;
    std::optional<QString> getSensorInfo(int sensor) const;
    bool helmetType(QString& type, QString& version) const;

    // Onsets on one row: columns k >= 1 with min <= v[k] <= max while v[k-1] is
    // outside; onsets closer than minSepMs to the last kept one are dropped.
    std::vector<int64_t> findEventsForChannelIdx(const Eigen::MatrixXd& data, int row, double min,
                                                 double max, int minSepMs) const;

private:
    struct Part;
    bool fail(const QString& text);

    bool loaded_ = false;
    QString fileName_;
    QString error_;
    QStringList warnings_;
    std::optional<FIFFLIB::FiffInfo> info_;
    FIFFLIB::FiffRawData raw_;
    std::map<int, FiffDataChannel> dataChannels_;
    std::map<QString, FiffStimChannel> stimChannels_;
    std::map<int, FiffSensorRecord> sensors_;
    std::vector<Part> parts_;
    filesafe::SharedRoot folder_;
    mode_t permissionBits_ = 0;
    int64_t skippedSamples_ = 0;
    int skipCount_ = 0;
};
