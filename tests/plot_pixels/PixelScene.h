#pragma once

// A window with items placed in C++, grabbed as the scene graph draws it, and
// colour helpers for locating lines in the picture.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace pixels {

// Where to save the pictures (set by --shots=DIR); empty: nowhere.
QString& shotDir();

inline int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

inline QRgb blend(QColor fg, double alpha, QColor bg)
{
    auto mix = [&](int f, int b) { return int(std::lround(alpha * f + (1.0 - alpha) * b)); };
    return qRgb(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

const QRgb kBackground = qRgb(0xF5, 0xF6, 0xF6);

class Scene {
public:
    Scene(int width, int height)
    {
        window.resize(width, height);
        window.setColor(Qt::white);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("pixel scene: the window was not exposed");
    }
    QQuickItem* root() { return window.contentItem(); }
    // Two grabs: the first synchronises what the items queued (renderer
    // creation, commands), the second shows the settled picture.
    QImage grab(const QString& name = QString())
    {
        window.grabWindow();
        QImage img = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        img.setDevicePixelRatio(1.0);
        if (!name.isEmpty() && !shotDir().isEmpty()) {
            QDir().mkpath(shotDir());
            img.save(shotDir() + "/" + QString(name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".png");
        }
        return img;
    }
    qreal dpr() const { return window.devicePixelRatio(); }
    QQuickWindow window;
};

// Rows (top to bottom) of column x whose pixel is within tol of colour.
inline std::vector<int> rowsOf(const QImage& img, int x, QRgb colour, int tol)
{
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        if (distance(img.pixel(x, y), colour) <= tol)
            rows.push_back(y);
    return rows;
}

inline std::vector<int> columnsOf(const QImage& img, int y, QRgb colour, int tol)
{
    std::vector<int> cols;
    for (int x = 0; x < img.width(); ++x)
        if (distance(img.pixel(x, y), colour) <= tol)
            cols.push_back(x);
    return cols;
}

// Pixels nearer to the colour than to the background (half coverage or more).
inline bool isLine(QRgb px, QRgb colour, QRgb background = kBackground)
{
    return distance(px, colour) < distance(px, background);
}

} // namespace pixels
