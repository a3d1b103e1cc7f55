// Test driver of the analysis backend's interop tests: writes a recording with a
// helmet, or loads one into a real AnalysisBackend with the session sidecar placed
// beside it and dumps what the backend computed.
//
//   analysis_driver write OUT.fif SEED      8 sensors' bz/by on a helmet (background field,
//                                           noise, an evoked response after each pulse), two
//                                           trigger channels, a digital and an analog input
//   analysis_driver run FILE OUTDIR [--save-filtered | --spectrum]
//                                           loads FILE with its session restored; writes
//                                           OUTDIR/result.json, working.f64 (channels x
//                                           samples, row-major), average.f64, topo.f64;
//                                           with --save-filtered also the filtered copy
//                                           beside FILE; with --spectrum the announced
//                                           spectrum of the first selected channel
//                                           (spectrum.f64) after prepareFFT
#include "../../unit/fiff/CopyTargetSupport.h"
#include "analysis/AnalysisBackend.h"

#include "../../unit/analysis/AnalysisFixture.h"

#include <vantrel/GeoParser.h>
#include <vantrel/fiff/FiffStream.h>

#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDeadlineTimer>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace {

using analysisfixture::kSensors;

// Eigen stores matrices column by column, so the data is copied into a row-major matrix first and
// each channel's samples lie together in the file. The file has no header: a reader needs the
// shape from elsewhere, such as "shape" and "averageShape" in result.json. An empty matrix gives
// an empty file.
void writeDoubles(const std::string& path, const Eigen::MatrixXd& m)
{
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rowMajor = m;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(rowMajor.data()), static_cast<std::streamsize>(m.size() * sizeof(double)));
}

// Builds 30 s of synthetic data in memory and writes it as one buffer. The channel descriptions
// come first, because the rows of the data matrix follow the order in which channels were added.
int write(const std::string& out, unsigned seed)
{
    const double fs = 1000.0;
    const int n = 30000;
    FIFFLIB::FiffInfo info;
    info.sfreq = float(fs);
    info.highpass = 0.1f;
    info.lowpass = 500.0f;
    // Appends one channel to every per-channel list at once; chs, ch_names, extension.channels and
    // nchan must stay in step. Scan and log numbers count from 1, since nchan is read before it is
    // incremented.
    auto add = [&](const QString& name, int kind, int unit, int streamType, int sensor, const Eigen::Vector3d& pos,
                   const Eigen::Vector3d& normal) {
        FIFFLIB::FiffChInfo ch;
        ch.scanNo = ch.logNo = info.nchan + 1;
        ch.kind = kind;
        ch.unit = unit;
        ch.coilType = kind == 1 ? 2000 : 0;
        ch.coordFrame = kind == 1 ? 1 : 0;
        ch.ch_name = name;
        // ex, ey, ez: ez is the sensing direction.
        const Eigen::Vector3d ez = normal.normalized();
        // Any unit vector perpendicular to ez will do for ex; ey = ez x ex then completes a
        // right-handed orthonormal frame.
        Eigen::Vector3d ex = ez.unitOrthogonal();
        const Eigen::Vector3d ey = ez.cross(ex);
        ch.loc = {float(pos[0]), float(pos[1]), float(pos[2]), float(ex[0]), float(ex[1]), float(ex[2]),
                  float(ey[0]), float(ey[1]), float(ey[2]), float(ez[0]), float(ez[1]), float(ez[2])};
        info.chs.push_back(ch);
        info.ch_names.push_back(name);
        ++info.nchan;
        info.extension.channels.push_back({streamType, sensor, sensor > 0 ? QStringLiteral("L%1").arg(sensor) : QString()});
    };
    // Filled in the same bz, by order as the channels, so normals[c] is the sensing direction of
    // data row c.
    std::vector<Eigen::Vector3d> normals;
    for (int s = 1; s <= kSensors; ++s) {
        // The polar angle cycles through 0.3, 0.6, 0.9 and 1.2 rad. Sensors from the fifth on get
        // an extra 0.4 rad of azimuth.
        const double theta = 0.3 + 0.9 * ((s - 1) % 4) / 3.0;
        const double phi = 2.0 * M_PI * (s - 1) / kSensors + (s > 4 ? 0.4 : 0.0);
        const Eigen::Vector3d radial(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        // The derivative of radial with respect to theta: also of unit length and perpendicular to
        // it, so the two channels of a sensor measure independent directions at one position.
        const Eigen::Vector3d tangent(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), -std::sin(theta));
        add(QStringLiteral("s%1_bz").arg(s), 1, 112, 26, s, 0.1 * radial, radial);
        add(QStringLiteral("s%1_by").arg(s), 1, 112, 27, s, 0.1 * radial, tangent);
        normals.push_back(radial);
        normals.push_back(tangent);
        FIFFLIB::FiffSensorExtra sensor;
        sensor.serial = QStringLiteral("SN%1").arg(s);
        sensor.location = QStringLiteral("L%1").arg(s);
        info.extension.sensors[s] = sensor;
    }
    // These four must follow the sensors in this order: the signals below are written to rows mag
    // to mag + 3.
    add("trig1", 3, 107, 143, -1, {}, Eigen::Vector3d::UnitZ());
    add("trig2", 3, 107, 143, -1, {}, Eigen::Vector3d::UnitZ());
    add("din1", 3, 107, 133, -1, {}, Eigen::Vector3d::UnitZ());
    add("ain1", 3, 107, 134, -1, {}, Eigen::Vector3d::UnitZ());
    info.extension.present = true;
    info.extension.helmetType = "IOP";
    info.extension.helmetVersion = "1";

    // One generator feeds both the noise and the pulse jitter, so changing the sample or channel
    // count also moves the pulses for a given seed.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(info.nchan, n);
    const int mag = 2 * kSensors;
    // Each channel sees the field's projection on its normal, plus noise and a sine of its own at
    // 7 + c Hz: row 0 has 7 Hz, row 1 has 8 Hz.
    for (int k = 0; k < n; ++k) {
        // A homogeneous background field drifting slowly.
        const Eigen::Vector3d field(2e-11 * std::sin(2 * M_PI * 0.3 * k / fs), 1e-11, -1.5e-11 * std::cos(2 * M_PI * 0.1 * k / fs));
        for (int c = 0; c < mag; ++c)
            d(c, k) = normals[c].dot(field) + 1e-13 * noise(rng) + 2e-13 * std::sin(2 * M_PI * (7 + c) * k / fs);
    }
    // 20 pulses on trig1 (every other on trig2), each followed by an evoked bump.
    for (int p = 0; p < 20; ++p) {
        // The jitter is 0 to 199 samples, so onsets are at least 1201 samples apart and the
        // 300-sample responses never overlap. The last onset is at most 700 + 19 * 1400 + 199 =
        // 27499, which leaves room for its response within n.
        const int at = 700 + p * 1400 + int(rng() % 200);
        for (int k = at; k < at + 20; ++k) {
            d(mag, k) = 1.0;
            if (p % 2 == 0)
                d(mag + 1, k) = 1.0;
        }
        // Half a sine over 300 samples, zero at the onset and largest 150 samples later. It is
        // added to the background, and its size grows with the row up to 5e-13 in the last one.
        for (int k = at; k < std::min(n, at + 300); ++k)
            for (int c = 0; c < mag; ++c)
                d(c, k) += 5e-13 * (c + 1) / mag * std::sin(M_PI * (k - at) / 300.0);
    }
    // The integer division makes din1 a staircase: it rises by one every 250 samples and wraps
    // from 15 to 0 after 4000, so sample 1000 holds 4. ain1 is a 0.5 Hz sine of amplitude 2.
    for (int k = 0; k < n; ++k) {
        d(mag + 2, k) = (k / 250) % 16;
        d(mag + 3, k) = 2.0 * std::sin(2 * M_PI * 0.5 * k / fs);
    }
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(QString::fromStdString(out));
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals);
    // Each step runs only if the one before it succeeded; any failure gives exit code 1.
    return stream && stream->write_raw_buffer(d) && stream->finish_writing_raw() ? 0 : 1;
}

int run(QApplication& app, const std::string& file, const std::string& outDir, const std::string& option)
{
    AnalysisBackend backend;
    backend.loadAnalysisFile(QString::fromStdString(file), true);
    // Loading, filtering and HFC must all be idle in the same check. The loop keeps the event loop
    // turning meanwhile, for at most 300 s.
    QDeadlineTimer deadline(300000);
    while ((backend.fileLoading() || backend.filteringActive() || backend.hfcActive()) && !deadline.hasExpired())
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!backend.fileLoaded()) {
        std::cerr << "not loaded\n";
        return 1;
    }
    const auto working = backend.workingMatrix();
    writeDoubles(outDir + "/working.f64", *working);
    writeDoubles(outDir + "/average.f64", backend.epochAverageMatrix());
    // Stays 0 x 0 when there is no topography, so topo.f64 is still written, but empty.
    Eigen::MatrixXd topo(0, 0);
    if (backend.topoReady()) {
        topo.resize(backend.topoPositions().size(), backend.topoSampleCount());
        for (int k = 0; k < backend.topoSampleCount(); ++k) {
            // One call fills one column. resize() does not clear the matrix, so the list has to
            // hold one value per position.
            const QList<double> v = backend.getTopoValuesAtSample(k);
            for (int r = 0; r < v.size(); ++r)
                topo(r, k) = v[r];
        }
    }
    writeDoubles(outDir + "/topo.f64", topo);

    nlohmann::json result;
    result["channels"] = nlohmann::json::array();
    for (const QString& name : backend.fiffReader().channelNames())
        result["channels"].push_back(name.toStdString());
    result["shape"] = {working->rows(), working->cols()};
    result["events"] = std::vector<uint32_t>(backend.eventSampleSet().begin(), backend.eventSampleSet().end());
    result["hfcMaxOrder"] = backend.hfcMaxOrder();
    result["hfcMode"] = backend.hfcMode();
    nlohmann::json rows = nlohmann::json::array();
    // The HFC rows are stored as channel names, not as indices.
    for (int r : backend.hfcChannelIndices())
        rows.push_back(backend.fiffReader().channelNames().at(r).toStdString());
    result["epochRows"] = rows;
    result["epochCount"] = backend.epochCount();
    result["averageShape"] = {backend.epochAverageMatrix().rows(), backend.epochAverageMatrix().cols()};
    if (option == "--save-filtered") {
        backend.saveFilteredFile();
        result["filtered"] = AnalysisBackend::filteredFileName(QString::fromStdString(file)).toStdString();
    }
    if (option == "--spectrum") {
        // Connected before prepareFFT, so that announcements made during that call are caught.
        // Without one for index 0 by its return, the loop below is skipped and the run ends with
        // "no spectrum".
        OrFFTPointer first;
        QObject::connect(&backend, &AnalysisBackend::newFFTConfig, [&](uint index, OrFFTPointer fft) {
            if (index == 0)
                first = fft;
        });
        backend.prepareFFT();
        std::vector<double> spectrum;
        QDeadlineTimer spectrumDeadline(120000);
        while (first && !spectrumDeadline.hasExpired()) {
            // The buffer is sized anew on each try from the current window size, half of it in
            // bins; a size of zero counts as not ready yet.
            spectrum.assign(static_cast<std::size_t>(first->getWindowSize() / 2), 0.0);
            if (first->getWindowSize() > 0 && first->getAveragedSpectrum(spectrum))
                break;
            // An empty vector is what marks failure after the loop, so the zeros of an
            // unsuccessful try must not remain.
            spectrum.clear();
            app.processEvents(QEventLoop::AllEvents, 10);
        }
        if (spectrum.empty()) {
            std::cerr << "no spectrum\n";
            return 1;
        }
        writeDoubles(outDir + "/spectrum.f64", Eigen::Map<const Eigen::RowVectorXd>(
                                                   spectrum.data(), static_cast<Eigen::Index>(spectrum.size())));
        result["spectrumChannel"] = backend.channelNames().value(0).toStdString();
        result["spectrumWindowSize"] = first->getWindowSize();
        backend.shutdownFFT();
    }
    std::ofstream(outDir + "/result.json") << result.dump(1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks the platform plugin when constructed. A value
    // already in the environment is kept.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The same helmet name that write() puts into its recordings.
    analysisfixture::registerHelmet("IOP");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4)
        return write(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
    if (mode == "run" && argc == 4)
        return run(app, argv[2], argv[3], {});
    // The option is checked here, so run() only sees the two it knows. A misspelt one prints the
    // usage and returns 2, while a failed run returns 1.
    if (mode == "run" && argc == 5
        && (std::string(argv[4]) == "--save-filtered" || std::string(argv[4]) == "--spectrum"))
        return run(app, argv[2], argv[3], argv[4]);
    std::cerr << "usage: analysis_driver write OUT.fif SEED | run FILE OUTDIR [--save-filtered | --spectrum]\n";
    return 2;
}
