#pragma once

// A QML scene created in a view, under its content item; the scene's body is
// given, with the Qt Quick and application modules imported here.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

namespace gltest {

inline std::unique_ptr<QQuickItem> loadScene(QQuickView& view, const char* body)
{
    view.engine()->addImportPath(QStringLiteral("qrc:/orlentaworks"));
    QQmlComponent component(view.engine());
    component.setData(QByteArray("import QtQuick\nimport Backend\n") + body, QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(view.engine()->rootContext())));
    if (!root) {
        ADD_FAILURE() << component.errorString().toStdString();
        return root;
    }
    root->setParentItem(view.contentItem());
    return root;
}

} // namespace gltest
