/*
 * Builds a synthetic recording in memory, writes it to a file and drives an AnalysisBackend until
 * its background work has ended. One Options value feeds both makeInfo, which describes the
 * channels, and makeData, which fills their samples; the two have to agree on channel order and
 * rate, and writeRecording puts them together. The file names only a helmet type and version, so
 * the sensor places on the picture come from registerHelmet, which is a separate call. The waiting
 * helpers run the Qt event loop in the calling thread, which lets queued results arrive while a
 * test waits.
 */
#pragma once

// Small recordings for the analysis backend tests, written with the device
// layer's FIFF writer: bz/by channels of 8 sensors on a helmet of the test's own,
// two trigger channels, one digital and one analog input.

#include "../fiff/CopyTargetSupport.h"
#include "analysis/AnalysisBackend.h"

#include <vantrel/GeoParser.h>
#include <vantrel/fiff/FiffInfo.h>
#include <vantrel/fiff/FiffStream.h>

#include <Eigen/Core>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace analysisfixture {

// The row numbers follow the order in which makeInfo adds the channels. Sensor s has bz on row 2 *
// (s - 1) and by on the next, so sensor 3 has rows 4 and 5; the stimulus channels are rows 16 to
// 19. A change of order has to be made in both places.
inline constexpr int kSensors = 8;
inline constexpr int kMagChannels = 2 * kSensors;
inline constexpr int kTrig1 = kMagChannels;     // rows of the stimulus channels
inline constexpr int kTrig2 = kMagChannels + 1;
inline constexpr int kDin = kMagChannels + 2;
inline constexpr int kAin = kMagChannels + 3;
inline constexpr int kChannels = kMagChannels + 4;
inline const char* const kHelmet = "ATEST";

// Locations L1 ... L8, each with a place on the helmet picture.
inline void registerHelmet(const char* type = kHelmet)
{
    std::vector<Vantrel::HelmetLocation> locations;
    for (int s = 1; s <= kSensors; ++s) {
        Vantrel::HelmetLocation l;
        l.name = "L" + std::to_string(s);
        l.x2d = 10.0f * s;
        l.y2d = 5.0f * s;
        locations.push_back(l);
    }
    // Type and version have to match the helmetType and helmetVersion that makeInfo writes.
    Vantrel::GeoParser::RegisterGeometry(type, "1", {"all"}, locations);
}

// The defaults give 60 s at 1000 Hz; samples counts per channel, so changing sfreq alone changes
// the duration. The names in bads are channel names such as s1_bz.
struct Options {
    float sfreq = 1000.0f;
    int samples = 60000;
    bool helmet = true;
    bool extension = true;
    float highpass = 0.1f;
    std::vector<std::string> bads;
};

// Sensor s (1-based) sits on a hemisphere; bz points outwards, by along it.
inline void sensorGeometry(int s, std::array<float, 3>& pos, std::array<float, 3>& bz, std::array<float, 3>& by)
{
    // The polar angle runs through 0.3, 0.6, 0.9 and 1.2 rad and then repeats for sensors 5 to 8.
    // The azimuth goes in steps of 45 degrees, and the extra 0.4 rad keeps sensors s and s + 4,
    // which share a polar angle, from lying exactly opposite each other.
    const double theta = 0.3 + 0.9 * ((s - 1) % 4) / 3.0;
    const double phi = 2.0 * M_PI * (s - 1) / kSensors + (s > 4 ? 0.4 : 0.0);
    const double r = 0.1;
    const double nx = std::sin(theta) * std::cos(phi), ny = std::sin(theta) * std::sin(phi), nz = std::cos(theta);
    pos = {float(r * nx), float(r * ny), float(r * nz)};
    // bz is the unit vector from the centre to the sensor and by the unit tangent in the direction
    // of growing theta, so the two are at right angles.
    bz = {float(nx), float(ny), float(nz)};
    by = {float(std::cos(theta) * std::cos(phi)), float(std::cos(theta) * std::sin(phi)), float(-std::sin(theta))};
}

inline FIFFLIB::FiffInfo makeInfo(const Options& o)
{
    FIFFLIB::FiffInfo info;
    info.sfreq = o.sfreq;
    info.highpass = o.highpass;
    info.lowpass = o.sfreq / 2;
    // Each call appends to chs, ch_names and the extension's channel list and raises nchan once,
    // so the three lists stay parallel. The numbers start at 1 because nchan is read before it is
    // raised.
    auto add = [&](const QString& name, int kind, int unit, int streamType, int sensor, const QString& location,
                   const std::array<float, 3>& pos, const std::array<float, 3>& normal) {
        FIFFLIB::FiffChInfo ch;
        ch.scanNo = info.nchan + 1;
        ch.logNo = info.nchan + 1;
        ch.kind = kind;
        ch.unit = unit;
        ch.coilType = kind == 1 ? 2000 : 0;
        ch.ch_name = name;
        // Three values of position, two fixed axes that are the same for every channel, then the
        // direction. Only the first and last three differ between sensors; the stimulus channels
        // pass zeros for them.
        ch.loc = {pos[0], pos[1], pos[2], 1, 0, 0, 0, 1, 0, normal[0], normal[1], normal[2]};
        info.chs.push_back(ch);
        info.ch_names.push_back(name);
        ++info.nchan;
        FIFFLIB::FiffChannelExtra extra;
        extra.streamType = streamType;
        extra.sensorNum = sensor;
        extra.location = location;
        info.extension.channels.push_back(extra);
    };
    for (int s = 1; s <= kSensors; ++s) {
        std::array<float, 3> pos, bz, by;
        sensorGeometry(s, pos, bz, by);
        const QString loc = QStringLiteral("L%1").arg(s);
        add(QStringLiteral("s%1_bz").arg(s), 1, 112, 26, s, loc, pos, bz);
        add(QStringLiteral("s%1_by").arg(s), 1, 112, 27, s, loc, pos, by);
        FIFFLIB::FiffSensorExtra sensor;
        sensor.serial = QStringLiteral("SN%1").arg(s);
        sensor.location = loc;
        // Keyed by the same number as sensorNum of the channels. The stimulus channels carry -1
        // and have no entry here.
        info.extension.sensors[s] = sensor;
    }
    const std::array<float, 3> zero{};
    add("trig1", 3, 107, 143, -1, {}, zero, zero);
    add("trig2", 3, 107, 143, -1, {}, zero, zero);
    add("din1", 3, 107, 133, -1, {}, zero, zero);
    add("ain1", 3, 107, 134, -1, {}, zero, zero);
    // The extension's lists are filled in any case; this flag alone tells whether it counts as
    // present.
    info.extension.present = o.extension;
    if (o.helmet) {
        info.extension.helmetType = kHelmet;
        info.extension.helmetVersion = "1";
    }
    for (const auto& b : o.bads)
        info.bads.append(QString::fromStdString(b));
    return info;
}

// Seeded sines per mag channel, 10 one-second trigger pulses on trig1, the pulses of
// trig1 every other second on trig2, a digital word on din1 and a ramp on ain1.
inline Eigen::MatrixXd makeData(const Options& o)
{
    // Starting from zeros leaves the trigger rows at 0 outside their pulses.
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(kChannels, o.samples);
    // Channel c gets a sine of 3 + c Hz on an offset of 0.5 + 0.1 * c, so no two rows are alike
    // and each has a mean that a baseline correction visibly removes.
    for (int c = 0; c < kMagChannels; ++c)
        for (int k = 0; k < o.samples; ++k)
            d(c, k) = 1e-12 * (std::sin(2 * M_PI * (3 + c) * k / o.sfreq) + 0.5 + 0.1 * c);
    for (int p = 0; p < 10; ++p) {
        // The rate cancels out, leaving (p + 1) * samples / 11: the pulses are spread evenly at
        // any rate and length. Each is 10 samples long, cut at the end of a short recording.
        const int at = static_cast<int>((p + 1) * o.sfreq * o.samples / o.sfreq / 11);
        for (int k = at; k < std::min(at + 10, o.samples); ++k) {
            d(kTrig1, k) = 1.0;
            if (p % 2 == 0)
                d(kTrig2, k) = 1.0;
        }
    }
    for (int k = 0; k < o.samples; ++k) {
        // The word counts from 0 to 7 in steps of 100 samples and starts over every 800; the ramp
        // climbs from 0 to 0.999 and starts over every 1000.
        d(kDin, k) = (k / 100) % 8;
        d(kAin, k) = 0.001 * (k % 1000);
    }
    return d;
}

inline bool writeRecording(const QString& path, const FIFFLIB::FiffInfo& info, const Eigen::MatrixXd& data)
{
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(path);
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals, Eigen::MatrixXi(), true);
    // Each step runs only if the one before succeeded, so a stream that could not be opened gives
    // false. The rows of data have to match the channels of info.
    return stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
}

inline bool writeRecording(const QString& path, const Options& o, const Eigen::MatrixXd& data)
{
    return writeRecording(path, makeInfo(o), data);
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before any event is processed, so one that already holds returns at
    // once. On a timeout the function returns false and the work goes on.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Starts a load and waits until it, and its follow-up work, has ended.
inline bool loadAndWait(AnalysisBackend& backend, const QString& path, bool applySession = true)
{
    backend.loadAnalysisFile(path, applySession);
    // True means that loading has ended, not that it succeeded; fileLoaded() tells that.
    return waitFor([&] { return !backend.fileLoading(); });
}

inline bool waitIdle(AnalysisBackend& backend)
{
    // All three flags have to be down at the same moment. Work that is still only an event in the
    // queue raises none of them, so a caller that expects such work processes events and waits
    // again.
    return waitFor([&] { return !backend.fileLoading() && !backend.filteringActive() && !backend.hfcActive(); });
}

} // namespace analysisfixture
