/*
 * Holds the display scaling of each data type in use, counted by user and keyed by name. A control
 * passes a display label or plain name, which is turned into the name, and the new scaling,
 * stepped or parsed from text, goes through applyScaling. That one path stores it, writes it to
 * the settings as text and signals the change. Only a type already added can be changed, so
 * addDataType must come first; it also brings back the stored scaling. The default table answers
 * for types without an entry.
 */
#include "models/ScalingModel.h"

#include "app/VantrelConfig.h"

#include <vantrel/StreamID.h>

#include <QLocale>

#include <cfloat>
#include <cmath>

namespace {

using Vantrel::StreamIDBase;

const ScalingType kFallbackScaling{1.0f, -6};

// Each row is mantissa and exponent, so 5, -1 means 0.5 units per division. Mantissas here need
// not be below 10 as parsed ones are: 0xC0 holds 146, 0.
std::map<uint32_t, ScalingType> makeDefaultTable()
{
    std::map<uint32_t, ScalingType> t;
    auto set = [&t](uint32_t type, float mantissa, int32_t exponent) {
        t.insert_or_assign(type, ScalingType{mantissa, exponent});
    };
    auto range = [&set](uint32_t first, uint32_t last, float mantissa, int32_t exponent) {
        // The last number is included: 0x04 to 0x08 fills five rows.
        for (uint32_t type = first; type <= last; ++type)
            set(type, mantissa, exponent);
    };
    set(0x00, 5, -1);            // acpd
    set(0x01, 1, 0);             // dcpd
    set(0x02, 2, -3);            // diodedrop
    set(0x03, 1, -1);            // muxlaserout
    range(0x04, 0x08, 1, 0);     // mux outputs and heaters
    set(0x09, 1, -2);            // laserdemod
    range(0x0A, 0x0D, 2, -3);    // demodulated fields
    set(0x0E, 1, -4);            // laser2fdemod
    range(0x0F, 0x10, 2, -3);    // 2f demodulated fields
    range(0x11, 0x18, 1, 0);     // loop terms and errors
    set(0x19, 1, -1);            // lzhtrerr
    range(0x1A, 0x1C, 1, -9);    // bz, by, bx
    set(0x83, 1, 0);             // coilcurrent
    set(0x84, 5, 0);             // nco
    set(0x184, 5, 0);
    set(0x284, 2, -1);
    set(0x384, 2, -1);
    set(0x85, 1, 0);             // din
    set(0x86, 1, -1);            // ain
    // The variants lie 0x100 apart: 0x87, 0x187 and so on up to 0xC87, each at 2 x 10^8, which
    // renders as "200M".
    for (uint32_t n = 0; n <= 12; ++n)
        set(0x87 + n * 0x100, 2, 8); // carrier and its variants
    set(0x89, 1, -1);            // aout
    set(0x8B, 4, -2);            // hpiin
    set(0x8D, 2, -3);            // hpiout
    set(0x8F, 1, 0);             // trig
    set(0xC0, 146, 0);           // coilnum
    set(0xC1, 12, 0);            // ptcvol
    set(0xC2, 1, 0);             // ptccur
    set(0xC3, 10, 0);            // ptcpow
    return t;
}

// Built during static initialisation, before any thread starts; only read after.
const std::map<uint32_t, ScalingType> kDefaultTable = makeDefaultTable();

struct Resolved {
    uint32_t streamType;
    uint32_t baseType;
};

// The two numbers have different uses: streamType selects the default scaling and is sent with
// scalingUpdated, while baseType only selects the units. A name the library does not know gives
// nothing, and callers then use the fallback or skip the signal.
std::optional<Resolved> resolve(const QString& dataType)
{
    uint32_t id = 0;
    if (!StreamIDBase::GetStreamTypeFromString(dataType.toStdString(), id))
        return std::nullopt;
    return Resolved{StreamIDBase::GetStreamType(id), StreamIDBase::GetBaseStreamType(id)};
}

// Case matters: 'm' is -3 and 'M' is 6. Zero means no prefix, and parseScaling relies on that to
// decide whether to cut the last character off.
int prefixExponent(QChar c)
{
    switch (c.unicode()) {
    case 'a': return -18;
    case 'f': return -15;
    case 'p': return -12;
    case 'n': return -9;
    case 'u': return -6;
    case 'm': return -3;
    case 'k': return 3;
    case 'M': return 6;
    case 'G': return 9;
    case 'T': return 12;
    default: return 0;
    }
}

} // namespace

// The variant number is not reduced to its base before the lookup: 0x84 gives 5, but 0x284 has its
// own row and gives 0.2.
ScalingType defaultScaling(uint32_t streamType)
{
    const auto it = kDefaultTable.find(streamType);
    return it != kDefaultTable.end() ? it->second : kFallbackScaling;
}

// The prefix is chosen from the exponent alone, not from the size of the value. For {5, -1} the
// value is 0.5 and the band is "m", so 0.5 x 1000 gives "500m"; parseScaling turns that text back
// into {5, -1}. The settings depend on this round trip, so a change of prefixes must be made in
// both functions.
QString renderScaling(const ScalingType& scaling)
{
    const float value = static_cast<float>(scaling.mantissa * std::pow(10.0, scaling.exponent));
    const int e = scaling.exponent;
    struct Band {
        int power; // the value is shown times 10^-power
        const char* prefix;
    };
    Band band{0, ""};
    if (e < -15)
        band = {-18, "a"};
    else if (e <= -13)
        band = {-15, "f"};
    else if (e <= -10)
        band = {-12, "p"};
    else if (e <= -7)
        band = {-9, "n"};
    else if (e <= -4)
        band = {-6, "u"};
    else if (e <= -1)
        band = {-3, "m"};
    else if (e <= 2)
        band = {0, ""};
    else if (e <= 5)
        band = {3, "k"};
    else if (e <= 8)
        band = {6, "M"};
    else if (e <= 11)
        band = {9, "G"};
    else
        band = {12, "T"};
    // Six significant digits hide the noise of widening a float to double, so 1 x 10^-9 shows as
    // "1n" and not as a long fraction.
    const double shown = band.power == 0 ? double(value) : double(value) * std::pow(10.0, -band.power);
    return QString::number(shown, 'g', 6) + QLatin1String(band.prefix);
}

// "500m" loses its prefix to leave 500 with exponent -3, then two divisions by ten give {5, -1}. A
// value below 1 is not scaled up: "0.5" stays {0.5, 0}. Zero, negative numbers and NaN can get
// through here, so a caller must still ask isUsableScaling.
std::optional<ScalingType> parseScaling(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString number = text;
    int exponent = prefixExponent(text.back());
    if (exponent != 0)
        number.chop(1);
    QLocale c = QLocale::c();
    // The C locale fixes the point as decimal sign whatever the system's language, and "1,000" is
    // refused instead of being read as a thousand.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    float value = c.toFloat(number.trimmed(), &ok);
    // Infinity has to be turned away before the loop below: divided by ten it stays infinite, and
    // the loop would never end.
    if (!ok || std::isinf(value))
        return std::nullopt;
    while (value >= 10.0f) {
        value /= 10.0f;
        ++exponent;
    }
    return ScalingType{value, exponent};
}

bool isUsableScaling(const ScalingType& scaling)
{
    // The product is formed in double and then judged as a float, the form the limits apply to.
    // The FLT_MIN bound rejects zero, negatives and subnormal values such as 10^-40; NaN already
    // fails isfinite.
    const double exact = double(scaling.mantissa) * std::pow(10.0, scaling.exponent);
    const float value = static_cast<float>(exact);
    return std::isfinite(value) && value >= FLT_MIN && value <= FLT_MAX;
}

ScalingModel::ScalingModel(QObject* parent)
    : QObject(parent)
{
}

// The same text is listed and later matched by dataTypeForDisplayName, so both must keep using
// this function.
QString ScalingModel::displayLabel(const DataTypeEntry& entry)
{
    return entry.units.isEmpty() ? entry.name : entry.name + QStringLiteral(" [") + entry.units + QLatin1Char(']');
}

QStringList ScalingModel::displayNameList() const
{
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& [name, entry] : entries)
        labels.append(displayLabel(entry));
    return labels;
}

// The active type need not have an entry; scalingForDataType then answers with a default.
QString ScalingModel::activeScaling() const
{
    return renderScaling(scalingForDataType(active));
}

int ScalingModel::useCount(const QString& dataType) const
{
    const auto it = entries.find(dataType);
    return it != entries.end() ? it->second.useCount : 0;
}

// Text that matches no label is returned as it is, which lets callers pass a plain data-type name
// as well as a label.
QString ScalingModel::dataTypeForDisplayName(const QString& str) const
{
    for (const auto& [name, entry] : entries) {
        if (displayLabel(entry) == str)
            return name;
    }
    return str;
}

ScalingType ScalingModel::scalingForDataType(const QString& dataType) const
{
    if (const auto it = entries.find(dataType); it != entries.end())
        return it->second.scaling;
    if (const auto resolved = resolve(dataType))
        return defaultScaling(resolved->streamType);
    return kFallbackScaling;
}

// Steps to fewer units per division: 1 becomes 0.5, 5 becomes 2 and 2 becomes 1. A typed value
// between steps drops to the next one, so 3 becomes 2 and 7 becomes 5.
void ScalingModel::increaseScale(QString str)
{
    const QString dt = dataTypeForDisplayName(str);
    const ScalingType s = scalingForDataType(dt);
    const float m = s.mantissa;
    ScalingType next = m <= 1 ? ScalingType{5, s.exponent - 1}
        : m <= 2              ? ScalingType{1, s.exponent}
        : m <= 5              ? ScalingType{2, s.exponent}
                              : ScalingType{5, s.exponent};
    applyScaling(dt, next);
}

// Steps to more units per division: 1, 2, 5, then 10 as {1, 1}. From between steps, 3 becomes 5
// and 7 becomes 10.
void ScalingModel::decreaseScale(QString str)
{
    const QString dt = dataTypeForDisplayName(str);
    const ScalingType s = scalingForDataType(dt);
    const float m = s.mantissa;
    ScalingType next = m >= 5 ? ScalingType{1, s.exponent + 1}
        : m >= 2              ? ScalingType{5, s.exponent}
        : m >= 1              ? ScalingType{2, s.exponent}
                              : ScalingType{1, s.exponent};
    applyScaling(dt, next);
}

// Makes the type the active one; no scaling or setting changes. Nothing is signalled when it is
// active already.
void ScalingModel::resetScaling(QString str)
{
    const QString dt = dataTypeForDisplayName(str);
    if (dt == active)
        return;
    active = dt;
    Q_EMIT activeScalingChanged();
}

void ScalingModel::setScaling(QString streamType, QString str)
{
    const QString dt = dataTypeForDisplayName(streamType);
    if (dt.isEmpty())
        return;
    const std::optional<ScalingType> parsed = parseScaling(str);
    // An unusable value (zero, negative, NaN, out of float range) is treated
    // like text that does not parse: it must never reach the renderer or the settings.
    if (!parsed || !isUsableScaling(*parsed)) {
        // The type keeps its present scaling and only becomes the active one.
        resetScaling(dt);
        return;
    }
    applyScaling(dt, *parsed);
}

// The entry is updated before the signals go out because activeScaling reads it when a listener
// asks. A type without an entry is ignored, so stepping one that was never added has no effect.
void ScalingModel::applyScaling(const QString& dt, const ScalingType& scaling)
{
    const auto it = entries.find(dt);
    if (it == entries.end() || !isUsableScaling(scaling))
        return;
    it->second.scaling = scaling;
    if (VantrelConfig* config = VantrelConfig::instance())
        config->setDataTypeScaling(dt.toStdString(), renderScaling(scaling).toStdString());
    // A name that does not resolve has no number to send, but its scaling is still kept and
    // stored.
    if (const auto resolved = resolve(dt))
        Q_EMIT scalingUpdated(resolved->streamType, scaling);
    Q_EMIT activeScalingChanged();
}

void ScalingModel::addDataType(const QString& dataType)
{
    // A further user only raises the count, so the scaling already chosen stays.
    if (const auto it = entries.find(dataType); it != entries.end()) {
        ++it->second.useCount;
        return;
    }
    DataTypeEntry entry{dataType, QString(), 1, kFallbackScaling};
    if (const auto resolved = resolve(dataType)) {
        entry.units = QString::fromStdString(StreamIDBase::GetUnits(resolved->baseType));
        entry.scaling = defaultScaling(resolved->streamType);
    }
    // The entry must be in the map before the stored text is applied, since applyScaling ignores
    // types it cannot find there.
    entries.insert_or_assign(dataType, entry);
    if (VantrelConfig* config = VantrelConfig::instance()) {
        if (const auto stored = config->getDataTypeScaling(dataType.toStdString()))
            setScaling(dataType, QString::fromStdString(*stored));
    }
    Q_EMIT displayNameListChanged();
}

// Calls must balance those of addDataType: after two adds, the first removal leaves the entry and
// the second erases it. The stored setting is not touched, so adding the type again restores its
// scaling.
void ScalingModel::removeDataType(const QString& dataType)
{
    const auto it = entries.find(dataType);
    if (it == entries.end())
        return;
    if (--it->second.useCount > 0)
        return;
    entries.erase(it);
    Q_EMIT displayNameListChanged();
}
