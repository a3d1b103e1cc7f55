// The filtered copy of the loaded recording, written beside it.

#include "analysis/AnalysisBackend.h"

#include "app/Logging.h"
#include "vantrel/fiff/FiffStream.h"

#include <QFileInfo>

using vantrel::log::logger;

QString AnalysisBackend::filteredFileName(const QString& recordingPath)
{
    // Only the file name changes; the folder stays, whatever it is called.
    const qsizetype slash = recordingPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = recordingPath.left(slash + 1);
    QString name = recordingPath.mid(slash + 1);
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

void AnalysisBackend::saveFilteredFile()
{
    const std::shared_ptr<const Eigen::MatrixXd> data = workingData;
    if (!fileLoaded() || !reader.info() || !data)
        return;
    FIFFLIB::FiffInfo info = *reader.info();
    // The limits of the filters that produced these samples, not of today's list.
    info.highpass = infoHighpass;
    info.lowpass = infoLowpass;
    QStringList bads;
    for (const QString& name : info.ch_names)
        if (channelMarkedBad(name))
            bads.append(name);
    info.bads = bads;
    const QString output = filteredFileName(loadedPath);
    info.filename.clear();
    logger()->info("Saving to filename: {}", output.toStdString());

    // Into the folder the recording was loaded from, held since the load: never
    // wherever its path leads now. No wider open than the recording itself.
    const QFileInfo target(output);
    const FIFFLIB::FiffCopyTarget copy{reader.heldFolder(), target.path(), target.fileName(), reader.permissionBits(), nullptr};
    Eigen::RowVectorXd cals;
    QString why;
    const std::shared_ptr<FIFFLIB::FiffStream> stream =
        FIFFLIB::FiffStream::start_writing_raw(copy, info, cals, Eigen::MatrixXi(), true, &why);
    if (stream && stream->write_raw_buffer(*data, reader.rawData().cals) && stream->finish_writing_raw())
        return;
    if (stream)
        why = stream->errorString();
    reportLoadProblem(true, QStringLiteral("saveFilteredFile: failed to write %1: %2").arg(output, why));
}
