// Chassis and system model rebuild: the chassis rows with their slot cards, the
// per-system configuration file, the trigger channel lists, outdated slots and
// the available chassis update; the card properties and the indicator reload.

#include "backend/SystemBackend.h"

#include "app/ConfigSystem.h"
#include "app/Logging.h"

#include <vantrel/System.h>
#include <vantrel/VantrelUtils.h>

#include <QVariantMap>

#include <chrono>

namespace {

constexpr const char* kChassisPartCode = "OR-KT512";
// Chassis reporting this version are left out of the update check in onHaveChassisConfig.
constexpr const char* kSimulatedChassisVersion = "vantrel-sim";
constexpr const char* kVersionPrefix = "vantrel-";

// Short label for the slot list of a chassis row. Unlisted card types give an empty string, which
// the caller still appends so that list positions keep matching slot positions.
QString slotLabel(int cardType)
{
    switch (cardType) {
    case 2:
        return QStringLiteral("Sensor");
    case 3:
        return QStringLiteral("Helmet");
    case 4:
        return QStringLiteral("AnalogInput");
    case 5:
        return QStringLiteral("AnalogOutput");
    case 6:
        return QStringLiteral("DigitalInput");
    case 7:
        return QStringLiteral("DigitalOutput");
    case 8:
        return QStringLiteral("HPI");
    case 9:
        return QStringLiteral("PeripheralDriver");
    default:
        return QString();
    }
}

// Longer wording for the property list, kept apart from slotLabel because the two differ: type 9
// is PeripheralDriver there and Helmet+HPI here. An empty result tells getCardProperties to leave
// the value out.
QString cardTypeText(int cardType)
{
    switch (cardType) {
    case 2:
        return QStringLiteral("Sensor Driver");
    case 3:
        return QStringLiteral("Helmet Driver");
    case 4:
        return QStringLiteral("Analog Input");
    case 5:
        return QStringLiteral("Analog Output");
    case 6:
        return QStringLiteral("Digital Input");
    case 7:
        return QStringLiteral("Digital Output");
    case 8:
        return QStringLiteral("HPI Driver");
    case 9:
        return QStringLiteral("Helmet+HPI");
    default:
        return QString();
    }
}

QVariantMap propertyRow(const QString& key, const QString& value)
{
    return QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

} // namespace

// Rebuilds everything derived from the chassis configuration in one pass over chassis and slots.
// The pass collects rows, channel numbers and update needs; the lists and signals that depend on
// the whole system follow after the loop.
void SystemBackend::onHaveChassisConfig()
{
    auto log = vantrel::log::get("GUIBackend");
    log->debug("UpdateChassisModel");
    if (!features.session.system)
        return;
    const std::shared_ptr<Vantrel::SystemConfig> config = features.session.system->GetSystemConfig();
    // Set before the check on config, so the tri-axis permission is updated even when no
    // configuration is available.
    setAllowTriAxis(features.session.system->IsTriAxisAllowed());
    if (!config)
        return;

    // Cleared only after both checks have passed, so a call without a system or configuration
    // leaves the existing rows in place.
    systemModel.clear();
    features.axisModes.awaitDeviceMode();

    std::vector<uint64_t> serials;
    serials.reserve(config->chassis.size());
    for (const auto& chassis : config->chassis)
        serials.push_back(chassis.serial);
    // A repeated chassis configuration must not lose edits of the session: save
    // the held file while HpiConfig and TriggerConfig still hold its settings.
    if (configSystem)
        configSystem->saveIfDirty(std::chrono::nanoseconds::zero());
    configSystem = std::make_shared<ConfigSystem>(serials, &features.hpiScans.config(), &features.triggers.config(), features.session.system);
    configSystem->loadLocked();

    bool chassisUpdateAvailable = false;
    std::vector<int> digitalInputs;
    std::vector<int> analogInputs;
    std::vector<int> analogOutputs;

    // Counts down, so rows are appended with the last chassis first: with two chassis, row 0
    // carries chassisNum 2. The signed index lets the loop end below zero and skip an empty list.
    for (int c = static_cast<int>(config->chassis.size()) - 1; c >= 0; --c) {
        const Vantrel::ChassisInfo& chassis = config->chassis[static_cast<std::size_t>(c)];
        QStringList slotList;
        QStringList statusList;
        for (int s = 0; s < static_cast<int>(chassis.slots.size()); ++s) {
            const Vantrel::SlotInfo& slot = chassis.slots[static_cast<std::size_t>(s)];
            // Numbers slots from 1 across the system, 16 to a chassis: c = 1 and s = 2 give 19.
            const int slotNumber = c * 16 + s + 1;

            slotList.append(slotLabel(slot.cardType));
            switch (slot.cardType) {
            case 3:
            case 9:
                addHelmet(slotNumber, slot.helmet);
                break;
            case 4:
            case 5: {
                auto& target = slot.cardType == 4 ? analogInputs : analogOutputs;
                // Analog cards have four sockets each, counted within the chassis: slot index 2
                // covers sockets 8 to 11. A socket for which SocketToNumber fails adds no channel.
                for (int socket = 4 * s; socket < 4 * s + 4; ++socket) {
                    int number = 0;
                    if (features.session.system->SocketToNumber(slot.cardType, c, socket, &number))
                        target.push_back(number);
                }
                break;
            }
            case 6: {
                // A digital input card is looked up once, by its slot index, and so adds at most
                // one number.
                int number = 0;
                if (features.session.system->SocketToNumber(6, c, s, &number))
                    digitalInputs.push_back(number);
                break;
            }
            default:
                break;
            }

            if (slot.cardType > 1)
                configSystem->checkSlotChanged(static_cast<unsigned>(c), static_cast<unsigned>(s), slot);

            // An outdated version takes precedence over the status: such a slot shows notify, and
            // its status is neither listed nor logged. Either branch appends exactly one status
            // entry.
            if (slot.version < slot.availableVersion) {
                log->info("Slot {} not up-to-date", slotNumber);
                statusList.append(QStringLiteral("notify"));
                // Packs the zero-based chassis index into the top byte and the slot index below
                // it: c = 1 and s = 3 give 0x01000003. The one-based slotNumber is only for
                // messages.
                features.chassisUpdate.addSlotToUpdate((static_cast<uint32_t>(c) << 24) | static_cast<uint32_t>(s));
                features.eventLog.addEntry(1, QStringLiteral("Slot") + QString::number(slotNumber) + QStringLiteral(" Version:")
                                         + QString::fromStdString(formatVersion(slot.version)) + QStringLiteral(" Avail:")
                                         + QString::fromStdString(formatVersion(slot.availableVersion)));
            } else {
                const QString n = QString::number(slotNumber);
                switch (slot.status) {
                case 0:
                    statusList.append(QStringLiteral("unpopulated"));
                    break;
                case 1:
                    statusList.append(QStringLiteral("populated"));
                    break;
                case 2:
                    statusList.append(QStringLiteral("warn"));
                    features.eventLog.logWarn(QStringLiteral("Slot ") + n + QStringLiteral(" unconfigured"));
                    break;
                case 3:
                    statusList.append(QStringLiteral("error"));
                    features.eventLog.logError(QStringLiteral("Slot ") + n + QStringLiteral(" error"));
                    break;
                case 4:
                    statusList.append(QStringLiteral("error"));
                    features.eventLog.logError(QStringLiteral("Slot ") + n + QStringLiteral(" LVDS link error"));
                    break;
                default:
                    // Keeps the slot and status lists paired by position.
                    statusList.append(QString());
                    break;
                }
            }
        }

        const QString rawVersion = QString::fromUtf8(chassis.version.data(), static_cast<qsizetype>(chassis.version.size()));
        if (chassis.databaseReadOnly)
            features.eventLog.logWarn(QStringLiteral("Chassis ") + QString::number(c + 1) + QStringLiteral(" database is read-only"));
        // One chassis older than the offered version is enough to raise the flag. The simulator's
        // version text is excluded before any parsing.
        if (rawVersion != QLatin1String(kSimulatedChassisVersion)
            && parseVersionText(rawVersion) < features.chassisUpdate.offeredVersion())
            chassisUpdateAvailable = true;

        SystemModelEntry row;
        row.modelStr = QString::fromLatin1(kChassisPartCode);
        // Shown in hexadecimal without a prefix, so 255 appears as ff.
        row.serialNum = QString::number(chassis.serial, 16);
        row.slotList = slotList;
        row.slotStatusList = statusList;
        row.versionStr = displayVersionText(rawVersion);
        row.chassisNum = static_cast<quint32>(c + 1);
        row.databaseReadOnly = chassis.databaseReadOnly;
        systemModel.append(row);
    }

    // Handed over once, after the loop, because each list spans all chassis. Numbers from the last
    // chassis come first, as the loop runs downwards.
    features.triggers.config().setDigitalChannels(digitalInputs);
    features.triggers.config().setAnalogChannels(analogInputs);
    features.triggers.config().setAnalogOutChannels(analogOutputs);
    // Comes after the load and the channel lists, so signals those steps may raise precede the
    // connection.
    configSystem->connectConfigSignals();
    updateAllowHpi();
    if (features.chassisUpdate.firmwareUpdateRequired())
        Q_EMIT firmwareUpdateRequiredChanged();
    setGuiMode(GuiModeClass::GUI_MODE_CONNECTED);
    // Announced at most once per rebuild, however many chassis are outdated, and not while
    // chassisUpdate is busy.
    if (chassisUpdateAvailable && features.chassisUpdate.idle()) {
        log->info("Chassis update available");
        Q_EMIT upgradeAvailableSig();
    }
    features.sensorTable.forgetEntries();
    refreshSensorConfig(false);
}

// Reduces a raw version to its middle part: vantrel-1.4.2-rc1 becomes 1.4.2, and text without
// prefix or dash stays as it is. The prefix must go first, since its own dash would otherwise cut
// the text down to vantrel.
QString SystemBackend::displayVersionText(const QString& rawVersion)
{
    QString text = rawVersion;
    if (text.startsWith(QLatin1String(kVersionPrefix)))
        text.remove(0, static_cast<qsizetype>(qstrlen(kVersionPrefix)));
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        text.truncate(dash);
    return text;
}

// Takes zero-based chassis and slot indexes, unlike the numbers shown in the rows. Without a
// system or configuration, or with an index out of range, the list is empty.
QVariantList SystemBackend::getCardProperties(int c, int s)
{
    QVariantList rows;
    if (!features.session.system)
        return rows;
    const std::shared_ptr<Vantrel::SystemConfig> config = features.session.system->GetSystemConfig();
    if (!config || c < 0 || c >= static_cast<int>(config->chassis.size()))
        return rows;
    const auto& slots = config->chassis[static_cast<std::size_t>(c)].slots;
    if (s < 0 || s >= static_cast<int>(slots.size()))
        return rows;
    const Vantrel::SlotInfo& slot = slots[static_cast<std::size_t>(s)];

    const QString type = cardTypeText(slot.cardType);
    // An unlisted card type still gets its Type row, but without a value entry.
    if (type.isEmpty())
        rows.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("Type")}});
    else
        rows.append(propertyRow(QStringLiteral("Type"), type));
    rows.append(propertyRow(QStringLiteral("Serial"),
                            QString::fromStdString(Vantrel::VantrelUtils::Uint64ToHexString(slot.serial))));
    rows.append(propertyRow(QStringLiteral("Version"), QString::fromStdString(formatVersion(slot.version))));
    if ((slot.cardType == 3 || slot.cardType == 9) && slot.helmet)
        rows.append(propertyRow(QStringLiteral("Helmet Serial"),
                                QString::fromStdString(Vantrel::VantrelUtils::Uint64ToHexString(slot.helmet->serial))));
    if (slot.cardType == 9) {
        // The cast gives null when the slot has no configuration or one of another kind; the
        // breakout board row is then left out.
        const auto* driver = dynamic_cast<const Vantrel::VantrelPeripheralDriverConfig*>(slot.config.get());
        if (driver && driver->hasBreakoutBoard)
            rows.append(propertyRow(QStringLiteral("Breakout Board Serial"),
                                    QString::fromStdString(Vantrel::VantrelUtils::Uint64ToHexString(driver->breakoutBoardSerial))));
    }
    return rows;
}

// Shows the current state again without rebuilding the chassis rows. The source text is used only
// for the log, and without a system nothing happens.
void SystemBackend::loadChassisState(QString source)
{
    if (!features.session.system)
        return;
    vantrel::log::get("GUIBackend")->info("loadChassisState {}", source.toStdString());
    refreshSensorConfig(true);
    emitSelectionState();
    features.peripherals.showActiveIndicators();
    // Passes on the current localization state and helmet slot, so the indicator matches whatever
    // is active at the time of the reload.
    showHelmetIndicator(features.sensorLocalization.active(), features.sensorLocalization.activeHelmetSlot());
}
