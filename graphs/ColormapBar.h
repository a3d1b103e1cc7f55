#pragma once

// The topographic map's colour scale as a vertical bar: the maximum's colour
// at the top, the middle colour half way, the minimum's at the bottom.

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class ColormapBar : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ColormapBar)
public:
    explicit ColormapBar(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};
