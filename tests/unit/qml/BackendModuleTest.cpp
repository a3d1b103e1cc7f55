// The Backend module as the engine sees it: its qmldir and folder qmldirs, the
// static plugin, the compiled-unit lookup, every document loading from its
// compiled unit, and the registered types. Names whose class or document is not
// in the tree yet are reported as skipped; anything present but wrong fails.

#include "models/AvailableChannels.h"
#include "models/ScalingModel.h"
#include "qml/DeviceMetaTypes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/private/qqmlmetatype_p.h>
#include <QtQml/qqmlextensionplugin.h>

#if __has_include("graphs/GraphLabelModel.h")
#include "graphs/GraphLabelModel.h"
// Set when the class is in the tree. The type test needs to know this at compile time, because
// naming the class's staticMetaObject without its header would not build.
#define VANTREL_HAVE_GRAPH_LABEL_MODEL 1
#endif

#include <string>
#include <vector>

// A static plugin has to be imported by name in the executable. Without this the linker may drop
// it, and the engine would find no plugin for the module.
Q_IMPORT_QML_PLUGIN(BackendPlugin)
// The module's documents import the theme.
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

// The module's documents in its own order, by folder.
const std::vector<std::string>& documents()
{
    // Built once, on the first call. Each entry is a complete qmldir type line, name, version and
    // path, so it can be compared with the file as it stands.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        // The order matters, since the qmldir test compares lists and not sets. It is not a plain
        // sort by name: ChannelSelectGroup stands before ChannelSelect. A new document goes where
        // the module has it.
        const char* main[] = {"AnalogCard", "AnalogIndicator", "AnalogInputCard", "AnalogOutputCard",
            "AnalysisWindow", "App", "ArrowButton", "ArrowLeftRightStack", "ArrowUpDownButton", "ArrowUpDownStack",
            "AxisSettingsDialog", "BodyBackground", "CardProperties", "CCBody", "CCChassis", "CCFile",
            "CCThreeDView", "CCTwoDView", "ChannelSelectGroup", "ChannelSelect", "ChassisBlank", "Chassis",
            "ChassisScrollContainer2", "ChassisSlot", "CheckSelect", "ComboBoxWithEntry", "ConsoleContainer",
            "Console", "CustomCheckBox", "CustomDialog", "DataVisAnimatedBackgroundHor", "DataVisAnimatedBackground",
            "DataVisualizerBody", "Denoise", "DigitalCard", "DigitalIndicator", "DigitalInputCard",
            "DigitalOutputCard", "DirectionButton", "DiscoveredChassisRow", "DiskUsageMeter", "DownButton",
            "DropdownButton", "DropdownMenuSelect", "EpochAverageWidget", "EpochViewWidget", "EventManagerDialog",
            "EventManagerRow", "ExtCard", "ExtIndicator", "FFTWidget", "FileDropdown", "FilterRow", "FilterSelect",
            "GreyScreen", "Header", "HelmetCard", "HelmetIndicator", "HighPassFilter", "HPICard", "HPIIndicator",
            "IconButton2", "IconButton", "IconButtonWithBorder", "IncDecButton", "IncDecStack", "InfoIcon", "LayerConfigPanel",
            "LeftButton", "LinePassFilter", "LogoComp", "LowPassFilter", "MainNavButton", "ModalButton", "Modal",
            "ModalTitlebar", "MovableModal", "NavigationBar", "NotchFilter", "Operator", "OrderDropdown", "Overlap",
            "ParadigmDropdown", "PausePlayButton", "PeripheralDriverCard", "PeripheralDriverHPIIndicator", "Preload",
            "ProjectNameDropdown", "ReconnectModal", "RecorderIndicator", "Recorder", "RecorderClassic", "RecorderFrame",
            "ReleaseNotesDialog", "RightButton", "RightClickChassisMenu", "RolloverHighlight", "ScalingControl",
            "SensorCard", "SensorIndicator2D", "SensorIndicatorMenu", "SensorIndicator", "SensorModeSelect", "SensorProperties",
            "SettingsDialog", "SingleButton", "SplitButton", "StartupButton", "StartupModal", "SubjectIDDropdown",
            "ThreeD", "ThreeDView", "TimedRecording", "ToolbarBackground", "ToolbarIcon", "ToolbarLabel", "Toolbar",
            "ToolbarSpacer", "TooltipWindow", "TopomapLayerConfigContent", "TwoDContainer", "TwoDView", "UpButton"};
        const char* components[] = {"DividerDouble", "DividerSingle", "EpochTimeAxisLabels", "VantrelCheckbox",
            "VantrelComboBox", "VantrelIcon", "VantrelLabel", "VantrelMenuItemBase", "VantrelMenuItemSensorSelect",
            "VantrelMenu", "VantrelMenuSeparator", "VantrelSwitch", "VantrelTagInput", "VantrelTextInput",
            "VantrelText", "VantrelTooltip", "VantrelWidgetHolder", "SectionColumn", "WhiteBusyIndicator"};
        const char* settings[] = {"SettingsFrameAbout", "SettingsFrameAppearance", "SettingsFrameHPIConfig",
            "SettingsFrameLSL", "SettingsFrameStudyBuilder", "SettingsFrameSystem", "SettingsFrameTrigger",
            "SettingsFrameUpdate"};
        // "App" becomes "App 1.0 ui/content/App.qml". The loops run in the order main, components,
        // settings, and that is also the order of the folders in the qmldir.
        for (const char* n : main)
            out.push_back(std::string(n) + " 1.0 ui/content/" + n + ".qml");
        for (const char* n : components)
            out.push_back(std::string(n) + " 1.0 ui/content/components/" + n + ".qml");
        for (const char* n : settings)
            out.push_back(std::string(n) + " 1.0 ui/content/settingframes/" + n + ".qml");
        return out;
    }();
    return list;
}

// A file that cannot be opened gives an empty list, which callers have to check for before they
// use an index. Empty lines are skipped, so the newline at the end of the file adds no entry.
QStringList qmldirLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Cuts after the last space: "App 1.0 ui/content/App.qml" gives "ui/content/App.qml". This relies
// on paths without spaces.
std::string pathOf(const std::string& typeLine)
{
    return typeLine.substr(typeLine.rfind(' ') + 1);
}

TEST(BackendModule, QmldirLines)
{
    const QStringList lines = qmldirLines(":/orlentaworks/Backend/qmldir");
    // Stops here on an unreadable or short file, since everything below counts on seven header
    // lines before the first type line.
    ASSERT_GE(lines.size(), 7);
    const QStringList header = {"module Backend", "linktarget vantrel_coreplugin", "plugin vantrel_coreplugin",
        "classname BackendPlugin", "typeinfo vantrel_core.qmltypes", "depends QtQuick",
        "prefer :/orlentaworks/Backend/"};
    EXPECT_EQ(lines.mid(0, 7), header);

    // The type lines are the module's documents that exist, in the module's order.
    std::vector<std::string> expected, missing;
    // Splits the list by what is really in the resources. A document that is absent must have no
    // type line either, because the lines found have to equal the expected ones exactly; its bare
    // name is kept for the skip message.
    for (const std::string& doc : documents()) {
        if (QFile::exists(QString::fromStdString(":/orlentaworks/Backend/" + pathOf(doc))))
            expected.push_back(doc);
        else
            missing.push_back(doc.substr(0, doc.find(' ')));
    }
    std::vector<std::string> typeLines;
    for (const QString& line : lines.mid(7))
        typeLines.push_back(line.toStdString());
    EXPECT_EQ(typeLines, expected);

    // Each folder has a qmldir with this one import, which gives the documents in it the module's
    // types without an import of their own.
    for (const char* folder : {"ui/content/", "ui/content/components/", "ui/content/settingframes/"}) {
        SCOPED_TRACE(folder);
        QFile file(QStringLiteral(":/orlentaworks/Backend/") + folder + "qmldir");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("import Backend\n"));
    }
    // Skipping comes last, after all checks have run. A failure recorded above still makes the
    // test fail, so the skip cannot hide it.
    if (!missing.empty()) {
        std::string names;
        for (const auto& m : missing)
            names += m + " ";
        GTEST_SKIP() << missing.size() << " of " << documents().size() << " documents not in the tree yet: " << names;
    }
}

TEST(BackendModule, StaticPlugins)
{
    // Keyed by class name, so the order of the plugins does not matter and others linked into the
    // same executable are ignored.
    std::map<QString, QJsonObject> plugins;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins())
        plugins[plugin.metaData().value("className").toString()] = plugin.metaData();
    struct Expected {
        const char* className;
        const char* uri;
        bool required;
    };
    for (const Expected& e : {Expected{"BackendPlugin", "Backend", true}, Expected{"CustomStylesPlugin", "CustomStyles", false}}) {
        SCOPED_TRACE(e.className);
        // Checked before operator[] is used below, which would insert an empty object for an
        // unknown name. A plugin that is not required may be absent, but if it is there its
        // metadata has to be right.
        if (!plugins.contains(e.className)) {
            EXPECT_FALSE(e.required);
            continue;
        }
        const QJsonObject& meta = plugins[e.className];
        EXPECT_EQ(meta.value("IID").toString(), "org.qt-project.Qt.QQmlEngineExtensionInterface");
        // The uri is stored as an array, so it is compared with an array of one element and not
        // with a string.
        EXPECT_EQ(meta.value("uri").toArray(), QJsonArray{e.uri});
    }
}

// Returns null when no compiled unit belongs to the URL. The engine function needs a place for its
// error code, so a local takes it when the caller does not ask for it.
const QQmlPrivate::CachedQmlUnit* lookup(const QString& url, QQmlMetaType::CachedUnitLookupError* status = nullptr)
{
    QQmlMetaType::CachedUnitLookupError ignored;
    return QQmlMetaType::findCachedCompilationUnit(QUrl(url), status ? status : &ignored);
}

TEST(BackendModule, CompiledUnitLookup)
{
    // The unit found under the plain URL is the reference for the table below.
    const auto* app = lookup("qrc:/orlentaworks/Backend/ui/content/App.qml");
    ASSERT_NE(app, nullptr);
    // The first four are other spellings of the same document: no leading slash, a doubled slash,
    // a "." step and a ".." step. Those that must fail differ in letter case, name a resource that
    // is not a QML document, use the file scheme or have no path at all.
    const std::vector<std::pair<QString, bool>> cases = {
        {"qrc:orlentaworks/Backend/ui/content/App.qml", true},
        {"qrc:/orlentaworks//Backend/ui/content/App.qml", true},
        {"qrc:/orlentaworks/Backend/./ui/content/App.qml", true},
        {"qrc:/orlentaworks/Backend/ui/x/../content/App.qml", true},
        {"qrc:/orlentaworks/Backend/ui/content/app.qml", false},
        {"qrc:/orlentaworks/Backend/qmldir", false},
        {"qrc:/orlentaworks/Backend/ui/content/qmldir", false},
        {"qrc:/orlentaworks/Backend/ui/content/fonts/Montserrat-Regular.ttf", false},
        {"file:///orlentaworks/Backend/ui/content/App.qml", false},
        {"qrc:", false},
    };
    for (const auto& [url, found] : cases) {
        SCOPED_TRACE(url.toStdString());
        // Compares pointers, so another spelling has to lead to the very same unit and not merely
        // to some unit.
        EXPECT_EQ(lookup(url), found ? app : nullptr);
    }
    // The theme's documents, once the theme module is in the build.
    if (QFile::exists(":/qt/qml/CustomStyles/qmldir")) {
        for (const char* doc : {"Colors", "FFTDefaults"}) {
            const QString path = QStringLiteral("qrc:/qt/qml/CustomStyles/ui/imports/CustomStyles/%1.qml").arg(doc);
            EXPECT_NE(lookup(path), nullptr) << doc;
            // The same path under the file scheme must not be answered from the compiled units, or
            // a document on disk would be replaced by the built-in one.
            EXPECT_EQ(lookup(QStringLiteral("file:///qt/qml/CustomStyles/ui/imports/CustomStyles/%1.qml").arg(doc)), nullptr);
        }
        EXPECT_EQ(lookup("qrc:/qt/qml/CustomStyles/qmldir"), nullptr);
    }
}

TEST(BackendModule, EveryDocumentLoadsFromItsCompiledUnit)
{
    registerDeviceMetaTypes();
    QQmlEngine engine;
    // Lets the engine resolve the import of CustomStyles, whose qmldir lies below this path in the
    // resources.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    int hits = 0, misses = 0, present = 0;
    for (const std::string& doc : documents()) {
        const QString url = QStringLiteral("qrc:/orlentaworks/Backend/") + QString::fromStdString(pathOf(doc));
        // QFile wants ":/..." where the engine wants "qrc:/...", so dropping the first three
        // characters turns the URL into the resource path.
        if (!QFile::exists(url.mid(3)))
            continue;
        ++present;
        SCOPED_TRACE(doc);
        // Starts as an error, so a lookup that left it untouched would fail the check below.
        QQmlMetaType::CachedUnitLookupError status = QQmlMetaType::CachedUnitLookupError::NoUnitFound;
        (lookup(url, &status) ? hits : misses)++;
        EXPECT_EQ(status, QQmlMetaType::CachedUnitLookupError::NoError);
        // Loading resolves the document's imports and types but creates no object, so a document
        // can be checked without running its bindings or start-up code. An unknown type or a bad
        // import shows up as an error here.
        QQmlComponent component(&engine, QUrl(url));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
    }
    // The theme's documents are just looked up here, not loaded as components, but they count
    // towards the same totals.
    for (const char* doc : {"Colors", "FFTDefaults"}) {
        const QString url = QStringLiteral("qrc:/qt/qml/CustomStyles/ui/imports/CustomStyles/%1.qml").arg(doc);
        if (QFile::exists(url.mid(3))) {
            ++present;
            (lookup(url) ? hits : misses)++;
        }
    }
    std::printf("compiled units: %d hits, %d misses, %d documents present\n", hits, misses, present);
    // Each document present has to be a hit. A document in the resources without a unit would
    // still load from its source, so the component check alone would not notice it.
    EXPECT_EQ(hits, present);
    EXPECT_EQ(misses, 0);
}

struct TypeRow {
    const char* name;
    bool anonymous;
    // Whether QML may create the type. An uncreatable type is still registered under its name.
    bool creatable;
};

TEST(BackendModule, RegisteredTypes)
{
    // Importing the module runs its type registration.
    QQmlEngine engine;
    // A small document compiled from memory is enough: resolving its import registers the module's
    // types, and the look-ups below depend on that. The test therefore stops if it fails.
    QQmlComponent importer(&engine);
    importer.setData("import QtQml\nimport Backend\nQtObject {}", QUrl());
    ASSERT_FALSE(importer.isError()) << importer.errorString().toStdString();

    // SystemBackend keeps its QML_UNCREATABLE: a second one would open a second
    // device session.
    const std::vector<TypeRow> named = {
        {"BlinkStatusClass", false, true}, {"ColormapBar", false, true}, {"DataVisConfig", false, true},
        {"DateValidator", false, true}, {"EpochGraph", false, true}, {"EventTypeWrapper", false, true},
        {"FFTGraph", false, true}, {"FFTGraphCommandClass", false, true}, {"FilterClassWrapper", false, true},
        {"FilterValidator", false, true}, {"GraphView", false, true}, {"GuiModeClass", false, true},
        {"VantrelSaveDialog", false, true}, {"HpiCustomPositionValidator", false, true},
        {"LicenseModel", false, true}, {"MultipleOfValidator", false, true}, {"PortColorClass", false, true},
        {"StudyEntryValidator", false, true}, {"StudyManager", false, true}, {"SystemBackend", false, false},
        {"SystemSensorStatusClass", false, true}, {"SystemStatusClass", false, true}, {"TopoMapItem", false, true},
        {"TriggerNameValidator", false, true},
    };
    std::vector<std::string> missing;
    // A type that is not found goes on the list for the skip message. One that is found has to
    // match in every point.
    for (const TypeRow& r : named) {
        SCOPED_TRACE(r.name);
        // The registry's key is the module and element name joined by a slash, for example
        // "Backend/GraphView", asked for in version 1.0.
        const QQmlType type = QQmlMetaType::qmlType(QStringLiteral("Backend/") + r.name, QTypeRevision::fromVersion(1, 0));
        if (!type.isValid()) {
            missing.push_back(r.name);
            continue;
        }
        EXPECT_EQ(type.elementName(), QString::fromLatin1(r.name));
        EXPECT_EQ(type.isCreatable(), r.creatable);
        EXPECT_FALSE(type.isSingleton());
        // For these types the QML name and the C++ class name are the same, without a namespace,
        // so one string serves for both checks.
        EXPECT_EQ(type.metaObject()->className(), std::string(r.name));
        // No higher major version of the module.
        EXPECT_FALSE(QQmlMetaType::qmlType(QStringLiteral("Backend/") + r.name, QTypeRevision::fromVersion(2, 0)).isValid());
    }
    // The anonymous ones: registered, but without a name.
    std::vector<const QMetaObject*> anonymous = {&AvailableChannels::staticMetaObject, &ScalingModel::staticMetaObject};
#ifdef VANTREL_HAVE_GRAPH_LABEL_MODEL
    anonymous.push_back(&GraphLabelModel::staticMetaObject);
#else
    // Without the header there is no meta-object to ask for, so the name goes straight to the list
    // of skipped types.
    missing.push_back("GraphLabelModel");
#endif
    for (const QMetaObject* mo : anonymous) {
        SCOPED_TRACE(mo->className());
        const QQmlType type = QQmlMetaType::qmlType(mo);
        // Stops the test here, because the checks that follow mean nothing for an invalid type.
        ASSERT_TRUE(type.isValid());
        EXPECT_TRUE(type.elementName().isEmpty());
        EXPECT_FALSE(type.isCreatable());
        // The C++ class name must not have become an element name: QML code can use objects of
        // these types but cannot name the type through the module.
        EXPECT_FALSE(QQmlMetaType::qmlType(QStringLiteral("Backend/") + mo->className(), QTypeRevision::fromVersion(1, 0)).isValid());
    }
    // 24 named and 3 anonymous types. The 3 is fixed and counts GraphLabelModel even when its
    // header is absent, so the total is the same in both builds; adding a row to the table means
    // changing 27 as well.
    EXPECT_EQ(named.size() + 3, 27u);
    if (!missing.empty()) {
        std::string names;
        for (const auto& m : missing)
            names += m + " ";
        // As in the qmldir test, this comes after all checks, so types that are registered wrongly
        // fail the test even when others are absent.
        GTEST_SKIP() << "not in the tree yet: " << names;
    }
}

} // namespace
