// Channel selection, time-series curves, sensor bad marks and topographic values.

#include "analysis/AnalysisBackend.h"

#include "app/Logging.h"

#include <QtCharts/QXYSeries>

#include <algorithm>
#include <cmath>

namespace {

using vantrel::log::logger;

// A window edge in samples, inside [0, samples]; a NaN edge counts as 0.
int64_t clampedSample(double seconds, double sampFreq, int64_t samples)
{
    const double t = std::trunc(seconds * sampFreq);
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(t > 0.0))
        return 0;
    // Compared as doubles before the cast, so an infinite or huge edge cannot overflow the
    // integer.
    return t >= static_cast<double>(samples) ? samples : static_cast<int64_t>(t);
}

} // namespace

// Turns the selected names into matrix rows. The position in the list is the graph index that
// updateSeries() and checkSeries() receive.
void AnalysisBackend::onSelectionsActivated()
{
    selectedChannelIndices.clear();
    logger()->info("Offline activeSelections");
    const QStringList names = channels.channelsSelected();
    // One slot per name even when no info is loaded, so graph indices keep matching the selection.
    // A slot left at -1 draws no curve.
    selectedChannelIndices.assign(static_cast<std::size_t>(names.size()), -1);
    if (reader.info())
        for (qsizetype i = 0; i < names.size(); ++i)
            selectedChannelIndices[static_cast<std::size_t>(i)] = reader.info()->channelIndex(names.at(i));
    envelope.clear();
    Q_EMIT numSelectedChannelsChanged();
    Q_EMIT channelNamesChanged();
    if (!spectra.empty())
        shutdownFFT();
    Q_EMIT activeChannelsChanged();
}

// Draws one curve as pairs of extremes, so narrow peaks survive when many samples share a pixel.
void AnalysisBackend::updateSeries(QObject* series, int graphIndex, double min, double max, int width)
{
    auto* xy = qobject_cast<QXYSeries*>(series);
    // This copy of the pointer keeps the matrix alive and unchanged for the whole call, even if
    // workingData is replaced.
    const std::shared_ptr<const Eigen::MatrixXd> data = workingData;
    if (!xy || graphIndex < 0 || graphIndex >= static_cast<int>(selectedChannelIndices.size()) || !data)
        return;
    const int row = selectedChannelIndices[static_cast<std::size_t>(graphIndex)];
    if (row < 0 || row >= data->rows())
        return;

    const QString name = reader.info() ? reader.info()->ch_names.value(row) : QString();
    const ScalingType scale = scaling.scalingForDataType(channelDataType(name));
    // Converts to display units: mantissa 1 and exponent -15 give a factor of 1e15, so 2e-13 is
    // drawn as 200.
    const float factor = 1.0f / (std::pow(10.0f, static_cast<float>(scale.exponent)) * scale.mantissa);

    const double s = samplingFrequency();
    const int64_t samples = data->cols();
    const int64_t first = clampedSample(min, s, samples);
    // An exclusive end: at 1000 Hz a window up to 2 s gives 2000 - 1 = 1999. The bound of samples
    // + 1 lets a window reaching past the recording end at samples, which takes in the final one.
    const int64_t last = std::clamp<int64_t>(clampedSample(max, s, samples + 1) - 1, 0, samples);
    const int64_t span = last - first;
    // 10000 samples over 800 pixels give a step of 12. When zoomed in below one sample per pixel
    // the step would be 0 and the loop below would never advance, hence the minimum of 1.
    int64_t step = span / std::max(width, 1);
    if (step <= 0)
        step = 1;
    // Curves stack downwards, the first one spacing below zero.
    const double offset = static_cast<double>(graphIndex + 1) * graphSpacingValue;

    QList<QPointF> points;
    if (span > 0) {
        const auto value = [&](int64_t k) { return static_cast<double>(factor) * (*data)(row, k); };
        // At most the first 1000 samples of the window centre the curve, which bounds the cost for
        // long windows.
        const int64_t meanCount = std::min<int64_t>(span, 1000);
        double sum = 0.0;
        for (int64_t k = first; k < first + meanCount; ++k)
            sum += value(k);
        const double mean = sum / static_cast<double>(meanCount);
        const auto timeAt = [&](int64_t k) {
            return k < sampleTimes.size() ? sampleTimes[k] : static_cast<double>(k) / s;
        };
        points.reserve(static_cast<qsizetype>(2 * (span / step + 1)));
        // One pair per multiple of the step: the extremes of the samples since the previous
        // pair (from the window's first sample for the first one); a tail after the last
        // multiple gives no pair.
        envelope.follow(data);
        int64_t from = first;
        // Pairs sit on absolute multiples of the step, so scrolling at the same zoom keeps the
        // groups and the curve does not flicker. With first = 25 and step = 10 the first pair
        // covers 25 to 30, the next 31 to 40.
        for (int64_t k = ((first + step - 1) / step) * step; k < last; k += step) {
            auto [lo, hi] = envelope.range(row, from, k);
            // A negative factor turns the smallest sample into the highest point.
            if (factor < 0.0f)
                std::swap(lo, hi);
            const double t = timeAt(k);
            points.append(QPointF(t, static_cast<double>(factor) * hi - mean - offset));
            points.append(QPointF(t, static_cast<double>(factor) * lo - mean - offset));
            from = k + 1;
        }
    }
    // Replaces all points in one go; an empty window clears the curve.
    xy->replace(points);
    checkSeries(series, graphIndex);
}

void AnalysisBackend::checkSeries(QObject* series, int graphIndex)
{
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy || graphIndex < 0 || graphIndex >= static_cast<int>(selectedChannelIndices.size()))
        return;
    const int row = selectedChannelIndices[static_cast<std::size_t>(graphIndex)];
    QString name;
    // Without a matrix row the name comes from the selection, so the curve still gets its colour.
    if (reader.info() && row >= 0)
        name = reader.info()->ch_names.value(row);
    else
        name = channels.channelsSelected().value(graphIndex);
    const bool bad = badSensorSet.isSensorMarkedAsBad(reader.getSensorNumForChannel(name));
    xy->setColor(QColor(bad ? QStringLiteral("#b3151b") : QStringLiteral("#27637a")));
}

int AnalysisBackend::getSensorNumber(QString channel)
{
    if (!reader.info())
        return -1;
    const QStringList& names = reader.info()->ch_names;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i) != channel)
            continue;
        // A name that matches a channel outside the data channels does not end the search.
        if (const auto it = reader.dataChannels().find(static_cast<int>(i)); it != reader.dataChannels().end())
            return it->second.sensorNum;
    }
    return -1;
}

void AnalysisBackend::onSensorBadChanged(int sensorNum, bool markedAsBad)
{
    logger()->info("Offline sensor marked as bad: {} val: {}", sensorNum, markedAsBad);
    channels.onSensorBadChanged(sensorNum, markedAsBad);
    Q_EMIT hfcMaxOrderChanged();
    // With HFC off the working data does not depend on the marks, so saving is enough. During a
    // restore or load persistSession() returns at once, and this branch then neither saves nor
    // recomputes.
    if (hfcModeValue < 1 || restoreInProgress || fileLoadingFlag)
        persistSession();
    else
        scheduleHfcReapply();
}

QList<double> AnalysisBackend::getTopoValuesAtSample(int sampleIdx) const
{
    // The values follow the order of topoRows. An empty average has no columns, so every index
    // falls outside and the list stays empty.
    QList<double> values;
    if (sampleIdx < 0 || sampleIdx >= epochAverage.cols())
        return values;
    values.reserve(topoRows.size());
    for (int row : topoRows)
        values.append(epochAverage(row, sampleIdx));
    return values;
}
