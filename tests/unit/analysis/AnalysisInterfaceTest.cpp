// The QML-visible interface of the analysis backend: its members in their order and
// the two types only this class carries.

#include "analysis/AnalysisBackend.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>

namespace {

// Reads the static meta-object, so no backend is created. Starting at the offsets leaves out what
// the class inherits from its base classes.
TEST(AnalysisInterfaceTest, MembersInDeclarationOrder)
{
    const QMetaObject& meta = AnalysisBackend::staticMetaObject;
    std::vector<std::string> properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        properties.push_back(meta.property(i).name());
    std::vector<std::string> signalNames;
    std::vector<std::string> methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        // The method table holds signals, slots and invokable methods together, so they are sorted
        // by type here; a slot fails the test. A member with default arguments has a further entry
        // for each shorter form of its call, which counts too.
        const QMetaMethod m = meta.method(i);
        if (m.methodType() == QMetaMethod::Signal)
            signalNames.push_back(m.name().toStdString());
        else if (m.methodType() == QMetaMethod::Method)
            methods.push_back(m.name().toStdString());
        else
            ADD_FAILURE() << "unexpected slot " << m.name().toStdString();
    }
    // The size is asserted first, so that the fixed subscripts below cannot run past the end.
    ASSERT_EQ(properties.size(), 48u);
    EXPECT_EQ(properties.front(), "fileLoaded");
    EXPECT_EQ(properties[26], "filterClasses");
    EXPECT_EQ(properties[27], "filterTypes");
    EXPECT_EQ(properties.back(), "topoMarkerSec");
    ASSERT_EQ(signalNames.size(), 38u);
    EXPECT_EQ(signalNames[6], "fileLoadedChanged");
    EXPECT_EQ(signalNames[21], "newFFTConfig");
    EXPECT_EQ(signalNames.back(), "topoMarkerSecChanged");
    // The interface's 55, then the filter check added for the filter dialog and the
    // window's event times for the markers.
    ASSERT_EQ(methods.size(), 58u);
    EXPECT_EQ(methods.front(), "loadAnalysisFile");
    EXPECT_EQ(methods[21], "loadEpochIntoGraph");
    EXPECT_EQ(methods[54], "setSelectedSensorsMarkedAsBad");
    EXPECT_EQ(methods[55], "filterProblem");
    EXPECT_EQ(methods[56], "eventTimesBetween");
    EXPECT_EQ(methods[57], "eventMarkerTimes");
    // The class declares no enumeration of its own to the meta-object.
    EXPECT_EQ(meta.enumeratorCount() - meta.enumeratorOffset(), 0);

    const QMetaProperty series = meta.property(meta.indexOfProperty("seriesList"));
    EXPECT_STREQ(series.typeName(), "QList<QLineSeries*>");
    // The lookup needs the normalised signature, without spaces or parameter names. An unknown one
    // gives index -1 and an invalid method, which the assertion catches.
    const QMetaMethod load = meta.method(meta.indexOfMethod("loadEpochIntoGraph(EpochGraph*,int)"));
    ASSERT_TRUE(load.isValid());
    EXPECT_EQ(load.parameterTypeName(0), "EpochGraph*");
    EXPECT_TRUE(meta.property(meta.indexOfProperty("topoMarkerSec")).isWritable());
}

} // namespace
