#pragma once

// Every feature of the backend and what they share, declared in the order they
// are built: each is built after the ones it needs and given the interfaces
// they offer (the README's table of the backend's features names them). What a
// feature tells another or the face goes out as its signals. Both the building
// and every connection are in SystemBackendWiring.cpp.

#include "backend/DeviceSession.h"
#include "backend/console/ConsoleCommands.h"
#include "backend/device/QtCallbackHandler.h"
#include "backend/device/QtCallbackHandlerLogger.h"
#include "backend/localization/HfcControl.h"
#include "backend/localization/HpiScans.h"
#include "backend/localization/SensorLocalization.h"
#include "backend/recording/DiskUsage.h"
#include "backend/recording/DiskUsageMonitor.h"
#include "backend/recording/RecordingControl.h"
#include "backend/sensors/AxisModes.h"
#include "backend/sensors/SensorCommands.h"
#include "backend/sensors/SensorStatus.h"
#include "backend/sensors/SensorStatusRefresh.h"
#include "backend/sensors/SensorTable.h"
#include "backend/streaming/LslControl.h"
#include "backend/studies/StudyManager.h"
#include "backend/triggers/PeripheralChannels.h"
#include "backend/triggers/TaskChannelFilter.h"
#include "backend/triggers/TriggerControl.h"
#include "backend/update/ChassisUpdate.h"
#include "backend/update/ChassisUpkeep.h"
#include "models/BadSensors.h"
#include "models/EventLogModel.h"
#include "models/Sensor3DModel.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"
#include "models/TwoDViewModel.h"

#include <vantrel/StreamID.h>

#include <set>
#include <string>

class ConsoleActions;
class OperationGate;
class QObject;

namespace sensors {
class SensorIndicators;
}

struct SystemBackendFeatures {
    // What the face gives: the parent of the callback handler, the busy and
    // streaming refusals, the sensor indicators, what the console drives and
    // the application's version for the metadata text.
    SystemBackendFeatures(QObject* face, OperationGate& gate, sensors::SensorIndicators& indicators,
        ConsoleActions& consoleActions, const std::string& applicationVersion);

    // ---- shared: the session, the library's callbacks, the channels, the views ----
    EventLogModel eventLog;
    DeviceSession session;
    QtCallbackHandler callbackHandler;
    QtCallbackHandlerLogger callbackLogger;
    // The channels the session announced, in StreamID order.
    std::set<Vantrel::StreamID> streamMap;
    TwoDViewModel twoDViewModel;
    Sensor3DModel sensor3DModel;
    SensorInfoModel sensorInfoModel;
    SensorInfoSelectedProxyModel sensorInfoSelectedModel;
    BadSensors badSensors;
    StudyManager studyManager;
    // The disk query of recordings, localisations and HPI scans; tests give a
    // disk of any size.
    DiskUsageQuery diskUsageQuery;
    DiskUsageMonitor diskMonitor;

    // ---- sensors: table and selection, status, axis modes, commands ----
    sensors::SensorTable sensorTable;
    sensors::SensorStatus sensorStatus;
    sensors::AxisModes axisModes;
    sensors::SensorCommands sensorCommands;

    // ---- localization: helmets and positions, HPI scans, the HFC projector ----
    SensorLocalization sensorLocalization;
    HpiScans hpiScans;
    HfcControl hfcControl;

    // ---- sensors' status refresh: it drops the positions of sensors that changed ----
    sensors::SensorStatusRefresh sensorRefresh;

    // ---- triggers, peripheral channels, the task channel filter ----
    PeripheralChannels peripherals;
    TriggerControl triggers;
    TaskChannelFilter taskChannelFilter;

    // ---- recording: it reads the HPI result and the positions, watches its trigger ----
    RecordingControl recording;

    // ---- streaming ----
    LslControl lsl;

    // ---- update and upkeep of the connected chassis ----
    ChassisUpdate chassisUpdate;
    ChassisUpkeep chassisUpkeep;

    // ---- console ----
    ConsoleCommands console;
};
