#pragma once

// An analysis backend with a small recording for the QML tests: published as the
// context property "analysisBackend", and "analysisFixture" loads the recording.

#include "../unit/analysis/AnalysisFixture.h"

#include "analysis/AnalysisBackend.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

class AnalysisBackendFixture : public QObject {
    Q_OBJECT
public:
    void install(QQmlEngine& engine)
    {
        if (!backend)
            backend = std::make_unique<AnalysisBackend>();
        engine.rootContext()->setContextProperty(QStringLiteral("analysisBackend"), backend.get());
        engine.rootContext()->setContextProperty(QStringLiteral("analysisFixture"), this);
    }
    // The backend goes before the application object.
    void release() { backend.reset(); }

    // Writes and loads the recording; true once the load has ended with a file.
    Q_INVOKABLE bool loadRecording()
    {
        using namespace analysisfixture;
        registerHelmet();
        Options options;
        options.samples = 10000;
        const QString path = dir.filePath(QStringLiteral("qml_raw.fif"));
        return dir.isValid() && writeRecording(path, options, makeData(options)) && loadAndWait(*backend, path, false)
            && backend->fileLoaded();
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<AnalysisBackend> backend;
};
