/*
 * Turns a short list of channels into the metadata and samples that the tests write to FIFF files.
 * The metadata is fixed apart from the channels and the rate, so tests compare against literal
 * values. The samples depend only on the arguments, so the same call gives the same matrix again.
 */
#pragma once
// Small builders shared by the FIFF tests.

#include "vantrel/fiff/FiffInfo.h"

#include <Eigen/Core>

#include <QString>

#include <vector>

namespace fifftest {

// A sensor of 0 or less means that the channel belongs to none.
struct ChannelSpec {
    QString name;
    int kind;
    int unit;
    int streamType;
    int sensor;
};

// The extension's channel entries are added in the order of chs, one for each. Sensor records are
// left empty for the test to add.
inline FIFFLIB::FiffInfo makeInfo(const std::vector<ChannelSpec>& specs, float sfreq, bool withExtension)
{
    FIFFLIB::FiffInfo info;
    info.sfreq = sfreq;
    info.nchan = static_cast<int>(specs.size());
    info.highpass = 0.1f;
    info.lowpass = sfreq / 2;
    info.lineFreq = 50.0f;
    info.measDateSecs = 1700000000;
    info.measDateUsecs = 250000;
    info.description = R"({"axis_mode":"dual","version":"0.12.18"})";
    info.experimenter = "Operator";
    info.proj_name = "Project";
    int idx = 0;
    for (const ChannelSpec& s : specs) {
        FIFFLIB::FiffChInfo ch;
        ch.scanNo = idx + 1;
        ch.logNo = s.sensor > 0 ? s.sensor : idx + 1;
        ch.kind = s.kind;
        ch.unit = s.unit;
        ch.coilType = s.kind == 1 ? 2000 : 0;
        ch.coordFrame = s.kind == 1 ? 1 : 0;
        ch.ch_name = s.name;
        if (s.kind == 1)
            ch.loc = {0.01f * idx, 0.02f, 0.03f, 1, 0, 0, 0, 1, 0, 0.f, 0.6f, 0.8f};
        info.chs.push_back(ch);
        info.ch_names.push_back(s.name);
        if (withExtension) {
            FIFFLIB::FiffChannelExtra extra;
            extra.streamType = s.streamType;
            extra.sensorNum = s.sensor;
            extra.location = s.sensor > 0 ? QStringLiteral("L%1").arg(s.sensor) : QString();
            info.extension.channels.push_back(extra);
        }
        ++idx;
    }
    if (withExtension) {
        info.extension.present = true;
        info.extension.helmetType = "H32";
        info.extension.helmetVersion = "2";
        info.extension.helmetSerial = "HS1";
    }
    return info;
}

// Rows are channels and columns are samples.
inline Eigen::MatrixXd makeData(int nchan, int nsamp, unsigned seed)
{
    Eigen::MatrixXd d(nchan, nsamp);
    unsigned x = seed;
    for (int s = 0; s < nsamp; ++s)
        for (int c = 0; c < nchan; ++c) {
            // Unsigned arithmetic wraps, so the sequence is well defined. Channel 0 stays within
            // 1e-11 either way, and channel c within c + 1 times that.
            x = x * 1103515245u + 12345u;
            d(c, s) = (static_cast<double>(x % 20001) - 10000.0) * 1e-15 * (c + 1);
        }
    return d;
}

} // namespace fifftest
