/*
 * Turns console argument text into numbers, lists and masks. Single values come back as an empty
 * optional when unreadable, while lists drop the unusable item and go on. The list forms build on
 * one another: channels and masks pass their plain lists to appendNumberList, which reads each end
 * of a range with readInt. Apart from constant lookup tables no state is kept between calls, so
 * the order of calls does not matter.
 */
#include "backend/console/internal/ConsoleParsing.h"

#include "app/Logging.h"
#include "backend/console/BitMask.h"
#include "backend/sensors/SensorPropertiesExport.h"

#include <vantrel/StreamID.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace console {

// Two blanks in a row give an empty token between them, which shifts the positions of later
// arguments. An empty line gives one empty token, never an empty list.
QStringList splitTokens(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

std::optional<int> readInt(const QString& token)
{
    bool ok = false;
    // The fixed base 10 makes "010" ten and refuses "0x10"; a number too large for an int clears
    // `ok`.
    const int value = token.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<uint32_t> readUnsigned(const QString& token)
{
    bool ok = false;
    // A minus sign fails the conversion instead of wrapping to a large number.
    const uint value = token.toUInt(&ok, 10);
    return ok ? std::optional<uint32_t>(value) : std::nullopt;
}

std::optional<double> readReal(const QString& token)
{
    bool ok = false;
    const double value = token.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<float> readFloat(const QString& token)
{
    bool ok = false;
    const float value = token.toFloat(&ok);
    return ok && std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

std::optional<uint64_t> readHex64(const QString& token)
{
    // Qt takes the "0x" prefix itself in base 16.
    bool ok = false;
    const qulonglong value = token.toULongLong(&ok, 16);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

void appendNumberList(const QString& text, std::vector<int>& out)
{
    auto log = vantrel::log::get("GUIBackend");
    // Counts only what this call adds, so numbers already in `out` do not use up the limit.
    int64_t added = 0;
    for (const QString& item : text.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        // The minus sign is the range mark, so "-5" splits into an empty piece and "5" and is
        // skipped: negative numbers cannot be listed.
        const QStringList ends = item.split(QLatin1Char('-'), Qt::KeepEmptyParts);
        if (ends.size() > 2)
            continue;
        const auto first = readInt(ends.front());
        const auto last = ends.size() == 2 ? readInt(ends.back()) : first;
        if (!first || !last)
            continue;
        // 64 bits: a range ending at INT_MAX must not wrap its counter.
        const int64_t count = int64_t(*last) - int64_t(*first) + 1;
        // A backward range is dropped: "7-3" gives 3 - 7 + 1 = -3.
        if (count <= 0)
            continue;
        // Only this item is lost; later items are still read.
        if (count > kMaxListNumbers) {
            log->error("Number range too large: {}", item.toStdString());
            continue;
        }
        for (int64_t n = *first; n <= *last; ++n) {
            // Several ranges can each pass the size check and together exceed the limit. The
            // numbers added so far stay in `out`.
            if (added == kMaxListNumbers) {
                log->error("Number list too long: {}", text.toStdString());
                return;
            }
            out.push_back(static_cast<int>(n));
            ++added;
        }
    }
}

std::optional<int> readStreamType(const QString& token, bool streamctlForm, bool lowerCase)
{
    if (streamctlForm && token == QStringLiteral("global"))
        return static_cast<int>(Vantrel::StreamIDBase::kAllTypes);
    // Numbers are tried before names, so a numeric token never reaches the table.
    if (const auto number = readInt(token))
        return streamctlForm && *number < 0 ? std::nullopt : number;
    // An empty name would match an unnamed entry, a type nobody means.
    if (token.isEmpty())
        return std::nullopt;
    const std::string name = (lowerCase ? token.toLower() : token).toStdString();
    const auto& table = Vantrel::StreamType::m_streamTypeName;
    // The position in the table is the type number, and the first match wins.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == name)
            return static_cast<int>(i);
    return std::nullopt;
}

namespace {

// Channels per chassis of a stream type for chassis-relative numbers; 0 when
// such numbers mean nothing for it.
int64_t chassisBlock(int streamType)
{
    using S = Vantrel::StreamIDBase;
    const auto type = static_cast<uint32_t>(streamType);
    int m = 0;
    if (S::IsZFSChannel(type))
        m = 4;
    else if (S::IsHPIChannel(type))
        m = 6;
    else if (S::IsDigitalChannel(type))
        m = 1;
    else if (S::IsAnalogChannel(type))
        m = 4;
    else if (S::IsHelmetChannel(type))
        m = 1;
    // Gives a block of 64 for a multiplier of 4, 96 for 6 and 16 for 1. A type matching no test
    // keeps 0, which makes the caller add nothing.
    return 16 * m;
}

void appendChassisRelative(int64_t chassis, const std::vector<int>& numbers, int streamType, std::vector<int>& out)
{
    const bool carrier = streamType == static_cast<int>(Vantrel::StreamIDBase::kCarrier);
    const int64_t block = carrier ? 13 : chassisBlock(streamType);
    if (block == 0)
        return;
    for (int k : numbers) {
        // A number beyond the block would land in the next chassis, so it is skipped; carrier
        // numbers are not held to this.
        if (!carrier && k > block)
            continue;
        // With a block of 64, channel 3 of chassis 2 becomes 3 + 64 * 1 = 67. The 64-bit
        // arithmetic lets a huge chassis number reach the range check below without overflowing.
        const int64_t channel = int64_t(k) + block * (chassis - 1);
        // Chassis 0 or below would give numbers the device does not have.
        if (channel > 0 && channel <= std::numeric_limits<int>::max())
            out.push_back(static_cast<int>(channel));
    }
}

} // namespace

std::vector<int> channelList(const QString& token, int streamType, const std::set<int>& selectedSensors)
{
    std::vector<int> out;
    // The set hands the numbers over in ascending order, without duplicates.
    if (token == QStringLiteral("selected"))
        return {selectedSensors.begin(), selectedSensors.end()};
    if (token.startsWith(QStringLiteral("0x"))) {
        // Unreadable hex becomes 0 and so an empty list; "0x5" has bits 0 and 2 set and gives
        // channels 1 and 3.
        const uint64_t mask = readHex64(token).value_or(0);
        for (int bit = 0; bit < 64; ++bit)
            if (mask & (uint64_t{1} << bit))
                out.push_back(bit + 1);
        return out;
    }
    for (const QString& group : token.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = group.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (parts.size() == 1) {
            appendNumberList(group, out);
        } else if (parts.size() == 2) {
            const auto chassis = readInt(parts[0]);
            if (!chassis)
                continue;
            // A separate list keeps the chassis shift away from channels that earlier groups
            // already put in `out`.
            std::vector<int> numbers;
            appendNumberList(parts[1], numbers);
            appendChassisRelative(*chassis, numbers, streamType, out);
        }
    }
    return out;
}

uint32_t outputMask(const QString& token)
{
    // Bits above the 32nd are cut off, so "0x100000001" gives 1.
    if (token.startsWith(QStringLiteral("0x")))
        return static_cast<uint32_t>(readHex64(token).value_or(0) & 0xFFFFFFFFu);
    std::vector<int> numbers;
    appendNumberList(token, numbers);
    return bitMaskFromNumbers(numbers);
}

std::optional<int> cardTypeOfWord(const QString& word)
{
    static const std::pair<const char*, int> table[] = {
        {"sensor", 2}, {"helmet", 3}, {"analoginput", 4}, {"ain", 4}, {"analogoutput", 5},
        {"aout", 5}, {"digitalinput", 6}, {"din", 6}, {"hpi", 8}};
    const QString lower = word.toLower();
    for (const auto& [name, type] : table)
        if (lower == QLatin1String(name))
            return type;
    return std::nullopt;
}

std::optional<int> waveShapeOf(const QString& text)
{
    const QString lower = text.toLower();
    if (lower == QStringLiteral("dc"))
        return 0;
    // Only the beginning has to match, so "sine" and "sinus" both give 4, while "dc" and "trng"
    // must be the whole word.
    static const std::pair<const char*, int> prefixes[] = {{"sq", 1}, {"saw", 2}, {"tri", 3}, {"sin", 4}, {"cos", 5}};
    for (const auto& [prefix, shape] : prefixes)
        if (lower.startsWith(QLatin1String(prefix)))
            return shape;
    if (lower == QStringLiteral("trng"))
        return 6;
    return std::nullopt;
}

std::optional<int> triggerConditionOf(const QString& word)
{
    static const char* const words[] = {"bit", "not", "and", "or", "xor"};
    const QString lower = word.toLower();
    // The index is the result, so the order of the words is part of the contract ("xor" gives 4),
    // and the bound must follow the length of the table.
    for (int i = 0; i < 5; ++i)
        if (lower == QLatin1String(words[i]))
            return i;
    return std::nullopt;
}

} // namespace console
