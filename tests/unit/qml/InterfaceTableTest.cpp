// The meta-object interface of the classes QML reaches, checked against a table
// transcribed from the interface description: class names, QML element
// information, signals, slots and invokables in index order with their argument
// types and names, and properties with their attributes.

#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"
#include "backend/device/QtCallbackHandler.h"
#include "backend/device/QtCallbackHandlerLogger.h"
#include "backend/SystemBackend.h"
#include "models/AvailableChannels.h"
#include "models/BadSensors.h"
#include "models/ChannelModel.h"
#include "models/DiscoveredChassisModel.h"
#include "models/EventLogModel.h"
#include "models/ScalingModel.h"
#include "models/Sensor3DModel.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"
#include "models/SystemModel.h"
#include "models/TwoDViewModel.h"
#include "qml/DeviceMetaTypes.h"
#include "qml/InputValidators.h"
#include "qml/LicenseModel.h"
#include "qml/MultipleOfValidator.h"
#include "qml/VantrelSaveDialog.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>

#include <string>
#include <vector>

namespace {

// Types as the meta-object names them where the table writes an alias.
std::string resolvedType(std::string type)
{
    // Property types are compared by the name the meta-object reports, and for an alias that is
    // the qualified enum name. For example, the table's "GuiMode guiMode NOTIFY guiModeChanged"
    // has to become "GuiModeClass::GuiModeEnum guiMode NOTIFY guiModeChanged" before it can match.
    // Only whole type names are replaced, so a pointer to or a list of an alias would fall through
    // to the last line.
    if (type == "GuiMode")
        return "GuiModeClass::GuiModeEnum";
    // The same replacement for the second enum alias, used by the systemSensorStatus property.
    if (type == "SystemSensorStatus")
        return "SystemSensorStatusClass::SystemSensorStatusEnum";
    // The name of this map is asked of QMetaType instead of being written out, so the expected
    // text follows the type if its key or value type changes.
    if (type == "LocalizedSensorInfoMap")
        return QMetaType::fromType<LocalizedSensorInfoMap>().name();
    // Any other type gets Qt's own normal form, which drops needless spaces as well as const
    // references: "const QString &" becomes "QString". Builtin names and pointers such as
    // "SystemModel*" come through unchanged.
    return QMetaObject::normalizedType(type.c_str()).toStdString();
}

// "Ret name(Type a, Type b)" with the table's types normalised as moc does.
std::string normalisedMethod(const std::string& text)
{
    // The entry must have the form "type name(arguments)" with the closing parenthesis as its last
    // character. Nothing here checks that; an entry in another form gives a wrong expected string
    // or an out-of-range substr.
    const auto open = text.find('(');
    // Searching backwards from the parenthesis finds the space just before the method name, so a
    // return type may itself contain spaces. A forward search would cut such a type short.
    const auto space = text.rfind(' ', open);
    // The method name is taken over as written; only the types around it are normalised.
    std::string out = QMetaObject::normalizedType(text.substr(0, space).c_str()).toStdString() + " "
        + text.substr(space + 1, open - space - 1) + "(";
    // The 2 stands for the two parentheses. In "void shutdown()" the opening one is at 13 and the
    // size is 15, which leaves 15 - 13 - 2 = 0 characters, so the loop is skipped and the result
    // ends in "()".
    std::string args = text.substr(open + 1, text.size() - open - 2);
    bool first = true;
    while (!args.empty()) {
        // Arguments are split at every comma, without regard to angle brackets. An argument type
        // with a comma inside, such as a map with key and value types, would be cut in two; the
        // table must not use one in a method.
        const auto comma = args.find(',');
        std::string arg = args.substr(0, comma);
        // Without a further comma the rest becomes empty, which ends the loop. The test for npos
        // is needed because npos + 1 wraps to 0 and would hand back the same text for ever.
        args = comma == std::string::npos ? "" : args.substr(comma + 1);
        // Drops the space that follows a comma in the table. Left in place, it would be taken for
        // the gap between type and name when an argument has no other space.
        while (!arg.empty() && arg.front() == ' ')
            arg.erase(0, 1);
        // The last space divides type from name: "uint32_t mask" gives "uint32_t" and "mask".
        // Every argument in the table therefore needs a name; without a space the whole text would
        // be used for both halves.
        const auto nameAt = arg.rfind(' ');
        out += (first ? "" : ", ") + QMetaObject::normalizedType(arg.substr(0, nameAt).c_str()).toStdString() + " "
            + arg.substr(nameAt + 1);
        // From the second argument on, ", " goes in front, the same separator that describe()
        // writes. The two strings are compared character by character, so both functions have to
        // change together.
        first = false;
    }
    return out + ")";
}

// The counterpart of normalisedMethod(): it builds the same "type name(type name, ...)" text from
// what moc recorded. The types need no normalising here, as the meta-object stores them in normal
// form already.
std::string describe(const QMetaMethod& m)
{
    std::string out = std::string(m.typeName()) + " " + m.name().toStdString() + "(";
    const QList<QByteArray> types = m.parameterTypes();
    // Argument names are part of the comparison, so renaming a parameter in a class header fails
    // the test even though the signature stays the same. Qt returns an empty name for an unnamed
    // parameter, which then leaves a trailing space that no table entry has.
    const QList<QByteArray> names = m.parameterNames();
    // Both lists have one entry per parameter, so one index serves for the two. A method without
    // parameters skips the loop and gives "name()".
    for (int i = 0; i < types.size(); ++i)
        out += (i ? ", " : "") + types[i].toStdString() + " " + names[i].toStdString();
    return out + ")";
}

// Only the type in front of the first space is resolved; the name and the attributes stay as the
// table has them. That needs a property type written without spaces, and attributes written in the
// order in which describe() puts them out.
std::string normalisedProperty(const std::string& text)
{
    // In contrast to the methods, the search runs forward here: the first space ends the type, and
    // everything behind it, including that space, is copied. The aliases known to resolvedType()
    // are therefore replaced in properties but not in method signatures.
    const auto space = text.find(' ');
    return resolvedType(text.substr(0, space)) + text.substr(space);
}

// The attributes come out in the fixed order WRITE, CONSTANT, FINAL, NOTIFY, whatever order the
// class declares them in. An entry such as "QStringList availableHelmetList FINAL NOTIFY
// availableHelmetListChanged" has to keep to it. An attribute that is not listed here, such as a
// reset function, goes unchecked.
std::string describe(const QMetaProperty& p)
{
    std::string out = std::string(p.typeName()) + " " + p.name();
    // A property without WRITE in the table is thereby checked to be read-only: a setter added to
    // the class puts " WRITE" into this text and the comparison fails.
    if (p.isWritable())
        out += " WRITE";
    if (p.isConstant())
        out += " CONSTANT";
    if (p.isFinal())
        out += " FINAL";
    // The notify signal is compared by name alone, without its arguments. So installParamsActive
    // names installParamsActiveChanged, although the signal list has it as
    // installParamsActiveChanged(bool active). The test for a notify signal comes first because a
    // property without one has only an invalid method to offer.
    if (p.hasNotifySignal())
        out += " NOTIFY " + p.notifySignal().name().toStdString();
    return out;
}

// One row of the table. Rows are filled by position, so the order of these members is part of
// every initialiser below. The lists hold what the class itself declares, not what it inherits,
// and an empty list states that it declares nothing of that kind. The names end in List because Qt
// defines signals and slots as macros unless its keywords are switched off.
struct Interface {
    const QMetaObject* meta;
    const char* className;
    const char* qmlElement; // nullptr: no class information
    std::vector<std::string> signalList;
    std::vector<std::string> slotList;
    std::vector<std::string> invokables;
    std::vector<std::string> properties;
};

// Compares one class with its row in three steps: the class name and QML information, then the
// four member lists, then the order of the method kinds. Most checks are EXPECTs, so one run
// reports the differences of all the lists.
void check(const Interface& row)
{
    // Puts the class name on every failure reported below. Without it a failure in the loop over
    // many rows would not tell which class it belongs to.
    SCOPED_TRACE(row.className);
    const QMetaObject& mo = *row.meta;
    EXPECT_STREQ(mo.className(), row.className);
    // The search goes from the class up through its bases, so the index found may belong to a base
    // class. It is -1 if neither the class nor a base has the entry.
    const int info = mo.indexOfClassInfo("QML.Element");
    if (row.qmlElement) {
        // Fatal, because with -1 there is no class information to read on the next line. It leaves
        // only this function: the caller goes on, with the next row if there is one.
        ASSERT_GE(info, 0);
        EXPECT_STREQ(mo.classInfo(info).value(), row.qmlElement);
    } else {
        // Indices below the offset belong to base classes. A row with nullptr therefore accepts
        // both -1 and an entry inherited from a base, and fails only if the class carries
        // QML.Element itself.
        EXPECT_LT(info, mo.classInfoOffset());
    }
    std::vector<std::string> signalList, slotList, invokables, properties;
    // Starting at the offset leaves out the inherited methods, such as those every QObject has.
    // Otherwise each row would have to repeat its base classes, and a change in Qt could break the
    // table.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        // Whatever is neither signal nor slot counts as invokable. The group has to be a
        // reference: with a copy the push_back below would fill a temporary list and the three
        // real ones would stay empty.
        auto& group = m.methodType() == QMetaMethod::Signal ? signalList
            : m.methodType() == QMetaMethod::Slot           ? slotList
                                                            : invokables;
        // Appending in index order keeps the order of declaration within each kind, and overloads
        // stay separate entries, as with the two forms of loadFile.
        group.push_back(describe(m));
    }
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        properties.push_back(describe(mo.property(i)));
    // Normalises the table's side of a comparison. Both normalisers share one signature, so a
    // plain function pointer selects the one for methods or the one for properties.
    auto expect = [](const std::vector<std::string>& table, std::string (*norm)(const std::string&)) {
        std::vector<std::string> out;
        for (const auto& s : table)
            out.push_back(norm(s));
        return out;
    };
    // Comparing whole vectors checks content, number and order at once: a member that is missing,
    // added or moved fails. Code that reaches members by index depends on that order.
    EXPECT_EQ(signalList, expect(row.signalList, normalisedMethod));
    EXPECT_EQ(slotList, expect(row.slotList, normalisedMethod));
    EXPECT_EQ(invokables, expect(row.invokables, normalisedMethod));
    // Properties go through the other normaliser, the one that knows the aliases.
    EXPECT_EQ(properties, expect(row.properties, normalisedProperty));
    // Signals first, then slots, then invokables.
    int expectedIndex = mo.methodOffset();
    // Sorting the methods into three lists has lost how the kinds were mixed, so the equal lists
    // above do not prove the order between them. This second pass looks at neighbouring methods to
    // make up for that.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i, ++expectedIndex) {
        const QMetaMethod m = mo.method(i);
        // Gives the kinds a rising number: signal 0, slot 1, anything else 2. In the right order
        // the numbers never fall from one method to the next.
        const int rank = m.methodType() == QMetaMethod::Signal ? 0 : m.methodType() == QMetaMethod::Slot ? 1 : 2;
        // The first method of the class has no neighbour of its own; the one before it belongs to
        // a base class, whose last kind says nothing about this order.
        if (i > mo.methodOffset()) {
            const QMetaMethod prev = mo.method(i - 1);
            const int prevRank =
                prev.methodType() == QMetaMethod::Signal ? 0 : prev.methodType() == QMetaMethod::Slot ? 1 : 2;
            // Equal ranks are neighbours of the same kind. A signal after a slot gives 1 <= 0 and
            // fails, and the message names the later of the two.
            EXPECT_LE(prevRank, rank) << m.methodSignature().toStdString();
        }
    }
}

// 53 properties, 74 signals, 96 invokables
const std::vector<std::string> kBackendProperties = {
    "QString message WRITE NOTIFY messageChanged",
    "QStringList testing2 WRITE NOTIFY valuesChanged",
    "DiscoveredChassisModel* discoveredChassisModel NOTIFY discoveredChassisModelChanged",
    "SystemModel* systemModel NOTIFY systemModelChanged",
    "bool showReconnect NOTIFY showReconnectChanged",
    "QStringList selections NOTIFY selectionsChanged",
    "QStringList channelList NOTIFY channelListChanged",
    "bool recordingActive NOTIFY recordingActiveChanged",
    "bool initializationActive NOTIFY initializationActiveChanged",
    "bool localizationActive NOTIFY localizationActiveChanged",
    "bool lslEnabled NOTIFY lslEnabledChanged",
    "int colorblindMode WRITE NOTIFY colorblindModeChanged",
    "bool recorderBidsMode WRITE NOTIFY recorderBidsModeChanged",
    "bool analysisFeatureEnabled CONSTANT",
    "bool bidsFeatureEnabled CONSTANT",
    "SystemSensorStatus systemSensorStatus NOTIFY systemSensorStatusChanged",
    "QString connectedSystemName NOTIFY connectedSystemNameChanged",
    "QString updateStepLabel NOTIFY updateStepLabelChanged",
    "EventLogModel* eventLog NOTIFY eventLogChanged",
    "bool firmwareUpdateRequired NOTIFY firmwareUpdateRequiredChanged",
    "QString remainingTime NOTIFY remainingTimeChanged",
    "bool hasHelmet NOTIFY hasHelmetChanged",
    "bool consoleEnabled NOTIFY consoleEnabledChanged",
    "bool diagnosticsActive NOTIFY diagnosticsActiveChanged",
    "bool installParamsActive NOTIFY installParamsActiveChanged",
    "bool showReleaseNotes NOTIFY showReleaseNotesChanged",
    "bool showStartupDiskUsageError NOTIFY showStartupDiskUsageErrorChanged",
    "QStringList sensorModeList NOTIFY sensorModeListChanged",
    "int sensorModeIndex NOTIFY sensorModeIndexChanged",
    "int numSensorsAvailable NOTIFY numSensorsAvailableChanged",
    "int numSensorsStarted NOTIFY numSensorsStartedChanged",
    "int numSensorsInitialized NOTIFY numSensorsInitializedChanged",
    "int numSensorsLocalized NOTIFY numSensorsLocalizedChanged",
    "int numSensorsError NOTIFY numSensorsErrorChanged",
    "QStringList availableHelmetList FINAL NOTIFY availableHelmetListChanged",
    "LocalizedSensorInfoMap sensorPositionList NOTIFY sensorPositionListChanged",
    "SmartDeviceInfo activeSmartDevice NOTIFY activeSmartDeviceChanged",
    "TwoDViewModel* twoDViewModel NOTIFY twoDViewModelChanged",
    "Sensor3DModel* sensor3DModel NOTIFY sensor3DModelChanged",
    "SensorInfoModel* sensorInfoModel NOTIFY sensorInfoModelChanged",
    "SensorInfoSelectedProxyModel* sensorInfoSelectedModel NOTIFY sensorInfoSelectedModelChanged",
    "HpiConfig* hpiConfig CONSTANT",
    "bool hpiActive NOTIFY hpiActiveChanged",
    "bool hpiConfigured NOTIFY hpiConfiguredChanged",
    "TriggerConfig* triggerConfig CONSTANT",
    "StudyManager* studyManager CONSTANT",
    "bool allowTriAxis NOTIFY allowTriAxisChanged",
    "bool allowHpi NOTIFY allowHpiChanged",
    "bool hpiValid NOTIFY hpiValidChanged",
    "bool sensorModeChangeInProgress NOTIFY sensorModeChangeInProgressChanged",
    "GuiMode guiMode NOTIFY guiModeChanged",
    "AnalysisBackend* analysisBackend CONSTANT",
    "BadSensors* badSensors CONSTANT",
};
// The position in this list is the signal's index counted from the class's method offset:
// messageChanged is 0 and guiModeChanged, the last of the 74, is 73. A new signal belongs in the
// test's additions below, as an entry put in here would move the indices after it.
const std::vector<std::string> kBackendSignals = {
    "void messageChanged()",
    "void valuesChanged()",
    "void discoveredChassisModelChanged()",
    "void systemModelChanged()",
    "void selectionsChanged()",
    "void channelListChanged()",
    "void recordingActiveChanged()",
    "void initializationActiveChanged()",
    "void localizationActiveChanged()",
    "void lslEnabledChanged()",
    "void colorblindModeChanged()",
    "void recorderBidsModeChanged()",
    "void systemSensorStatusChanged()",
    "void connectedSystemNameChanged()",
    "void startDiscoverySig()",
    "void updateStepLabelChanged()",
    "void eventLogChanged()",
    "void sensorPositionsChanged()",
    "void hfcProjectorChanged()",
    "void hfcComputingChanged()",
    "void firmwareUpdateRequiredChanged()",
    "void upgradeAvailableChanged()",
    "void remainingTimeChanged()",
    "void hasHelmetChanged()",
    "void consoleEnabledChanged()",
    "void diagnosticsActiveChanged()",
    "void installParamsActiveChanged(bool active)",
    "void showReleaseNotesChanged()",
    "void showStartupDiskUsageErrorChanged()",
    "void settingsDiskUsage(int usage)",
    "void notEnoughDiskSpaceForRecordingSig()",
    "void notEnoughDiskSpaceForRecordingToCompleteSig()",
    "void showRecordingDiskUsageError()",
    "void notEnoughDiskSpaceForLocalizationSig()",
    "void sensorModeListChanged()",
    "void sensorModeIndexChanged()",
    "void numSensorsAvailableChanged()",
    "void numSensorsStartedChanged()",
    "void numSensorsInitializedChanged()",
    "void numSensorsLocalizedChanged()",
    "void numSensorsErrorChanged()",
    "void upgradeErrorSig()",
    "void upgradeAvailableSig()",
    "void availableHelmetListChanged()",
    "void sensorPositionListChanged()",
    "void activeSmartDeviceChanged()",
    "void twoDViewModelChanged()",
    "void sensor3DModelChanged()",
    "void sensorInfoModelChanged()",
    "void sensorInfoSelectedModelChanged()",
    "void hpiActiveChanged()",
    "void hpiConfiguredChanged()",
    "void triggerValueChanged(int trig, bool val)",
    "void allowTriAxisChanged()",
    "void allowHpiChanged()",
    "void hpiResultsCompleteSig(bool success, QString errorMsg)",
    "void hpiValidChanged()",
    "void sensorModeChangeInProgressChanged()",
    "void showConnectChanged()",
    "void enableConnect()",
    "void showReconnectChanged()",
    "void performBlinkAnalog(int chassisNum, int socketNum, QString color, BlinkStatus s)",
    "void performBlinkDigital(int chassisNum, int socketNum, QString color, BlinkStatus s)",
    "void performBlinkHPI(int chassisNum, int socketNum, QString color, BlinkStatus s)",
    "void performBlinkHelmet(int chassisNum, int socketNum, QString color, BlinkStatus s)",
    "void performSensorBlink(int sensorNum, QString color, BlinkStatus s)",
    "void sensorSelected(int sensorNum, bool selected)",
    "void sensorDisabled(int sensorNum, bool disabled)",
    "void recordingTimeElapsedSig(int t)",
    "void recordingTimeRemainingSig(int t)",
    "void recordingEpochRemainingSig(int t)",
    "void alternateChannelNameChanged(uint32_t s, QString altername)",
    "void closeWindows()",
    "void guiModeChanged()",
};
// The test below counts on exactly 96 entries here and uses that number in its index arithmetic.
// Names are compared letter by letter, so a spelling such as initalizeSensors has to stay as it is
// in the class, where QML calls it by that name.
const std::vector<std::string> kBackendInvokables = {
    "void handlePress()",
    "bool performConnect(QString name, QString ip)",
    "void disconnectFromChassis()",
    "void disconnectAnalysisBackend()",
    "void addSelection(QString str)",
    "void performUpdate(QString uri)",
    "bool upgradeSuccess()",
    "void performReboot(bool poweroff)",
    "void toggleLsl()",
    "void startSensors()",
    "void stopSensors()",
    "void initalizeSensors()",
    "void handleConsoleCommand(QString cmdline)",
    "void localizeSensors()",
    "void refreshChassisList()",
    "void sensorSelectToggle(int sensorNum)",
    "void toggleAnalogInput(int c, int sock)",
    "void toggleAnalogOutput(int c, int sock)",
    "void toggleDigitalInput(int c, int sock)",
    "void toggleHpi(int c, int sock)",
    "void performFirmwareUpdate()",
    "void setSystemName(QString name)",
    "void clearUpgradeError()",
    "void pullDiagnostics()",
    "void installParameterFile(QString filename)",
    "void addSensorToSelection(int c, int s, int p)",
    "void selectSensorOnly(int sensorNum)",
    "void selectAllSensors()",
    "void selectAllRunningSensors()",
    "void selectAllRestartedSensors()",
    "void selectAllInitializedSensors()",
    "void selectAllOffSensors()",
    "void selectAllErrorSensors()",
    "void deselectAllSensors()",
    "void clearSensorSelection()",
    "void loadChassisState(QString source)",
    "QString getReleaseNotes()",
    "std::shared_ptr<DataVisConfig> getDatavisConfig()",
    "void startRecording(QString recordingDir, QString subDir, QString filename, uint recordingLengthSec, uint epochs, QString project, QString experimenter)",
    "bool recordingFileExists(QString recordingDir, QString subDir, QString filename)",
    "void startBidsRecording(QVariantMap params)",
    "void stopRecording()",
    "QString getApplicationVersion()",
    "QString getApplicationVersionSemantic()",
    "SmartDeviceInfo getActiveSmartDevice()",
    "void okReleaseNotes()",
    "void checkStartupDiskUsage()",
    "void checkRecordingDiskUsage()",
    "int getDiskUsageInt()",
    "int getDiskThreshInt()",
    "void acceptStartupDiskUsageDialog(bool dontShowAgain)",
    "void acceptRecordingDiskUsageDialog(bool dontShowAgain)",
    "void checkSettingsDiskUsage()",
    "bool localizationReadyForRecording()",
    "void updateSensorMode(QString mode)",
    "QString getSensorModeDescription(QString mode)",
    "void resetWarnings()",
    "void clearCache()",
    "void selectHelmet(QString s)",
    "int sensorIndicatorToSensorNum(int ch, int sl, int po)",
    "int analogInIndicatorToNum(int ch, int sock)",
    "int analogIndicatorToSocket(int sl, int po)",
    "int analogOutIndicatorToNum(int ch, int sock)",
    "int digitalInIndicatorToNum(int ch, int sock)",
    "int hpiIndicatorToSocket(int sl, int po)",
    "int hpiIndicatorToNum(int ch, int sock)",
    "int helmetIndicatorToNum(int ch, int sock)",
    "QList<int> getSelectedSensors()",
    "bool isSensorSelected(int sensorNum)",
    "bool isSensorDisabled(int sensorNum)",
    "void exportSensorProperties()",
    "bool anySelectedSensorsDisabled()",
    "bool allSelectedSensorsDisabled()",
    "void setDisableSelectedSensors(bool disable)",
    "bool anySelectedSensorsMarkedAsBad()",
    "bool allSelectedSensorsMarkedAsBad()",
    "void setSelectedSensorsMarkedAsBad(bool markedAsBad)",
    "void setSensorMarkedAsBad(int sensorNum)",
    "QStringList smartDeviceRegions()",
    "void selectSmartDeviceRegion(QString region, bool add)",
    "bool controlKeyHeld()",
    "void clearSelectedSensorsWithoutLocations()",
    "void highlightSensors(QString region, bool highlight)",
    "QVariantList getCardProperties(int c, int s)",
    "void launchUserManual()",
    "void launchReleaseNotes()",
    "void launchLicenses()",
    "void performHpiScan(QString recordingDir, QString subDir, QString proj)",
    "void performBidsHpiScan(QVariantMap args)",
    "void resetHpi()",
    "void acceptHpiResults()",
    "void toggleTriggerTest(int trig, bool enable)",
    "void enableTriggerRecorder(int trig)",
    "void disableTriggerRecorder()",
    "void applyTaskChannelFilter(QStringList channelNames, bool taskDefined)",
    "void enableAnalysisMode(bool enable)",
};

// Copies the described lists, adds the members that came later, and lets check() compare the
// whole. The index checks at the end then pin single positions, so that a shift shows up as a
// wrong name at a known place.
TEST(InterfaceTable, SystemBackend)
{
    registerDeviceMetaTypes();
    // Added to the described interface, after its members: the recorder windows'
    // messages for a recording ended by a write error and for a refused start,
    // and the names of the parts that a free-form recording would replace.
    std::vector<std::string> signalList = kBackendSignals;
    // The additions must stand in the order in which the class declares them, since check()
    // compares positions as well. They follow the 74 described signals and so take the indices 74
    // to 79.
    signalList.push_back("void recordingEndedWithErrorSig(QString message)");
    signalList.push_back("void recordingStartRefusedSig(QString message)");
    // Notifies the connectNotice property added further down; the signal and the property have to
    // be entered together.
    signalList.push_back("void connectNoticeChanged()");
    signalList.push_back("void operationRefused(QString message)");
    // Record's wait while the library makes a start's files or finishes a stop's.
    signalList.push_back("void recordingStartingChanged()");
    signalList.push_back("void recordingStoppingChanged()");
    // Taken only after the last signal has been added: 74 + 6 = 80. All slot and invokable
    // positions below are reckoned from it, so a signal appended after this line would put every
    // one of them out by one.
    const int signalCount = static_cast<int>(signalList.size());
    // A sibling change may append invokables at the end; those are allowed.
    const std::vector<std::string> appendedLater = {"int digitalOutIndicatorToNum(int ch, int sock)"};
    // A copy again, so that the constant keeps the 53 described properties. The three additions
    // bring it to the 56 that the last line of this test expects.
    std::vector<std::string> propertyList = kBackendProperties;
    propertyList.push_back("QString connectNotice NOTIFY connectNoticeChanged");
    propertyList.push_back("bool recordingStarting NOTIFY recordingStartingChanged");
    propertyList.push_back("bool recordingStopping NOTIFY recordingStoppingChanged");
    // The row takes copies of the lists, so signals and properties have to be complete by now. The
    // invokables are still extended below, through the row itself, which is why it is not const.
    // shutdown is the one slot and sits between the signals and the invokables.
    Interface row{&SystemBackend::staticMetaObject, "SystemBackend", "auto", signalList,
        {"void shutdown()"}, kBackendInvokables, propertyList};
    const QMetaObject& mo = SystemBackend::staticMetaObject;
    // Counts the optional methods found so far, each of which moves the next place to look by one.
    int extra = 0;
    for (const std::string& later : appendedLater) {
        // The place looked at is 80 signals + 1 slot + 96 invokables = 177, the first index behind
        // the described members. The count is tested first, so that no method beyond the end is
        // asked for. If another method stands there, the optional one is simply not expected.
        if (mo.methodCount() - mo.methodOffset() > signalCount + 1 + 96 + extra
            && describe(mo.method(mo.methodOffset() + signalCount + 1 + 96 + extra)) == normalisedMethod(later)) {
            // Expected only once it has been found, so check() passes with the method and without
            // it. Its place is still fixed: directly behind the described invokables.
            row.invokables.push_back(later);
            ++extra;
        }
    }
    // Required in any case, and entered after the loop because it comes behind the optional
    // methods: at index 177 without digitalOutIndicatorToNum, at 178 with it.
    row.invokables.push_back("QStringList existingRecordingParts(QString recordingDir, QString subDir, QString filename)");
    check(row);
    // Indices: the slot after the signals, invokables from there.
    EXPECT_EQ(mo.method(mo.methodOffset() + 73).name(), "guiModeChanged");
    // Relative index 80, directly behind the signals 0 to 79.
    EXPECT_EQ(mo.method(mo.methodOffset() + signalCount).name(), "shutdown");
    // Index 81: the invokables start one further on, behind the single slot.
    EXPECT_EQ(mo.method(mo.methodOffset() + signalCount + 1).name(), "handlePress");
    // The fifth invokable, so 80 + 5 = 85; the slot at 80 makes the distance equal to the position
    // counted from one.
    EXPECT_EQ(mo.method(mo.methodOffset() + signalCount + 5).name(), "addSelection");
    // The last of the 96 described invokables, at 80 + 96 = 176. Methods added since must come
    // after it, or this index changes.
    EXPECT_EQ(mo.method(mo.methodOffset() + signalCount + 96).name(), "enableAnalysisMode");
    // 53 described properties and 3 added ones, without the inherited objectName, which lies below
    // the offset.
    EXPECT_EQ(mo.propertyCount() - mo.propertyOffset(), 56);
}

TEST(InterfaceTable, ModelsConfigurationValidatorsAndRelays)
{
    registerDeviceMetaTypes();
    // Each row reads: meta-object, class name, QML element, signals, slots, invokables,
    // properties. "auto" and "anonymous" are the values that QML_ELEMENT and QML_ANONYMOUS record,
    // and nullptr means the class has neither itself. All slot lists here are empty, so a slot
    // added to one of these classes fails its row. The rows with four empty lists make sure that
    // those models declare no members of their own beyond what their base classes offer.
    const std::vector<Interface> rows = {
        {&AvailableChannels::staticMetaObject, "AvailableChannels", "anonymous",
            {"void channelsSelectedChanged()", "void listBadsChanged()", "void havePendingChangesChanged()",
                "void activateSelectionsSig()", "void preRefreshChannels()", "void postRefreshChannels()"},
            {},
            {"void setListBads(bool listBads)", "void removeSelections(QList<int> indices)",
                "QList<int> moveChannelsUp(QList<int> indices)", "QList<int> moveChannelsDown(QList<int> indices)",
                "QList<int> moveSelectedToTop(QList<int> indices)",
                "QList<int> moveSelectedToBottom(QList<int> indices)", "void clearSelection()",
                "void moveChannelToSelected(QString dataType, QStringList names)",
                "void completeMoveChannelToSelected()", "void activateSelections()", "void sortSelectedByType(bool asc)",
                "void sortSelectedByName(bool asc)"},
            {"ChannelModel* channelModel CONSTANT", "QStringList channelsSelected NOTIFY channelsSelectedChanged",
                "bool listBads WRITE NOTIFY listBadsChanged",
                "bool havePendingChanges NOTIFY havePendingChangesChanged"}},
        {&ScalingModel::staticMetaObject, "ScalingModel", "anonymous",
            {"void displayNameListChanged()", "void activeScalingChanged()", "void scalingUpdated(uint32_t dt, ScalingType f)"},
            {},
            {"void increaseScale(QString str)", "void decreaseScale(QString str)", "void resetScaling(QString str)",
                "void setScaling(QString streamType, QString str)"},
            {"QStringList displayNameList NOTIFY displayNameListChanged",
                "QString activeScaling NOTIFY activeScalingChanged"}},
        {&TriggerConfig::staticMetaObject, "TriggerConfig", nullptr,
            {"void preTriggerConfigDigitalAdd()", "void postTriggerConfigDigitalAdd()",
                "void preTriggerConfigDigitalRemove(int idx)", "void postTriggerConfigDigitalRemove()",
                "void triggerConfigDigitalDataChanged(int idx)", "void preTriggerConfigAnalogAdd()",
                "void postTriggerConfigAnalogAdd()", "void preTriggerConfigAnalogRemove(int idx)",
                "void postTriggerConfigAnalogRemove()", "void triggerConfigAnalogDataChanged(int idx)",
                "void triggerNameListChanged()"},
            {},
            {"void clearUnconfigured()", "void addTriggerConfigDigital()", "void addTriggerConfigAnalog()",
                "void removeTriggerConfigDigital(int idx)", "void removeTriggerConfigAnalog(int idx)",
                "void updateTriggerConfigDigital(int idx, QString name, int chan, int condition, uint32_t mask)",
                "void updateTriggerConfigAnalog(int idx, QString name, int chan, bool greaterThan, double thresh)",
                "int getTriggerNumberForName(QString name)"},
            {"QStringList digitalChannelList CONSTANT", "QStringList analogChannelList CONSTANT",
                "QStringList analogOutChannelList CONSTANT", "TriggerConfigDigitalModel* digitalConfigModel CONSTANT",
                "TriggerConfigAnalogModel* analogConfigModel CONSTANT",
                "QStringList triggerNameList NOTIFY triggerNameListChanged"}},
        {&HpiConfig::staticMetaObject, "HpiConfig", nullptr,
            {"void preHpiConfigAdd()", "void postHpiConfigAdd()", "void preHpiConfigRemove(int idx)",
                "void postHpiConfigRemove()", "void hpiFrequencyChanged()", "void hpiPositionDataChanged(int idx, int role)",
                "void useSensorsAsDigPointsChanged(bool use)"},
            {},
            {"void hpiAddConfig()", "void hpiRemoveConfig(int idx)", "void hpiConfigUpdateFrequency(double freq)",
                "void hpiPositionSetEnabled(int idx, bool en)", "void hpiPositionSetPosition(int idx, QString pos)",
                "void clearUnconfigured()", "QDoubleValidator* frequencyValidator()",
                "QDoubleValidator* amplitudeValidator()", "MultipleOfValidator* durationValidator()"},
            {"HpiConfigModel* hpiConfigModel CONSTANT", "HpiPositionModel* hpiPositionModel CONSTANT",
                "QStringList hpiPositionOptions CONSTANT", "QValidator* frequencyValidator CONSTANT",
                "QValidator* amplitudeValidator CONSTANT", "QValidator* durationValidator CONSTANT",
                "bool useSensorsAsDigPoints WRITE NOTIFY useSensorsAsDigPointsChanged", "bool hasHpi CONSTANT",
                "double hpiFrequency NOTIFY hpiFrequencyChanged"}},
        {&BadSensors::staticMetaObject, "BadSensors", nullptr, {"void sensorBadChanged(int sensorNum, bool markedAsBad)"},
            {}, {"bool setSensorBad(int sensorNum, bool markedAsBad)", "bool isSensorMarkedAsBad(int sensorNum)"}, {}},
        {&TwoDViewModel::staticMetaObject, "TwoDViewModel", nullptr,
            {"void sensorMoved(QString serial, QString from, QString to)",
                "void serialAtPositionChanged(QString position, QString from, QString to)"},
            {}, {"QPointF getOffsetForLocation(QString locationName)"}, {}},
        {&SensorInfoSelectedProxyModel::staticMetaObject, "SensorInfoSelectedProxyModel", nullptr, {}, {},
            {"void updateSort(QString sortStr, bool asc)"}, {}},
        {&ChannelModel::staticMetaObject, "ChannelModel", nullptr, {}, {}, {}, {}},
        {&LicenseModel::staticMetaObject, "LicenseModel", "auto", {}, {}, {}, {}},
        {&DiscoveredChassisModel::staticMetaObject, "DiscoveredChassisModel", nullptr, {}, {}, {}, {}},
        {&EventLogModel::staticMetaObject, "EventLogModel", nullptr, {}, {}, {}, {}},
        {&Sensor3DModel::staticMetaObject, "Sensor3DModel", nullptr, {}, {}, {}, {}},
        {&SensorInfoModel::staticMetaObject, "SensorInfoModel", nullptr, {}, {}, {}, {}},
        {&SystemModel::staticMetaObject, "SystemModel", nullptr, {}, {}, {}, {}},
        {&QtCallbackHandlerLogger::staticMetaObject, "QtCallbackHandlerLogger", nullptr,
            {"void operatorNotice(QString text)"}, {}, {}, {}},
        {&QtCallbackHandler::staticMetaObject, "QtCallbackHandler", nullptr,
            {"void haveChassisConfigSig()", "void dataReadySig(Vantrel::SampleBlock b)",
                "void addChannelSig(Vantrel::StreamID s)", "void removeChannelSig(Vantrel::StreamID s)",
                "void upgradeCompleteSig(bool success)", "void sensorConfigChangedSig()",
                "void sensorRemovedSig(int sensorNum)", "void helmetScanActiveSig(int slot, bool active)",
                "void chassisDisconnectedSig(Vantrel::ChassisDisconnectReason reason)", "void pendingUpdateCommitSig()",
                "void updateCommitCompleteSig(bool success)",
                "void sensorStatusChangedSig(int sensorNum, Vantrel::SensorStatus status)",
                "void diagnosticsCompleteSig(QString file)",
                "void recordingCompleteSig(QString filepath, Vantrel::RecordingCompleteStatus status)",
                "void alternateChannelNameChangedSig(Vantrel::StreamID s, QString alternateName)",
                "void sensorErrorSig(int sensorNum, uint32_t error)", "void hpiScanReadySig()",
                "void hpiScanCompleteSig(QString file, bool success, QString errorMsg)",
                "void localizationCompleteSig(QString file, bool success)", "void helmetAddedSig(int slot, bool added)",
                "void recordingStartedSig(QString filepath)"},
            {}, {}, {}},
        {&MultipleOfValidator::staticMetaObject, "MultipleOfValidator", "auto",
            {"void stepChanged()", "void minimumChanged()", "void maximumChanged()"}, {}, {},
            {"int step WRITE NOTIFY stepChanged", "int minimum WRITE NOTIFY minimumChanged",
                "int maximum WRITE NOTIFY maximumChanged"}},
        {&DateValidator::staticMetaObject, "DateValidator", "auto", {"void minDateChanged()", "void maxDateChanged()"},
            {}, {}, {"QDate minDate WRITE NOTIFY minDateChanged", "QDate maxDate WRITE NOTIFY maxDateChanged"}},
        {&TriggerNameValidator::staticMetaObject, "TriggerNameValidator", "auto", {"void setConfigChanged()"}, {}, {},
            {"TriggerConfig* config WRITE NOTIFY setConfigChanged"}},
        {&HpiCustomPositionValidator::staticMetaObject, "HpiCustomPositionValidator", "auto",
            {"void setConfigChanged()", "void hpiNumChanged()"}, {}, {},
            {"HpiConfig* config WRITE NOTIFY setConfigChanged", "int hpiNum WRITE NOTIFY hpiNumChanged"}},
        {&VantrelSaveDialog::staticMetaObject, "VantrelSaveDialog", "auto", {}, {},
            {"QString saveFile()", "QString loadFile()", "QString loadFile(QString fileType)",
                "QString getDirectory(QString dir)", "QString getDirectory()", "QString getHomeDirectory()",
                "QString getCurrentDirectory()", "QString getRecordingDirectory()",
                "void updateRecordingDirectory(QString path)"},
            {}},
    };
    // A fatal failure in check() ends that call only, so the remaining classes are still compared
    // and one run shows all the rows that differ.
    for (const Interface& row : rows)
        check(row);
}

} // namespace

namespace {

// The getters that belong to the binding itself.
TEST(BindingGetters, HpiAndTriggerConfiguration)
{
    // Default constructed and without a backend, so the values read below are those the class
    // starts with.
    HpiConfig hpi;
    const QStringList landmarks = {"Nasion", "RPA", "LPA", "Inion", "Cz"};
    // Reads by name through the meta-object, the way a QML binding does, so the test covers the
    // property's declaration together with its getter.
    QStringList first = hpi.property("hpiPositionOptions").toStringList();
    EXPECT_EQ(first, landmarks);
    // The list read is a value of the caller's own: writing to it detaches it from any shared
    // data. The second read must still give "Nasion" first, or one reader could change the options
    // for all others.
    first[0] = "changed";
    EXPECT_EQ(hpi.property("hpiPositionOptions").toStringList(), landmarks);

    // False while no position has been added. The call below adds to the same object, and the
    // property has to follow when it is read again, without the object being set up anew.
    EXPECT_FALSE(hpi.property("hasHpi").toBool());
    hpi.addHpiPositions({1}, {});
    EXPECT_TRUE(hpi.property("hasHpi").toBool());

    // The validator properties and methods give the same three objects.
    EXPECT_EQ(hpi.property("frequencyValidator").value<QObject*>(), hpi.frequencyValidator());
    // The pointers are compared, not the settings. A getter that made a new validator for each
    // call would fail here even if its limits were equal.
    EXPECT_EQ(hpi.property("amplitudeValidator").value<QObject*>(), hpi.amplitudeValidator());
    EXPECT_EQ(hpi.property("durationValidator").value<QObject*>(), hpi.durationValidator());
    // Step and minimum are both 50 and the maximum is 60000 = 1200 * 50, so both limits are
    // themselves multiples of the step and belong to the series 50, 100, 150 and so on.
    EXPECT_EQ(hpi.durationValidator()->getStep(), 50);
    EXPECT_EQ(hpi.durationValidator()->getMinimum(), 50);
    EXPECT_EQ(hpi.durationValidator()->getMaximum(), 60000);
    // Two reads must give the same pointer. A view bound to the model would lose its connection to
    // the data if each read made another one.
    EXPECT_EQ(hpi.property("hpiConfigModel").value<QObject*>(), hpi.property("hpiConfigModel").value<QObject*>());

    TriggerConfig triggers;
    // The property's type is a class derived from QObject; the variant gives its pointer as a
    // plain QObject*, so the test needs no header for the model.
    QObject* digital = triggers.property("digitalConfigModel").value<QObject*>();
    // Fatal, and ahead of the comparison below, which two null pointers would pass as well.
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(triggers.property("digitalConfigModel").value<QObject*>(), digital);
    // Read from the same TriggerConfig: the analog model must exist as soon as the object does,
    // before any trigger has been added.
    EXPECT_NE(triggers.property("analogConfigModel").value<QObject*>(), nullptr);

    // A new object has no sensor marked. The first question is about the same number that is
    // marked next, so the change from false to true comes from setSensorBad alone.
    BadSensors bad;
    EXPECT_FALSE(bad.isSensorMarkedAsBad(3));
    bad.setSensorBad(3, true);
    EXPECT_TRUE(bad.isSensorMarkedAsBad(3));
    // Marking 3 must leave its neighbour alone.
    EXPECT_FALSE(bad.isSensorMarkedAsBad(4));
    // A number that no sensor can have is answered with false. Callers may thus pass on a -1
    // without testing it first.
    EXPECT_FALSE(bad.isSensorMarkedAsBad(-1));
}

} // namespace
