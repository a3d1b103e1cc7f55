// Console commands for the sensor selection and the helmet.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/console/ConsoleParsing.h"

bool SystemBackend::consoleSensorSelect(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const QString& what = tokens[1];
    if (what == QStringLiteral("clear")) {
        clearSensorSelection();
    } else if (what == QStringLiteral("*")) {
        // Every known sensor, disabled ones included, as a typed list would.
        vantrel::log::get("GUIBackend")->info("Select all sensors");
        clearSensorSelection();
        for (const auto& [number, entry] : sensorTable.entries())
            selectSensor(static_cast<int>(number), true);
    } else {
        std::vector<int> numbers;
        parseNumberList(what, numbers);
        std::erase_if(numbers, [this](int n) { return n < 0 || !sensorTable.contains(n); });
        // A list naming no known sensor leaves the selection as it was.
        if (!numbers.empty()) {
            clearSensorSelection();
            for (int n : numbers)
                selectSensor(n, true);
        }
    }
    emitSelectionState();
    return true;
}

bool SystemBackend::consoleHelmetCoilNum(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    localizationCoilNumbers.clear();
    if (tokens[1] != QStringLiteral("clear"))
        parseNumberList(tokens[1], localizationCoilNumbers);
    return true;
}

bool SystemBackend::consoleHelmetScan(const QStringList&)
{
    localizeSensors();
    return true;
}

bool SystemBackend::consoleHelmetSlotSelect(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const auto slot = console::readInt(tokens[1]);
    if (!slot)
        return false;
    // A slot of 0 or less only clears the active helmet; a real one asks the device.
    if (*slot > 0 && !consoleSystemReady())
        return false;
    return readHelmetSerial(*slot);
}
