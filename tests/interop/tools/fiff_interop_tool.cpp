// Test program for the interop tests (not installed):
//   dump <file.fif> <out.json> <out.bin>   what FiffReader sees, samples as raw doubles
//                                           (channel-major: nchan rows of n samples)
//   copy <in.fif> <out.fif> [splitBytes]    a copy through FiffStream
//   events <file.fif> <channel> <min> <max> <minSepMs>   onsets as a JSON list
//   repair <notes folder>                   repairs the files noted there, as the
//                                           application's start does; the outcomes as JSON
#include "../../unit/fiff/CopyTargetSupport.h"
#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <iostream>

using nlohmann::json;

namespace {

// Everything that goes into the JSON passes through here as UTF-8; nlohmann's dump() throws on a
// string that is not valid UTF-8.
std::string s(const QString& q) { return q.toUtf8().toStdString(); }

// Loads the file, takes the samples in one matrix, then writes the metadata to jsonOut and the
// samples to binOut. Both reader steps run before either output is opened, so a failed load or
// read returns 1 and leaves no new file behind.
int dump(const QString& path, const std::string& jsonOut, const std::string& binOut)
{
    FiffReader r;
    if (!r.loadFile(path)) {
        std::cerr << "load failed: " << s(r.errorString()) << "\n";
        return 1;
    }
    Eigen::MatrixXd data, times;
    if (!r.getData(data, times, -1, -1)) {
        std::cerr << "getData failed: " << s(r.errorString()) << "\n";
        return 1;
    }
    const FIFFLIB::FiffInfo& info = *r.info();
    json j;
    j["sfreq"] = info.sfreq;
    j["nchan"] = info.nchan;
    j["nsamp"] = data.cols();
    j["first_samp"] = r.rawData().first_samp;
    j["last_samp"] = r.rawData().last_samp;
    j["highpass"] = info.highpass;
    j["lowpass"] = info.lowpass;
    // A value the file does not carry becomes JSON null, so a test can tell "not set" from a
    // frequency of 0. The date and the helmet below follow the same rule.
    j["line_freq"] = info.lineFreq ? json(*info.lineFreq) : json(nullptr);
    j["description"] = s(info.description);
    j["experimenter"] = s(info.experimenter);
    j["proj_name"] = s(info.proj_name);
    // Two elements, whole seconds and then microseconds, as a JSON array.
    j["meas_date"] = info.measDateSecs ? json({*info.measDateSecs, info.measDateUsecs}) : json(nullptr);
    json chs = json::array();
    for (const auto& ch : info.chs)
        chs.push_back({{"name", s(ch.ch_name)}, {"kind", ch.kind}, {"unit", ch.unit},
                       {"coil_type", ch.coilType}, {"cal", ch.cal}, {"range", ch.range},
                       {"loc", std::vector<float>(ch.loc.begin(), ch.loc.end())}});
    j["chs"] = chs;
    json bads = json::array();
    for (const QString& b : r.badChannels())
        bads.push_back(s(b));
    j["bads"] = bads;
    json stim = json::array();
    for (const QString& n : r.stimChannels())
        stim.push_back(s(n));
    j["stim"] = stim;
    json dataChs = json::object();
    // JSON object keys must be strings, so channel index 3 becomes the key "3" and the test has to
    // convert it back.
    for (const auto& [idx, d] : r.dataChannels())
        dataChs[std::to_string(idx)] = {{"name", s(d.name)}, {"streamType", d.streamType},
                                        {"sensor", d.sensorNum}, {"location", d.location}};
    j["dataChannels"] = dataChs;
    QString ht, hv;
    // helmetType fills ht and hv through its parameters. The condition is evaluated before the
    // chosen branch, so the names are set by the time they are read.
    j["helmet"] = r.helmetType(ht, hv) ? json({s(ht), s(hv)}) : json(nullptr);
    json warnings = json::array();
    for (const QString& w : r.warnings())
        warnings.push_back(s(w));
    j["warnings"] = warnings;
    // The temporary stream is closed at the end of this statement.
    std::ofstream(jsonOut) << j.dump(1);
    std::ofstream bin(binOut, std::ios::binary);
    // For two channels of three samples, 1 2 3 and 4 5 6, data lies in memory as 1 4 2 5 3 6; the
    // transpose lies as 1 2 3 4 5 6, which is the order written. The file has no header, so the
    // reader takes the shape from nchan and nsamp in the JSON.
    Eigen::MatrixXd rowMajor = data.transpose(); // column-major of the transpose = channel-major rows
    bin.write(reinterpret_cast<const char*>(rowMajor.data()), rowMajor.size() * sizeof(double));
    return 0;
}

// Reads the whole input into memory and writes it back as one buffer.
int copy(const QString& in, const QString& out, long long split)
{
    FiffReader r;
    if (!r.loadFile(in)) {
        std::cerr << "load failed: " << s(r.errorString()) << "\n";
        return 1;
    }
    Eigen::MatrixXd data, times;
    if (!r.getData(data, times))
        return 1;
    // The threshold is set through a static call, not on a stream, so it must come before
    // start_writing_raw. With 0, the value when no size is given, the library's own threshold
    // stays in force.
    if (split > 0)
        FIFFLIB::FiffStream::setSplitThreshold(split);
    // A copy, so that clearing the file name does not touch the reader's info.
    FIFFLIB::FiffInfo info = *r.info();
    info.filename.clear();
    // Only handed to start_writing_raw; the buffer below is written with the calibrations of the
    // input file.
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(out);
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals, Eigen::MatrixXi(), true);
    // The order of the tests matters: a null stream stops the chain before it is used, and the
    // file is finished only after its samples were written.
    if (!stream || !stream->write_raw_buffer(data, r.rawData().cals) || !stream->finish_writing_raw()) {
        std::cerr << "copy failed\n";
        return 1;
    }
    return 0;
}

// Finds the onsets on one channel, looked up by name, over the whole file. A failed load or read
// prints nothing, and exit status 1 is the only sign of it.
int events(const QString& path, const QString& channel, double min, double max, int sep)
{
    FiffReader r;
    Eigen::MatrixXd data, times;
    if (!r.loadFile(path) || !r.getData(data, times))
        return 1;
    auto ev = r.findEventsForChannelIdx(data, r.getIndexForChannelName(channel), min, max, sep);
    std::cout << json(ev).dump() << "\n";
    return 0;
}

// An unreadable notes folder gives status 1. A single repair that does not succeed does not change
// the status; the test must look at its outcome and reason. No notes at all print an empty list.
int repair(const std::string& folder)
{
    const Vantrel::RecordingNotes::Listing listing = Vantrel::RecordingNotes::read(folder);
    if (!listing.error.empty()) {
        std::cerr << listing.error << "\n";
        return 1;
    }
    json out = json::array();
    for (const Vantrel::RecordingNote& note : listing.notes) {
        const Vantrel::RecordingRepair r = Vantrel::RecordingNotes::repair(note);
        // The outcome goes out as the number of the enum value, so reordering that enum changes
        // what the tests read.
        out.push_back({{"file", r.filePath}, {"outcome", int(r.outcome)}, {"removed", r.removedBytes},
                       {"reason", r.reason}});
    }
    std::cout << out.dump() << "\n";
    return 0;
}

} // namespace

// Exit status 2 means a wrong command line, 1 a command that failed. Only copy takes an optional
// argument; the other commands need their exact count, or control falls through to the usage text.
// A split size that is not a number becomes 0 through atoll, the same as none given.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "dump" && argc == 5)
        return dump(QString::fromLocal8Bit(argv[2]), argv[3], argv[4]);
    if (cmd == "copy" && argc >= 4)
        return copy(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                    argc > 4 ? std::atoll(argv[4]) : 0);
    if (cmd == "events" && argc == 7)
        return events(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                      std::atof(argv[4]), std::atof(argv[5]), std::atoi(argv[6]));
    if (cmd == "repair" && argc == 3)
        return repair(argv[2]);
    std::cerr << "usage: dump|copy|events|repair ...\n";
    return 2;
}
