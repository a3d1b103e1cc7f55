#pragma once

// Epoch view: the channels of one epoch (or of an epoch average) as overlaid
// curves over a time/value grid with emphasised zero lines. The item holds the
// data on the GUI thread; its renderer copies it while the GUI thread waits and
// draws it with one small shader program compiled from embedded text.

#include <QByteArray>
#include <QList>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QQuickFramebufferObject>
#include <QVector2D>
#include <QtQml/qqmlregistration.h>

#include <Eigen/Core>

#include <array>
#include <memory>
#include <vector>

class EpochGraph : public QQuickFramebufferObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EpochGraph)
    Q_PROPERTY(float minTimeMs READ minTimeMs NOTIFY rangeChanged)
    Q_PROPERTY(float maxTimeMs READ maxTimeMs NOTIFY rangeChanged)
    Q_PROPERTY(float minVertVal READ minVertVal WRITE setMinVertVal NOTIFY minVertValChanged)
    Q_PROPERTY(float maxVertVal READ maxVertVal WRITE setMaxVertVal NOTIFY maxVertValChanged)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelCountChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY channelCountChanged)

public:
    // One curve: (time in ms, value) per sample.
    using Channel = QList<QVector2D>;

    EpochGraph();

    // data: channels x samples, one row per channel; sampFreq in Hz; the epoch's
    // start and end in ms.
    void setEpochData(const Eigen::MatrixXd& data, float sampFreq, float startMs, float endMs);
    Q_INVOKABLE void clear();

    float minTimeMs() const { return m_minTimeMs; }
    float maxTimeMs() const { return m_maxTimeMs; }
    float minVertVal() const { return m_minVertVal; }
    float maxVertVal() const { return m_maxVertVal; }
    void setMinVertVal(float value);
    void setMaxVertVal(float value);
    int channelCount() const { return static_cast<int>(m_channels.size()); }
    bool hasData() const { return !m_channels.empty(); }

    const std::vector<Channel>& channels() const { return m_channels; }

    Renderer* createRenderer() const override;

Q_SIGNALS:
    void rangeChanged();
    void minVertValChanged();
    void maxVertValChanged();
    void channelCountChanged();

private:
    friend class EpochGraphRenderer;

    // Sets the value range with a 5 % margin from the finite values of data;
    // false (range untouched) when there are none.
    bool deriveValueRange(const Eigen::MatrixXd& data);

    std::vector<Channel> m_channels;
    float m_minTimeMs = 0.0f;
    float m_maxTimeMs = 0.0f;
    float m_minVertVal = -1.0f;
    float m_maxVertVal = 1.0f;
    bool m_dirty = false;
};

// Grid geometry of the epoch view, in (time, value) vertex pairs: two vertices
// per line segment.
struct EpochGrid {
    std::vector<QVector2D> major;
    std::vector<QVector2D> minor;
    std::vector<QVector2D> zero;
};

class EpochGraphRenderer : public QQuickFramebufferObject::Renderer, protected QOpenGLFunctions {
public:
    EpochGraphRenderer();
    ~EpochGraphRenderer() override;

    void render() override;
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;
    void synchronize(QQuickFramebufferObject* item) override;

    // 1, 2 or 5 times a power of ten, near range / target.
    static double niceStep(double range, double target);
    // The grid for a time range (ms) and value range; empty unless both have a
    // positive, finite width. The axis labels of the epoch views follow the
    // same rule.
    static EpochGrid buildGrid(float minTime, float maxTime, float minVert, float maxVert);

    // The embedded shader texts; tests swap them to check the handling of a
    // program the driver refuses.
    struct ShaderSources {
        QByteArray vertex;
        QByteArray fragment;
    };
    static ShaderSources& shaderSources();

    bool programUsable() const { return m_programOk; }

private:
    void releaseChannelBuffers();

    static const std::array<QColor, 8> kPalette;

    QOpenGLShaderProgram m_program;
    bool m_programOk = false;
    QOpenGLVertexArrayObject m_vao;
    std::array<QOpenGLBuffer, 3> m_gridBuffers; // major, minor, zero lines
    EpochGrid m_grid;
    bool m_gridDirty = true;

    std::vector<EpochGraph::Channel> m_channels;
    std::vector<std::unique_ptr<QOpenGLBuffer>> m_channelBuffers;
    std::vector<bool> m_uploadPending;

    float m_minTime = 0.0f;
    float m_maxTime = 1.0f;
    float m_minVert = -1.0f;
    float m_maxVert = 1.0f;

    int m_locMinTime = -1;
    int m_locMaxTime = -1;
    int m_locMinVert = -1;
    int m_locMaxVert = -1;
    int m_locColor = -1;
    int m_locPos = -1;
};
