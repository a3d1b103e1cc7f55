#include "vantrel/fiff/FiffStream.h"

#include "fiff/FiffConstants.h"
#include "fiff/RawFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace FIFFLIB {

using namespace detail;

namespace {

std::atomic<int64_t> gSplitThreshold{kDefaultSplitThreshold};

// "<dir>/run_filt.fif" part 2 -> "run_filt-2.fif"
QString partFileName(const QString& finalPath, int index)
{
    const QString name = QFileInfo(finalPath).fileName();
    if (index == 0)
        return name;
    int dot = name.endsWith(QLatin1String(".fif"), Qt::CaseInsensitive) ? name.size() - 4
                                                                          : name.lastIndexOf('.');
    if (dot < 0)
        dot = name.size();
    return name.left(dot) + QStringLiteral("-%1").arg(index) + name.mid(dot);
}

} // namespace

void FiffStream::setSplitThreshold(int64_t bytes)
{
    gSplitThreshold = bytes > 0 ? bytes : kDefaultSplitThreshold;
}

int64_t FiffStream::splitThreshold()
{
    return gSplitThreshold;
}

FiffStream::FiffStream() = default;

FiffStream::~FiffStream()
{
    if (!finished_)
        discard();
}

void FiffStream::discard()
{
    if (writer_)
        writer_->closeAfterFailure();
    writer_.reset();
    for (const QString& p : tempPaths_)
        QFile::remove(p);
    tempPaths_.clear();
}

std::shared_ptr<FiffStream> FiffStream::start_writing_raw(QIODevice& device, const FiffInfo& info,
                                                          Eigen::RowVectorXd& cals,
                                                          const Eigen::MatrixXi& picks, bool resetRange)
{
    if (info.nchan <= 0 || info.chs.size() != info.nchan || info.ch_names.size() != info.nchan
        || !(info.sfreq > 0))
        return nullptr;
    std::shared_ptr<FiffStream> stream(new FiffStream());
    std::vector<int> sel;
    if (picks.size() == 0) {
        for (int i = 0; i < info.nchan; ++i)
            sel.push_back(i);
    } else {
        for (Eigen::Index i = 0; i < picks.size(); ++i) {
            int p = picks.data()[i];
            if (p < 0 || p >= info.nchan)
                return nullptr;
            sel.push_back(p);
        }
    }
    FiffInfo out = info;
    out.chs.clear();
    out.ch_names.clear();
    out.bads.clear();
    out.extension.channels.clear();
    out.filename.clear();
    for (int k = 0; k < static_cast<int>(sel.size()); ++k) {
        FiffChInfo ch = info.chs[sel[k]];
        ch.scanNo = k + 1;
        if (resetRange)
            ch.range = 1.0f;
        if (!(ch.cal != 0.0f) || !std::isfinite(ch.cal))
            ch.cal = 1.0f;
        if (!(ch.range != 0.0f) || !std::isfinite(ch.range))
            ch.range = 1.0f;
        out.chs.push_back(ch);
        out.ch_names.push_back(ch.ch_name);
        if (info.bads.contains(ch.ch_name))
            out.bads.push_back(ch.ch_name);
        if (info.extension.present && info.extension.channels.size() == info.nchan)
            out.extension.channels.push_back(info.extension.channels[sel[k]]);
    }
    out.nchan = static_cast<int>(sel.size());
    if (out.extension.present && out.extension.channels.size() != out.nchan)
        out.extension.present = false;
    stream->picks_ = sel;
    stream->sourceChannels_ = info.nchan;
    stream->writtenCals_.resize(out.nchan);
    for (int k = 0; k < out.nchan; ++k)
        stream->writtenCals_[k] = double(out.chs[k].cal) * double(out.chs[k].range);
    stream->device_ = &device;

    RawFileWriter::Callbacks cb;
    FiffStream* self = stream.get();
    if (auto* file = qobject_cast<QFile*>(&device); file && !file->isOpen()) {
        self->fileTarget_ = true;
        self->finalPath_ = file->fileName();
        cb.partName = [self](int index) {
            return partFileName(self->finalPath_, index).toStdString();
        };
        cb.openPart = [self](int index, std::string& error) -> std::unique_ptr<ByteSink> {
            QFileInfo fi(self->finalPath_);
            std::string tmpl = (fi.path() + "/." + partFileName(self->finalPath_, index)
                                + ".XXXXXX")
                                   .toStdString();
            std::vector<char> buf(tmpl.begin(), tmpl.end());
            buf.push_back('\0');
            int fd = ::mkostemp(buf.data(), O_CLOEXEC);
            if (fd < 0) {
                error = "Cannot create a temporary file next to " + self->finalPath_.toStdString();
                return nullptr;
            }
            ::close(fd);
            std::string path(buf.data());
            self->tempPaths_.push_back(QString::fromStdString(path));
            return PosixFileSink::open(path, false, error);
        };
    } else {
        if (!device.isOpen() && !device.open(QIODevice::WriteOnly))
            return nullptr;
        if (!device.isWritable())
            return nullptr;
        cb.partName = [](int) { return std::string(); };
        cb.openPart = [self](int index, std::string& error) -> std::unique_ptr<ByteSink> {
            if (index > 0) {
                error = "A copy into a device that is not a file cannot be split";
                return nullptr;
            }
            return std::make_unique<QIODeviceSink>(*self->device_);
        };
    }
    const int64_t threshold = self->fileTarget_ ? gSplitThreshold.load() : INT64_MAX;
    stream->writer_ = std::make_unique<RawFileWriter>(out, cb, threshold);
    if (!stream->writer_->begin()) {
        stream->discard();
        return nullptr;
    }
    cals = stream->writtenCals_;
    return stream;
}

bool FiffStream::write_raw_buffer(const Eigen::MatrixXd& data, const Eigen::RowVectorXd& cals)
{
    if (!writer_ || failed_ || finished_)
        return false;
    const int nchan = static_cast<int>(picks_.size());
    const bool sourceRows = data.rows() == sourceChannels_ && sourceChannels_ != nchan;
    if (data.rows() != nchan && !sourceRows) {
        error_ = QStringLiteral("The data have %1 rows for %2 channels").arg(data.rows()).arg(nchan);
        return false;
    }
    if (cals.size() != 0 && cals.size() != sourceChannels_ && cals.size() != nchan) {
        error_ = QStringLiteral("The calibration row does not match the channels");
        return false;
    }
    // Data arrive in physical units; the file holds them divided by the written
    // calibration, whatever the source's calibration was.
    const int64_t chunk = std::max(1, writer_->bufferSamples());
    std::vector<double> frame;
    for (Eigen::Index s0 = 0; s0 < data.cols(); s0 += chunk) {
        const int64_t n = std::min<int64_t>(chunk, data.cols() - s0);
        frame.resize(static_cast<size_t>(n * nchan));
        for (int64_t s = 0; s < n; ++s)
            for (int k = 0; k < nchan; ++k) {
                const int row = sourceRows ? picks_[k] : k;
                frame[s * nchan + k] = data(row, s0 + s) / writtenCals_[k];
            }
        if (!writer_->writeSamples(frame.data(), n)) {
            failed_ = true;
            error_ = QString::fromStdString(writer_->errorText());
            discard();
            return false;
        }
    }
    return true;
}

bool FiffStream::finish_writing_raw()
{
    if (!writer_ || failed_ || finished_) {
        discard();
        return false;
    }
    if (!writer_->finish()) {
        error_ = QString::fromStdString(writer_->errorText());
        failed_ = true;
        discard();
        return false;
    }
    const int parts = writer_->partCount();
    writer_.reset();
    finished_ = true;
    if (!fileTarget_) {
        device_->close();
        return true;
    }
    std::vector<QString> done;
    const QString dir = QFileInfo(finalPath_).path();
    for (int i = 0; i < parts; ++i) {
        const QString target = dir + '/' + partFileName(finalPath_, i);
        if (std::rename(tempPaths_[i].toLocal8Bit().constData(), target.toLocal8Bit().constData())
            != 0) {
            error_ = QStringLiteral("Cannot rename the copy to %1").arg(target);
            for (const QString& d : done)
                QFile::remove(d);
            for (int j = i; j < parts; ++j)
                QFile::remove(tempPaths_[j]);
            tempPaths_.clear();
            return false;
        }
        done.push_back(target);
    }
    tempPaths_.clear();
    return true;
}

} // namespace FIFFLIB
