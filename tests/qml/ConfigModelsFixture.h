#pragma once

// Trigger and HPI settings for the QML tests of their list models: published as
// the context properties "triggerConfig" and "hpiConfig", with the C++-only
// operations the tests need reachable through "configFixture".

#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

class ConfigModelsFixture : public QObject {
    Q_OBJECT
public:
    void install(QQmlEngine& engine)
    {
        engine.rootContext()->setContextProperty(QStringLiteral("triggerConfig"), &triggers);
        engine.rootContext()->setContextProperty(QStringLiteral("hpiConfig"), &hpi);
        engine.rootContext()->setContextProperty(QStringLiteral("configFixture"), this);
    }

    // Coils 3, 1 and 2 of a connected system, with stored names for 1 and 2.
    Q_INVOKABLE void addPlacements() { hpi.addHpiPositions({3, 1, 2}, {{1, "Nasion"}, {2, "Forehd"}}); }
    Q_INVOKABLE void resetHpi() { hpi.resetToDefaults(); }
    Q_INVOKABLE void clearTriggers() { triggers.clear(); }

private:
    TriggerConfig triggers;
    HpiConfig hpi;
};
