// The operator's sensor selection over the sensor table: toggles, select-all
// variants, its publication to the indicators and the selected-sensor table, and
// the conversions from indicator coordinates to device numbers.

#include "backend/SystemBackend.h"

#include "app/Logging.h"

#include <vantrel/Enums.h>
#include <vantrel/System.h>

#include <QGuiApplication>

// The one place where a single number is added: unknown, already selected and, unless asked for,
// disabled sensors are skipped. It does not publish, so callers follow it with emitSelectionState
// once their edits are done.
void SystemBackend::selectSensor(int sensorNum, bool includeDisabled)
{
    if (!sensorTable.count(static_cast<uint32_t>(sensorNum)))
        return;
    if (selectedSensors.count(sensorNum))
        return;
    if (!includeDisabled && disabledSensors.count(sensorNum))
        return;
    vantrel::log::get("GUIBackend")->info("Select sensor: {}", sensorNum);
    selectedSensors.insert(sensorNum);
}

// Sends the state of every sensor in the table, not just the changed ones, so deselected
// indicators are reset too. selectionsChanged comes last, when the indicators and the 3-D view
// already have the new state.
void SystemBackend::emitSelectionState()
{
    for (const auto& [number, entry] : sensorTable) {
        const int sensorNum = static_cast<int>(number);
        const bool selected = selectedSensors.count(sensorNum) > 0;
        Q_EMIT sensorSelected(sensorNum, selected);
        sensor3DModel.setSensorSelected(sensorNum, selected);
    }
    Q_EMIT selectionsChanged();
}

// The set is ordered, so the texts come in ascending numeric order: 2 before 10.
QStringList SystemBackend::selections() const
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(selectedSensors.size()));
    for (int sensorNum : selectedSensors)
        texts.append(QString::number(sensorNum));
    return texts;
}

void SystemBackend::addSelection(QString str)
{
    bool ok = false;
    // The whole trimmed text must be a decimal number: " 12 " gives 12, while "12a" and an empty
    // text clear ok and are refused.
    const int sensorNum = str.trimmed().toInt(&ok, 10);
    if (!ok) {
        vantrel::log::get("GUIBackend")->warn("addSelection: not a sensor number: {}", str.toStdString());
        return;
    }
    // A sensor named explicitly may be a disabled one, unlike in the select-all variants.
    selectSensor(sensorNum, true);
    emitSelectionState();
}

void SystemBackend::handlePress()
{
    ++pressCount;
    message = QStringLiteral("From C++ %1").arg(pressCount);
    Q_EMIT messageChanged();
}

void SystemBackend::sensorSelectToggle(int sensorNum)
{
    if (selectedSensors.count(sensorNum)) {
        vantrel::log::get("GUIBackend")->info("Deselect sensor: {}", sensorNum);
        selectedSensors.erase(sensorNum);
    } else {
        selectSensor(sensorNum, true);
    }
    // Published even when selectSensor ignored an unknown number.
    emitSelectionState();
}

void SystemBackend::selectSensorOnly(int sensorNum)
{
    selectedSensors.clear();
    // The old selection is already gone here, so an unknown number ends in an empty selection.
    selectSensor(sensorNum, true);
    emitSelectionState();
}

// The type is a constant, so the answer is the same on each call. The tests run in order and the
// first class that takes the type decides the count.
int SystemBackend::sensorSocketsPerSlot()
{
    constexpr uint32_t type = Vantrel::StreamIDBase::kBz;
    if (Vantrel::StreamIDBase::IsZFSChannel(type))
        return 4;
    if (Vantrel::StreamIDBase::IsHPIChannel(type))
        return 6;
    if (Vantrel::StreamIDBase::IsDigitalChannel(type))
        return 1;
    if (Vantrel::StreamIDBase::IsAnalogChannel(type))
        return 4;
    if (Vantrel::StreamIDBase::IsHelmetChannel(type))
        return 1;
    return 0;
}

void SystemBackend::addSensorToSelection(int c, int s, int p)
{
    const int m = sensorSocketsPerSlot();
    // Sixteen slots to a chassis, numbers from 1: with m=4, c=1, s=2, p=3 gives 64 + 8 + 3 + 1 =
    // 76; with m=6 the same place gives 96 + 12 + 3 + 1 = 112. For m=0 the number is 0, which is
    // selected only if the table has an entry 0.
    const int sensorNum = m == 0 ? 0 : 16 * m * c + m * s + p + 1;
    selectSensor(sensorNum, true);
    emitSelectionState();
}

// Rebuilds the selection from nothing. Disabled sensors are left out whatever their status,
// because selectSensor is called without includeDisabled.
void SystemBackend::selectAllWithStatus(const char* logText, bool (*takes)(int statusCode))
{
    vantrel::log::get("GUIBackend")->info("{}", logText);
    selectedSensors.clear();
    for (const auto& [number, entry] : sensorTable)
        if (takes(entry.statusCode))
            selectSensor(static_cast<int>(number), false);
    emitSelectionState();
}

void SystemBackend::selectAllSensors()
{
    selectAllWithStatus("Select all sensors", [](int) { return true; });
}

void SystemBackend::selectAllOffSensors()
{
    selectAllWithStatus("Select all off sensors", [](int status) { return status == 1; });
}

void SystemBackend::selectAllErrorSensors()
{
    selectAllWithStatus("Select all error sensors", [](int status) { return status == 6; });
}

void SystemBackend::selectAllRunningSensors()
{
    // Status 6, the error status, lies inside this range, so failed sensors count as running here.
    selectAllWithStatus("Select all running sensors", [](int status) { return status >= 2 && status <= 6; });
}

void SystemBackend::selectAllRestartedSensors()
{
    selectAllWithStatus("Select all restarted sensors", [](int status) { return status == 2 || status == 3; });
}

void SystemBackend::selectAllInitializedSensors()
{
    selectAllWithStatus("Select all initialized sensors", [](int status) { return status == 4 || status == 5; });
}

void SystemBackend::deselectAllSensors()
{
    vantrel::log::get("GUIBackend")->info("Deselect all sensors");
    selectedSensors.clear();
    emitSelectionState();
}

// Unlike deselectAllSensors this publishes nothing; the indicators keep showing the old selection
// until emitSelectionState runs.
void SystemBackend::clearSensorSelection()
{
    vantrel::log::get("GUIBackend")->info("Clearing sensor selection");
    selectedSensors.clear();
}

// Also run by initalizeSensors, which goes on with whatever selection remains.
void SystemBackend::deselectErrorSensors()
{
    auto log = vantrel::log::get("GUIBackend");
    for (auto it = selectedSensors.begin(); it != selectedSensors.end();) {
        const auto entry = sensorTable.find(static_cast<uint32_t>(*it));
        // A selected number missing from the table has no status and is kept.
        if (entry != sensorTable.end() && entry->second.statusCode == 6) {
            log->info("Deselect {} due to error state", *it);
            // The log line above must read the number first, since erase invalidates the iterator;
            // the returned one points at the next sensor.
            it = selectedSensors.erase(it);
        } else {
            ++it;
        }
    }
    emitSelectionState();
}

QList<int> SystemBackend::getSelectedSensors()
{
    return QList<int>(selectedSensors.begin(), selectedSensors.end());
}

bool SystemBackend::isSensorSelected(int sensorNum)
{
    return selectedSensors.count(sensorNum) > 0;
}

// Asks for the modifiers at the moment of the call, so it is meant to be called while handling the
// click or key press.
bool SystemBackend::controlKeyHeld()
{
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

// Hands the current selection to the proxy before returning it. emitSelectionState does not touch
// the proxy, so a later selection reaches it through another call.
SensorInfoSelectedProxyModel* SystemBackend::getSensorInfoSelectedModel()
{
    sensorInfoSelectedModel.setSelectedSensors(selectedSensors);
    return &sensorInfoSelectedModel;
}

// Asks the device for the number. Both a missing session and a socket the device does not know
// give -1, so callers need to test for one value only.
int SystemBackend::socketToNumber(int cardType, int chassis, int socket)
{
    if (!session.system)
        return -1;
    int number = 0;
    return session.system->SocketToNumber(cardType, chassis, socket, &number) ? number : -1;
}

int SystemBackend::sensorIndicatorToSensorNum(int ch, int sl, int po)
{
    // Four positions to a slot: slot 3, position 2 is socket 14. Unlike addSensorToSelection, the
    // number itself comes from the device and not from a formula.
    return socketToNumber(static_cast<int>(Vantrel::CardType::Sensor), ch, po + 4 * sl);
}

int SystemBackend::analogIndicatorToSocket(int sl, int po)
{
    // Counts through the chassis from 0: slot 2, position 1 is socket 9.
    return po + 4 * sl;
}

int SystemBackend::analogInIndicatorToNum(int ch, int sock)
{
    return socketToNumber(static_cast<int>(Vantrel::CardType::AnalogInput), ch, sock);
}

int SystemBackend::analogOutIndicatorToNum(int ch, int sock)
{
    return socketToNumber(static_cast<int>(Vantrel::CardType::AnalogOutput), ch, sock);
}

int SystemBackend::digitalInIndicatorToNum(int ch, int sock)
{
    return socketToNumber(static_cast<int>(Vantrel::CardType::DigitalInput), ch, sock);
}

// Output cards are numbered by the device on their own (DO numbers), not in the
// digital-input numbering.
int SystemBackend::digitalOutIndicatorToNum(int ch, int sock)
{
    return socketToNumber(static_cast<int>(Vantrel::CardType::DigitalOutput), ch, sock);
}

int SystemBackend::hpiIndicatorToSocket(int sl, int po)
{
    // Six positions to a slot here, so slot 2, position 1 is socket 13, against 9 for an analog
    // card.
    return po + 6 * sl;
}

int SystemBackend::hpiIndicatorToNum(int ch, int sock)
{
    return socketToNumber(static_cast<int>(Vantrel::CardType::Hpi), ch, sock);
}

int SystemBackend::helmetIndicatorToNum(int ch, int sock)
{
    return socketToNumber(static_cast<int>(Vantrel::CardType::HelmetDriver), ch, sock);
}
