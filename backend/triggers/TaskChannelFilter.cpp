#include "backend/triggers/TaskChannelFilter.h"

namespace sensors {

std::optional<PeripheralChannel> parsePeripheralChannelName(const QString& name)
{
    if (name.size() <= 2)
        return std::nullopt;
    const QString prefix = name.left(2);
    PeripheralKind kind;
    if (prefix == QLatin1String("AI"))
        kind = PeripheralKind::AnalogInput;
    else if (prefix == QLatin1String("AO"))
        kind = PeripheralKind::AnalogOutput;
    else if (prefix == QLatin1String("DI"))
        kind = PeripheralKind::DigitalInput;
    else
        return std::nullopt;
    const QString rest = name.mid(2);
    for (QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt; // no sign, no spaces
    }
    bool ok = false;
    const int number = rest.toInt(&ok, 10);
    if (!ok || number <= 0)
        return std::nullopt;
    return PeripheralChannel{kind, number};
}

} // namespace sensors
