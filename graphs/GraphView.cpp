/*
 * Holds the GUI side of a graph window: display settings, the window's data source, its filters
 * and its spectrum engines. Setters store a value and call update(), and the renderer made by
 * createRenderer receives the item so that changes reach it with the next frame. Filter and
 * projector changes go straight to the data source instead. Spectrum settings are booked against a
 * shared memory ledger before they take effect; prepareFFT collects the engines, loadFFT starts
 * one, and shutdownFFT stops them and gives the booking back.
 */
#include "graphs/GraphView.h"

#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/SystemBackend.h"
#include "data/FilterFactory.h"
#include "data/SpectrumMemory.h"
#include "graphs/GraphViewRenderer.h"
#include "models/BadSensors.h"

#include <QQuickWindow>
#include <QScreen>

#include <bit>
#include <cmath>

namespace {

std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

} // namespace

GraphView::GraphView(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
{
    // Registration lets queued signals carry these types and lets them be found by name.
    qRegisterMetaType<std::vector<GraphLabel>>("std::vector<GraphLabel>");
    qRegisterMetaType<std::map<QString, QString>>("std::map<QString,QString>");
    qRegisterMetaType<std::shared_ptr<OrFFT>>("std::shared_ptr<OrFFT>");
    qRegisterMetaType<std::shared_ptr<DataSource>>("std::shared_ptr<DataSource>");
    qRegisterMetaType<GraphChannelList>("GraphChannelList");
    qRegisterMetaType<ScalingType>("ScalingType");

    SystemBackend& backend = SystemBackend::instance();
    dataSource = backend.createDataSource();
    samplingFrequency = dataSource->getBaseSampleFrequency();
    // Comes before the connections and the first size report, because the handlers log.
    initLogger(dataSource->getId());
    setMirrorVertically(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    filterModelBase.setFilterChannels({0, 1, 2, 3, 4}, 0);

    connect(this, &QQuickItem::widthChanged, this, &GraphView::onViewSizeChanged);
    connect(this, &QQuickItem::windowChanged, this, &GraphView::updateWindow);
    connect(this, &GraphView::newChannelListSig, this, &GraphView::onNewChannelList);
    connect(dataSource.get(), &DataSource::newChannelAddedSig, this, &GraphView::onNewChannelAdded);
    connect(dataSource.get(), &DataSource::channelRemovedSig, this, &GraphView::onChannelRemoved);
    connect(dataSource.get(), &DataSource::alternateChannelNameChanged, this,
            &GraphView::onAlternateChannelNameChanged);
    // Each batch of data schedules a frame; the values themselves are pulled while drawing.
    connect(dataSource.get(), &DataSource::sigDataReady, this, &QQuickItem::update);
    connect(&filterModelBase, &FilterModelBase::postFilterConfigAdd, this, &GraphView::onFilterAdded);
    connect(&filterModelBase, &FilterModelBase::preFilterConfigRemove, this, &GraphView::onFilterRemoved);
    connect(&filterModelBase, &FilterModelBase::filterConfigEnabledChanged, this, &GraphView::onFilterEnabledChanged);
    connect(&filterModelBase, &FilterModelBase::allFiltersEnabledChanged, this,
            &GraphView::onAllFiltersEnabledChanged);
    connect(&filterModelBase, &FilterModelBase::filterLoadedChanged, this, &GraphView::filterLoadedChanged);
    // A list that empties takes its records' filters out of the data source
    // with it, and a saved set shows in the load list at once.
    connect(&filterModelBase, &FilterModelBase::preFilterConfigClear, this, &GraphView::onFiltersCleared);
    connect(&filterModelBase, &FilterModelBase::availableFiltersChanged, this, &GraphView::availableFiltersChanged);
    connect(&channelChooser, &AvailableChannels::activateSelectionsSig, this, &GraphView::applySelections);
    connect(&scalingModel, &ScalingModel::scalingUpdated, this, &GraphView::onScalingUpdated);
    badSensors = backend.getBadSensors();
    connect(badSensors, &BadSensors::sensorBadChanged, &channelChooser, &AvailableChannels::onSensorBadChanged);
    connect(&backend, &SystemBackend::hfcProjectorChanged, this, &GraphView::onHfcProjectorChanged);
    connect(&backend, &SystemBackend::hfcComputingChanged, this, &GraphView::hfcActiveChanged);

    // The signal connected above reports later changes only, so the projector that exists now is
    // handed over here.
    dataSource->setHfcProjector(backend.getHfcProjector());
    onViewSizeChanged();
}

// The tolerance is relative, one part in 10^12 of the smaller magnitude. So 0.5 and 0.5 + 1e-13
// count as equal, but zero equals only zero, and even 1e-15 differs from it.
bool GraphView::fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1000000000000.0 <= std::min(std::abs(a), std::abs(b));
}

GraphView::~GraphView()
{
    // A window torn down without closing (all windows closed at once, the
    // application quitting) never ran these; both are idempotent.
    shutdownFFT();
    shutdown();
    spectrum_memory::Ledger::instance().release(this);
}

// Qt declares this hook const, while the renderer takes an item it can modify, hence the cast.
QQuickFramebufferObject::Renderer* GraphView::createRenderer() const
{
    return new GraphViewRenderer(dataSource, logger, const_cast<GraphView*>(this));
}

bool GraphView::event(QEvent* e)
{
    return QQuickFramebufferObject::event(e);
}

// Accepting the press keeps it from passing on to items underneath.
void GraphView::mousePressEvent(QMouseEvent* e)
{
    e->accept();
}

void GraphView::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
}

void GraphView::hoverMoveEvent(QHoverEvent* e)
{
    QQuickFramebufferObject::hoverMoveEvent(e);
}

// Gives the window its number and a logger named after it, such as DataVis3 for 3. The name is
// kept because shutdown needs it to take the logger out of the registry.
void GraphView::initLogger(int n)
{
    if (n < 0)
        return;
    windowNumber = n;
    Q_EMIT windowNumChanged();
    loggerName = "DataVis" + std::to_string(n);
    logger = vantrel::log::getOrCreate(loggerName, {});
    logger->info("Started");
}

// ---- display settings ------------------------------------------------------------

void GraphView::setTimeSpan(float span)
{
    logger->info("setTimeSpan {}", span);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // spans.
    if (span == timeSpan || !(span > 0.0f))
        return;
    timeSpan = span;
    logger->info("time span value: {}", timeSpan);
    timeSpanPending = true;
    update();
    Q_EMIT timeSpanChanged();
}

void GraphView::setVertChannelSpacing(int n)
{
    if (n != channelSpacing) {
        channelSpacing = n;
        update();
    }
    // The limit flags are worked out even when the spacing stays the same, and each signal fires
    // only when its flag flips. Going from 9 to 10 raises the maximum signal once.
    const bool atMin = channelSpacing <= 1;
    const bool atMax = channelSpacing >= 10;
    if (atMin != channelSpacingAtMin) {
        channelSpacingAtMin = atMin;
        Q_EMIT vertChannelSpacingAtMinChanged();
    }
    if (atMax != channelSpacingAtMax) {
        channelSpacingAtMax = atMax;
        Q_EMIT vertChannelSpacingAtMaxChanged();
    }
}

// Keeps stepping within 1 to 10; at a limit the call does nothing.
void GraphView::changeSpacing(bool increase)
{
    if (increase && channelSpacing <= 9)
        setVertChannelSpacing(channelSpacing + 1);
    else if (!increase && channelSpacing > 1)
        setVertChannelSpacing(channelSpacing - 1);
}

void GraphView::setVertMajorGridSpacing(float x)
{
    if (!(x == vertMajorGridSpacing)) {
        vertMajorGridSpacing = x;
        update();
    }
    const bool atMin = vertMajorGridSpacing <= 0.1f;
    const bool atMax = vertMajorGridSpacing >= 1.0f;
    if (atMin != gridSpacingAtMin) {
        gridSpacingAtMin = atMin;
        Q_EMIT vertMajorGridSpacingAtMinChanged();
    }
    if (atMax != gridSpacingAtMax) {
        gridSpacingAtMax = atMax;
        Q_EMIT vertMajorGridSpacingAtMaxChanged();
    }
}

// Doubles or halves the spacing. From 0.5 one step up reaches 1.0 and stops. Downwards it runs
// through 0.25 and 0.125 to 0.0625, because 0.125 is still above the 0.1 limit.
void GraphView::changeVertMajorGridSpacing(bool increase)
{
    const float x = vertMajorGridSpacing;
    if (increase && x < 1.0f)
        setVertMajorGridSpacing(x + x);
    else if (!increase && x > 0.1f)
        setVertMajorGridSpacing(x * 0.5f);
    updateShowDcOffsets();
}

void GraphView::updateShowDcOffsets()
{
    const bool show = vertMajorGridSpacing >= 0.5f;
    if (show != showDcOffsets) {
        showDcOffsets = show;
        Q_EMIT showDcOffsetsChanged();
    }
}

void GraphView::setVertMinorGridEnable(bool enable)
{
    // Returning on an unchanged value avoids a needless frame and keeps two-way property bindings
    // from triggering each other endlessly.
    if (enable == vertMinorGridEnabled)
        return;
    vertMinorGridEnabled = enable;
    update();
    Q_EMIT vertMinorGridEnabledChanged();
}

void GraphView::setHorzMinorGridEnable(bool enable)
{
    if (enable == horzMinorGridEnabled)
        return;
    horzMinorGridEnabled = enable;
    update();
    Q_EMIT horzMinorGridEnabledChanged();
}

void GraphView::setVertMajorGridEnable(bool enable)
{
    if (enable == vertMajorGridEnabled)
        return;
    vertMajorGridEnabled = enable;
    update();
    Q_EMIT vertMajorGridEnabledChanged();
}

void GraphView::setHorzMajorGridEnable(bool enable)
{
    if (enable == horzMajorGridEnabled)
        return;
    horzMajorGridEnabled = enable;
    update();
    Q_EMIT horzMajorGridEnabledChanged();
}

void GraphView::setViewSizeHeight(int h)
{
    logger->info("ViewSizeHeight {}", h);
    visibleHeight = h;
    update();
}

void GraphView::setScrollPosition(double p)
{
    if (fuzzyEqual(p, scrollPosition))
        return;
    scrollPosition = p;
    Q_EMIT scrollPositionChanged();
    update();
}

void GraphView::setCullOffscreen(bool cull)
{
    if (cull == cullOffscreen)
        return;
    cullOffscreen = cull;
    Q_EMIT cullOffscreenChanged();
    update();
}

void GraphView::setPixelDensity(float d)
{
    logger->info("Got pixel density: {:03f}", d);
}

void GraphView::init(QList<int> sensors)
{
    logger->info("Init with {} sensors", sensors.size());
    // After shut-down released the settings there is nothing stored to use.
    VantrelConfig* config = VantrelConfig::instance();
    float grid = 0.5f;
    if (const auto stored = config ? config->getVertMajorGridSpacing() : std::nullopt) {
        if (std::isfinite(*stored) && *stored >= kMinStoredGridSpacing && *stored <= kMaxStoredGridSpacing)
            grid = *stored;
        else
            logger->warn("Ignoring stored {} value {}", "vert_major_grid_spacing", *stored);
    }
    setVertMajorGridSpacing(grid);
    int spacing = 1;
    if (const auto stored = config ? config->getVertChannelSpacing() : std::nullopt) {
        if (*stored >= kMinStoredChannelSpacing && *stored <= kMaxStoredChannelSpacing)
            spacing = *stored;
        else
            logger->warn("Ignoring stored {} value {}", "vert_channel_spacing", *stored);
    }
    setVertChannelSpacing(spacing);
    initChannelTables();
    if (!sensors.isEmpty())
        activateSensorChannels(sensors);
    else
        activateAllChannels();
    updateShowDcOffsets();
    update();
}

void GraphView::togglePlay()
{
    // A second press before the first was picked up cancels it, so the play state stays as it was.
    // The reset remains, as resuming would have emptied the traces anyway.
    if (playToggleRequest) {
        playToggleRequest = false;
        resetRequest = true;
    } else {
        playToggleRequest = true;
    }
    update();
}

void GraphView::resetGraph()
{
    resetRequest = true;
    update();
}

void GraphView::toggleSweep()
{
    sweepToggleRequest = true;
    update();
}

void GraphView::onViewSizeChanged()
{
    logger->info("View size width: {} height: {}", width(), height());
    update();
}

void GraphView::updateWindow(QQuickWindow* window)
{
    logger->debug("updateWindow");
    // An item taken out of its window gets a null window here.
    if (!window)
        return;
    updateScreen(window->screen());
    // The signal reports only later moves, so the current screen is read first. The unique
    // connection keeps an item that returns to the same window from being called twice per move.
    connect(window, &QWindow::screenChanged, this, &GraphView::updateScreen, Qt::UniqueConnection);
}

void GraphView::updateScreen(QScreen* screen)
{
    if (!screen)
        return;
    logger->info("UpdateScreen {}", utf8(screen->name()));
    // Logical dots per inch turn spacings in inches into pixels: at 96, a spacing of 0.5 makes
    // rows of 48 pixels.
    pixelDensityX = static_cast<float>(screen->logicalDotsPerInchX());
    pixelDensityY = static_cast<float>(screen->logicalDotsPerInchY());
    logger->info("Pixel density x: {} y: {}", pixelDensityX, pixelDensityY);
    logger->info(screen->isLandscape(screen->primaryOrientation()) ? "In landscape" : "In portrait");
    update();
}

void GraphView::onScalingUpdated(uint32_t dt, ScalingType f)
{
    {
        // The lock covers only the map, which holds one entry per type, and is released before the
        // frame is requested.
        std::lock_guard lock(scalingMutex);
        // The newest change of a type wins: the renderer must end on what the model shows.
        pendingScalings.insert_or_assign(dt, f);
    }
    update();
}

// Runs once, however often it is called. The last line is logged before the logger leaves the
// registry; holders of the shared pointer keep it alive.
void GraphView::shutdown()
{
    if (shutDown)
        return;
    shutDown = true;
    logger->info("Shutdown");
    SystemBackend::instance().disconnectDataSource(dataSource);
    if (!loggerName.empty())
        spdlog::drop(loggerName);
}

// An empty text means either that the filter can be built or that the index is out of range.
QString GraphView::filterProblem(int idx) const
{
    const QList<FilterConfig>& configs = filterModelBase.filterConfigs();
    if (idx < 0 || idx >= configs.size())
        return {};
    return filterProblemAt(configs.at(idx), samplingFrequency);
}

// Builds the filters just to collect the reasons for refusal, and joins them with semicolons.
QString GraphView::filterProblemAt(const FilterConfig& config, double sampFreq)
{
    const FilterBuild build = buildFilters(config, sampFreq);
    QStringList reasons;
    for (const std::string& r : build.refusals)
        reasons.append(QString::fromStdString(r));
    return reasons.join(QStringLiteral("; "));
}

// ---- live HFC ----------------------------------------------------------------------

bool GraphView::getHfcActive() const
{
    return SystemBackend::instance().isHfcComputing();
}

// Gives the highest order that is ready, or 0 when there is no projector or it hasn't been
// computed. It also bounds the mode that onHfcProjectorChanged lets stand.
int GraphView::getHfcMaxOrder() const
{
    const auto p = SystemBackend::instance().getHfcProjector();
    if (!p || !p->isComputed())
        return 0;
    if (p->isOrderReady(2))
        return 2;
    if (p->isOrderReady(1))
        return 1;
    return 0;
}

void GraphView::setHfc(int mode)
{
    const int m = mode < 0 ? 0 : mode;
    // The data source is told even when the mode is unchanged; only the signal depends on a
    // change. Negative modes count as 0, which is off.
    dataSource->setLiveHfcMode(m);
    if (m != liveHfcMode) {
        liveHfcMode = m;
        Q_EMIT hfcModeChanged();
    }
}

void GraphView::onHfcProjectorChanged()
{
    dataSource->setHfcProjector(SystemBackend::instance().getHfcProjector());
    Q_EMIT hfcMaxOrderChanged();
    // A new projector may offer fewer orders than the mode in use. The mode then drops to 0, not
    // to the next lower order: mode 2 with a maximum of 1 ends at 0.
    if (liveHfcMode > getHfcMaxOrder()) {
        dataSource->setLiveHfcMode(0);
        liveHfcMode = 0;
        Q_EMIT hfcModeChanged();
    }
}

// ---- filters -----------------------------------------------------------------------

void GraphView::onFilterEnabledChanged(int idx, bool enabled)
{
    logger->info("Filter enable idx: {} enabled: {}", idx, enabled);
    const auto& configs = filterModelBase.filterConfigs();
    if (idx < 0 || idx >= configs.size())
        return;
    // The data source holds enabled filters only, so disabling takes the filter out by its id
    // while the record stays in the list.
    if (enabled)
        dataSource->addFilter(configs.at(idx));
    else
        dataSource->removeFilter(configs.at(idx).id);
}

// Runs after the list has grown, so the new record is the last one. A disabled record waits until
// it is enabled.
void GraphView::onFilterAdded()
{
    const auto& configs = filterModelBase.filterConfigs();
    if (configs.isEmpty())
        return;
    logger->info("Add filter: {}", configs.back());
    if (configs.back().enabled)
        onFilterEnabledChanged(static_cast<int>(configs.size()) - 1, true);
}

// Runs before the record leaves the list, so the index still finds it and its id.
void GraphView::onFilterRemoved(int idx)
{
    const auto& configs = filterModelBase.filterConfigs();
    if (idx < 0 || idx >= configs.size())
        return;
    logger->info("Remove filter: {}", configs.at(idx).id);
    onFilterEnabledChanged(idx, false);
}

void GraphView::onFiltersCleared()
{
    for (const FilterConfig& c : filterModelBase.filterConfigs())
        dataSource->removeFilter(c.id);
}

void GraphView::onAllFiltersEnabledChanged()
{
    const auto& configs = filterModelBase.filterConfigs();
    // Taking everything out first prevents filters from being added twice and makes the data
    // source receive the enabled ones in list order.
    for (const FilterConfig& c : configs)
        dataSource->removeFilter(c.id);
    for (const FilterConfig& c : configs)
        if (c.enabled)
            dataSource->addFilter(c);
    Q_EMIT allFiltersEnabledChanged();
}

// ---- spectra ------------------------------------------------------------------------

bool GraphView::bookSpectrumMemory(int windowSize, int averages, int channels, bool warn)
{
    // The need covers the whole view, one channel's bytes times the channels, so each call books
    // the full amount and not an addition. A refusal returns false, and with warn set it also goes
    // to both logs.
    const std::uint64_t need =
        spectrum_memory::channelBytes(windowSize, averages, false) * static_cast<std::uint64_t>(channels);
    auto& ledger = spectrum_memory::Ledger::instance();
    if (ledger.rebook(this, need))
        return true;
    if (!warn)
        return false;
    const QString text = spectrum_memory::refusalText(need, channels, ledger.limit());
    logger->warn("{}", utf8(text));
    SystemBackend::instance().getEventLog()->logWarn(text);
    return false;
}

// Before prepareFFT has run there are no engines, so the active streams that would get one are
// counted.
int GraphView::spectrumChannelCount()
{
    if (!fftEngines.empty())
        return static_cast<int>(fftEngines.size());
    std::vector<Vantrel::StreamID> active;
    dataSource->getActiveStreams(active);
    return static_cast<int>(active.size());
}

void GraphView::reloadEngines()
{
    for (std::size_t i = 0; i < fftEngines.size(); ++i)
        loadFFT(static_cast<uint>(i));
}

bool GraphView::setFFTWindowSize(int size)
{
    if (size == fftWindowSize)
        return true;
    // The engine works with the highest power of two not above the size.
    if (size < static_cast<int>(OrFFT::kMinWindowSize)
        || std::bit_floor(static_cast<unsigned>(size)) > OrFFT::kMaxWindowSize) {
        logger->warn("Ignoring spectrum window size {}", size);
        return false;
    }
    const int channels = spectrumChannelCount();
    // Booking comes before the size is stored, so a refusal leaves the old size and the running
    // engines untouched.
    if (!bookSpectrumMemory(size, fftAverages, channels))
        return false;
    fftWindowSize = size;
    reloadEngines();
    return true;
}

// The window shape has no part in the memory estimate, so nothing is booked here.
void GraphView::setFFTWindowing(int window)
{
    if (window < 0 || window > 5)
        return;
    fftWindowing = window;
    reloadEngines();
}

bool GraphView::setFFTNumAverages(int num)
{
    if (num == fftAverages)
        return true;
    if (num < 1)
        return false;
    const int channels = spectrumChannelCount();
    if (!bookSpectrumMemory(fftWindowSize, num, channels))
        return false;
    fftAverages = num;
    reloadEngines();
    return true;
}

// Collects one engine per active stream without starting it. Each engine is stored before its
// signal goes out, so a receiver can call loadFFT with that index at once.
void GraphView::prepareFFT()
{
    fftEngines.clear();
    spectrumRefusalWarned = false;
    std::vector<Vantrel::StreamID> active;
    dataSource->getActiveStreams(active);
    for (std::size_t i = 0; i < active.size(); ++i) {
        OrFFTPointer fft = dataSource->getChannelFFT(active[i].Value());
        fftEngines.push_back(fft);
        Q_EMIT newFFTConfig(static_cast<uint>(i), fft);
    }
}

void GraphView::loadFFT(uint index)
{
    if (index >= fftEngines.size() || !fftEngines[index])
        return;
    // More channels may be active than when the settings were taken: book again.
    // Refused, the engine stays unloaded, with one warning per prepareFFT.
    if (!bookSpectrumMemory(fftWindowSize, fftAverages, static_cast<int>(fftEngines.size()), !spectrumRefusalWarned)) {
        spectrumRefusalWarned = true;
        return;
    }
    fftEngines[index]->init(static_cast<unsigned>(fftWindowSize), fftWindowing, fftAverages, false);
    fftEngines[index]->start();
}

// Flags each engine to stop before dropping the references to it, then frees the booking. On a
// second call the list is empty and only the release is repeated.
void GraphView::shutdownFFT()
{
    for (const OrFFTPointer& fft : fftEngines)
        if (fft)
            fft->setShutdownFlag(true);
    fftEngines.clear();
    spectrum_memory::Ledger::instance().release(this);
}

// Matches the chooser's selection against the label texts, so the result uses the names shown
// beside the graph.
GraphChannelList GraphView::getFFTChannels()
{
    return labelModel.selectedChannels(channelChooser.selectedList());
}
