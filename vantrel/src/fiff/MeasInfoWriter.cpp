/*
 * Turns a FiffInfo into the tags of one measurement-info block, and converts the extension data
 * carried in that block to JSON text and back. appendMeasInfo derives the short channel names
 * first, because the bad-channel list and the classic channel records must agree on them; full
 * names follow in extended blocks only when some short name differs. Tags go straight into the
 * caller's TagBuffer, so the order of the calls is the order in the file. The JSON writer and
 * reader are tied only by their key strings, which must change on both sides together.
 */
#include "fiff/MeasInfoWriter.h"

#include "fiff/BidsJson.h"
#include "fiff/FiffConstants.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace FIFFLIB::detail {

using namespace fiffc;
using nlohmann::json;

namespace {

std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string cutUtf8(const std::string& s, size_t bytes)
{
    if (s.size() <= bytes)
        return s;
    size_t n = bytes;
    // s[n] is the first byte cut off. While it is a continuation byte the cut lies inside a
    // character, so it moves back to that character's lead byte. With a limit of 15 and a two-byte
    // character at bytes 14 and 15, s[15] is a continuation byte and 14 bytes are kept.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

} // namespace

// Works in list order, so the first name to claim a short form keeps it and later ones get a
// suffix. The result has one entry per input name at the same index, which appendMeasInfo relies
// on.
std::vector<std::string> shortChannelNames(const QStringList& names)
{
    std::vector<std::string> out;
    std::set<std::string> used;
    for (const QString& name : names) {
        std::string full = utf8(name);
        std::string candidate = cutUtf8(full, kShortNameBytes);
        // Counts up from 0 for each name until the candidate is free, checking suffixed forms too:
        // A, A, A-0 become A, A-0, A-0-0.
        for (int n = 0; used.count(candidate); ++n) {
            std::string suffix = "-" + std::to_string(n);
            // Cuts the full name again so that the suffix fits within the limit: at 15 bytes, a
            // long ASCII name keeps 13 bytes before -0, and 12 before -10.
            candidate = cutUtf8(full, kShortNameBytes - suffix.size()) + suffix;
        }
        used.insert(candidate);
        out.push_back(candidate);
    }
    return out;
}

// Serves both directions of the chain between file parts; ref.role tells a reader whether the
// previous or the next file is meant.
void appendReference(TagBuffer& out, const FileReference& ref)
{
    out.blockStart(kBlockRef);
    out.intTag(kRefRole, ref.role);
    out.stringTag(kRefFileName, ref.fileName);
    out.idTag(kRefFileId, ref.fileId);
    out.intTag(kRefFileNum, ref.fileNum);
    out.blockEnd(kBlockRef);
}

void appendMeasInfo(TagBuffer& out, const FiffInfo& info, int32_t dataPackType,
                    const std::optional<FileReference>& previousFile)
{
    const std::vector<std::string> shortNames = shortChannelNames(info.ch_names);
    // True as soon as one name was cut or given a suffix, so two short but equal names also bring
    // in the extended blocks.
    bool needsLongNames = false;
    for (int i = 0; i < info.ch_names.size(); ++i)
        needsLongNames = needsLongNames || shortNames[i] != utf8(info.ch_names[i]);

    out.blockStart(kBlockMeasInfo);
    out.identityDevHeadTag();
    if (!info.bads.isEmpty()) {
        std::string list;
        for (const QString& bad : info.bads) {
            int idx = info.ch_names.indexOf(bad);
            // The list uses the names of the classic channel records, so a bad channel can be
            // matched there. A name that is no channel of this file is kept in full.
            std::string name = idx >= 0 ? shortNames[idx] : utf8(bad);
            list += (list.empty() ? "" : ":") + name;
        }
        out.blockStart(kBlockBadChannels);
        out.stringTag(kChNameList, list);
        out.blockEnd(kBlockBadChannels);
    }
    if (!info.experimenter.isEmpty())
        out.stringTag(kExperimenter, utf8(info.experimenter));
    if (!info.description.isEmpty())
        out.stringTag(kDescription, utf8(info.description));
    if (!info.proj_name.isEmpty())
        out.stringTag(kProjName, utf8(info.proj_name));
    if (info.measDateSecs) {
        int32_t date[2] = {static_cast<int32_t>(*info.measDateSecs), info.measDateUsecs};
        out.intsTag(kMeasDate, date, 2);
    }
    out.intTag(kNchan, info.nchan);
    out.floatTag(kSfreq, info.sfreq);
    // A limit that is NaN or infinite is left out, so the tag's absence means that no usable value
    // was known.
    if (std::isfinite(info.lowpass))
        out.floatTag(kLowpass, info.lowpass);
    if (std::isfinite(info.highpass))
        out.floatTag(kHighpass, info.highpass);
    if (info.lineFreq && std::isfinite(*info.lineFreq))
        out.floatTag(kLineFreq, *info.lineFreq);
    out.intTag(kDataPack, dataPackType);
    // chs and ch_names must run in the same order, and chs must not be the longer: the short name
    // is picked by the index in chs.
    for (int i = 0; i < info.chs.size(); ++i)
        out.chInfoTag(info.chs[i], shortNames[i]);
    if (needsLongNames) {
        // One block for every channel, even those whose name was short enough, in the same order
        // as the classic records.
        for (const FiffChInfo& ch : info.chs) {
            out.blockStart(kBlockChInfo);
            out.intTag(kChScanNo, ch.scanNo);
            out.intTag(kChLogicalNo, ch.logNo);
            out.intTag(kChKind, ch.kind);
            out.floatTag(kChRange, ch.range);
            out.floatTag(kChCal, ch.cal);
            out.intTag(kChCoilType, ch.coilType);
            out.floatsTag(kChLoc, ch.loc.data(), 12);
            out.intTag(kChUnit, ch.unit);
            out.intTag(kChUnitMul, ch.unitMul);
            out.stringTag(kChDacqName, utf8(ch.ch_name));
            out.intTag(kChCoordFrame, ch.coordFrame);
            out.blockEnd(kBlockChInfo);
        }
    }
    if (info.extension.present)
        out.stringTag(kVantrelExtension, extensionToJson(info.extension));
    if (previousFile)
        appendReference(out, *previousFile);
    out.blockEnd(kBlockMeasInfo);
}

std::string extensionToJson(const FiffExtension& ext)
{
    json j;
    j["formatVersion"] = ext.formatVersion;
    // Channels carry no number of their own: the position in the array is the channel's index, so
    // none may be skipped here.
    json channels = json::array();
    for (const FiffChannelExtra& ch : ext.channels)
        channels.push_back({{"streamType", ch.streamType},
                            {"sensor", ch.sensorNum},
                            {"location", utf8(ch.location)}});
    j["channels"] = channels;
    json sensors = json::object();
    // JSON object keys are strings, so the sensor number is written in decimal; extensionFromJson
    // parses it back.
    for (const auto& [num, s] : ext.sensors) {
        json e;
        if (s.serial)
            e["serial"] = utf8(*s.serial);
        e["location"] = utf8(s.location);
        if (s.fields) {
            const char* keys[3] = {"bx", "by", "bz"};
            bool allFinite = true;
            // The three components are written together or not at all. JSON has no NaN or
            // infinity, and the reader takes the fields only when all three are numbers.
            for (float v : *s.fields)
                allFinite = allFinite && std::isfinite(v);
            if (allFinite)
                for (int k = 0; k < 3; ++k)
                    e[keys[k]] = (*s.fields)[k];
        }
        sensors[std::to_string(num)] = e;
    }
    j["sensors"] = sensors;
    j["helmet"] = {{"type", utf8(ext.helmetType)},
                   {"version", utf8(ext.helmetVersion)},
                   {"serial", utf8(ext.helmetSerial)}};
    j["recording"] = {{"source", utf8(ext.source)},
                      {"guiMetadata", utf8(ext.guiMetadata)},
                      {"hpiValid", ext.hpiValid},
                      {"useSensorsAsDigPoints", ext.useSensorsAsDigPoints},
                      {"operatorInitiated", ext.operatorInitiated},
                      {"lengthSec", ext.lengthSec},
                      {"epochCount", ext.epochCount}};
    // Compact output on one line. With the replace handler, invalid UTF-8 becomes the replacement
    // character where the default handler would throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

QString qstr(const json& j, const char* key)
{
    // find leaves the object unchanged, and a missing key or a value of another type both give a
    // null string.
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Numbers from a file are clamped to the target type, never cast blindly.
template <typename T>
T number(const json& j, const char* key, T fallback)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return fallback;
    double v = it->get<double>();
    // Out of range means the fallback, not the nearest limit: for an int, 3e9 gives the fallback,
    // while 2.7 passes and is cut to 2. The check has to precede the cast, which is undefined for
    // a value the type cannot hold.
    if (!std::isfinite(v) || v < static_cast<double>(std::numeric_limits<T>::lowest())
        || v > static_cast<double>(std::numeric_limits<T>::max()))
        return fallback;
    return static_cast<T>(v);
}

// Only a JSON true counts; the number 1 or the string "true" reads as false.
bool boolean(const json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// Fills a local copy and moves it into ext at the very end, so every false return leaves the
// caller's extension as it was.
bool extensionFromJson(const std::string& text, int nchan, FiffExtension& ext)
{
    json j;
    try {
        j = Vantrel::detail::parseLimitedJson(text);
    } catch (const json::exception&) {
        return false;
    }
    if (!j.is_object())
        return false;
    FiffExtension e;
    e.present = true;
    e.formatVersion = number<int>(j, "formatVersion", 0);
    auto chs = j.find("channels");
    // The entries are matched to channels by position, so a different count would attach them to
    // the wrong channels; the whole text is refused.
    if (chs == j.end() || !chs->is_array() || static_cast<int>(chs->size()) != nchan)
        return false;
    for (const json& c : *chs) {
        if (!c.is_object())
            return false;
        FiffChannelExtra extra;
        // -1 marks a number that was missing or unusable, and the entry still holds its place in
        // the order.
        extra.streamType = number<int>(c, "streamType", -1);
        extra.sensorNum = number<int>(c, "sensor", -1);
        extra.location = qstr(c, "location");
        e.channels.push_back(extra);
    }
    auto sensors = j.find("sensors");
    if (sensors != j.end() && sensors->is_object()) {
        for (auto it = sensors->begin(); it != sensors->end(); ++it) {
            // Sensors are found by number, not by position, so a bad entry can be dropped without
            // disturbing the others.
            if (!it.value().is_object())
                continue;
            int num = 0;
            try {
                size_t used = 0;
                num = std::stoi(it.key(), &used);
                // stoi stops at the first character that is no digit: for 12abc it returns 12 with
                // used at 2, and comparing with the key's length of 5 rejects it.
                if (used != it.key().size())
                    continue;
            } catch (...) {
                // stoi throws for a key without a leading number and for one beyond the range of
                // int.
                continue;
            }
            const json& s = it.value();
            FiffSensorExtra extra;
            if (s.contains("serial") && s["serial"].is_string())
                extra.serial = QString::fromStdString(s["serial"].get<std::string>());
            extra.location = qstr(s, "location");
            if (s.contains("bx") && s.contains("by") && s.contains("bz") && s["bx"].is_number()
                && s["by"].is_number() && s["bz"].is_number())
                extra.fields = std::array<float, 3>{static_cast<float>(s["bx"].get<double>()),
                                                    static_cast<float>(s["by"].get<double>()),
                                                    static_cast<float>(s["bz"].get<double>())};
            e.sensors[num] = extra;
        }
    }
    // The helmet and recording sections are optional: without them the members keep the defaults
    // of FiffExtension.
    auto helmet = j.find("helmet");
    if (helmet != j.end() && helmet->is_object()) {
        e.helmetType = qstr(*helmet, "type");
        e.helmetVersion = qstr(*helmet, "version");
        e.helmetSerial = qstr(*helmet, "serial");
    }
    auto rec = j.find("recording");
    if (rec != j.end() && rec->is_object()) {
        e.source = qstr(*rec, "source");
        e.guiMetadata = qstr(*rec, "guiMetadata");
        e.hpiValid = boolean(*rec, "hpiValid");
        e.useSensorsAsDigPoints = boolean(*rec, "useSensorsAsDigPoints");
        e.operatorInitiated = boolean(*rec, "operatorInitiated");
        e.lengthSec = number<uint32_t>(*rec, "lengthSec", 0);
        e.epochCount = number<uint32_t>(*rec, "epochCount", 0);
    }
    ext = std::move(e);
    return true;
}

} // namespace FIFFLIB::detail
