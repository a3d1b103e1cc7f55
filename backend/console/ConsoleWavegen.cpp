// Console commands for the waveform generators and the outputs they drive.

#include "backend/console/ConsoleCommands.h"

#include "app/Logging.h"
#include "backend/console/internal/ConsoleParsing.h"

#include <vantrel/System.h>
#include <vantrel/WavegenConfig.h>

#include <boost/program_options.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Output counts of an amplitude or offset from -10 to 10; nothing outside
// (a non-finite value fails the range test).
std::optional<int32_t> outputCounts(double value)
{
    // The test is written as a negated "inside the range" because every comparison with NaN is
    // false. The form "below -10 or above 10" would let NaN through to the integer cast, whose
    // result is then undefined.
    if (!(value >= -10.0 && value <= 10.0))
        return std::nullopt;
    // Truncation goes toward zero, so both signs scale alike: 10 gives 32767.5 and becomes 32767,
    // -10 becomes -32767, and 2.5 gives 8191.875 and becomes 8191. Rounding up instead would turn
    // 10 into 32768, one more than a signed 16-bit number holds.
    return static_cast<int32_t>(std::trunc(value * 3276.75));
}

} // namespace

// Parses the tokens after the command word as program options and copies each usable one into a
// config, setting a has-flag beside its value. Nothing reaches the device until the whole line is
// read, so a syntax error changes nothing there.
bool ConsoleCommands::wavegenCtl(const QStringList& tokens)
{
    namespace po = boost::program_options;
    if (tokens.size() < 2)
        return false;
    auto log = vantrel::log::get("GUIBackend");
    std::vector<std::string> args;
    for (qsizetype i = 1; i < tokens.size(); ++i)
        args.push_back(tokens[i].toStdString());

    po::options_description options("Options");
    options.add_options()
        ("wavegen,w", po::value<int>(), "Wavegen Number")
        ("shape,s", po::value<std::string>(), "Shape")
        ("freq,f", po::value<double>(), "Frequency")
        ("phase,p", po::value<double>(), "Phase")
        ("amp,a", po::value<double>(), "Amplitude")
        ("dc,d", po::value<double>(), "DC Offset")
        ("pulsedelay,t", po::value<double>(), "Pulse Delay")
        ("clear,c", "Clear");
    po::positional_options_description positional;
    // The -1 lets any number of bare arguments count as the wavegen number, so "wavegenctl 2 -f
    // 10" works without -w. The option holds a single int, so a second bare argument ends in the
    // catch below.
    positional.add("wavegen", -1);

    Vantrel::WavegenConfig config;
    po::variables_map given;
    try {
        // Unknown options and values that do not convert, such as text for a frequency, throw from
        // here.
        po::store(po::command_line_parser(args).options(options).positional(positional).run(), given);
        po::notify(given);
    } catch (const po::error& e) {
        log->error("Ex: {}", e.what());
        return false;
    }

    if (given.count("wavegen"))
        config.wavegenNumber = given["wavegen"].as<int>();
    if (given.count("shape")) {
        const std::string text = given["shape"].as<std::string>();
        // An unknown shape does not fail the command: the shape flag is not set here and the other
        // settings still go out.
        if (const auto shape = console::waveShapeOf(QString::fromStdString(text))) {
            config.hasShape = true;
            config.shapeId = *shape;
            log->info("Shape: {} id: {}", text, *shape);
        }
    }
    // Out-of-range and non-finite values are dropped without a message.
    if (given.count("freq")) {
        const double freq = given["freq"].as<double>();
        // Zero is refused along with negative values, while the phase below may be zero or
        // negative.
        if (std::isfinite(freq) && freq > 0) {
            config.hasFrequency = true;
            config.frequency = freq;
            log->info("Freq: {}", freq);
        }
    }
    if (given.count("phase")) {
        const double phase = given["phase"].as<double>();
        if (std::isfinite(phase)) {
            config.hasPhase = true;
            config.phaseValue = phase;
            log->info("Phase: {}", phase);
        }
    }
    if (given.count("amp")) {
        if (const auto counts = outputCounts(given["amp"].as<double>())) {
            config.hasAmplitude = true;
            config.amplitudeCounts = *counts;
            // The log shows output counts, not the typed value: an amplitude of 5 is logged as
            // 16383.
            log->info("Amp: {}", *counts);
        }
    }
    if (given.count("dc")) {
        if (const auto counts = outputCounts(given["dc"].as<double>())) {
            config.hasDcOffset = true;
            config.dcOffsetCounts = *counts;
            log->info("Dcoff: {}", *counts);
        }
    }
    if (given.count("pulsedelay")) {
        const double delay = given["pulsedelay"].as<double>();
        if (std::isfinite(delay) && delay > 0) {
            config.hasPulseDelay = true;
            config.pulseDelay = delay;
            log->info("PulseDelay: {}", delay);
        }
    }
    if (given.count("clear")) {
        config.clearRequested = true;
        log->info("Set clear");
    }
    // The number is checked before the system, and the session's system is used only after
    // systemReady() has agreed.
    if (config.wavegenNumber <= 0 || !systemReady())
        return false;
    log->info("Configure wavegen: {}", config.wavegenNumber);
    session.system->ConfigureWavegen(config);
    return true;
}

bool ConsoleCommands::wavegenReset(const QStringList&)
{
    if (!systemReady())
        return false;
    vantrel::log::get("GUIBackend")->info("Wavegenreset");
    session.system->ResetWavegen();
    return true;
}

// Takes two forms: an output followed by "wavegen" and a mask or list, or by "sensor" with a
// sensor number, stream type, scale and offset. Each form checks its own token count before it
// indexes further.
bool ConsoleCommands::aoutCtl(const QStringList& tokens)
{
    const qsizetype n = tokens.size();
    if (n < 3)
        return false;
    // Outputs count from 1, so 0 is refused like unreadable text.
    const auto output = console::readUnsigned(tokens[1]);
    if (!output || *output == 0)
        return false;
    auto log = vantrel::log::get("GUIBackend");
    if (tokens[2] == QStringLiteral("wavegen")) {
        if (n == 3)
            return false;
        // Unreadable text yields a mask without bits, which is still sent; "1,3" yields 0x5.
        const uint32_t mask = console::outputMask(tokens[3]);
        if (!systemReady())
            return false;
        log->info("aout: {} bitmask: 0x{:x}", *output, mask);
        session.system->SetAnalogOutWavegen(*output, mask);
        return true;
    }
    if (tokens[2] != QStringLiteral("sensor") || n < 4)
        return false;
    const auto sensor = console::readUnsigned(tokens[3]);
    if (!sensor)
        return false;
    // Sensor 0 means switching the stream off, so this form ends at four tokens and must be
    // handled before the check for seven.
    if (*sensor == 0) {
        if (!systemReady())
            return false;
        log->info("aout: {} disable sensor stream", *output);
        return session.system->DisableAnalogOutSensorStream(*output);
    }
    if (n < 7)
        return false;
    // The type may be a number or a name in any letter case, because the token is lowered before
    // the lookup.
    const auto streamType = console::readStreamType(tokens[4], false, true);
    const auto scale = console::readFloat(tokens[5]);
    const auto offset = console::readFloat(tokens[6]);
    if (!streamType || !scale || !offset || !systemReady())
        return false;
    log->info("aout: {} sensor: {} streamType: {} scale: {} dc: {}", *output, *sensor, *streamType, *scale, *offset);
    // Here the device's own answer becomes the command's result, unlike the wavegen form, which
    // reports success once the call is made.
    return session.system->SetAnalogOutSensorStream(*output, *sensor, *streamType, *scale, *offset);
}

bool ConsoleCommands::hpiCtl(const QStringList& tokens)
{
    const qsizetype n = tokens.size();
    if (n < 2)
        return false;
    const auto driver = console::readUnsigned(tokens[1]);
    // More than three tokens are required because the mask is read from the fourth before the
    // keyword is checked.
    if (!driver || *driver == 0 || n <= 3)
        return false;
    const uint32_t mask = console::outputMask(tokens[3]);
    if (tokens[2] != QStringLiteral("wavegen"))
        return false;
    if (!systemReady())
        return false;
    vantrel::log::get("GUIBackend")->info("hpi: {} bitmask: 0x{:x}", *driver, mask);
    session.system->SetHpiWavegen(*driver, mask);
    return true;
}
