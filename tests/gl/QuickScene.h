#pragma once

// A QML scene (importing Backend) created in a view, under its content item.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

namespace gltest {

inline std::unique_ptr<QQuickItem> loadScene(QQuickView& view, const char* qml)
{
    view.engine()->addImportPath(QStringLiteral("qrc:/orlentaworks"));
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(view.engine()->rootContext())));
    if (!root) {
        ADD_FAILURE() << component.errorString().toStdString();
        return root;
    }
    root->setParentItem(view.contentItem());
    return root;
}

} // namespace gltest
