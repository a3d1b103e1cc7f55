#pragma once

// Topographic field map: a smooth surface over the sensors' 2D positions
// (cubic Bezier triangle patches over a Delaunay triangulation, with gradients
// from each sensor's neighbours), coloured with the 11-stop diverging scale
// and masked by a circle. Positions, mask and raster live in a fixed 0 ... 100
// space drawn stretched over the item. The geometry (triangles and the
// triangle of every pixel) is kept until positions, mask or grid change.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <Eigen/Core>

#include <array>
#include <vector>

class TopoMapItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(TopoMapItem)
    Q_PROPERTY(QList<QPointF> positions READ positions WRITE setPositions NOTIFY positionsChanged)
    Q_PROPERTY(QList<double> values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue NOTIFY minValueChanged)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)
    Q_PROPERTY(QPointF maskCenter READ maskCenter WRITE setMaskCenter NOTIFY maskCenterChanged)
    Q_PROPERTY(double maskRadius READ maskRadius WRITE setMaskRadius NOTIFY maskRadiusChanged)
    Q_PROPERTY(int gridSize READ gridSize WRITE setGridSize NOTIFY gridSizeChanged)

public:
    // The diverging scale from the bottom (-1) to the top (+1), as 8-bit RGB.
    static constexpr std::array<std::array<int, 3>, 11> kColorStops{{{5, 48, 97},
                                                                     {33, 102, 172},
                                                                     {67, 147, 195},
                                                                     {146, 197, 222},
                                                                     {209, 229, 240},
                                                                     {247, 247, 247},
                                                                     {253, 219, 199},
                                                                     {244, 165, 130},
                                                                     {214, 96, 77},
                                                                     {178, 24, 43},
                                                                     {103, 0, 31}}};
    // Above 2048 the raster costs more memory per write than a map can use.
    static constexpr int kMaxGridSize = 2048;

    explicit TopoMapItem(QQuickItem* parent = nullptr);

    QList<QPointF> positions() const { return m_positions; }
    void setPositions(const QList<QPointF>& positions);
    QList<double> values() const { return m_values; }
    void setValues(const QList<double>& values);
    double minValue() const { return m_minValue; }
    void setMinValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    QPointF maskCenter() const { return m_maskCenter; }
    void setMaskCenter(const QPointF& center);
    double maskRadius() const { return m_maskRadius; }
    void setMaskRadius(double radius);
    int gridSize() const { return m_gridSize; }
    void setGridSize(int size);

    void paint(QPainter* painter) override;

    // Recomputes the raster as a paint does (geometry when dirty, then values).
    void updateImage();
    const QImage& image() const { return m_image; }
    const std::vector<std::array<int, 3>>& triangles() const { return m_triangles; }
    const std::vector<std::vector<int>>& neighbours() const { return m_neighbours; }
    // Gradient (d/dx, d/dy) of each position from the last image update.
    const Eigen::MatrixX2f& gradients() const { return m_gradients; }
    int geometryRebuilds() const { return m_geometryRebuilds; }

    // The colour of a value on the scale between lo and hi (0xAARRGGBB).
    static quint32 colorOf(float value, float lo, float hi);

Q_SIGNALS:
    void positionsChanged();
    void valuesChanged();
    void minValueChanged();
    void maxValueChanged();
    void maskCenterChanged();
    void maskRadiusChanged();
    void gridSizeChanged();

private:
    void rebuildGeometry();
    void triangulate();
    void locatePixels();
    void computeGradients();
    void computePatches();

    QList<QPointF> m_positions;
    QList<double> m_values;
    double m_minValue = -1.0;
    double m_maxValue = 1.0;
    QPointF m_maskCenter{50.0, 50.0};
    double m_maskRadius = 40.0;
    int m_gridSize = 128;

    std::vector<std::array<int, 3>> m_triangles;
    std::vector<std::array<float, 4>> m_boxes; // minX, minY, maxX, maxY
    std::vector<std::vector<int>> m_neighbours;
    std::vector<int> m_pixelTriangle;
    Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor> m_pixelWeights;
    Eigen::MatrixX2f m_gradients;
    std::vector<std::array<float, 10>> m_patches;
    bool m_geometryDirty = true;
    QImage m_image;
    int m_geometryRebuilds = 0;
};
