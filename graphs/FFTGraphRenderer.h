#pragma once

// Render-thread half of the spectrum pane: copies of the lines, grids and the
// median line, one vertex buffer per line, and the view settings. Every
// amplitude and axis transformation is a uniform of one shader program, so a
// setting change redraws without uploading any data.

#include "graphs/FFTGraph.h"

#include <QByteArray>
#include <QColor>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QQuickFramebufferObject>

#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <vector>

class FFTGraphRenderer : public QQuickFramebufferObject::Renderer, protected QOpenGLFunctions {
public:
    // Without a current OpenGL context (tests of the synchronise step) the
    // renderer keeps its copies but owns no OpenGL objects and draws nothing.
    explicit FFTGraphRenderer(std::shared_ptr<spdlog::logger> logger);
    ~FFTGraphRenderer() override;

    void render() override;
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;
    void synchronize(QQuickFramebufferObject* item) override;

    // The embedded shader texts; tests swap them to check the handling of a
    // program the driver refuses.
    struct ShaderSources {
        QByteArray vertex;
        QByteArray fragment;
    };
    static ShaderSources& shaderSources();

    // What the renderer holds, for tests and benchmarks.
    const std::vector<SpectrumLine>& lines() const { return m_lines; }
    const SpectrumLine& majorGrid() const { return m_majorGrid; }
    const SpectrumLine& minorGrid() const { return m_minorGrid; }
    const SpectrumLine& medianLine() const { return m_median; }
    const std::vector<double>& densityFactors() const { return m_density; }
    int hoverIndex() const { return m_hoverIndex; }
    float maxFrequency() const { return m_maxFreq; }
    bool programUsable() const { return m_programOk; }

private:
    void reset();
    void rebuildGrid();
    void drawLine(int k, bool highlighted);
    void releaseLineBuffers();
    void createLineBuffers(std::size_t count);
    void runCommands(FFTGraph& item);
    void bindVertices(QOpenGLBuffer& buffer);

    std::shared_ptr<spdlog::logger> m_logger;
    std::vector<SpectrumLine> m_lines;
    SpectrumLine m_majorGrid;
    SpectrumLine m_minorGrid;
    SpectrumLine m_median;
    std::vector<std::unique_ptr<QOpenGLBuffer>> m_lineBuffers;
    QOpenGLBuffer m_majorBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_minorBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_medianBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLShaderProgram m_program;
    std::array<QColor, 8> m_colors;
    float m_vertMax = 1e-12f;
    float m_vertMin = 1e-15f;
    float m_maxFreq = 500.0f;
    float m_minFreqFloor = 0.0f;
    std::vector<bool> m_lineDirty;
    bool m_medianDirty = false;
    std::vector<double> m_density;
    bool m_gridDirty = false;
    float m_viewStart = 0.0f;
    float m_viewEnd = 1.0f;
    int m_hoverIndex = -1;
    bool m_rms = true;
    int m_spectrumType = 0;
    bool m_horzLog = false;
    bool m_vertLog = false;
    bool m_showMedian = false;

    bool m_glReady = false;   // a context was current at construction
    bool m_programOk = false; // the embedded program compiled and linked
    QOpenGLVertexArrayObject m_vao;
    struct Uniforms {
        int matrix = -1, horzLog = -1, vertLog = -1, maxFreq = -1, minFreqFloor = -1, viewStart = -1, viewEnd = -1,
            vertMin = -1, vertMax = -1, hoverIndex = -1, lineIndex = -1, rms = -1, power = -1, density = -1,
            color = -1, pos = -1;
    } m_loc;
};
