// Console commands for the sensor selection and the helmet.

#include "backend/console/ConsoleCommands.h"

#include "app/Logging.h"
#include "backend/console/internal/ConsoleParsing.h"

bool ConsoleCommands::sensorSelect(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const QString& what = tokens[1];
    if (what == QStringLiteral("clear")) {
        actions.clearSelection();
    } else if (what == QStringLiteral("*")) {
        // Every known sensor, disabled ones included, as a typed list would.
        vantrel::log::get("GUIBackend")->info("Select all sensors");
        actions.clearSelection();
        for (int number : actions.knownSensorNumbers())
            actions.select(number, true);
    } else {
        std::vector<int> numbers;
        parseNumberList(what, numbers);
        std::erase_if(numbers, [this](int n) { return !actions.isKnownSensor(n); });
        // A list naming no known sensor leaves the selection as it was.
        if (!numbers.empty()) {
            actions.clearSelection();
            for (int n : numbers)
                actions.select(n, true);
        }
    }
    actions.announceSelection();
    return true;
}

bool ConsoleCommands::helmetCoilNum(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    std::vector<int> coils;
    if (tokens[1] != QStringLiteral("clear"))
        parseNumberList(tokens[1], coils);
    actions.setLocalizationCoils(std::move(coils));
    return true;
}

bool ConsoleCommands::helmetScan(const QStringList&)
{
    actions.localize();
    return true;
}

bool ConsoleCommands::helmetSlotSelect(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const auto slot = console::readInt(tokens[1]);
    if (!slot)
        return false;
    // A slot of 0 or less only clears the active helmet; a real one asks the device.
    if (*slot > 0 && !systemReady())
        return false;
    return actions.readHelmet(*slot);
}
