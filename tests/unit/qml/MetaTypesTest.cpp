// The registered metatypes of the QML boundary: names, ids, operation groups,
// iterable containers, the gadget and copies across threads; and the enum
// holders' enumerations.

#include "backend/SystemBackend.h"
#include "backend/localization/LocalizationTypes.h"
#include "data/DataSource.h"
#include "data/FilterClassWrapper.h"
#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"
#include "models/ScalingModel.h"
#include "qml/DeviceMetaTypes.h"
#include "qml/EnumHolders.h"

#include <gtest/gtest.h>

#include <QAssociativeIterable>
#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QMetaEnum>
#include <QPointF>
#include <QSequentialIterable>
#include <QThread>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Registers the types before each test, because QMetaType::fromName finds a type of our own only
// once it is registered. The call is repeated for every test in the process, so registering twice
// has to be harmless.
class MetaTypes : public ::testing::Test
{
protected:
    void SetUp() override { registerDeviceMetaTypes(); }
};

// The operations a metatype is expected to have. Equality and ordering are separate because
// Vantrel::StreamID has an order but no equality operator; debug and stream output share one flag
// because every row has both or neither.
struct Ops {
    bool defaultConstruct;
    bool equality;
    bool ordering;
    bool debugAndStream;
};

// The name has to match in both directions: looking it up must find the type, and the type must
// report exactly this spelling.
struct MetaTypeRow {
    const char* name;
    QMetaType type;
    Ops ops;
};

TEST_F(MetaTypes, NamesIdsAndOperationGroups)
{
    // Three common patterns: plain structs can only be default constructed, shared pointers can
    // also be compared, and enumerations can be streamed and printed as well. ScalingType and
    // Vantrel::StreamID fit none of them and spell out their own flags.
    const Ops value{true, false, false, false};
    const Ops shared{true, true, true, false};
    const Ops enumeration{true, true, true, true};
    const std::vector<MetaTypeRow> rows = {
        {"SmartDeviceInfo", QMetaType::fromType<SmartDeviceInfo>(), value},
        {"GraphChannel", QMetaType::fromType<GraphChannel>(), value},
        {"QList<GraphChannel>", QMetaType::fromType<GraphChannelList>(), value},
        {"ScalingType", QMetaType::fromType<ScalingType>(), {false, false, false, false}},
        {"Vantrel::SampleBlock", QMetaType::fromType<Vantrel::SampleBlock>(), value},
        {"Vantrel::StreamID", QMetaType::fromType<Vantrel::StreamID>(), {true, false, true, false}},
        {"std::shared_ptr<DataSource>", QMetaType::fromType<DataSourcePtr>(), shared},
        {"std::shared_ptr<OrFFT>", QMetaType::fromType<OrFFTPointer>(), shared},
        {"std::shared_ptr<DataVisConfig>", QMetaType::fromType<std::shared_ptr<DataVisConfig>>(), shared},
        {"GuiModeClass::GuiModeEnum", QMetaType::fromType<GuiMode>(), enumeration},
        {"SystemStatusClass::SystemStatusEnum", QMetaType::fromType<SystemStatusClass::SystemStatusEnum>(), enumeration},
        {"SystemSensorStatusClass::SystemSensorStatusEnum", QMetaType::fromType<SystemSensorStatus>(), enumeration},
        {"PortColorClass::PortColorEnum", QMetaType::fromType<PortColorClass::PortColorEnum>(), enumeration},
        {"BlinkStatusClass::BlinkStatusEnum", QMetaType::fromType<BlinkStatus>(), enumeration},
        {"FilterClassWrapper::FilterClassEnum", QMetaType::fromType<FilterClassWrapper::FilterClassEnum>(), enumeration},
        {"FilterClassWrapper::FilterTypeEnum", QMetaType::fromType<FilterClassWrapper::FilterTypeEnum>(), enumeration},
        {"EventTypeWrapper::EventTypeEnum", QMetaType::fromType<EventType>(), enumeration},
        {"FFTGraphCommandClass::FFTGraphCommandEnum", QMetaType::fromType<FFTGraphCommandType>(), enumeration},
    };
    for (const MetaTypeRow& r : rows) {
        SCOPED_TRACE(r.name);
        const QMetaType byName = QMetaType::fromName(r.name);
        ASSERT_TRUE(byName.isValid());
        EXPECT_EQ(byName.id(), r.type.id());
        EXPECT_EQ(QMetaType::fromName(r.name).id(), byName.id()); // twice, one id
        EXPECT_STREQ(r.type.name(), r.name);
        // A null function pointer in the interface means the type lacks that operation. The flags
        // are compared for equality, so a type that gains an operator fails as well: giving
        // GraphChannel an operator== means changing its row.
        EXPECT_EQ(r.type.iface()->defaultCtr != nullptr, r.ops.defaultConstruct);
        EXPECT_NE(r.type.iface()->copyCtr, nullptr);
        // The operators the type offers (6.4 derives a comparison from an order).
        EXPECT_EQ(r.type.iface()->equals != nullptr, r.ops.equality);
        EXPECT_EQ(r.type.iface()->lessThan != nullptr, r.ops.ordering);
        EXPECT_EQ(r.type.hasRegisteredDataStreamOperators(), r.ops.debugAndStream);
        EXPECT_EQ(r.type.hasRegisteredDebugStreamOperator(), r.ops.debugAndStream);
    }
    // The device enumerations compare and stream as numbers, without keys.
    for (QMetaType t : {QMetaType::fromType<Vantrel::SensorStatus>(), QMetaType::fromType<Vantrel::ChassisDisconnectReason>(),
             QMetaType::fromType<Vantrel::RecordingCompleteStatus>()}) {
        SCOPED_TRACE(t.name());
        EXPECT_TRUE(t.isEqualityComparable());
        EXPECT_TRUE(t.isOrdered());
    }
    // A second name for the same type. The table above expects QList<GraphChannel> as the name the
    // type itself reports, while this shorter one only resolves to the same id.
    EXPECT_EQ(QMetaType::fromName("GraphChannelList").id(), QMetaType::fromType<GraphChannelList>().id());

    // The map of localised sensors carries its full name only.
    const QMetaType map = QMetaType::fromType<LocalizedSensorInfoMap>();
    // Only the start of the name is fixed; the lookup below uses whatever full spelling the type
    // reports.
    EXPECT_TRUE(QByteArray(map.name()).startsWith("std::map<"));
    EXPECT_EQ(QMetaType::fromName(map.name()).id(), map.id());

    // Aliases written in signatures are no names of their own.
    for (const char* alias : {"DataSourcePtr", "OrFFTPointer", "LocalizedSensorInfoMap", "GuiMode",
             "SystemSensorStatus", "BlinkStatus", "FilterClass", "FilterType", "EventType", "FFTGraphCommandType"}) {
        SCOPED_TRACE(alias);
        // Registering one of these aliases would make this fail. Code that looks a type up by text
        // has to use the full name, such as "GuiModeClass::GuiModeEnum" for GuiMode.
        EXPECT_FALSE(QMetaType::fromName(alias).isValid());
    }
}

TEST_F(MetaTypes, SharedPointersCompareByObject)
{
    auto a = std::make_shared<DataVisConfig>();
    auto b = std::make_shared<DataVisConfig>();
    const QMetaType t = QMetaType::fromType<std::shared_ptr<DataVisConfig>>();
    std::shared_ptr<DataVisConfig> empty;
    auto aCopy = a;
    EXPECT_TRUE(t.equals(&a, &aCopy));
    // Both objects are default made, so nothing but their addresses tells them apart.
    EXPECT_FALSE(t.equals(&a, &b));
    // A null pointer sorts before any object. The order of a and b depends on where they were
    // allocated, so it is not tested.
    EXPECT_EQ(t.compare(&empty, &a), QPartialOrdering::Less);
}

TEST_F(MetaTypes, ContainersIterate)
{
    GraphChannelList channels{{"a", 1, false}, {"b", -1, true}};
    QVariant v = QVariant::fromValue(channels);
    ASSERT_TRUE(v.canConvert<QSequentialIterable>());
    QSequentialIterable it = v.value<QSequentialIterable>();
    ASSERT_EQ(it.size(), 2);
    EXPECT_EQ(it.at(1).value<GraphChannel>().name, "b");
    EXPECT_TRUE(it.at(1).value<GraphChannel>().bad);
    // The mutable view appends to the list itself.
    QSequentialIterable view;
    // The view works on the list inside v, not on a copy, so v has to outlive it. The variable
    // channels keeps its two entries; only the value read back from v has three.
    ASSERT_TRUE(QMetaType::view(v.metaType(), v.data(), QMetaType::fromType<QSequentialIterable>(), &view));
    view.addValue(QVariant::fromValue(GraphChannel{"c", 7, false}));
    const GraphChannelList grown = v.value<GraphChannelList>();
    ASSERT_EQ(grown.size(), 3);
    EXPECT_EQ(grown[2].sensorNum, 7);

    QVariant doubles = QVariant::fromValue(QList<double>{1.5, 2.5});
    ASSERT_TRUE(doubles.canConvert<QSequentialIterable>());
    EXPECT_EQ(doubles.value<QSequentialIterable>().at(1).toDouble(), 2.5);
    QVariant points = QVariant::fromValue(QList<QPointF>{{1, 2}});
    ASSERT_TRUE(points.canConvert<QSequentialIterable>());
    EXPECT_EQ(points.value<QSequentialIterable>().at(0).toPointF(), QPointF(1, 2));

    QVariant names = QVariant::fromValue(std::map<QString, QString>{{"k1", "v1"}, {"k2", "v2"}});
    ASSERT_TRUE(names.canConvert<QAssociativeIterable>());
    QAssociativeIterable assoc = names.value<QAssociativeIterable>();
    EXPECT_EQ(assoc.size(), 2);
    // The key goes in as a QVariant, so it is wrapped in a QString to match the key type of the
    // map.
    EXPECT_EQ(assoc.value(QString("k2")).toString(), "v2");
}

TEST_F(MetaTypes, SmartDeviceInfoGadget)
{
    SmartDeviceInfo info{"Helmet (Slot 1)", "H1", "2"};
    const QMetaObject& mo = SmartDeviceInfo::staticMetaObject;
    ASSERT_EQ(mo.propertyCount(), 3);
    const QMetaProperty type = mo.property(mo.indexOfProperty("type"));
    EXPECT_FALSE(type.hasNotifySignal());
    // The field already holds "H1"; writing the same value again still counts as success.
    EXPECT_TRUE(type.writeOnGadget(&info, QString("H1")));
    EXPECT_EQ(info.type, "H1");
    EXPECT_TRUE(type.writeOnGadget(&info, QString("H2")));
    EXPECT_EQ(info.type, "H2");
    // Writing one property leaves the other fields alone.
    EXPECT_EQ(info.displayStr, "Helmet (Slot 1)");
    EXPECT_TRUE(QMetaType::fromType<SmartDeviceInfo>().flags().testFlag(QMetaType::IsGadget));
}

// Emits values from another thread; the receiver gets them queued.
class Sender : public QObject
{
    Q_OBJECT
public:
    // Has to run on the thread the sender was moved to, which is why the test invokes it through
    // the event queue instead of calling it.
    void send()
    {
        // For a queued connection Qt copies the arguments during the emit, using their metatypes,
        // so the changes below must not reach the receiver.
        Q_EMIT values(names, channels, device, positions);
        // The sender changes its values right after emitting.
        names["x"] = "changed";
        // QList shares its data between copies. The non-const access detaches this list first, so
        // the queued copy still says "c".
        channels[0].name = "changed";
        device.type = "changed";
        positions.begin()->second.serial = "changed";
    }
    std::map<QString, QString> names{{"x", "y"}};
    GraphChannelList channels{{"c", 1, false}};
    SmartDeviceInfo device{"d", "t", "v"};
    LocalizedSensorInfoMap positions{{"L1", {"S1", 1, 2, 3}}};

Q_SIGNALS:
    void values(std::map<QString, QString> names, GraphChannelList channels, SmartDeviceInfo device,
        LocalizedSensorInfoMap positions);
};

TEST_F(MetaTypes, QueuedDeliveryCopies)
{
    QThread thread;
    Sender sender;
    // An object with a parent cannot be moved to another thread, so the sender has none.
    sender.moveToThread(&thread);
    thread.start();
    bool received = false;
    QObject receiver;
    // The receiver lives on the test's thread, so an emit from the other thread is queued to it.
    // Without this context object the lambda would run directly on the sender's thread, where
    // nothing is copied into an event and received would be written from two threads' view.
    QObject::connect(&sender, &Sender::values, &receiver,
        [&](std::map<QString, QString> names, GraphChannelList channels, SmartDeviceInfo device,
            LocalizedSensorInfoMap positions) {
            // Wait for the sender to have changed its values.
            QThread::msleep(50);
            EXPECT_EQ(names["x"], "y");
            EXPECT_EQ(channels[0].name, "c");
            EXPECT_EQ(device.type, "t");
            EXPECT_EQ(positions["L1"].serial, "S1");
            received = true;
        });
    QMetaObject::invokeMethod(&sender, &Sender::send, Qt::QueuedConnection);
    // No event loop runs in the test, so the queued call is delivered by hand. The loop gives up
    // after 200 rounds of 5 ms, about one second, so a lost signal fails the test instead of
    // hanging it.
    for (int i = 0; i < 200 && !received; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    thread.quit();
    // The thread must have finished before its QThread object is destroyed; destroying a running
    // one aborts the program.
    thread.wait();
    EXPECT_TRUE(received);
}

// ---- enum holders ------------------------------------------------------------------

struct HolderEnum {
    const QMetaObject* holder;
    const char* enumName;
    std::vector<const char*> keys;
};

TEST(EnumHolders, KeysValuesAndShape)
{
    // These tests do not use the MetaTypes fixture, so they register the types themselves.
    registerDeviceMetaTypes();
    const std::vector<HolderEnum> table = {
        {&GuiModeClass::staticMetaObject, "GuiModeEnum",
            {"GUI_MODE_DISCONNECTED", "GUI_MODE_CONNECTED", "GUI_MODE_RELEASE_NOTES", "GUI_MODE_ANALYSIS"}},
        {&SystemStatusClass::staticMetaObject, "SystemStatusEnum",
            {"StatusStarting", "StatusOk", "StatusReadOnly", "StatusWarning", "StatusError"}},
        {&SystemSensorStatusClass::staticMetaObject, "SystemSensorStatusEnum",
            {"SystemSensorStatusNoSensors", "SystemSensorStatusOff", "SystemSensorStatusStarting",
                "SystemSensorStatusStarted", "SystemSensorStatusFieldCompensating", "SystemSensorStatusReady",
                "SystemSensorStatusLocalizing"}},
        {&PortColorClass::staticMetaObject, "PortColorEnum",
            {"PortDisabled", "PortGreen", "PortOrange", "PortRed", "PortBlue", "PortMax"}},
        {&BlinkStatusClass::staticMetaObject, "BlinkStatusEnum", {"BlinkOff", "BlinkMin", "BlinkSlow", "BlinkFast", "BlinkMax"}},
        {&FilterClassWrapper::staticMetaObject, "FilterClassEnum",
            {"FilterClassLowPass", "FilterClassHighPass", "FilterClassLine", "FilterClassNotch", "FilterClassUnknown"}},
        {&FilterClassWrapper::staticMetaObject, "FilterTypeEnum",
            {"FilterTypeButterworth", "FilterTypeChebyshev", "FilterTypeUnknown"}},
        {&EventTypeWrapper::staticMetaObject, "EventTypeEnum",
            {"EventTypeTrigger", "EventTypeDigitalInput", "EventTypeAnalogInput", "EventTypeUnknown"}},
        {&FFTGraphCommandClass::staticMetaObject, "FFTGraphCommandEnum",
            {"FFT_UPDATE_CHANNEL_NAMES", "FFT_SET_CHANNELS", "FFT_SET_SAMPLING_FREQUENCY", "FFT_SET_DENSITY_SCALING"}},
    };
    for (const HolderEnum& h : table) {
        SCOPED_TRACE(h.enumName);
        const QMetaObject& mo = *h.holder;
        EXPECT_EQ(mo.superClass(), &QObject::staticMetaObject);
        // This class info is what QML_ELEMENT leaves behind; "auto" makes the QML name follow the
        // class name.
        EXPECT_STREQ(mo.classInfo(mo.indexOfClassInfo("QML.Element")).value(), "auto");
        // The counts include inherited members and the offsets are where a class's own members
        // begin. Equal numbers mean the holder adds no methods, signals or properties to those of
        // QObject.
        EXPECT_EQ(mo.methodCount(), mo.methodOffset());
        EXPECT_EQ(mo.propertyCount(), mo.propertyOffset());
        const QMetaEnum e = mo.enumerator(mo.indexOfEnumerator(h.enumName));
        ASSERT_TRUE(e.isValid());
        EXPECT_FALSE(e.isScoped());
        EXPECT_FALSE(e.isFlag());
        // Has to stop on a mismatch, since the loop indexes h.keys by the enumeration's own key
        // count.
        ASSERT_EQ(e.keyCount(), int(h.keys.size()));
        for (int i = 0; i < e.keyCount(); ++i) {
            EXPECT_STREQ(e.key(i), h.keys[i]);
            // Values run from 0 without gaps, so StatusWarning is 3. A key inserted in the middle
            // shifts every later value and fails here.
            EXPECT_EQ(e.value(i), i);
        }
        // Joins class and enumeration, for example "PortColorClass::PortColorEnum", the same form
        // the metatype table uses.
        const QMetaType t = QMetaType::fromName(QByteArray(mo.className()) + "::" + h.enumName);
        ASSERT_TRUE(t.isValid());
        EXPECT_EQ(t.sizeOf(), 4);
        EXPECT_TRUE(t.flags().testFlag(QMetaType::IsEnumeration));
        EXPECT_TRUE(t.flags().testFlag(QMetaType::IsUnsignedEnumeration));
        EXPECT_EQ(QByteArray(t.name()), QByteArray(mo.className()) + "::" + h.enumName);
    }
    // FilterClassEnum is declared before FilterTypeEnum.
    const QMetaObject& filter = FilterClassWrapper::staticMetaObject;
    // The offset skips enumerations inherited from QObject, so this is the first one the class
    // declares itself.
    EXPECT_STREQ(filter.enumerator(filter.enumeratorOffset()).name(), "FilterClassEnum");
}

TEST(EnumHolders, KeyTextsDebugAndStream)
{
    registerDeviceMetaTypes();
    EXPECT_EQ(enumKey(SystemStatusClass::StatusOk), "StatusOk");
    // GuiMode has keys for 0 to 3 only; a number without a key gives an empty text.
    EXPECT_EQ(enumKey(static_cast<GuiMode>(7)), "");
    EXPECT_LT(SystemSensorStatusClass::SystemSensorStatusNoSensors, SystemSensorStatusClass::SystemSensorStatusOff);
    EXPECT_LT(SystemSensorStatusClass::SystemSensorStatusReady, SystemSensorStatusClass::SystemSensorStatusLocalizing);

    QString debug;
    QDebug(&debug) << QVariant::fromValue(BlinkStatusClass::BlinkFast);
    // Looks for the key alone, because a printed QVariant also carries the type name around the
    // value.
    EXPECT_TRUE(debug.contains("BlinkFast")) << debug.toStdString();

    QByteArray bytes;
    {
        // The inner scope ends the writing stream before the bytes are read back.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant::fromValue(FFTGraphCommandClass::FFT_SET_DENSITY_SCALING);
    }
    QDataStream in(bytes);
    QVariant back;
    in >> back;
    EXPECT_EQ(back.value<FFTGraphCommandType>(), FFTGraphCommandClass::FFT_SET_DENSITY_SCALING);
    // Written as the unsigned integer: the last four bytes are its value.
    EXPECT_EQ(bytes.right(4), QByteArray("\0\0\0\3", 4));

    // A value without a key is kept and compared as is.
    const QMetaType t = QMetaType::fromType<GuiMode>();
    const GuiMode seven = static_cast<GuiMode>(7);
    const GuiMode analysis = GuiModeClass::GUI_MODE_ANALYSIS;
    // GUI_MODE_ANALYSIS is 3, so 7 compares as greater. The function takes addresses, which is why
    // both values are stored in variables first.
    EXPECT_EQ(t.compare(&seven, &analysis), QPartialOrdering::Greater);
}

} // namespace

#include "MetaTypesTest.moc"
