// Test driver of the graph items' interop tests: JSON in, JSON out, compared
// by the pytest files with scipy and numpy.
//
//   graph_driver scaling  SPEC_JSON OUT_JSON   frames through a real engine into an FFTGraph: the
//                                              stored line, the density store and the hover "amp"
//                                              at given columns for every display setting
//   graph_driver median   SPEC_JSON OUT_JSON   one engine per frame; the stored lines and the median
//   graph_driver delaunay SPEC_JSON OUT_JSON   the topographic map's triangles of the given points
//
// scaling: {"fs": 1000, "n": 1024, "window": 0, "x": [...], "columns": [...]}
// median:  {"fs": 1000, "n": 64, "frames": [[...], ...]}
// delaunay: {"points": [[x, y], ...]} or {"helmet": "H64"} (its 2D places, written back as "points")
#include "graphs/FFTGraph.h"
#include "graphs/FFTGraphRenderer.h"
#include "graphs/TopoMapItem.h"

#include <vantrel/GeoParser.h>

#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr float kWidth = 1000.0f;

json lineJson(const SpectrumLine& line)
{
    json out = json::array();
    for (const auto& p : line)
        out.push_back({p.x, p.y});
    return out;
}

// An item with its channels set by a renderer without OpenGL, running.
struct Host {
    FFTGraph graph;
    FFTGraphRenderer renderer{graph.logger()};
    explicit Host(float fs, int channels)
    {
        graph.setSampleFrequency(fs);
        graph.setPaused(false);
        GraphChannelList list;
        for (int k = 0; k < channels; ++k)
            list.append(GraphChannel{QStringLiteral("ch%1").arg(k), k, false});
        graph.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(list)});
        renderer.synchronize(&graph);
    }
};

int scaling(const json& spec, const std::string& outPath)
{
    const double fs = spec.at("fs");
    const int n = spec.at("n");
    const std::vector<double> x = spec.at("x");
    Host host(static_cast<float>(fs), 1);
    auto engine = std::make_shared<OrFFT>(fs);
    host.graph.addNewFFT(0, engine);
    engine->init(static_cast<unsigned>(n), spec.at("window"), 1, true); // announces the window: density store
    engine->start();
    engine->addSamples(x.data(), static_cast<int>(x.size()));

    // Height 0: every line's row is 0, so the hover answers for any amplitude in range.
    host.graph.setWidth(kWidth);
    host.graph.setHeight(0);
    json hover = json::object();
    for (int vlog = 0; vlog < 2; ++vlog) {
        host.graph.setVertLog(vlog != 0);
        host.graph.setMinVertVal(vlog ? 1e-35f : 0.0f);
        host.graph.setMaxVertVal(1e30f);
        for (int type = 0; type < 4; ++type) {
            for (int rms = 0; rms < 2; ++rms) {
                host.graph.setSpectrumSelected(type);
                host.graph.setRms(rms);
                json amps = json::array();
                for (double column : spec.at("columns")) {
                    const QVariantMap hit = host.graph.setHoverPosition(QPointF(column, 0.0));
                    amps.push_back(hit.value("found").toBool() ? hit.value("amp").toDouble() : -1.0);
                }
                hover[std::to_string(type) + "_" + std::to_string(rms) + "_" + std::to_string(vlog)] = amps;
            }
        }
    }
    const auto& spectra = host.graph.spectra();
    json out{{"line", spectra.count(0) ? lineJson(spectra.at(0)) : json::array()},
             {"density", host.graph.densityStore().count(0) ? host.graph.densityStore().at(0) : -1.0},
             {"firstBin", host.graph.firstBinFreq()},
             {"hover", hover}};
    std::ofstream(outPath) << out.dump();
    return 0;
}

int median(const json& spec, const std::string& outPath)
{
    const double fs = spec.at("fs");
    const int n = spec.at("n");
    const auto& frames = spec.at("frames");
    Host host(static_cast<float>(fs), static_cast<int>(frames.size()));
    std::vector<OrFFTPointer> engines;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        auto engine = std::make_shared<OrFFT>(fs);
        engine->init(static_cast<unsigned>(n), 5, 1, true);
        engine->start();
        host.graph.addNewFFT(static_cast<uint>(k), engine);
        const std::vector<double> x = frames[k];
        engine->addSamples(x.data(), static_cast<int>(x.size()));
        engines.push_back(engine);
    }
    host.graph.setShowMedian(true);
    json lines = json::array();
    for (const auto& [index, line] : host.graph.spectra())
        lines.push_back(lineJson(line));
    const auto& medianStore = host.graph.medianStore();
    json out{{"lines", lines}, {"median", medianStore.count(0) ? lineJson(medianStore.at(0)) : json::array()}};
    std::ofstream(outPath) << out.dump();
    return 0;
}

int delaunay(const json& spec, const std::string& outPath)
{
    QList<QPointF> points;
    QList<double> values;
    json written = json::array();
    if (spec.contains("helmet")) {
        for (const auto& loc : Vantrel::GeoParser(spec.at("helmet").get<std::string>()).GetLocations()) {
            points.append(QPointF(loc.x2d, loc.y2d));
            written.push_back({double(loc.x2d), double(loc.y2d)});
        }
    } else {
        for (const auto& p : spec.at("points"))
            points.append(QPointF(p.at(0).get<double>(), p.at(1).get<double>()));
        written = spec.at("points");
    }
    for (qsizetype i = 0; i < points.size(); ++i)
        values.append(0.0);
    TopoMapItem map;
    map.setPositions(points);
    map.setValues(values);
    map.updateImage();
    json triangles = json::array();
    for (const auto& t : map.triangles())
        triangles.push_back({t[0], t[1], t[2]});
    std::ofstream(outPath) << json{{"points", written}, {"triangles", triangles}}.dump();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the items are Qt Quick items
    if (argc != 4) {
        std::cerr << "usage: graph_driver scaling|median|delaunay SPEC_JSON OUT_JSON\n";
        return 2;
    }
    try {
        std::ifstream in(argv[2]);
        const json spec = json::parse(in);
        const std::string command = argv[1];
        if (command == "scaling")
            return scaling(spec, argv[3]);
        if (command == "median")
            return median(spec, argv[3]);
        if (command == "delaunay")
            return delaunay(spec, argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "graph_driver: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "graph_driver: unknown command " << argv[1] << "\n";
    return 2;
}
