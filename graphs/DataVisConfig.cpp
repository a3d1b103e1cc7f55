/*
 * Keeps a list of spectrum view settings and moves it between memory and a JSON file. addFft
 * appends entries and write saves them as objects with a "type" and a "config"; load empties the
 * list and refills it from the entries that readConfig accepts. The getters then read single
 * settings by position in that list and fall back to a fixed value when the index is past its end.
 */
#include "graphs/DataVisConfig.h"

#include "app/ConfigFileIo.h"
#include "app/Logging.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>

using nlohmann::json;

namespace {

using vantrel::log::logger;

std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

// One "fft" view's config, or a reason why it cannot be used.
bool readConfig(const json& config, FftViewConfig& out, std::string& reason)
{
    if (!config.is_object()) {
        reason = "config is not an object";
        return false;
    }
    // Both helpers leave their reason in `reason` when they return false, so the chained test
    // below stops at the first bad key and reports that one. `out` may be partly filled by then.
    const auto text = [&](const char* key, QString& to) {
        const auto it = config.find(key);
        if (it == config.end() || !it->is_string()) {
            reason = std::string("\"") + key + "\" missing or not a string";
            return false;
        }
        to = QString::fromStdString(it->get<std::string>());
        return true;
    };
    const auto flag = [&](const char* key, bool& to) {
        const auto it = config.find(key);
        if (it == config.end() || !it->is_boolean()) {
            reason = std::string("\"") + key + "\" missing or not a boolean";
            return false;
        }
        to = it->get<bool>();
        return true;
    };
    if (!text("spectrum", out.spectrum) || !text("deltaFreq", out.deltaFreq) || !text("windowing", out.windowing)
        || !text("horz", out.horz) || !text("vert", out.vert) || !flag("continuous", out.continuous)
        || !flag("rms", out.rms))
        return false;
    const auto avg = config.find("averages");
    // JSON booleans are not numbers to this library, so they are admitted explicitly and become 1
    // or 0 below.
    if (avg == config.end() || !(avg->is_number() || avg->is_boolean())) {
        reason = "\"averages\" missing or not a number";
        return false;
    }
    if (avg->is_boolean()) {
        out.averages = avg->get<bool>() ? 1 : 0;
    } else {
        const double v = avg->get<double>();
        // Compared as double before any narrowing: 3000000000 exceeds the largest int, 2147483647,
        // and is refused instead of being converted out of range.
        if (!(v >= static_cast<double>(std::numeric_limits<int>::min())
              && v <= static_cast<double>(std::numeric_limits<int>::max()))) {
            reason = "\"averages\" outside the int range";
            return false;
        }
        // A fraction is cut towards zero, so 2.7 becomes 2. Whole numbers go through long long,
        // which holds every value that passed the range test.
        out.averages = avg->is_number_float() ? static_cast<int>(v) : static_cast<int>(avg->get<long long>());
    }
    return true;
}

} // namespace

DataVisConfig::DataVisConfig(QObject* parent)
    : QObject(parent)
{
}

void DataVisConfig::addFft(bool rms, QString spectrum, QString deltaFreq, int numAverages, QString windowing,
                           QString horz, QString vert, bool cont)
{
    // Aggregate initialisation goes by position: the values must stay in the order in which
    // FftViewConfig declares its members.
    views.push_back(FftViewConfig{rms, std::move(spectrum), std::move(deltaFreq), numAverages, std::move(windowing),
                                  std::move(horz), std::move(vert), cont});
}

void DataVisConfig::write(QString path)
{
    // Created explicitly as an array so that an empty list is written as [] and not as null, which
    // load would refuse.
    json list = json::array();
    for (const FftViewConfig& v : views) {
        // These keys must match the ones readConfig looks up; a missing or mistyped one makes load
        // skip the whole view.
        json config = {{"rms", v.rms},
                       {"spectrum", utf8(v.spectrum)},
                       {"deltaFreq", utf8(v.deltaFreq)},
                       {"averages", static_cast<unsigned>(v.averages)},
                       {"windowing", utf8(v.windowing)},
                       {"horz", utf8(v.horz)},
                       {"vert", utf8(v.vert)},
                       {"continuous", v.continuous}};
        list.push_back(json{{"type", "fft"}, {"config", std::move(config)}});
    }
    const json root = {{"views", std::move(list)}};
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    const std::string text = root.dump(4, ' ', false, json::error_handler_t::replace);

    // Through a temporary file, so a failed write leaves the previous file whole.
    if (const filesafe::Result<void> written = vantrel::configio::writeFileAtomically(path, text); !written) {
        logger()->error("DataVisConfig: {}", written.error().message(""));
        return;
    }
    logger()->info("Write DataVisConfig: {}", utf8(path));
}

bool DataVisConfig::load(QString path)
{
    logger()->info("Load DataVisConfig: {}", utf8(path));
    // Emptied before the file is touched, so the early return for an unopened file leaves no old
    // views behind either.
    views.clear();
    const auto invalid = [&](const std::string& reason) {
        logger()->error("DataVisConfig: invalid file: {} ({})", utf8(path), reason);
        views.clear();
        return false;
    };
    // Only a regular file is read: a FIFO or a device in its place would block.
    json root;
    // Catches the JSON library's exceptions and reports them as an invalid file, apart from the
    // case of no document, which is logged as a failure to open.
    try {
        // Nesting beyond the limit and a file too large are invalid too.
        std::optional<json> document = vantrel::configio::readJsonFile(path);
        if (!document) {
            logger()->error("DataVisConfig: failed to open file: {}", utf8(path));
            return false;
        }
        root = std::move(*document);
    } catch (const json::exception& e) {
        return invalid(e.what());
    }
    if (!root.is_object())
        return invalid("root is not an object");
    // An object without "views" is a valid file with nothing in it: load returns true and the list
    // stays empty.
    const auto list = root.find("views");
    if (list == root.end())
        return true;
    if (!list->is_array())
        return invalid("\"views\" is not an array");
    std::size_t i = 0;
    for (const json& element : *list) {
        // Taken before any check, so the logged number is the element's position in the file even
        // after earlier ones were skipped.
        const std::size_t at = i++;
        if (!element.is_object()) {
            logger()->warn("DataVisConfig: skipping view {}: not an object", at);
            continue;
        }
        const auto type = element.find("type");
        const auto config = element.find("config");
        if (type == element.end() || config == element.end() || !type->is_string()) {
            logger()->warn("DataVisConfig: skipping view {}: no \"type\" or \"config\"", at);
            continue;
        }
        // Views of other types are passed over without a warning. The getters' index therefore
        // counts accepted "fft" views only: with another type first in the file, the first
        // spectrum view still has index 0.
        if (type->get<std::string>() != "fft")
            continue;
        // A fresh entry for each element, so values from a half-read config cannot reach the next
        // one.
        FftViewConfig entry;
        std::string reason;
        if (!readConfig(*config, entry, reason)) {
            logger()->warn("DataVisConfig: skipping view {}: {}", at, reason);
            continue;
        }
        views.push_back(std::move(entry));
    }
    return true;
}

void DataVisConfig::clear()
{
    views.clear();
}

bool DataVisConfig::haveFft()
{
    return !views.empty();
}

// Past the end this gives true, although a default FftViewConfig has rms false; getContinuous does
// the same.
bool DataVisConfig::getRms(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->rms : true;
}

QString DataVisConfig::getSpectrum(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->spectrum : QString();
}

QString DataVisConfig::getDeltaFreq(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->deltaFreq : QString();
}

uint DataVisConfig::getAverages(uint idx)
{
    const auto* e = entry(idx);
    // Past the end the count is 1, not the 0 of a default entry.
    return e ? static_cast<uint>(e->averages) : 1u;
}

QString DataVisConfig::getWindowing(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->windowing : QString();
}

QString DataVisConfig::getHorz(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->horz : QString();
}

QString DataVisConfig::getVert(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->vert : QString();
}

bool DataVisConfig::getContinuous(uint idx)
{
    const auto* e = entry(idx);
    return e ? e->continuous : true;
}
