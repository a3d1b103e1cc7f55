#pragma once

// What the settings pages' tests need of the process-wide backend that QML
// cannot do: channels and coils as a connected chassis would bring them, a
// trigger state change, and the backend's log lines.

#include "../unit/data/LogCapture.h"

#include "backend/SystemBackend.h"

#include <QApplication>
#include <QFileDialog>
#include <QObject>
#include <QQmlContext>
#include <QTimer>
#include <QQmlEngine>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <map>
#include <memory>
#include <string>
#include <vector>

class SettingsFixture : public QObject {
    Q_OBJECT
public:
    void install(QQmlEngine& engine)
    {
        engine.rootContext()->setContextProperty(QStringLiteral("settingsFixture"), this);
    }
    void release() { capture.reset(); }

    Q_INVOKABLE void setTriggerChannels(const QVariantList& digital, const QVariantList& analog,
        const QVariantList& analogOut)
    {
        TriggerConfig* config = SystemBackend::instance().getTriggerConfig();
        config->setDigitalChannels(ints(digital));
        config->setAnalogChannels(ints(analog));
        config->setAnalogOutChannels(ints(analogOut));
    }
    Q_INVOKABLE void clearTriggers() { SystemBackend::instance().getTriggerConfig()->clear(); }

    // Coils by number; `stored` maps a coil number to its stored position text.
    Q_INVOKABLE void setHpiCoils(const QVariantList& coils, const QVariantMap& stored)
    {
        HpiConfig* config = SystemBackend::instance().getHpiConfig();
        config->resetToDefaults();
        std::map<int, std::string> positions;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            positions[it.key().toInt()] = it.value().toString().toStdString();
        config->addHpiPositions(ints(coils), positions);
    }

    Q_INVOKABLE void emitTriggerValue(int trig, bool value)
    {
        Q_EMIT SystemBackend::instance().triggerValueChanged(trig, value);
    }

    // A fresh empty folder for each call, removed with the fixture.
    Q_INVOKABLE QString newFolder()
    {
        const QString path = scratch.filePath(QString::number(++folders));
        QDir().mkpath(path);
        return path;
    }
    Q_INVOKABLE bool writeFile(const QString& path, const QString& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    }
    Q_INVOKABLE QString readFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    Q_INVOKABLE bool exists(const QString& path) const { return QFileInfo::exists(path); }

    // Answers the next modal file dialog (the application's own chooser blocks in
    // its own loop): a folder is chosen, or "" cancels. Once it has settled.
    Q_INVOKABLE void answerNextDirectoryDialog(const QString& folder)
    {
        auto* timer = new QTimer(this);
        timer->setInterval(20);
        auto seen = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, this, [timer, folder, seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || ++*seen < 5)
                return;
            timer->stop();
            timer->deleteLater();
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer->start();
    }

    Q_INVOKABLE void startLogCapture() { capture = std::make_unique<LogCapture>("GUIBackend"); }
    Q_INVOKABLE void stopLogCapture() { capture.reset(); }
    Q_INVOKABLE QStringList logLines() const
    {
        QStringList out;
        if (capture)
            for (const std::string& line : capture->texts())
                out.append(QString::fromStdString(line));
        return out;
    }

private:
    static std::vector<int> ints(const QVariantList& list)
    {
        std::vector<int> out;
        for (const QVariant& v : list)
            out.push_back(v.toInt());
        return out;
    }

    std::unique_ptr<LogCapture> capture;
    QTemporaryDir scratch;
    int folders = 0;
};
