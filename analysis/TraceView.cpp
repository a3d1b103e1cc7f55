/*
 * Keeps which matrix rows are shown and how they are spaced, and turns a time window of one row
 * into the points of a chart series. showSelectedChannels() maps the selected names to rows, and a
 * graph index is a position in that list. updateSeries() takes the current working matrix, reduces
 * the window to minimum and maximum pairs through the shared envelope, scales and shifts them, and
 * has checkSeries() colour the curve.
 */
#include "analysis/TraceView.h"

#include "analysis/Recording.h"
#include "analysis/SensorModels.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <QtCharts/QXYSeries>

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

using vantrel::log::logger;

// A window edge in samples, inside [0, samples]; a NaN edge counts as 0.
int64_t clampedSample(double seconds, double sampFreq, int64_t samples)
{
    const double t = std::trunc(seconds * sampFreq);
    // Written as a negation so that NaN, which fails any comparison, is caught together with zero
    // and negative times.
    if (!(t > 0.0))
        return 0;
    // Compared as doubles before the cast, because converting a double too large for int64_t is
    // undefined.
    return t >= static_cast<double>(samples) ? samples : static_cast<int64_t>(t);
}

} // namespace

TraceView::TraceView(const Recording& recording, const SensorModels& sensors, QObject* parent)
    : QObject(parent)
    , recording(recording)
    , sensors(sensors)
{
}

// ---- settings ----------------------------------------------------------------------

void TraceView::loadDisplaySettings()
{
    VantrelConfig* config = VantrelConfig::instance();
    if (!config)
        return;
    // Assigned directly instead of through setGraphSpacing(), which would write the value just
    // read back to the configuration.
    if (const auto stored = config->getVertChannelSpacing(); stored && *stored != spacing) {
        spacing = *stored;
        Q_EMIT graphSpacingChanged();
    }
    if (const auto height = config->getVertMajorGridSpacing()) {
        // The time-series axis divides by it.
        if (!std::isfinite(*height) || *height <= 0.0f)
            logger()->warn("Ignoring stored major grid spacing {}", *height);
        else if (*height != gridHeight) {
            gridHeight = *height;
            Q_EMIT majorGridHeightChanged();
        }
    }
}

void TraceView::setGraphSpacing(int value)
{
    if (value == spacing)
        return;
    spacing = value;
    if (VantrelConfig* config = VantrelConfig::instance())
        config->setVertChannelSpacing(value);
    Q_EMIT graphSpacingChanged();
}

void TraceView::setMajorGridHeight(float value)
{
    if (!std::isfinite(value) || value <= 0.0f) {
        logger()->warn("Ignoring stored major grid spacing {}", value);
        return;
    }
    if (value == gridHeight)
        return;
    gridHeight = value;
    if (VantrelConfig* config = VantrelConfig::instance())
        config->setVertMajorGridSpacing(value);
    Q_EMIT majorGridHeightChanged();
}

// ---- shown channels ----------------------------------------------------------------

void TraceView::showSelectedChannels()
{
    shownRows.clear();
    logger()->info("Offline activeSelections");
    const QStringList names = sensors.channels().channelsSelected();
    // Starts with -1 for each name, so positions still match the selection when the reader has no
    // info; the users of `shownRows` check for negative rows.
    shownRows.assign(static_cast<std::size_t>(names.size()), -1);
    const FiffReader& reader = recording.reader();
    if (reader.info())
        for (qsizetype i = 0; i < names.size(); ++i)
            shownRows[static_cast<std::size_t>(i)] = reader.info()->channelIndex(names.at(i));
    // Frees the sample copies of channels that may no longer be shown. Rows still needed are built
    // again on their next long query.
    envelope.clear();
}

QStringList TraceView::shownChannelNames() const
{
    QStringList names;
    const QStringList all = recording.reader().channelNames();
    // Unresolved rows are skipped, so the result can be shorter than `shownRows` and its positions
    // are not graph indices.
    for (int idx : shownRows)
        if (idx >= 0 && idx < all.size())
            names.append(all.at(idx));
    return names;
}

GraphChannelList TraceView::shownChannels() const
{
    GraphChannelList list;
    list.reserve(static_cast<qsizetype>(shownRows.size()));
    const QStringList all = recording.reader().channelNames();
    for (int idx : shownRows) {
        if (idx < 0 || idx >= all.size())
            continue;
        GraphChannel channel;
        channel.name = all.at(idx);
        channel.sensorNum = recording.reader().getSensorNumForChannel(channel.name);
        channel.bad = sensors.bads().isSensorMarkedAsBad(channel.sensorNum);
        list.append(channel);
    }
    return list;
}

// ---- curves ------------------------------------------------------------------------

void TraceView::updateSeries(QObject* series, int graphIndex, double min, double max, int width)
{
    auto* xy = qobject_cast<QXYSeries*>(series);
    // This shared pointer keeps the matrix alive for the whole call, as the envelope holds only a
    // weak reference and a raw pointer.
    const std::shared_ptr<const Eigen::MatrixXd> data = recording.working();
    if (!xy || graphIndex < 0 || graphIndex >= static_cast<int>(shownRows.size()) || !data)
        return;
    const int row = shownRows[static_cast<std::size_t>(graphIndex)];
    if (row < 0 || row >= data->rows())
        return;

    const FiffReader& reader = recording.reader();
    const QString name = reader.info() ? reader.info()->ch_names.value(row) : QString();
    const ScalingType scale = sensors.scaling().scalingForDataType(sensors.channelDataType(name));
    // Converts a stored value to display units: exponent -12 and mantissa 400 make one unit 4e-10,
    // so the factor is 2.5e9.
    const float factor = 1.0f / (std::pow(10.0f, static_cast<float>(scale.exponent)) * scale.mantissa);

    const double s = recording.samplingFrequency();
    const int64_t samples = data->cols();
    const int64_t first = clampedSample(min, s, samples);
    // `last` is exclusive below. The limit of samples + 1 makes up for the subtraction: with 5000
    // samples, an edge beyond the data gives 5001 - 1 = 5000, so the final sample is included.
    const int64_t last = std::clamp<int64_t>(clampedSample(max, s, samples + 1) - 1, 0, samples);
    const int64_t span = last - first;
    // 10000 samples on a width of 1000 give a step of 10. With fewer samples than pixels the step
    // is 1, and a sample becomes two equal points.
    int64_t step = span / std::max(width, 1);
    if (step <= 0)
        step = 1;
    // Curves are stacked downwards: graph 0 is centred near -spacing, graph 1 near -2 * spacing.
    const double offset = static_cast<double>(graphIndex + 1) * spacing;

    QList<QPointF> points;
    if (span > 0) {
        const auto value = [&](int64_t k) { return static_cast<double>(factor) * (*data)(row, k); };
        // The mean of at most the first 1000 samples of the window is taken as the baseline, which
        // bounds its cost for long windows.
        const int64_t meanCount = std::min<int64_t>(span, 1000);
        double sum = 0.0;
        for (int64_t k = first; k < first + meanCount; ++k)
            sum += value(k);
        const double mean = sum / static_cast<double>(meanCount);
        const auto timeAt = [&](int64_t k) { return static_cast<double>(k) / s; };
        points.reserve(static_cast<qsizetype>(2 * (span / step + 1)));
        // One pair per multiple of the step: the extremes of the samples since the previous
        // pair (from the window's first sample for the first one); a tail after the last
        // multiple gives no pair.
        envelope.follow(data);
        int64_t from = first;
        // Rounds up to a multiple of the step counted from sample 0, not from the window start.
        // With first = 1003 and step = 10 the pairs cover 1003 to 1010, then 1011 to 1020.
        // Scrolling at the same step therefore keeps the inner groups unchanged, and their
        // extremes do not jump.
        for (int64_t k = ((first + step - 1) / step) * step; k < last; k += step) {
            auto [lo, hi] = envelope.range(row, from, k);
            // A negative factor turns the raw minimum into the highest scaled value: with -1,
            // extremes -2 and 5 become 2 and -5. The swap keeps the upper point first in the pair.
            if (factor < 0.0f)
                std::swap(lo, hi);
            const double t = timeAt(k);
            points.append(QPointF(t, static_cast<double>(factor) * hi - mean - offset));
            points.append(QPointF(t, static_cast<double>(factor) * lo - mean - offset));
            from = k + 1;
        }
    }
    // Swaps in the whole list at once instead of signalling for each point; an empty window clears
    // the curve.
    xy->replace(points);
    checkSeries(series, graphIndex);
}

void TraceView::checkSeries(QObject* series, int graphIndex) const
{
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy || graphIndex < 0 || graphIndex >= static_cast<int>(shownRows.size()))
        return;
    const int row = shownRows[static_cast<std::size_t>(graphIndex)];
    const FiffReader& reader = recording.reader();
    QString name;
    // Without info or a resolved row, the name comes from the current selection at the same
    // position, and value() gives an empty string when that position is out of range.
    if (reader.info() && row >= 0)
        name = reader.info()->ch_names.value(row);
    else
        name = sensors.channels().channelsSelected().value(graphIndex);
    const bool bad = sensors.bads().isSensorMarkedAsBad(reader.getSensorNumForChannel(name));
    xy->setColor(QColor(bad ? QStringLiteral("#b3151b") : QStringLiteral("#27637a")));
}

} // namespace analysis
