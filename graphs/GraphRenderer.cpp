/*
 * Turns the channel rings filled by the data source into OpenGL line strips, each channel on its
 * own row of a scrollable grid laid out in normalised device coordinates. Init must come first,
 * because it stores the logger and builds the programs and buffers; a setter such as Resize then
 * builds the geometry that Render draws from. Setters that affect geometry call UpdateGrid, which
 * settles layout, ring capacity, x positions, grid lines and label rows in that order. Reset
 * empties the rings and rewinds the sweep when old values no longer fit. Render maps the scrolled
 * content onto the window, draws the grid, pulls new values and draws the channels through one
 * shared y buffer.
 */
#include "graphs/GraphRenderer.h"
#include "graphs/TraceUploads.h"

#include <QOpenGLShaderProgram>
#include <QVector3D>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Trace bytes written by every renderer, and by this render thread's current frame.
std::atomic<std::uint64_t> traceUploads{0};
// Being thread local, this can be added to without an atomic operation per write; DrawData folds
// it into the shared total once at its end and sets it back to zero.
thread_local std::uint64_t frameUploads = 0;

// The buffer must be bound already. firstValue counts floats, not bytes, so a first value of 10
// writes from byte 40.
void writeTrace(QOpenGLBuffer& buffer, std::size_t firstValue, const float* values, std::size_t count)
{
    const auto bytes = static_cast<int>(count * sizeof(float));
    buffer.write(static_cast<int>(firstValue * sizeof(float)), values, bytes);
    frameUploads += static_cast<std::uint64_t>(bytes);
}

// These index the programs list, so they must follow the order in which the constructor appends
// the descriptions.
constexpr int kGridProgram = 0;
constexpr int kLineProgram = 1;

} // namespace

// Relaxed order is enough because the total guards no other data. A frame still being drawn is not
// in it yet.
std::uint64_t graph_uploads::traceBytes()
{
    return traceUploads.load(std::memory_order_relaxed);
}

const QColor& GraphRenderer::backgroundColor()
{
    static const QColor background(QStringLiteral("#F5F6F6"));
    return background;
}

GraphRenderer::GraphRenderer()
{
    // The uniform names stand in the order of GridUniform here and of LineUniform below, since the
    // drawing code picks each location by its enum value. Inserting a name without moving the enum
    // would set the wrong uniform.
    programs.append(ShaderProgramDesc{QStringLiteral(":/shaders/graph.vert"),
                                      QStringLiteral(":/shaders/graph.frag"),
                                      {QStringLiteral("color"), QStringLiteral("ndcA"), QStringLiteral("ndcB")},
                                      {},
                                      nullptr});
    programs.append(ShaderProgramDesc{QStringLiteral(":/shaders/graph_line.vert"),
                                      QStringLiteral(":/shaders/graph.frag"),
                                      {QStringLiteral("color"), QStringLiteral("scaling"), QStringLiteral("offset"),
                                       QStringLiteral("dataOffsetLow"), QStringLiteral("ndcA"),
                                       QStringLiteral("ndcB")},
                                      {},
                                      nullptr});
}

GraphRenderer::~GraphRenderer()
{
    // The wrappers release their objects in the context that is current at
    // destruction (Qt Quick keeps the item's context current here).
    for (ShaderProgramDesc& d : programs)
        delete d.program;
}

// Throws when the OpenGL 4.5 functions can't be resolved. Without a data source the channel list
// stays empty and only the grid and cursor have anything to show.
void GraphRenderer::Init(DataSourcePtr source, std::shared_ptr<spdlog::logger> log)
{
    dataSource = std::move(source);
    logger = std::move(log);
    if (!initializeOpenGLFunctions())
        throw OpenGLException(QStringLiteral("initializeOpenGLFunctions failed"), QStringLiteral("init"));
    if (dataSource)
        dataSource->getActiveStreams(channelList);
    for (ShaderProgramDesc& d : programs)
        BuildShaderProgram(d);
    CreateBuffers();
    // Set last, so an exception on the way here leaves it false and the geometry code keeps away
    // from buffers that don't exist.
    glReady = true;
}

void GraphRenderer::CreateBuffers()
{
    // The attribute pointer records whichever buffer is bound at that moment, so the buffer has to
    // be bound before it and the vertex array released before the buffer.
    const auto bindPositions = [this](QOpenGLVertexArrayObject& vao, QOpenGLBuffer& vbo, QOpenGLBuffer::UsagePattern use) {
        vao.create();
        vao.bind();
        vbo.create();
        vbo.setUsagePattern(use);
        vbo.bind();
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        vao.release();
        vbo.release();
    };
    bindPositions(majorVao, majorVbo, QOpenGLBuffer::StaticDraw);
    bindPositions(minorVao, minorVbo, QOpenGLBuffer::StaticDraw);
    bindPositions(cursorVao, cursorVbo, QOpenGLBuffer::DynamicDraw);
    cursorVbo.bind();
    // Storage for the two cursor vertices, six floats or 24 bytes, is reserved once; DrawCursor
    // only overwrites it.
    cursorVbo.allocate(sizeof(cursor));
    cursorVbo.release();

    // Traces keep x and y in separate buffers: x changes only with the ring capacity, while y is
    // rewritten for each drawn channel. Attribute 0 reads x and attribute 1 reads y, one float
    // each.
    dataVao.create();
    dataVao.bind();
    xVbo.create();
    xVbo.setUsagePattern(QOpenGLBuffer::StaticDraw);
    xVbo.bind();
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
    yVbo.create();
    yVbo.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    yVbo.bind();
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
    dataVao.release();
    yVbo.release();
}

// ---- layout --------------------------------------------------------------------

void GraphRenderer::UpdateLayout()
{
    logger->info("Num channels: {} numTicksPerGraph: {}", channelList.size(), numTicksPerGraph);
    // There is one band more than there are channels, so the last centre line has room below it.
    // With 3 channels, 1 tick and 48 pixel rows this gives 4 * 48 - 1 = 191. The pixel taken off
    // makes the division in UpdateGeometry yield 3 lines instead of 4.
    const float graphHeight = static_cast<float>(channelList.size() + 1) * static_cast<float>(numTicksPerGraph)
                                  * (vertMajorGridSpacing * densityY)
                              - 1.0f;
    logger->info("Calculated graphHeight: {}", graphHeight);
    // Content is never shorter than the window, so the scroll range in Render can't become
    // negative through a short channel list.
    contentHeight = std::max(static_cast<double>(windowHeight), static_cast<double>(graphHeight));
    logger->info("Content height: {} viewport: {}", contentHeight, windowHeight);
    // Qt sets the viewport to the whole framebuffer (device pixels) before each
    // render; the layout works in logical pixels and leaves it alone.
    renderWidth = windowWidth;
    renderHeight = windowHeight;
}

void GraphRenderer::UpdateGeometry()
{
    UpdateLayout();
    // Counts the horizontal lines inside the content; they split it into one more row than that.
    // For 191 pixels and 48 pixel rows there are 3 lines, and a row is 2 / 4 = 0.5 of the device
    // range high.
    majorRowCount = static_cast<int>(static_cast<float>(contentHeight) / (vertMajorGridSpacing * densityY));
    rowHeight = static_cast<float>(2.0 / (majorRowCount + 1));
    const float cols = renderWidth / (horzMajorGridSpacing * densityX);
    columns = cols;
    columnCount = static_cast<int>(cols);
    totalTimeSpan = static_cast<float>(columnCount) * secondsPerDivision;
    if (dataSource)
        dataSource->setTimeSpan(secondsPerDivision / densityX);
    // Two values for each pixel column, so a column can show a vertical stroke between them. A
    // width of 800 gives 1600 values, and dx becomes 2 / 800 = 0.0025.
    ringCapacity = static_cast<uint32_t>(static_cast<int>(2.0f * renderWidth));
    // Below two values there is no x position to draw at (nothing is drawn).
    dx = ringCapacity >= 2 ? static_cast<float>(2.0 / (ringCapacity / 2)) : 0.0f;
    UpdateDataBuffers();
}

void GraphRenderer::UpdateDataBuffers()
{
    // Rings and their contents survive when neither the capacity nor the number of channels
    // changed, for example on a height change. Only the count is compared, which is why
    // RefreshChannels empties the rings itself.
    if (ringCapacity != 0 && ringCapacity == xPositions.size() && rings.size() == channelList.size())
        return;
    UpdateChannelList();
    // Two values per x position; an odd capacity leaves a last, single entry,
    // which takes the next position like any other.
    xPositions.resize(ringCapacity);
    for (uint32_t i = 0; i < ringCapacity; ++i)
        xPositions[i] = -1.0f + static_cast<float>(i / 2) * dx;
    if (!glReady)
        return;
    dataVao.bind();
    xVbo.bind();
    xVbo.allocate(xPositions.data(), static_cast<int>(xPositions.size() * sizeof(float)));
    yVbo.bind();
    // Reserves room for one full ring without filling it; the draw functions write each channel's
    // values over the last one's.
    yVbo.allocate(static_cast<int>(xPositions.size() * sizeof(float)));
    dataVao.release();
    yVbo.release();
}

// Rebuilds rings and DC pairs together in channel list order. The drawing loops use one index for
// both and for the row, so the two must keep the same length and order.
void GraphRenderer::UpdateChannelList()
{
    rings.clear();
    dcOffsets.clear();
    logger->info("ChannelList size: {}", channelList.size());
    rings.reserve(channelList.size());
    for (const Vantrel::StreamID& s : channelList) {
        ChannelRing ring;
        ring.buffer.set_capacity(ringCapacity);
        ring.capacity = ringCapacity;
        ring.streamValue = s.Value();
        ring.firstPull = true;
        rings.push_back(std::move(ring));
        dcOffsets.emplace_back(0.0f, 0.0f);
    }
}

// Geometry comes first because the lines need rowHeight and contentHeight, and the label rows come
// last for the same reason. Vertical lines are stored before horizontal ones in both lists, and
// DrawGrid relies on that to find the second group.
void GraphRenderer::UpdateGrid()
{
    UpdateGeometry();
    cursor[0] = 0.0f;
    cursor[3] = 0.0f;
    majorGrid.clear();
    minorGrid.clear();
    numMajorVertLines = numMinorVertLines = numMajorHorzLines = numMinorHorzLines = 0;
    const auto segment = [](std::vector<float>& list, float x0, float y0, float x1, float y1) {
        list.insert(list.end(), {x0, y0, 0.0f, x1, y1, 0.0f});
    };

    const float cols = renderWidth / (horzMajorGridSpacing * densityX);
    if (cols > 0.0f) {
        const float step = 2.0f / cols;
        const float minorStep = step / static_cast<float>(horzMinorPerMajor + 1);
        for (int i = 0; i <= static_cast<int>(cols); ++i) {
            // Sweep mode counts divisions from the left edge and scroll mode from the right, where
            // the newest value sits. With 800 pixels and 96 per division, cols is 8.33 and nine
            // lines are made.
            const float x = displayMode == 0 ? static_cast<float>(i) * step - 1.0f : 1.0f - static_cast<float>(i) * step;
            segment(majorGrid, x, 1.0f, x, -1.0f);
            ++numMajorVertLines;
            for (int j = 1; j <= horzMinorPerMajor; ++j) {
                const float xm = x + static_cast<float>(j) * minorStep;
                segment(minorGrid, xm, 1.0f, xm, -1.0f);
                ++numMinorVertLines;
            }
        }
    }
    const float minorRow = rowHeight / static_cast<float>(vertMinorPerMajor + 1);
    for (int r = 1; r <= majorRowCount; ++r) {
        const float y = 1.0f - static_cast<float>(r) * rowHeight;
        segment(majorGrid, -1.0f, y, 1.0f, y);
        ++numMajorHorzLines;
        for (int k = 1; k <= vertMinorPerMajor; ++k) {
            const float ym = y + static_cast<float>(k) * minorRow;
            segment(minorGrid, -1.0f, ym, 1.0f, ym);
            ++numMinorHorzLines;
        }
    }
    if (glReady) {
        majorVao.bind();
        majorVbo.bind();
        majorVbo.allocate(majorGrid.data(), static_cast<int>(majorGrid.size() * sizeof(float)));
        majorVao.release();
        majorVbo.release();
        minorVao.bind();
        minorVbo.bind();
        minorVbo.allocate(minorGrid.data(), static_cast<int>(minorGrid.size() * sizeof(float)));
        minorVao.release();
        minorVbo.release();
    }
    UpdateLabelOffsets();
}

// Converts each centre line from device coordinates to a pixel row counted from the top. With a
// content height of 191, half is 95, and a row height of 0.5 puts three channels at rows 47, 95
// and 142. The raised version tells a reader that the list was rebuilt.
void GraphRenderer::UpdateLabelOffsets()
{
    labelOffsets.clear();
    const int half = static_cast<int>(0.5 * contentHeight);
    const float band = static_cast<float>(numTicksPerGraph) * rowHeight;
    for (std::size_t i = 0; i < channelList.size(); ++i) {
        const float y = static_cast<float>(1.0 - static_cast<double>(static_cast<float>(numTicksPerGraph)
                                                                      * static_cast<float>(i) * rowHeight)
                                           - static_cast<double>(band));
        const int offset = static_cast<int>(half - y * half);
        labelOffsets.push_back(LabelOffset{channelList[i], offset});
    }
    ++labelVersion;
}

// An override set for the stream type wins over the default scaling. Exponent and mantissa give
// the units per grid row: exponent 1 and mantissa 5 mean 50 units, so at a row height of 0.5 the
// factor is 0.01.
float GraphRenderer::GetYScale(uint32_t streamType) const
{
    const auto it = scalingOverrides.find(streamType);
    const ScalingType s = it != scalingOverrides.end() ? it->second : defaultScaling(streamType);
    return 1.0f / static_cast<float>(std::pow(10.0, s.exponent) * s.mantissa) * rowHeight;
}

// Takes the mean of the newest 100 values, or of fewer if the ring holds less. The current offset
// moves to previous even when the ring is empty; then the mean is NaN and the current one is kept.
void GraphRenderer::UpdateDcOffset(std::size_t channel)
{
    const auto& buffer = rings[channel].buffer;
    const std::size_t n = std::min<std::size_t>(buffer.size(), 100);
    double sum = 0.0;
    for (std::size_t k = buffer.size() - n; k < buffer.size(); ++k)
        sum += buffer[k];
    const double mean = sum / static_cast<double>(n); // NaN for an empty ring
    auto& [current, previous] = dcOffsets[channel];
    previous = current;
    if (!std::isnan(mean))
        current = static_cast<float>(mean);
}

std::vector<float> GraphRenderer::GetDcOffsets() const
{
    std::vector<float> out;
    out.reserve(dcOffsets.size());
    for (const auto& [current, previous] : dcOffsets)
        out.push_back(current);
    return out;
}

// ---- setters -------------------------------------------------------------------

void GraphRenderer::Resize(double height, double width)
{
    // Narrowed before comparing, since the stored sizes are floats and a double with more digits
    // would look changed on each call.
    const float h = static_cast<float>(height);
    const float w = static_cast<float>(width);
    if (h == windowHeight && w == windowWidth)
        return;
    // Only the width sets the ring capacity, so a change of height alone keeps the traces running.
    // After a width change the old write index could lie past the new end.
    const bool widthChanged = w != windowWidth;
    windowHeight = h;
    windowWidth = w;
    logger->info("New window size: {} x {}", w, h);
    UpdateGrid();
    if (widthChanged)
        Reset();
}

float GraphRenderer::SetTimeSpan(float span)
{
    secondsPerDivision = span;
    UpdateGrid();
    // The capacity doesn't depend on the time span, so UpdateGrid may leave the rings alone. Their
    // values are spaced for the old span and have to go.
    for (ChannelRing& r : rings) {
        r.buffer.clear();
        r.capacity = ringCapacity;
    }
    Reset();
    return secondsPerDivision;
}

bool GraphRenderer::SetNumTicksPerGraph(int ticks)
{
    if (ticks == numTicksPerGraph)
        return false;
    numTicksPerGraph = ticks;
    UpdateGrid();
    return true;
}

bool GraphRenderer::UpdateVertGridSpacing(float inches)
{
    if (inches == vertMajorGridSpacing)
        return false;
    vertMajorGridSpacing = inches;
    logger->info("UpdateVertGridSpacing {}", inches);
    UpdateGrid();
    return true;
}

void GraphRenderer::SetPixelDensity(float x, float y)
{
    if (x == densityX && y == densityY)
        return;
    densityX = x;
    densityY = y;
    UpdateGrid();
    Reset();
}

void GraphRenderer::SetDisplayMode(int mode)
{
    displayMode = mode;
    UpdateGrid();
    Reset();
}

// Keeps the rings, their capacity and the DC offsets, but starts the sweep at the left edge again
// and asks for new offsets.
void GraphRenderer::Reset()
{
    writeIndex = 0;
    for (ChannelRing& r : rings) {
        r.buffer.clear();
        r.filled = 0;
        r.firstPull = true;
    }
    dcRecompute = true;
}

// Returns the new paused state. No values are pulled during a pause, so resuming starts afresh
// instead of joining old values to new ones.
bool GraphRenderer::TogglePlay()
{
    paused = !paused;
    if (!paused)
        Reset();
    return paused;
}

void GraphRenderer::RefreshChannels()
{
    if (dataSource)
        dataSource->getActiveStreams(channelList);
    rings.clear(); // forces the rings and DC pairs to be rebuilt for the new list
    xPositions.clear();
    UpdateGrid();
    Reset();
}

// ---- drawing -------------------------------------------------------------------

void GraphRenderer::Render()
{
    const QColor& bg = backgroundColor();
    glClearColor(bg.redF(), bg.greenF(), bg.blueF(), bg.alphaF());
    glClear(GL_COLOR_BUFFER_BIT);

    const double g = std::max(static_cast<double>(windowHeight), 1.0);
    scrollOffset = scrollPosition * contentHeight;
    const double maxOffset = std::max(contentHeight - g, 0.0);
    // Picks the map ndcA * y + ndcB that brings the scrolled part into view, clamped at both ends.
    // For content 1000 and window 400, ndcA is 2.5. At offset 0, ndcB is -1.5 and y = 1 stays at
    // 1; at offset 600 it is 1.5 and y = -1 stays at -1.
    double m;
    if (scrollOffset < 0.0)
        m = contentHeight;
    else if (scrollOffset > maxOffset)
        m = contentHeight - 2.0 * maxOffset;
    else
        m = contentHeight - 2.0 * scrollOffset;
    ndcA = static_cast<float>(contentHeight / g);
    ndcB = static_cast<float>(1.0 - m / g);

    DrawGrid();
    if (Drawable())
        DrawData();
}

void GraphRenderer::DrawGrid()
{
    QOpenGLShaderProgram* p = programs[kGridProgram].program;
    const QList<int>& loc = programs[kGridProgram].uniformLocations;
    p->bind();
    p->setUniformValue(loc[GridNdcA], ndcA);
    p->setUniformValue(loc[GridNdcB], ndcB);
    glLineWidth(1.0f);
    if (vertMinorGrid || horzMinorGrid) {
        p->setUniformValue(loc[GridColor], minorGridColor);
        minorVao.bind();
        // The horizontal flags govern the vertical lines, which divide the horizontal axis, and
        // the other way round. Each line has two vertices, so the horizontal lines start at twice
        // the number of vertical ones.
        if (horzMinorGrid && numMinorVertLines > 0)
            glDrawArrays(GL_LINES, 0, 2 * numMinorVertLines);
        if (vertMinorGrid && numMinorHorzLines > 0)
            glDrawArrays(GL_LINES, 2 * numMinorVertLines, 2 * numMinorHorzLines);
        minorVao.release();
    }
    if (vertMajorGrid || horzMajorGrid) {
        p->setUniformValue(loc[GridColor], majorGridColor);
        majorVao.bind();
        if (horzMajorGrid && numMajorVertLines > 0)
            glDrawArrays(GL_LINES, 0, 2 * numMajorVertLines);
        if (vertMajorGrid && numMajorHorzLines > 0)
            glDrawArrays(GL_LINES, 2 * numMajorVertLines, 2 * numMajorHorzLines);
        majorVao.release();
    }
    p->release();
}

void GraphRenderer::DrawData()
{
    uint32_t newCount = 0;
    if (!paused && dataSource) {
        // When the source reports failure, the frame ends with the grid alone, without traces or
        // cursor.
        if (!dataSource->GetData(rings, newCount)) {
            logger->info("GetData returned false");
            return;
        }
    }
    QOpenGLShaderProgram* p = programs[kLineProgram].program;
    const QList<int>& loc = programs[kLineProgram].uniformLocations;
    p->bind();
    p->setUniformValue(loc[LineColor], dataColor);
    p->setUniformValue(loc[LineNdcA], ndcA);
    p->setUniformValue(loc[LineNdcB], ndcB);
    glLineWidth(1.0f);

    // Height of a channel's band in pixels. A channel is skipped only when its centre lies more
    // than one band outside the visible part: with 48 pixel bands and the top at 600, centre 528
    // is skipped and centre 576 is drawn.
    const double u = static_cast<double>(numTicksPerGraph) * densityY * vertMajorGridSpacing;
    const double g = std::max(static_cast<double>(windowHeight), 1.0);
    const double top = std::clamp(scrollOffset, 0.0, std::max(contentHeight - g, 0.0));
    const double bottom = top + g;
    const auto culled = [&](std::size_t i) {
        if (!cullOffscreen)
            return false;
        const double centre = static_cast<double>(i + 1) * u;
        return centre + u < top || centre - u > bottom;
    };

    if (displayMode == 0) {
        writeIndex += newCount;
        // Passing the right edge wraps the cursor and asks for new offsets for the next sweep.
        // With capacity 1600, index 1590 and 20 new values give 1610, which becomes 10. Drawable
        // has ruled out a capacity of zero.
        if (writeIndex >= ringCapacity) {
            dcRecompute = true;
            writeIndex %= ringCapacity;
        }
        cursor[0] = cursor[3] = xPositions[writeIndex];
    }
    if (dcRecompute)
        for (std::size_t i = 0; i < rings.size(); ++i)
            UpdateDcOffset(i);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (culled(i))
            continue;
        const uint32_t type = Vantrel::StreamIDBase::GetStreamType(rings[i].streamValue);
        p->setUniformValue(loc[LineScaling], QVector3D(1.0f, GetYScale(type), 1.0f));
        ChannelSetup(i);
        if (displayMode == 0)
            DrawChannelSweep(i);
        else
            DrawChannelScroll(i);
    }
    dataVao.release();
    p->release();
    if (displayMode == 0)
        DrawCursor();
    // The request stays open until a frame brings values, so offsets are worked out again from
    // real data after a Reset. The version and the flag let the item fetch them.
    if (dcRecompute && newCount > 0) {
        ++dcOffsetVersion;
        dcOffsetsChanged = true;
        dcRecompute = false;
    }
    traceUploads.fetch_add(frameUploads, std::memory_order_relaxed);
    frameUploads = 0;
}

void GraphRenderer::ChannelSetup(std::size_t channel)
{
    const ShaderProgramDesc& d = programs[kLineProgram];
    const float band = static_cast<float>(numTicksPerGraph) * rowHeight;
    const float y = 1.0f - static_cast<float>(channel) * band - band;
    d.program->setUniformValue(d.uniformLocations[LineOffset], QVector3D(0.0f, y, 0.0f));
    // A vertex array doesn't restore the array buffer binding, so the y buffer is bound separately
    // for the writes that follow.
    dataVao.bind();
    yVbo.bind();
}

void GraphRenderer::DrawChannelSweep(std::size_t channel)
{
    const ShaderProgramDesc& d = programs[kLineProgram];
    const auto& buffer = rings[channel].buffer;
    const auto first = const_cast<boost::circular_buffer<float>&>(buffer).array_one();
    const auto second = const_cast<boost::circular_buffer<float>&>(buffer).array_two();
    const int dcLoc = d.uniformLocations[LineDataOffsetLow];
    if (buffer.full()) {
        // New values left of the cursor take the current offset, the previous
        // sweep right of it the offset it was drawn with.
        d.program->setUniformValue(dcLoc, dcOffsets[channel].first);
        // In a full ring the second run holds the newer values and the first run the older ones.
        // With 1600 values split into 1590 and 10, the 10 go to positions 0 to 9 and the rest
        // start at position 10. They are two strips, so no line joins new to old.
        if (second.second > 0) {
            writeTrace(yVbo, 0, second.first, second.second);
            glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(second.second));
        }
        if (first.second > 0) {
            d.program->setUniformValue(dcLoc, dcOffsets[channel].second);
            writeTrace(yVbo, second.second, first.first, first.second);
            glDrawArrays(GL_LINE_STRIP, static_cast<GLint>(ringCapacity - first.second),
                         static_cast<GLsizei>(first.second));
        }
    } else if (first.second > 0) {
        d.program->setUniformValue(dcLoc, dcOffsets[channel].first);
        writeTrace(yVbo, 0, first.first, first.second);
        glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(first.second));
    }
}

void GraphRenderer::DrawChannelScroll(std::size_t channel)
{
    const ShaderProgramDesc& d = programs[kLineProgram];
    auto& buffer = const_cast<boost::circular_buffer<float>&>(rings[channel].buffer);
    const auto first = buffer.array_one();
    const auto second = buffer.array_two();
    const std::size_t total = first.second + second.second;
    if (total == 0)
        return;
    d.program->setUniformValue(d.uniformLocations[LineDataOffsetLow], dcOffsets[channel].first);
    // Right-aligns the values so that the newest is at the last x position: 400 values in a ring
    // of 1600 start at position 1200. Both runs are written next to each other and drawn as one
    // strip, in order of age.
    const std::size_t start = ringCapacity - total;
    writeTrace(yVbo, start, first.first, first.second);
    if (second.second > 0)
        writeTrace(yVbo, start + first.second, second.first, second.second);
    glDrawArrays(GL_LINE_STRIP, static_cast<GLint>(start), static_cast<GLsizei>(total));
}

void GraphRenderer::DrawCursor()
{
    const ShaderProgramDesc& d = programs[kGridProgram];
    // DrawData has released the line program by now, so the grid program is bound again and given
    // its colour and scroll map.
    d.program->bind();
    d.program->setUniformValue(d.uniformLocations[GridColor], cursorColor);
    d.program->setUniformValue(d.uniformLocations[GridNdcA], ndcA);
    d.program->setUniformValue(d.uniformLocations[GridNdcB], ndcB);
    cursorVao.bind();
    cursorVbo.bind();
    cursorVbo.write(0, cursor, sizeof(cursor));
    glDrawArrays(GL_LINE_STRIP, 0, 2);
    cursorVao.release();
    cursorVbo.release();
    d.program->release();
}
