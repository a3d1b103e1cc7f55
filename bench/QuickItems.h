#pragma once

// Finding the items of a loaded QML scene from a benchmark.

#include "BackendBench.h"

#include "app/QmlSetup.h"
#include "qml/VantrelSaveDialog.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace bench {

// The application's main window, loaded as the application loads it; its root
// object, or null when it did not load.
inline QObject* loadMainWindow(QQmlApplicationEngine& engine, VantrelSaveDialog& saveDialog)
{
    vantrelapp::prepareQmlEngine(engine, &saveDialog);
    engine.load(QUrl(QString::fromLatin1(vantrelapp::kMainQmlUrl)));
    return engine.rootObjects().isEmpty() ? nullptr : engine.rootObjects().first();
}

// By object name through the visual tree (loaded items included) and the object tree.
inline QObject* findNamed(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    if (QObject* found = item->findChild<QObject*>(name))
        return found;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findNamed(child, name))
            return found;
    return nullptr;
}

// The shown top-level window of that title, once it is exposed; null after the time-out.
inline QQuickWindow* waitForWindow(const QString& title, int timeoutMs = 20000)
{
    QQuickWindow* window = nullptr;
    waitFor([&] {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->title() == title && w->isExposed())
                window = qobject_cast<QQuickWindow*>(w);
        return window != nullptr;
    }, timeoutMs);
    return window;
}

} // namespace bench
