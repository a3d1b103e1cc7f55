#pragma once

// Draws one data-visualiser window's live time series with OpenGL on the Qt
// Quick render thread: every active channel of the data source as a trace in
// its own band over a major and minor grid, in sweep or scroll mode. Settings
// arrive from the item's synchronise step; Render pulls new values from the
// data source each frame.

#include "data/ChannelRing.h"
#include "data/DataSource.h"
#include "graphs/ShaderProgram.h"
#include "models/ScalingModel.h"

#include <vantrel/StreamID.h>

#include <QColor>
#include <QList>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLVertexArrayObject>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct LabelOffset {
    Vantrel::StreamID stream;
    int offset = 0; // pixel row of the channel's centre line, from the top of the content
};

class GraphRenderer : public QOpenGLFunctions_4_5_Core {
public:
    GraphRenderer();
    virtual ~GraphRenderer();
    GraphRenderer(const GraphRenderer&) = delete;
    GraphRenderer& operator=(const GraphRenderer&) = delete;

    // Needs the item's context current. Throws OpenGLException.
    void Init(DataSourcePtr source, std::shared_ptr<spdlog::logger> log);
    void Render();

    void Resize(double height, double width);
    float SetTimeSpan(float secondsPerDivision);
    bool SetNumTicksPerGraph(int ticks);
    bool UpdateVertGridSpacing(float inches);
    void SetPixelDensity(float x, float y);
    void SetVertMinorGridEnabled(bool on) { vertMinorGrid = on; }
    void SetHorzMinorGridEnabled(bool on) { horzMinorGrid = on; }
    void SetVertMajorGridEnabled(bool on) { vertMajorGrid = on; }
    void SetHorzMajorGridEnabled(bool on) { horzMajorGrid = on; }
    void SetScaling(uint32_t streamType, ScalingType scaling) { scalingOverrides.insert_or_assign(streamType, scaling); }
    void RefreshChannels();
    void Reset();
    bool TogglePlay();
    void ToggleSweep() { SetDisplayMode(displayMode == 0 ? 1 : 0); }
    void SetDisplayMode(int mode);
    std::vector<float> GetDcOffsets() const;

    // Read and written by the synchronise step.
    double getContentHeight() const { return contentHeight; }
    int getLabelVersion() const { return labelVersion; }
    const std::vector<LabelOffset>& getLabelOffsets() const { return labelOffsets; }
    int getDcOffsetVersion() const { return dcOffsetVersion; }
    // True once after each frame that computed new DC offsets: the caller asks
    // for another frame, whose synchronise step hands them to the item.
    bool takeDcOffsetsChanged() { return std::exchange(dcOffsetsChanged, false); }
    void setScrollPosition(double p) { scrollPosition = p; }
    void setCullOffscreen(bool cull) { cullOffscreen = cull; }

    // State a test looks at.
    uint32_t getRingCapacity() const { return ringCapacity; }
    float getDx() const { return dx; }
    uint32_t getWriteIndex() const { return writeIndex; }
    bool isPaused() const { return paused; }
    int getDisplayMode() const { return displayMode; }
    const std::vector<ChannelRing>& getRings() const { return rings; }
    float getNdcA() const { return ndcA; }
    float getNdcB() const { return ndcB; }
    float getVerticalScale(uint32_t streamType) const { return GetYScale(streamType); }
    const std::vector<float>& getXPositions() const { return xPositions; }
    int getMajorRowCount() const { return majorRowCount; }
    int getVerticalMajorLineCount() const { return numMajorVertLines; }

    static const QColor& backgroundColor();

private:
    enum GridUniform { GridColor, GridNdcA, GridNdcB };
    enum LineUniform { LineColor, LineScaling, LineOffset, LineDataOffsetLow, LineNdcA, LineNdcB };

    void CreateBuffers();
    void UpdateLayout();
    void UpdateGeometry();
    void UpdateDataBuffers();
    void UpdateChannelList();
    void UpdateGrid();
    void UpdateLabelOffsets();
    void UpdateDcOffset(std::size_t channel);
    float GetYScale(uint32_t streamType) const;
    void DrawGrid();
    void DrawData();
    void ChannelSetup(std::size_t channel);
    void DrawChannelSweep(std::size_t channel);
    void DrawChannelScroll(std::size_t channel);
    void DrawCursor();
    bool Drawable() const { return ringCapacity >= 2; }

    DataSourcePtr dataSource;
    std::shared_ptr<spdlog::logger> logger;
    std::vector<Vantrel::StreamID> channelList;
    std::vector<ChannelRing> rings;
    std::vector<float> xPositions;
    std::vector<std::pair<float, float>> dcOffsets; // {current, previous}
    uint32_t ringCapacity = 30000;
    float dx = 0.0f;
    uint32_t writeIndex = 0;
    bool paused = false;
    int displayMode = 0; // 0 sweep, 1 scroll
    bool dcRecompute = true;
    int dcOffsetVersion = 0;
    bool dcOffsetsChanged = false;
    std::vector<LabelOffset> labelOffsets;
    int labelVersion = 0;
    float windowWidth = 0.0f;
    float windowHeight = 0.0f;
    float renderWidth = 0.0f;
    float renderHeight = 0.0f;
    double contentHeight = 0.0;
    double scrollPosition = 0.0;
    double scrollOffset = 0.0;
    bool cullOffscreen = false;
    float ndcA = 1.0f;
    float ndcB = 0.0f;
    float densityX = 96.0f;
    float densityY = 96.0f;
    float horzMajorGridSpacing = 1.0f;
    float vertMajorGridSpacing = 0.5f;
    float secondsPerDivision = 1.0f;
    int numTicksPerGraph = 1;
    int horzMinorPerMajor = 1;
    int vertMinorPerMajor = 1;
    bool vertMinorGrid = true;
    bool horzMinorGrid = true;
    bool vertMajorGrid = true;
    bool horzMajorGrid = true;
    int majorRowCount = 0;
    float rowHeight = 0.0f;
    double columns = 0.0;
    int columnCount = 0;
    float totalTimeSpan = 0.0f;
    int numMajorVertLines = 0;
    int numMinorVertLines = 0;
    int numMajorHorzLines = 0;
    int numMinorHorzLines = 0;
    std::vector<float> majorGrid; // segments of two (x, y, z) vertices; vertical lines first
    std::vector<float> minorGrid;
    float cursor[6] = {0, 1, 0, 0, -1, 0};
    std::map<uint32_t, ScalingType> scalingOverrides;

    const QColor dataColor{QStringLiteral("#27637a")};
    const QColor cursorColor{};
    const QColor majorGridColor{150, 150, 150};
    const QColor minorGridColor{210, 210, 210};


    QList<ShaderProgramDesc> programs;
    bool glReady = false;
    QOpenGLVertexArrayObject majorVao;
    QOpenGLBuffer majorVbo{QOpenGLBuffer::VertexBuffer};
    QOpenGLVertexArrayObject minorVao;
    QOpenGLBuffer minorVbo{QOpenGLBuffer::VertexBuffer};
    QOpenGLVertexArrayObject cursorVao;
    QOpenGLBuffer cursorVbo{QOpenGLBuffer::VertexBuffer};
    QOpenGLVertexArrayObject dataVao;
    QOpenGLBuffer xVbo{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer yVbo{QOpenGLBuffer::VertexBuffer};
};
