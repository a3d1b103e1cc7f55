// SystemBackend's face of the sensor selection (kept in sensors::SensorTable),
// and the conversions from indicator coordinates to device numbers.

#include "backend/SystemBackend.h"

#include "app/Logging.h"

#include <vantrel/Enums.h>
#include <vantrel/System.h>

#include <QGuiApplication>

// Puts the sensor table's selection at the service of the interface and the console, and turns
// indicator positions into device numbers. The table holds the selection; nothing is cached here.
// selectSensor() leaves publishing to a later emitSelectionState(), so several sensors can be
// added before one announcement, while addSelection(), sensorSelectToggle() and
// addSensorToSelection() change one sensor and publish at once. The conversions end in
// socketToNumber(), which asks the connected system, or stop at a socket number worked out by
// plain arithmetic.
void SystemBackend::selectSensor(int sensorNum, bool includeDisabled)
{
    features.sensorTable.select(sensorNum, includeDisabled);
}

void SystemBackend::emitSelectionState()
{
    features.sensorTable.publishSelection();
}

QStringList SystemBackend::selections() const
{
    return features.sensorTable.selectionTexts();
}

void SystemBackend::addSelection(QString str)
{
    bool ok = false;
    // Spaces around the number are accepted and the base is fixed at 10: " 12 " gives 12, while
    // "12a", "0x12" and an empty text are refused, leaving the selection as it was.
    const int sensorNum = str.trimmed().toInt(&ok, 10);
    if (!ok) {
        vantrel::log::get("GUIBackend")->warn("addSelection: not a sensor number: {}", str.toStdString());
        return;
    }
    // The true lets a disabled sensor be selected as well; addSensorToSelection() does the same.
    features.sensorTable.select(sensorNum, true);
    features.sensorTable.publishSelection();
}

void SystemBackend::handlePress()
{
    // Counted before the text is built, so the message includes the current press.
    ++pressCount;
    message = QStringLiteral("From C++ %1").arg(pressCount);
    Q_EMIT messageChanged();
}

void SystemBackend::sensorSelectToggle(int sensorNum)
{
    features.sensorTable.toggle(sensorNum);
    // Published after the toggle, so listeners are told about the new state and not the old one.
    features.sensorTable.publishSelection();
}

void SystemBackend::selectSensorOnly(int sensorNum)
{
    // One call to the table with no publishing step here, as for the select-all and deselect calls
    // below.
    features.sensorTable.selectOnly(sensorNum);
}

void SystemBackend::addSensorToSelection(int c, int s, int p)
{
    features.sensorTable.select(sensors::SensorTable::sensorNumberAt(c, s, p), true);
    features.sensorTable.publishSelection();
}

void SystemBackend::selectAllSensors()
{
    features.sensorTable.selectAll();
}

void SystemBackend::selectAllOffSensors()
{
    features.sensorTable.selectAllOff();
}

void SystemBackend::selectAllErrorSensors()
{
    features.sensorTable.selectAllError();
}

void SystemBackend::selectAllRunningSensors()
{
    features.sensorTable.selectAllRunning();
}

void SystemBackend::selectAllRestartedSensors()
{
    features.sensorTable.selectAllRestarted();
}

void SystemBackend::selectAllInitializedSensors()
{
    features.sensorTable.selectAllInitialized();
}

void SystemBackend::deselectAllSensors()
{
    features.sensorTable.deselectAll();
}

void SystemBackend::clearSensorSelection()
{
    vantrel::log::get("GUIBackend")->info("Clearing sensor selection");
    features.sensorTable.clearSelection();
}

void SystemBackend::deselectErrorSensors()
{
    features.sensorTable.deselectErrorSensors();
}

QList<int> SystemBackend::getSelectedSensors()
{
    return features.sensorTable.selectedQList();
}

bool SystemBackend::isSensorSelected(int sensorNum)
{
    return features.sensorTable.isSelected(sensorNum);
}

bool SystemBackend::controlKeyHeld()
{
    // Qt's modifier state as of the last events it delivered, not a fresh query of the keyboard.
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

SensorInfoSelectedProxyModel* SystemBackend::getSensorInfoSelectedModel()
{
    // The getter also updates: the proxy is given the current selection each time it is fetched.
    // The pointer leads to a member of features, so the caller must not delete it.
    features.sensorInfoSelectedModel.setSelectedSensors(features.sensorTable.selected());
    return &features.sensorInfoSelectedModel;
}

int SystemBackend::socketToNumber(int cardType, int chassis, int socket)
{
    // -1 stands for "no number", both without a connected system and when the system cannot
    // convert the socket; callers have to test for it.
    if (!features.session.system)
        return -1;
    int number = 0;
    return features.session.system->SocketToNumber(cardType, chassis, socket, &number) ? number : -1;
}

int SystemBackend::sensorIndicatorToSensorNum(int ch, int sl, int po)
{
    // Four positions to a slot: sl 2 and po 3 give socket 3 + 4 * 2 = 11. Sockets stay distinct
    // only while po is within 0 to 3.
    return socketToNumber(static_cast<int>(Vantrel::CardType::Sensor), ch, po + 4 * sl);
}

int SystemBackend::analogIndicatorToSocket(int sl, int po)
{
    // Stops at the socket, with the same four-per-slot sum; the analog number lookups below take a
    // socket, not a slot and position.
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
    // Six positions to a slot here, not four: sl 2 and po 3 give 3 + 6 * 2 = 15, where the analog
    // sum gives 11.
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
