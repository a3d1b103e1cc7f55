#pragma once

// Real ScalingModels for the QML tests of the scaling control: the type is
// anonymous in QML, so tests get instances from "scalingFixture".

#include "models/ScalingModel.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

class ScalingModelFixture : public QObject {
    Q_OBJECT
public:
    void install(QQmlEngine& engine)
    {
        engine.rootContext()->setContextProperty(QStringLiteral("scalingFixture"), this);
    }

    // A model with the given data types registered, owned by the caller's JS.
    Q_INVOKABLE QObject* create(const QStringList& dataTypes)
    {
        auto* model = new ScalingModel;
        for (const QString& dataType : dataTypes)
            model->addDataType(dataType);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        return model;
    }

    Q_INVOKABLE QString activeDataType(QObject* model) const
    {
        auto* scaling = qobject_cast<ScalingModel*>(model);
        return scaling ? scaling->activeDataType() : QString();
    }
};
