#pragma once

// A real system model for the QML tests of the chassis page, filled from QML:
// "systemModelFixture.model", with clear() and append() as the backend's
// chassis-configuration update uses them (one reset, then one row at a time).

#include "models/SystemModel.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

class SystemModelFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ getModel CONSTANT)
public:
    void install(QQmlEngine& engine)
    {
        engine.rootContext()->setContextProperty(QStringLiteral("systemModelFixture"), this);
    }
    QObject* getModel() { return &model; }

    Q_INVOKABLE void clear() { model.clear(); }
    Q_INVOKABLE void append(const QString& modelStr, const QString& serialNum, const QStringList& slotList,
                            const QStringList& slotStatusList, const QString& versionStr, int chassisNum,
                            bool databaseReadOnly)
    {
        SystemModelEntry entry;
        entry.modelStr = modelStr;
        entry.serialNum = serialNum;
        entry.slotList = slotList;
        entry.slotStatusList = slotStatusList;
        entry.versionStr = versionStr;
        entry.chassisNum = static_cast<quint32>(chassisNum);
        entry.databaseReadOnly = databaseReadOnly;
        model.append(entry);
    }

private:
    SystemModel model;
};
