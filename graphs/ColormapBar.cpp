#include "graphs/ColormapBar.h"

#include "graphs/TopoMapItem.h"

#include <QImage>
#include <QPainter>

#include <cmath>

ColormapBar::ColormapBar(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ColormapBar::paint(QPainter* painter)
{
    // The linear gradient through the 11 stops, stop 10 at the top and stop 0
    // at the bottom, evaluated per row with the map's own colour rule: Qt's
    // gradient table is off by up to 3 levels near the ends, and the bar must
    // show exactly the map's colours.
    const int rows = static_cast<int>(std::ceil(height() * painter->device()->devicePixelRatioF()));
    if (rows < 1 || width() <= 0)
        return;
    QImage column(1, rows, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rows; ++y) {
        const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(rows);
        *reinterpret_cast<quint32*>(column.scanLine(y)) = TopoMapItem::colorOf(1.0f - 2.0f * t, -1.0f, 1.0f);
    }
    painter->drawImage(boundingRect(), column);
}
