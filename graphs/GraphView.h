/*
 * Joins the QML side of a live channel plot to its render-thread half. Setters and data-source
 * handlers run against plain member fields, and the renderer copies these while the GUI thread is
 * blocked, so most of the fields need no lock. Results travel the other way through
 * publishChannelList and postDcOffsets, which pass copies on by signal or queued call instead of
 * touching the models directly. Filter calls are forwarded to one embedded model object. The
 * logger, the data source and the name tables must be in place before selections are applied,
 * because applySelections uses all three.
 */
#pragma once

// The live multichannel time-series graph of one data-visualiser window. Owns
// the window's data source, labels, channel chooser, filter list, display
// scaling and spectrum engines; draws through GraphViewRenderer on the render
// thread, which takes the settings and one-shot requests over at each
// synchronise step.

#include "data/DataSource.h"
#include "data/FilterClassWrapper.h"
#include "data/FilterModelBase.h"
#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"
#include "graphs/GraphLabelModel.h"
#include "graphs/GraphRenderer.h"
#include "models/AvailableChannels.h"
#include "models/ScalingModel.h"

#include <QList>
#include <QQuickFramebufferObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Forward declarations are enough here because these types appear only as pointers or as a friend;
// a source file that calls through one of the pointers has to include the full definition, as the
// channel code does for BadSensors.
class BadSensors;
class QScreen;
class GraphViewRenderer;

class GraphView : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float timeSpan READ getTimeSpan WRITE setTimeSpan NOTIFY timeSpanChanged)
    Q_PROPERTY(GraphLabelModel* channelListModel READ getChannelListModel NOTIFY channelListModelChanged)
    Q_PROPERTY(int viewSizeHeight READ getViewSizeHeight WRITE setViewSizeHeight)
    Q_PROPERTY(double contentHeight READ getContentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(double scrollPosition READ getScrollPosition WRITE setScrollPosition NOTIFY scrollPositionChanged)
    Q_PROPERTY(bool cullOffscreen READ getCullOffscreen WRITE setCullOffscreen NOTIFY cullOffscreenChanged)
    Q_PROPERTY(bool showDcOffsets READ getShowDcOffsets NOTIFY showDcOffsetsChanged)
    Q_PROPERTY(int windowNum READ getWindowNum NOTIFY windowNumChanged)
    Q_PROPERTY(bool vertMinorGridEnabled READ getVertMinorGridEnabled NOTIFY vertMinorGridEnabledChanged)
    Q_PROPERTY(bool horzMinorGridEnabled READ getHorzMinorGridEnabled NOTIFY horzMinorGridEnabledChanged)
    Q_PROPERTY(bool vertMajorGridEnabled READ getVertMajorGridEnabled NOTIFY vertMajorGridEnabledChanged)
    Q_PROPERTY(bool horzMajorGridEnabled READ getHorzMajorGridEnabled NOTIFY horzMajorGridEnabledChanged)
    Q_PROPERTY(bool vertMajorGridSpacingAtMin READ getVertMajorGridSpacingAtMin NOTIFY vertMajorGridSpacingAtMinChanged)
    Q_PROPERTY(bool vertMajorGridSpacingAtMax READ getVertMajorGridSpacingAtMax NOTIFY vertMajorGridSpacingAtMaxChanged)
    Q_PROPERTY(bool vertChannelSpacingAtMin READ getVertChannelSpacingAtMin NOTIFY vertChannelSpacingAtMinChanged)
    Q_PROPERTY(bool vertChannelSpacingAtMax READ getVertChannelSpacingAtMax NOTIFY vertChannelSpacingAtMaxChanged)
    Q_PROPERTY(FilterModel* filterModel READ getFilterModel CONSTANT)
    Q_PROPERTY(bool allFiltersEnabled READ getAllFiltersEnabled NOTIFY allFiltersEnabledChanged)
    Q_PROPERTY(QStringList availableFilters READ getAvailableFilters NOTIFY availableFiltersChanged)
    Q_PROPERTY(QStringList filterClasses READ getFilterClasses CONSTANT)
    Q_PROPERTY(QStringList filterTypes READ getFilterTypes CONSTANT)
    Q_PROPERTY(QStringList filterChannels READ getFilterChannels CONSTANT)
    Q_PROPERTY(bool isLiveFFT READ getIsLiveFFT CONSTANT)
    Q_PROPERTY(AvailableChannels* availableChannels READ getAvailableChannels CONSTANT)
    Q_PROPERTY(ScalingModel* scalingModel READ getScalingModel NOTIFY scalingModelChanged)
    Q_PROPERTY(int hfcMode READ getHfcMode NOTIFY hfcModeChanged)
    Q_PROPERTY(bool hfcActive READ getHfcActive NOTIFY hfcActiveChanged)
    Q_PROPERTY(int hfcMaxOrder READ getHfcMaxOrder NOTIFY hfcMaxOrderChanged)

public:
    // Valid stored spacings: beyond these the renderer's row count overflows
    // or it builds grids of millions of lines.
    static constexpr float kMinStoredGridSpacing = 1.0f / 64.0f;
    // Both bounds are powers of two (1/64 = 0.015625), so float holds them exactly and comparing
    // against them involves no rounding. The initial spacing of 0.5 lies five halvings above the
    // lower bound and three doublings below this one.
    static constexpr float kMaxStoredGridSpacing = 4.0f;
    // Channel spacing is a whole number, and its member starts at this lower bound.
    static constexpr int kMinStoredChannelSpacing = 1;
    static constexpr int kMaxStoredChannelSpacing = 100;

    explicit GraphView(QQuickItem* parent = nullptr);
    ~GraphView() override;

    // Qt calls this on the render thread with the GUI thread blocked, and the scene graph owns and
    // deletes the result. The item must not delete the renderer, and settings that have to outlive
    // it belong in the item.
    Renderer* createRenderer() const override;
    bool event(QEvent* e) override;

    float getTimeSpan() const { return timeSpan; }
    // Hands out the address of a member, as the chooser and scaling getters below do, so the
    // pointer is valid only while this view exists and must not be deleted by the caller.
    GraphLabelModel* getChannelListModel() { return &labelModel; }
    // The height is held as a double and truncated here: a stored 480.9 reads back as 480.
    int getViewSizeHeight() const { return static_cast<int>(visibleHeight); }
    void setViewSizeHeight(int h);
    double getContentHeight() const { return contentHeight; }
    double getScrollPosition() const { return scrollPosition; }
    void setScrollPosition(double p);
    bool getCullOffscreen() const { return cullOffscreen; }
    void setCullOffscreen(bool cull);
    bool getShowDcOffsets() const { return showDcOffsets; }
    int getWindowNum() const { return windowNumber; }
    bool getVertMinorGridEnabled() const { return vertMinorGridEnabled; }
    bool getHorzMinorGridEnabled() const { return horzMinorGridEnabled; }
    bool getVertMajorGridEnabled() const { return vertMajorGridEnabled; }
    bool getHorzMajorGridEnabled() const { return horzMajorGridEnabled; }
    bool getVertMajorGridSpacingAtMin() const { return gridSpacingAtMin; }
    bool getVertMajorGridSpacingAtMax() const { return gridSpacingAtMax; }
    bool getVertChannelSpacingAtMin() const { return channelSpacingAtMin; }
    bool getVertChannelSpacingAtMax() const { return channelSpacingAtMax; }
    FilterModel* getFilterModel() { return filterModelBase.filterModel(); }
    bool getAllFiltersEnabled() const { return filterModelBase.allFiltersEnabled(); }
    QStringList getAvailableFilters() const { return filterModelBase.availableFilters(); }
    QStringList getFilterClasses() const { return filterClassNames; }
    QStringList getFilterTypes() const { return filterTypeNames; }
    QStringList getFilterChannels() const { return filterModelBase.filterChannels(); }
    // Constant for this type, which is why the matching property needs no change signal.
    bool getIsLiveFFT() const { return true; }
    AvailableChannels* getAvailableChannels() { return &channelChooser; }
    ScalingModel* getScalingModel() { return &scalingModel; }
    int getHfcMode() const { return liveHfcMode; }
    bool getHfcActive() const;
    int getHfcMaxOrder() const;

    // Settings and results the renderer bridge reads and writes in its
    // synchronise step (render thread, GUI thread blocked).
    float getVertMajorGridSpacing() const { return vertMajorGridSpacing; }
    // A plain count within the stored channel-spacing bounds, unlike the grid spacing above, which
    // is fractional.
    int getVertChannelSpacing() const { return channelSpacing; }
    // Horizontal density comes first, vertical second; both are 0 until a density has been stored,
    // so a caller that divides by them has to allow for that.
    std::pair<float, float> getPixelDensity() const { return {pixelDensityX, pixelDensityY}; }
    // Returns a reference into the view, so copy the string if it has to outlast the view or a
    // renaming.
    const std::string& getLoggerName() const { return loggerName; }
    // Returned as a shared pointer, so a holder keeps the logger alive even after the view is
    // gone.
    std::shared_ptr<spdlog::logger> getLogger() const { return logger; }

    Q_INVOKABLE void setTimeSpan(float span);
    Q_INVOKABLE void changeSpacing(bool increase);
    Q_INVOKABLE void changeVertMajorGridSpacing(bool increase);
    Q_INVOKABLE void setVertMinorGridEnable(bool enable);
    Q_INVOKABLE void setHorzMinorGridEnable(bool enable);
    Q_INVOKABLE void setVertMajorGridEnable(bool enable);
    Q_INVOKABLE void setHorzMajorGridEnable(bool enable);
    Q_INVOKABLE void setPixelDensity(float d);
    Q_INVOKABLE void init(QList<int> sensors);
    Q_INVOKABLE bool activateSensorChannels(QList<int> sensors);
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void resetGraph();
    Q_INVOKABLE void toggleSweep();
    Q_INVOKABLE DataSourcePtr getDataSource() { return dataSource; }
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE void setHfc(int mode);
    // This and the filter calls below pass their arguments straight to filterModelBase. No index
    // or value is checked here, so any range rule has to be kept by that object.
    Q_INVOKABLE void addFilter(FilterClass c) { filterModelBase.addFilter(c); }
    Q_INVOKABLE void updateFilterFreq(int idx, double val) { filterModelBase.updateFilterFreq(idx, val); }
    Q_INVOKABLE void updateFilterType(int idx, FilterType type) { filterModelBase.updateFilterType(idx, type); }
    Q_INVOKABLE void updateFilterOrder(int idx, int order) { filterModelBase.updateFilterOrder(idx, order); }
    Q_INVOKABLE void updateFilterEnabled(int idx, bool enabled) { filterModelBase.updateFilterEnabled(idx, enabled); }
    Q_INVOKABLE void setAllFiltersEnabled(bool enabled) { filterModelBase.setAllFiltersEnabled(enabled); }
    Q_INVOKABLE void updateNotchDelta(int idx, double delta) { filterModelBase.updateNotchDelta(idx, delta); }
    Q_INVOKABLE void updateFilterChannel(int idx, QString ch) { filterModelBase.updateFilterChannel(idx, ch); }
    Q_INVOKABLE void removeFilter(int idx, bool clear) { filterModelBase.removeFilter(idx, clear); }
    // The one-argument form is the same as passing true for `clear`; QML picks between the two by
    // the number of arguments.
    Q_INVOKABLE void removeFilter(int idx) { filterModelBase.removeFilter(idx, true); }
    Q_INVOKABLE void saveFilters(QString filterName) { filterModelBase.saveFilters(filterName); }
    Q_INVOKABLE void loadFilters(QString filterName) { filterModelBase.loadFilters(filterName); }
    Q_INVOKABLE QString getFilterLoaded() { return filterModelBase.getFilterLoaded(); }
    Q_INVOKABLE void resetFilters() { filterModelBase.resetFilters(); }
    // Why filter `idx` cannot be built at this view's rate; empty when it can.
    Q_INVOKABLE QString filterProblem(int idx) const;
    // The same for any record at any rate: the factory's reasons, joined.
    static QString filterProblemAt(const FilterConfig& config, double sampFreq);
    // False when the spectrum-memory budget refuses the setting (kept as it was).
    Q_INVOKABLE bool setFFTWindowSize(int size);
    // Returns nothing, unlike the size and averages setters, because the window shape is not one
    // of the inputs to bookSpectrumMemory and so cannot be refused on that ground.
    Q_INVOKABLE void setFFTWindowing(int window);
    // The number of averages is an input to the memory budget just as the size is, hence a result
    // the caller should check.
    Q_INVOKABLE bool setFFTNumAverages(int num);
    // Names come from the label model, not from the chooser, so they follow the labels the
    // renderer has published rather than a selection still on its way.
    Q_INVOKABLE QStringList fftChannelNames() { return labelModel.channelNames(); }
    Q_INVOKABLE GraphChannelList getFFTChannels();
    // Reads 0 until a rate has been stored, so check it before dividing by it or deriving a
    // frequency axis.
    Q_INVOKABLE float getSamplingFrequency() { return samplingFrequency; }
    Q_INVOKABLE void loadFFT(uint index);
    Q_INVOKABLE void prepareFFT();
    Q_INVOKABLE void shutdownFFT();

    // Equal when |a - b| x 10^12 <= min(|a|, |b|).
    static bool fuzzyEqual(double a, double b);

    // Render thread, GUI thread blocked (the bridge's synchronise step).
    void publishChannelList(const std::vector<LabelOffset>& offsets);
    void postDcOffsets(const std::vector<float>& values);

Q_SIGNALS:
    void timeSpanChanged();
    void hfcModeChanged();
    void hfcActiveChanged();
    void hfcMaxOrderChanged();
    void channelListModelChanged();
    // Emitted by publishChannelList on the render thread. Arguments go by value, so a receiver
    // living on another thread gets its own copies through a queued delivery; onNewChannelList
    // takes the same parameters.
    void newChannelListSig(std::vector<GraphLabel> list, std::map<QString, QString> nameMap);
    void showDcOffsetsChanged();
    void contentHeightChanged();
    void scrollPositionChanged();
    void cullOffscreenChanged();
    void windowNumChanged();
    void scalingModelChanged();
    void vertMinorGridEnabledChanged();
    void horzMinorGridEnabledChanged();
    void vertMajorGridEnabledChanged();
    void horzMajorGridEnabledChanged();
    void vertMajorGridSpacingAtMinChanged();
    void vertMajorGridSpacingAtMaxChanged();
    void vertChannelSpacingAtMinChanged();
    void vertChannelSpacingAtMaxChanged();
    void availableFiltersChanged();
    void filterLoadedChanged(QString filter);
    void allFiltersEnabledChanged();
    void newFFTConfig(uint index, std::shared_ptr<OrFFT> fft);
    void fftChannelNamesChanged();
    // onNewChannelList emits this only when the set of shown (text, sensor) pairs differs from the
    // last one. Labels that merely move to new offsets do not trigger it.
    void activeChannelsChanged();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void hoverMoveEvent(QHoverEvent* e) override;

private:
    // Gives the renderer direct access to the private settings and request flags. This is sound
    // only inside the synchronise step, when the GUI thread cannot be changing them.
    friend class GraphViewRenderer;

    // Private on purpose of range control: QML can only step the grid spacing up or down through
    // changeVertMajorGridSpacing, while an absolute value has to come from inside the class or its
    // friend.
    void setVertMajorGridSpacing(float x);
    void setVertChannelSpacing(int n);
    void updateShowDcOffsets();
    void initLogger(int windowNum);
    void onViewSizeChanged();
    void updateWindow(QQuickWindow* window);
    void updateScreen(QScreen* screen);
    void onFilterAdded();
    void onFilterRemoved(int idx);
    void onFilterEnabledChanged(int idx, bool enabled);
    void onAllFiltersEnabledChanged();
    void onFiltersCleared();
    void onScalingUpdated(uint32_t dt, ScalingType f);
    void onHfcProjectorChanged();
    void initChannelTables();
    void activateAllChannels();
    // Turns the chooser's selected names into stream values for the data source; names without an
    // entry in nameToStream are dropped.
    void applySelections();
    void onNewChannelAdded(Vantrel::StreamID s);
    void onChannelRemoved(Vantrel::StreamID s);
    void onAlternateChannelNameChanged(QString name, QString alternate);
    void onNewChannelList(std::vector<GraphLabel> labels, std::map<QString, QString> nameMap);
    // Adds to both name maps at once; removeChannelName is its counterpart, and going through this
    // pair keeps the two maps in step.
    void addChannelName(const QString& name, uint32_t stream);
    ChannelEntry channelEntry(const Vantrel::StreamID& s, const QString& dataType, const QString& displayName) const;
    void removeChannelName(uint32_t stream);
    // The spectrum-memory guard: whether `channels` engines of this size and
    // number of averages fit the process budget; books them when they do.
    bool bookSpectrumMemory(int windowSize, int averages, int channels, bool warn = true);
    void reloadEngines();
    int spectrumChannelCount(); // the held engines, or the active channels when none are held

    // Kept as a double although the property is an int, so fractional item heights are not lost
    // inside the class.
    double visibleHeight = 0.0;
    double contentHeight = 0.0;
    double scrollPosition = 0.0;
    bool cullOffscreen = false;
    float timeSpan = 1.0f;
    bool timeSpanPending = false;
    int channelSpacing = 1;
    // A map holds one entry per key, so at most one scaling can wait for each key however many
    // updates arrive.
    std::map<uint32_t, ScalingType> pendingScalings;
    std::mutex scalingMutex;
    float pixelDensityX = 0.0f;
    float pixelDensityY = 0.0f;
    float vertMajorGridSpacing = 0.5f;
    bool vertMinorGridEnabled = true;
    bool horzMinorGridEnabled = true;
    bool vertMajorGridEnabled = true;
    bool horzMajorGridEnabled = true;
    bool gridSpacingAtMin = false;
    bool gridSpacingAtMax = false;
    bool channelSpacingAtMin = false;
    bool channelSpacingAtMax = false;
    GraphLabelModel labelModel;
    // The (label text, sensor number) pairs last shown, kept only to tell a real change of
    // channels from a republished list.
    std::set<std::pair<QString, int>> activeChannelSet;
    int labelVersionSeen = 0;
    bool playToggleRequest = false;
    bool resetRequest = false;
    bool sweepToggleRequest = false;
    // The channel code dereferences this without a null check, so it must be set before any
    // channel table is built or selection applied.
    DataSourcePtr dataSource;
    // May be null; channelEntry then reports every sensor as not bad.
    BadSensors* badSensors = nullptr;
    int liveHfcMode = 0;
    int dcOffsetVersionSeen = 0;
    bool showDcOffsets = true;
    AvailableChannels channelChooser;
    FilterModelBase filterModelBase;
    // Lookup from channel name to stream value, used to resolve selections; streamToName below is
    // the reverse, used when a channel disappears and only its stream is known.
    std::map<QString, uint32_t> nameToStream;
    std::map<uint32_t, QString> streamToName;
    // Raised by applySelections after the data source has its new list. Being a flag and not a
    // counter, several selections before one synchronise step lead to a single refresh.
    bool channelRefreshRequest = false;
    int windowNumber = 0;
    std::string loggerName;
    bool shutDown = false;
    // Empty until a logger is assigned, and the channel methods log through it unconditionally, so
    // it has to exist before any of them runs.
    std::shared_ptr<spdlog::logger> logger;
    ScalingModel scalingModel;
    float samplingFrequency = 0.0f;
    // When this is empty, spectrumChannelCount falls back to the active channels, so a budget can
    // be worked out before any engine exists.
    std::vector<OrFFTPointer> fftEngines;
    int fftWindowSize = 1024;
    int fftWindowing = 0;
    int fftAverages = 10;
    bool spectrumRefusalWarned = false;
};
