/*
 * Keeps one loaded recording and answers questions about it: a finished load hands over its reader
 * and matrix, later jobs swap in new working matrices, and the filtered copy is written from the
 * working matrix of the moment. Raw and working data start as one shared matrix, so comparing the
 * two pointers tells whether the working data is separate. The two filter limits belong to the
 * working matrix and are replaced together with it. Most lookups ask the reader and so describe
 * the file, while the sample count comes from the working matrix.
 */
#include "analysis/Recording.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"
#include "backend/PoolHandoff.h"
#include "models/BadSensors.h"
#include "vantrel/StreamID.h"
#include "vantrel/fiff/FiffStream.h"

#include <QFileInfo>
#include <QThreadPool>

namespace analysis {

using vantrel::log::logger;

void Recording::adopt(LoadResult& result)
{
    // The reader is moved out, so the caller must not use the one in its result afterwards; the
    // matrix is only shared and stays available there.
    fileReader = std::move(result.reader);
    loadedPath = result.path;
    rawData = result.raw;
    // Shared, not copied: replaceWorking() relies on this equality to see that letting go of the
    // working data frees nothing.
    workingData = rawData;
    // Dereferenced unchecked, so a result handed in here must carry a reader that has its info.
    const FIFFLIB::FiffInfo& info = *fileReader.info();
    infoHighpass = info.highpass;
    infoLowpass = info.lowpass;
}

void Recording::replaceWorking(const JobResult& result)
{
    // Returning a matrix of the recording's size to the system takes a while: the
    // pool does it, not the GUI thread.
    if (workingData && workingData != rawData && workingData.use_count() == 1)
        vantrel::pool::start(QThreadPool::globalInstance(), [old = std::move(workingData)]() mutable { old.reset(); });
    // After the hand-off above the old pointer is already null and this assignment frees nothing.
    // When a task still holds the old matrix, that matrix lives on until the task lets go.
    workingData = result.working;
    infoHighpass = result.highpass;
    infoLowpass = result.lowpass;
}

void Recording::clear()
{
    // The filter limits keep their old values; adopt() sets them again with the next load.
    fileReader.clear();
    loadedPath.clear();
    rawData.reset();
    workingData.reset();
}

double Recording::samplingFrequency() const
{
    return fileReader.isLoaded() && fileReader.info() ? static_cast<double>(fileReader.info()->sfreq) : 0.0;
}

int64_t Recording::sampleCount() const
{
    return workingData ? workingData->cols() : 0;
}

double Recording::length() const
{
    const double f = samplingFrequency();
    // Written as a negated comparison so that a NaN frequency also ends here; `f <= 0.0` would let
    // it through to the division.
    if (!fileReader.isLoaded() || !(f > 0.0))
        return 0.0;
    // Counts the samples of the file, not of the working matrix: 60000 samples at 1000 Hz give
    // 60.0.
    return static_cast<double>(fileReader.rawData().sampleCount()) / f;
}

int Recording::channelCount() const
{
    return fileReader.info() ? fileReader.info()->nchan : 0;
}

int Recording::sensorNumberOf(const QString& channel) const
{
    if (!fileReader.info())
        return -1;
    const QStringList& names = fileReader.info()->ch_names;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i) != channel)
            continue;
        // The position in the name list is the key of the data channel table. A matching name that
        // is no data channel does not end the search, so a later channel of the same name can
        // still be found.
        if (const auto it = fileReader.dataChannels().find(static_cast<int>(i)); it != fileReader.dataChannels().end())
            return it->second.sensorNum;
    }
    return -1;
}

std::vector<int> Recording::hfcChannelIndices(const BadSensors& bads) const
{
    std::vector<int> rows;
    const auto& names = Vantrel::StreamType::m_streamTypeName;
    for (const auto& [index, channel] : fileReader.dataChannels()) {
        // The stream type indexes the name table below, so a value outside it is skipped instead
        // of being read past the end.
        if (channel.streamType < 0 || channel.streamType >= static_cast<int>(names.size()))
            continue;
        const std::string& type = names[channel.streamType];
        if ((type == "bz" || type == "by") && !bads.isSensorMarkedAsBad(channel.sensorNum)
            && !channel.location.empty())
            rows.push_back(index);
    }
    return rows;
}

filesafe::SharedRoot Recording::folderFor(const QString& filepath) const
{
    // The paths are compared as text: another spelling of the same file counts as another
    // recording.
    return loaded() && filepath == loadedPath ? fileReader.heldFolder() : nullptr;
}

QString Recording::filteredFileName(const QString& recordingPath)
{
    // Only the file name changes; the folder stays, whatever it is called.
    const qsizetype slash = recordingPath.lastIndexOf(QLatin1Char('/'));
    // Without a slash the index is -1, so the folder becomes empty and the whole string is the
    // name.
    const QString folder = recordingPath.left(slash + 1);
    QString name = recordingPath.mid(slash + 1);
    // The last match counts, in either letter case. "run1_RAW.FIF", "run1.fif" and "run1" all give
    // "run1_filt.fif", so different sources can share one output name.
    qsizetype at = name.lastIndexOf(QStringLiteral("_raw.fif"), -1, Qt::CaseInsensitive);
    if (at >= 0) {
        name.replace(at, 8, QStringLiteral("_filt.fif"));
    } else if ((at = name.lastIndexOf(QStringLiteral(".fif"), -1, Qt::CaseInsensitive)) >= 0) {
        name.replace(at, 4, QStringLiteral("_filt.fif"));
    } else {
        // Never the source itself.
        name += QStringLiteral("_filt.fif");
    }
    return folder + name;
}

QString Recording::writeFilteredCopy(const std::function<bool(const QString&)>& markedBad) const
{
    // A reference of its own keeps this snapshot alive until the write is over.
    const std::shared_ptr<const Eigen::MatrixXd> data = workingData;
    // A copy, so the limits and bad channels set below do not reach the loaded reader's info.
    FIFFLIB::FiffInfo info = *fileReader.info();
    // The limits of the filters that produced these samples, not of today's list.
    info.highpass = infoHighpass;
    info.lowpass = infoLowpass;
    QStringList bads;
    for (const QString& name : info.ch_names)
        if (markedBad(name))
            bads.append(name);
    info.bads = bads;
    const QString output = filteredFileName(loadedPath);
    info.filename.clear();
    logger()->info("Saving to filename: {}", output.toStdString());

    // Into the folder the recording was loaded from, held since the load: never
    // wherever its path leads now. No wider open than the recording itself.
    const QFileInfo target(output);
    const FIFFLIB::FiffCopyTarget copy{fileReader.heldFolder(), target.path(), target.fileName(),
                                       fileReader.permissionBits(), nullptr};
    Eigen::RowVectorXd cals;
    const filesafe::Result<std::shared_ptr<FIFFLIB::FiffStream>> started =
        FIFFLIB::FiffStream::try_start_writing_raw(copy, info, cals, Eigen::MatrixXi(), true);
    if (!started)
        return QStringLiteral("saveFilteredFile: failed to write %1: %2")
            .arg(output, QString::fromStdString(started.error().line));
    const std::shared_ptr<FIFFLIB::FiffStream>& stream = *started;
    // Written with the calibration factors of the source recording. A failed buffer skips
    // finish_writing_raw(), and the stream's own error text becomes the reason in the returned
    // line.
    if (stream->write_raw_buffer(*data, fileReader.rawData().cals) && stream->finish_writing_raw())
        return {};
    return QStringLiteral("saveFilteredFile: failed to write %1: %2").arg(output, stream->errorString());
}

} // namespace analysis
