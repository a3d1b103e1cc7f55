/*
 * Writes a synthetic raw recording whose channel list and sample rows follow one order: bz and by
 * of each sensor in turn, then the triggers. The channel description is completed and the helmet
 * geometry registered before the stream opens; the samples then go out in chunks, so only one
 * chunk's matrix is built at a time. False comes back when the stream can't be opened or when a
 * write or the finish fails.
 */
#pragma once

// Recordings for the analysis benchmarks: bz/by of the first `sensors` sensors of
// the largest system, with their positions and a registered helmet ("BENCH"), and
// stimulus channels "trig01" ... whose pulses the caller chooses; 1000 Hz.

#include "../tests/unit/fiff/CopyTargetSupport.h"
#include "LargestSystem.h"

#include <vantrel/GeoParser.h>
#include <vantrel/fiff/FiffStream.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace bench {

// `pulse(t, s)`: whether stimulus channel t (from 0) is high at sample s.
inline bool writeAnalysisRecording(const QString& path, int sensors, int64_t samples, int triggers,
                                   const std::function<bool(int, int64_t)>& pulse)
{
    // Each sensor takes two rows of the system's tables, so these must hold at least 2 * sensors
    // rows.
    const System sys = largestSystem(1000.0);
    FIFFLIB::FiffInfo info;
    info.sfreq = 1000.0f;
    info.lowpass = 500.0f;
    std::vector<Vantrel::HelmetLocation> locations;
    auto add = [&](const QString& name, int kind, int unit, int streamType, int sensor, const QString& location,
                   const Eigen::Vector3d& pos, const Eigen::Vector3d& normal) {
        FIFFLIB::FiffChInfo ch;
        // Numbers count from 1, as nchan is raised only afterwards; the info lists and the
        // extension list grow together, so one index means the same channel in all of them.
        ch.scanNo = ch.logNo = info.nchan + 1;
        ch.kind = kind;
        ch.unit = unit;
        ch.coilType = kind == 1 ? 2000 : 0;
        ch.ch_name = name;
        ch.loc = {float(pos[0]), float(pos[1]), float(pos[2]), 1, 0, 0, 0, 1, 0,
                  float(normal[0]), float(normal[1]), float(normal[2])};
        info.chs.push_back(ch);
        info.ch_names.push_back(name);
        ++info.nchan;
        info.extension.channels.push_back({streamType, sensor, location});
    };
    for (int s = 0; s < sensors; ++s) {
        const QString loc = QStringLiteral("L%1").arg(s + 1);
        add(QStringLiteral("s%1_bz").arg(s + 1), 1, 112, 26, s + 1, loc, sys.positions.row(2 * s),
            sys.orientations.row(2 * s));
        add(QStringLiteral("s%1_by").arg(s + 1), 1, 112, 27, s + 1, loc, sys.positions.row(2 * s + 1),
            sys.orientations.row(2 * s + 1));
        Vantrel::HelmetLocation l;
        l.name = loc.toStdString();
        // Spreads the locations evenly from 1 to below 91: four sensors lie at 1, 23.5, 46 and
        // 68.5.
        l.x2d = 1.0f + 90.0f * float(s) / float(sensors);
        l.y2d = 50.0f;
        locations.push_back(l);
    }
    for (int t = 0; t < triggers; ++t)
        add(QStringLiteral("trig%1").arg(t + 1, 2, 10, QLatin1Char('0')), 3, 107, 143, -1, {}, {}, {});
    info.extension.present = true;
    info.extension.helmetType = "BENCH";
    info.extension.helmetVersion = "1";
    Vantrel::GeoParser::RegisterGeometry("BENCH", "1", {"all"}, locations);

    Eigen::RowVectorXd cals;
    auto stream = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(path), info, cals);
    if (!stream)
        return false;
    const int64_t chunk = 10000;
    for (int64_t at = 0; at < samples; at += chunk) {
        // The last chunk may be shorter: 25000 samples go out as 10000, 10000 and 5000.
        const int64_t n = std::min(chunk, samples - at);
        Eigen::MatrixXd data(info.nchan, n);
        for (int64_t k = 0; k < n; ++k) {
            // The absolute sample number keeps the sines and pulses continuous across chunk
            // borders.
            const int64_t s = at + k;
            for (int c = 0; c < 2 * sensors; ++c)
                data(c, k) = 1e-12 * (std::sin(1e-3 * double(s * (c % 37 + 1))) + 0.3 * std::sin(0.05 * s));
            for (int t = 0; t < triggers; ++t)
                data(2 * sensors + t, k) = pulse(t, s) ? 1.0 : 0.0;
        }
        if (!stream->write_raw_buffer(data))
            return false;
    }
    return stream->finish_writing_raw();
}

} // namespace bench
